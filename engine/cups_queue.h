#pragma once

// A CUPS queue spoken to through libcups: is it able to print, hand it a PDF,
// and follow the job until CUPS says it completed. An order printed on a CUPS
// printer counts as printed only once its job completed; a job that failed or
// was given up on is cancelled, so it cannot come out later and print the
// order a second time.
//
// What "completed" is worth depends on the queue's backend. A raw socket
// queue (AppSocket, port 9100) completes as soon as its bytes are sent, and
// its backend reports neither paper nor offline states: for such a printer
// CUPS's word is only "the bytes left". The direct socket:// printers of
// termicas.cfg ask the printer itself and confirm for real.
//
// Everything talks to the scheduler at cupsServer(), so CUPS_SERVER points it
// at another one.

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

#include "engine/print_error.h"

namespace engine {

// A drawn PDF on its way to a CUPS queue, with the options the driver needs.
struct CupsJob {
    QString printer;
    QString title;
    QString media;  // the page size's CUPS name, e.g. "Custom.80x76.2mm"
    int copies = 1;
    bool collate = false;
    QString sides;        // "one-sided", "two-sided-long-edge"...
    QStringList options;  // further option names and values, alternating
};

}  // namespace engine

namespace engine::cups {

// Why a queue cannot take a job now. When its reasons name several of the
// printer's conditions the first one listed here is told: what to fix at the
// printer before how the queue was left.
enum class Problem {
    None,
    NoScheduler,   // CUPS does not answer
    Missing,       // no such queue
    NotAccepting,  // cupsreject
    NoPaper,       // media-empty, media-needed
    CoverOpen,     // cover-open, door-open
    Jammed,        // media-jam
    Offline,       // offline
    Error,         // any other "-error" reason
    Stopped,       // cupsdisable, or stopped by CUPS after a fault, no reason given
};

// A queue as CUPS sees it. Backends report the printer's conditions
// (printer-state-reasons) only while they run a job, and CUPS keeps the last
// report after the job, after the queue is started again and after the paper
// is back: a report alone would keep the queue refused for good, with no job
// to clear it. So the reasons tell why a stopped queue stopped, and otherwise
// are only reported: the job that follows says whether the printer prints.
struct QueueState {
    QString queue;
    Problem problem = Problem::None;   // why it cannot take a job now
    Problem reported = Problem::None;  // what its reasons say, however old
    int printerState = 0;              // IPP printer-state: 3 idle, 4 processing, 5 stopped
    bool acceptingJobs = false;
    // printer-state-reasons without their -error/-warning/-report suffix;
    // "none" is left out.
    QStringList reasons;
    QString errorReason;  // the reason behind Problem::Error
    QString detail;       // CUPS's own words: printer-state-message or its error

    bool canPrint() const { return problem == Problem::None; }
    // Short, for a ticket's label: "detenida", "sin papel", "en error: toner-empty".
    QString cause() const { return causeOf(problem); }
    QString reportedCause() const { return causeOf(reported); }
    // "La impresora Cocina está detenida", with CUPS's words after it when any.
    QString sentence() const;

private:
    QString causeOf(Problem which) const;
};

// One question to the scheduler; never throws.
QueueState queueState(const QString& queue);

// A job CUPS took: where the journal finds it again.
struct JobRef {
    QString queue;
    int id = 0;

    bool operator==(const JobRef&) const = default;
};

// "cups:Cocina/42". CUPS queue names never hold a '/'.
QString destination(const JobRef& job);
std::optional<JobRef> parseDestination(const QString& text);

// A job the queue refused. cause() is the short Spanish reason; the message
// has it first and CUPS's own text after it.
class RefusedJob : public PrintError {
public:
    RefusedJob(const QString& cause, const QString& message) : PrintError(message), cause_(cause) {}
    const QString& cause() const { return cause_; }

private:
    QString cause_;
};

// Hands the PDF file to job.printer with its title, media, copies, sides,
// collation and further options, and returns the job's id. Throws RefusedJob
// when CUPS does not take it (a job created but left without its document is
// cancelled first).
//
// created, when given, hears the job's id once CUPS made the job and before
// its document goes: CUPS never prints a job that has no document, so a
// record made there exists before anything can come out. When it throws, the
// job is cancelled and the exception goes on.
int submit(const CupsJob& job, const QString& pdfPath,
           const std::function<void(const JobRef&)>& created = {});

// IPP job-state.
enum class JobState {
    Unknown = 0,  // CUPS does not know the job
    Pending = 3,
    Held = 4,
    Processing = 5,
    Stopped = 6,
    Canceled = 7,
    Aborted = 8,
    Completed = 9,
};

// Seconds a job may take to complete: IMPCOMANDA_CUPS_TIMEOUT, else 60.
std::chrono::seconds jobTimeout();

// How to wait while following a job without blocking the caller's window.
struct Following {
    // Lets time pass for up to ms milliseconds, e.g. by running the event
    // loop; it may return sooner. Without it the thread sleeps.
    std::function<void(int ms)> wait;
    // Asked between polls; true stops following without cancelling the job.
    std::function<bool()> stopRequested;
    std::chrono::milliseconds timeout = jobTimeout();
    // The first poll comes after firstPoll, each next one after twice the
    // last, up to pollInterval: a ticket that completes at once is known at
    // once, a long one costs CUPS four questions a second.
    std::chrono::milliseconds firstPoll{10};
    std::chrono::milliseconds pollInterval{250};
};

struct Outcome {
    enum class End {
        Completed,     // CUPS says the job completed
        Failed,        // it will never print: it ended otherwise, or it was cancelled
        NotConfirmed,  // CUPS may still print it: ask jobCameOut before printing again
    };
    End end = End::Failed;
    JobRef job;  // id 0 when nothing was submitted
    JobState lastState = JobState::Unknown;
    QString cause;    // short, for a label: "trabajo abortado", "sin papel"...
    QString message;  // a sentence naming the printer and the job

    bool completed() const { return end == End::Completed; }
};

// Polls the job until it completed, ended otherwise, stayed too long or the
// caller asked to stop. Aborted, canceled or stopped jobs fail; so does a job
// waiting in a queue that stopped (no paper...). A stopped job, a job waiting
// in a stopped queue and one that did not complete in time are cancelled.
// A stop request, or a scheduler that stopped answering, leaves the job as it
// is and ends NotConfirmed.
Outcome follow(const JobRef& job, const Following& following);

// The whole hand-over: the queue's state, the job, then following it.
// submitted is called with the job as soon as CUPS made it, before its
// document goes (see submit's created), so the caller can record it; when
// that throws, the job is cancelled and the exception goes on. A queue that
// cannot print or refuses the job ends Failed; nothing of it can print.
Outcome print(const CupsJob& job, const QString& pdfPath, const Following& following,
              const std::function<void(const JobRef&)>& submitted = {});

// For a job recorded as handed to CUPS but never confirmed: true when CUPS
// says it completed. A job still waiting or printing is cancelled first, so it
// cannot come out after its order was printed again; one cancelled, aborted or
// unknown to CUPS did not come out. Throws PrintError when CUPS does not
// answer or the job cannot be cancelled: then nobody knows yet.
bool jobCameOut(const JobRef& job);

}  // namespace engine::cups
