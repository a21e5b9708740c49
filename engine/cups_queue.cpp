/*
 * Speaks to the CUPS scheduler through libcups: it reads a queue's state, hands a PDF over as a
 * created job plus one sent document, polls that job until it ends, and, after a restart, decides
 * whether a recorded job came out. Every exchange opens its own short-lived connection through
 * connectToScheduler, so no libcups connection is shared between calls. print runs queueState,
 * then submit, which reports the new id through a callback before the document goes, then follow,
 * which polls jobStatus with doubling pauses and lets verdict judge each answer. A job that will
 * not complete by itself goes through cancelAndFail.
 */
#include "engine/cups_queue.h"

#include <cups/cups.h>
#include <sys/socket.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace engine::cups {

namespace {

// Connect timeout in milliseconds for httpConnect2; kRequestSeconds is then set on the connection
// with httpSetTimeout.
constexpr int kConnectMs = 5000;
constexpr double kRequestSeconds = 10;
// The PDF is streamed to CUPS in reads of this size, so a large file is never held in memory
// whole.
constexpr qint64 kChunkBytes = 64 * 1024;
// Used by jobTimeout when the environment variable below is missing, not a number, or not
// positive.
constexpr std::chrono::seconds kDefaultJobTimeout{60};
constexpr auto kTimeoutVariable = "IMPCOMANDA_CUPS_TIMEOUT";

// Deleters so the unique_ptr aliases free libcups objects on every path, exceptions included.
struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Http = std::unique_ptr<http_t, HttpClose>;
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

// A connection of our own for each exchange: libcups' shared default one
// stays broken after the scheduler restarted.
struct Connection {
    Http http;
    QString error;  // why there is none
};

// Connects to cupsServer() on ippPort() with the user's encryption setting, blocking, within
// kConnectMs. On failure error pairs the server name with strerror(errno) for messages.
Connection connectToScheduler() {
    Connection connection;
    connection.http.reset(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC,
                                       cupsEncryption(), 1, kConnectMs, nullptr));
    if (connection.http)
        httpSetTimeout(connection.http.get(), kRequestSeconds, nullptr, nullptr);
    else
        connection.error = QStringLiteral("%1: %2").arg(QString::fromUtf8(cupsServer()),
                                                        QString::fromLocal8Bit(strerror(errno)));
    return connection;
}

QString lastCupsError() {
    return QString::fromUtf8(cupsLastErrorString());
}

// IPP success codes run from OK up to OK_EVENTS_COMPLETE, so replies that ignored or substituted
// attributes still count as successes.
bool succeeded(ipp_status_t status) {
    return status <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

QByteArray uri(const char* resourceFormat, const QByteArray& value) {
    char text[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, text, sizeof text, "ipp", nullptr, "localhost", ippPort(),
                     resourceFormat, value.constData());
    return text;
}

QByteArray printerUri(const QString& queue) {
    return uri("/printers/%s", queue.toUtf8());
}

QByteArray jobUri(int id) {
    return uri("/jobs/%s", QByteArray::number(id));
}

// A request naming its target and asking for the attributes given.
Ipp request(ipp_op_t operation, const char* targetName, const QByteArray& target,
            std::initializer_list<const char*> attributes) {
    Ipp ipp(ippNewRequest(operation));
    ippAddString(ipp.get(), IPP_TAG_OPERATION, IPP_TAG_URI, targetName, nullptr,
                 target.constData());
    ippAddString(ipp.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    // Copied into a vector because ippAddStrings needs a contiguous array pointer and a count.
    const std::vector<const char*> names(attributes);
    ippAddStrings(ipp.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(names.size()), nullptr, names.data());
    return ipp;
}

// The answer, or null with cupsLastError() telling why.
Ipp ask(http_t* http, Ipp question) {
    // cupsDoRequest frees the request itself, so ownership is released rather than kept.
    Ipp answer(cupsDoRequest(http, question.release(), "/"));
    // libcups can return a reply that carries an error status; resetting it means callers see only
    // null or a successful answer.
    if (answer && !succeeded(cupsLastError())) answer.reset();
    return answer;
}

// IPP_TAG_ZERO matches any value tag; a missing attribute yields an empty list rather than an
// error.
QStringList strings(ipp_t* ipp, const char* name) {
    QStringList values;
    ipp_attribute_t* attribute = ippFindAttribute(ipp, name, IPP_TAG_ZERO);
    for (int i = 0; attribute && i < ippGetCount(attribute); ++i)
        values << QString::fromUtf8(ippGetString(attribute, i, nullptr));
    return values;
}

// value(0) on an empty list gives an empty QString, so a missing attribute reads as "".
QString text(ipp_t* ipp, const char* name) {
    return strings(ipp, name).value(0);
}

// A missing attribute reads as 0; for job-state, 0 casts to JobState::Unknown.
int integer(ipp_t* ipp, const char* name) {
    ipp_attribute_t* attribute = ippFindAttribute(ipp, name, IPP_TAG_ZERO);
    return attribute ? ippGetInteger(attribute, 0) : 0;
}

// --- Queue state ---------------------------------------------------------

struct Reason {
    QString keyword;
    bool error = false;
};

// Strips one severity suffix: "media-empty-warning" gives {"media-empty", false},
// "toner-empty-error" gives {"toner-empty", true}. A keyword with no suffix is kept whole and is
// not an error.
Reason splitReason(const QString& raw) {
    for (const auto* suffix : {"-error", "-warning", "-report"}) {
        if (raw.endsWith(QLatin1String(suffix)))
            return {raw.chopped(qsizetype(strlen(suffix))), strcmp(suffix, "-error") == 0};
    }
    return {raw, false};
}

// What a reason says about the printer, whatever its severity: a printer
// without paper cannot print even when it calls that a warning.
Problem problemOf(const Reason& reason) {
    const QString& word = reason.keyword;
    if (word == u"media-empty" || word == u"media-needed") return Problem::NoPaper;
    if (word == u"cover-open" || word == u"door-open") return Problem::CoverOpen;
    if (word == u"media-jam") return Problem::Jammed;
    if (word == u"offline") return Problem::Offline;
    return reason.error ? Problem::Error : Problem::None;
}

// Every keyword lands in reasons, but reported keeps only the smallest Problem value among them.
// With "offline-report" and "media-empty-error", NoPaper wins because it comes before Offline in
// the enum. errorReason is set only when the winner is Error and is cleared when a better one
// replaces it.
void readReasons(QueueState& state, const QStringList& raw) {
    for (const QString& each : raw) {
        const Reason reason = splitReason(each);
        if (reason.keyword.isEmpty() || reason.keyword == u"none") continue;
        state.reasons << reason.keyword;
        const Problem problem = problemOf(reason);
        if (problem == Problem::None) continue;
        if (state.reported == Problem::None || problem < state.reported) {
            state.reported = problem;
            state.errorReason = problem == Problem::Error ? reason.keyword : QString();
        }
    }
}

// Reasons become the problem only for a stopped queue; a running queue with stale reports stays at
// None, its default. Not accepting outranks stopped, and a stopped queue with no recognised reason
// gets Stopped.
void decideProblem(QueueState& state) {
    if (!state.acceptingJobs)
        state.problem = Problem::NotAccepting;
    else if (state.printerState == IPP_PSTATE_STOPPED)
        state.problem = state.reported != Problem::None ? state.reported : Problem::Stopped;
}

// --- Submitting ----------------------------------------------------------

QString refusalCause(ipp_status_t status) {
    switch (status) {
        case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
            return QStringLiteral("no acepta trabajos");
        case IPP_STATUS_ERROR_NOT_FOUND:
            return QStringLiteral("no existe");
        case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
            return QStringLiteral("CUPS no responde");
        case IPP_STATUS_ERROR_FORBIDDEN:
        case IPP_STATUS_ERROR_NOT_AUTHORIZED:
        case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
            return QStringLiteral("sin permiso para imprimir");
        case IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED:
            return QStringLiteral("no admite PDF");
        case IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES:
        case IPP_STATUS_ERROR_CONFLICTING:
            return QStringLiteral("opciones no admitidas");
        default:
            return QStringLiteral("trabajo rechazado");
    }
}

// The message holds the printer, the job title, the short cause and CUPS's text, in that order.
RefusedJob refused(const CupsJob& job, const QString& cause, const QString& cupsText) {
    return RefusedJob(cause, QStringLiteral("La impresora %1 no aceptó el trabajo \"%2\": %3 (%4)")
                                 .arg(job.printer, job.title, cause, cupsText));
}

// libcups does not always say why (a queue that does not exist comes back
// as an internal error, "No such file or directory"): the queue's own state
// tells better when it explains the refusal.
RefusedJob refusedByCups(const CupsJob& job) {
    // Read before queueState, whose own request replaces libcups' last error.
    const ipp_status_t status = cupsLastError();
    const QString cupsText = lastCupsError();
    const QueueState queue = queueState(job.printer);
    switch (queue.problem) {
        case Problem::NoScheduler:
        case Problem::Missing:
        case Problem::NotAccepting:
            // Internal errors from CUPS carry little, so the queue's printer-state-message
            // replaces them when there is one.
            return refused(job, queue.cause(),
                           status == IPP_STATUS_ERROR_INTERNAL && !queue.detail.isEmpty()
                               ? queue.detail
                               : cupsText);
        default:
            return refused(job, refusalCause(status), cupsText);
    }
}

// Owns the libcups option array; copying is deleted so cupsFreeOptions can never run twice on the
// same list.
struct Options {
    int count = 0;
    cups_option_t* list = nullptr;

    Options() = default;
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
    ~Options() { cupsFreeOptions(count, list); }

    void add(const QString& name, const QString& value) {
        // cupsAddOption may reallocate list and returns the new count, so both fields change
        // together.
        count = cupsAddOption(name.toUtf8().constData(), value.toUtf8().constData(), count, &list);
    }
};

// The same options lp passes for the job.
void addJobOptions(Options& options, const CupsJob& job) {
    // copies is always sent; collate only with more than one copy. The extra options are read in
    // pairs, so a trailing name without a value is dropped: with three entries, only the first two
    // are used.
    options.add(QStringLiteral("copies"), QString::number(job.copies));
    if (!job.media.isEmpty()) options.add(QStringLiteral("media"), job.media);
    if (!job.sides.isEmpty()) options.add(QStringLiteral("sides"), job.sides);
    if (job.copies > 1 && job.collate)
        options.add(QStringLiteral("collate"), QStringLiteral("true"));
    for (qsizetype i = 0; i + 1 < job.options.size(); i += 2)
        options.add(job.options[i], job.options[i + 1]);
}

// Opens a fresh connection and reports only whether CUPS accepted the cancel. cancelAndFail and
// jobCameOut read the job's state afterwards instead of trusting this value.
bool cancel(const JobRef& job) {
    Connection connection = connectToScheduler();
    return connection.http && succeeded(cupsCancelJob2(connection.http.get(),
                                                       job.queue.toUtf8().constData(), job.id, 0));
}

// Sends the file as the job's one document; false when the transfer failed.
bool sendDocument(http_t* http, const CupsJob& job, int id, QFile& file) {
    // Kept alive in a local so the pointer passed to both cupsStartDocument and cupsFinishDocument
    // stays valid.
    const QByteArray queue = job.printer.toUtf8();
    // The final argument marks this document as the job's last one, which lets CUPS start
    // printing.
    if (cupsStartDocument(http, queue.constData(), id, job.title.toUtf8().constData(),
                          CUPS_FORMAT_PDF, 1) != HTTP_STATUS_CONTINUE)
        return false;
    bool written = true;
    while (written && !file.atEnd()) {
        const QByteArray chunk = file.read(kChunkBytes);
        // An empty read before atEnd means the file could not be read, which ends the loop as a
        // failure.
        written = !chunk.isEmpty() &&
                  cupsWriteRequestData(http, chunk.constData(), size_t(chunk.size())) ==
                      HTTP_STATUS_CONTINUE;
    }
    // Always read the answer: it carries CUPS's reason.
    const ipp_status_t finished = cupsFinishDocument(http, queue.constData());
    return written && succeeded(finished);
}

// --- Following -------------------------------------------------------------

struct JobStatus {
    bool answered = false;
    JobState state = JobState::Unknown;
    QString queue;   // from job-printer-uri
    QString detail;  // job-printer-state-message, or why CUPS did not answer
};

QString lastPathSegment(const QString& uriText) {
    return uriText.section(u'/', -1);
}

JobStatus jobStatus(int id) {
    JobStatus status;
    Connection connection = connectToScheduler();
    if (!connection.http) {
        status.detail = connection.error;
        return status;
    }
    Ipp answer = ask(connection.http.get(),
                     request(IPP_OP_GET_JOB_ATTRIBUTES, "job-uri", jobUri(id),
                             {"job-state", "job-printer-uri", "job-printer-state-message"}));
    if (!answer) {
        // Only "not found" is a real answer; any other failure leaves answered false, so the job's
        // fate stays open.
        status.answered = cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND;
        status.detail = lastCupsError();
        return status;
    }
    status.answered = true;
    status.state = JobState(integer(answer.get(), "job-state"));
    status.queue = lastPathSegment(text(answer.get(), "job-printer-uri"));
    status.detail = text(answer.get(), "job-printer-state-message");
    return status;
}

// A job id is the scheduler's: after a reinstall it may name another queue's job.
bool sameQueue(const JobStatus& status, const JobRef& job) {
    // An answer without job-printer-uri is taken as the same queue.
    return status.queue.isEmpty() || status.queue.compare(job.queue, Qt::CaseInsensitive) == 0;
}

// States from which CUPS may still print the job.
bool stillAlive(JobState state) {
    return state == JobState::Pending || state == JobState::Held || state == JobState::Processing ||
           state == JobState::Stopped;
}

// 60000 ms gives "60"; 1500 ms gives "1.5", with at most three significant digits.
QString seconds(std::chrono::milliseconds duration) {
    const auto ms = duration.count();
    return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(double(ms) / 1000, 'g', 3);
}

QString withDetail(const QString& sentence, const QString& detail) {
    return detail.trimmed().isEmpty() ? sentence
                                      : QStringLiteral("%1 (%2)").arg(sentence, detail.trimmed());
}

// The Outcome's cause is left empty here; only failures carry one.
Outcome completed(const JobRef& job) {
    return {Outcome::End::Completed,
            job,
            JobState::Completed,
            {},
            QStringLiteral("La impresora %1 imprimió el trabajo %2")
                .arg(job.queue, QString::number(job.id))};
}

// The cause stays short for a label; what was done about the job (it was
// cancelled) goes in the sentence only.
Outcome failed(const JobRef& job, JobState state, const QString& cause, const QString& detail,
               const QString& aftermath = {}) {
    // aftermath goes straight after the cause: "...trabajo 7: sin papel; se canceló (CUPS's
    // words)".
    return {Outcome::End::Failed, job, state, cause,
            withDetail(QStringLiteral("La impresora %1 no imprimió el trabajo %2: %3%4")
                           .arg(job.queue, QString::number(job.id), cause, aftermath),
                       detail)};
}

Outcome notConfirmed(const JobRef& job, JobState state, const QString& why) {
    return {Outcome::End::NotConfirmed, job, state, QStringLiteral("sin confirmar, sigue en cola"),
            QStringLiteral("El trabajo %1 de la impresora %2 sigue en CUPS sin confirmar: %3")
                .arg(QString::number(job.id), job.queue, why)};
}

// The job will not complete by itself: cancelled so that it never comes out
// after its order was printed again. It may have completed meanwhile.
Outcome cancelAndFail(const JobRef& job, const QString& cause, const QString& detail) {
    // The cancel's result is ignored; the status read right after decides. If it completed, that
    // wins. If CUPS answered and the job is no longer alive, it failed. Otherwise, including no
    // answer, it stays NotConfirmed.
    cancel(job);
    const JobStatus after = jobStatus(job.id);
    if (after.state == JobState::Completed) return completed(job);
    if (after.answered && !stillAlive(after.state))
        return failed(job, after.state, cause, detail, QStringLiteral("; se canceló"));
    return notConfirmed(job, after.state, cause + QStringLiteral("; no se pudo cancelar"));
}

// A job waiting in a queue that stopped (the printer ran out of paper, CUPS
// stopped it after a failure, somebody disabled it) prints only when somebody
// starts the queue again: by then its order will have been printed again. The
// job's own reasons do not tell: one stopped while printing still says
// job-printing.
bool waits(const JobStatus& status) {
    return status.state == JobState::Pending || status.state == JobState::Held;
}

// nullopt means keep polling. Only a pending or held job costs a second request for the queue's
// state. A processing job keeps being followed even in a stopped queue, until the deadline.
std::optional<Outcome> verdict(const JobRef& job, const JobStatus& status) {
    switch (status.state) {
        case JobState::Completed:
            return completed(job);
        case JobState::Canceled:
            return failed(job, status.state, QStringLiteral("trabajo cancelado"), status.detail);
        case JobState::Aborted:
            return failed(job, status.state, QStringLiteral("trabajo abortado"), status.detail);
        case JobState::Unknown:
            return failed(job, status.state, QStringLiteral("CUPS no conoce el trabajo"),
                          status.detail);
        case JobState::Stopped:
            return cancelAndFail(job, QStringLiteral("trabajo detenido"), status.detail);
        case JobState::Pending:
        case JobState::Held:
        case JobState::Processing:
            break;
    }
    if (!waits(status)) return std::nullopt;
    const QueueState queue = queueState(job.queue);
    if (queue.printerState != IPP_PSTATE_STOPPED) return std::nullopt;
    const QString cause =
        queue.reported != Problem::None ? queue.reportedCause() : QStringLiteral("detenida");
    return cancelAndFail(job, cause, queue.detail);
}

using Clock = std::chrono::steady_clock;

// Lets the caller's time pass until the next poll: its wait may return early
// (it ran an event), and a stop asked for meanwhile is answered at once.
void pause(const Following& following, Clock::time_point until) {
    // Loops because wait may return early; the time left is computed again each round, and a stop
    // request ends the pause at once.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return;
        if (following.stopRequested && following.stopRequested()) return;
        if (following.wait)
            following.wait(int(left.count()));
        else
            std::this_thread::sleep_for(left);
    }
}

}  // namespace

// --- Public ----------------------------------------------------------------

QString QueueState::causeOf(Problem which) const {
    switch (which) {
        case Problem::None:
            return {};
        case Problem::NoScheduler:
            return QStringLiteral("CUPS no responde");
        case Problem::Missing:
            return QStringLiteral("no existe");
        case Problem::NoPaper:
            return QStringLiteral("sin papel");
        case Problem::CoverOpen:
            return QStringLiteral("tapa abierta");
        case Problem::Jammed:
            return QStringLiteral("papel atascado");
        case Problem::Offline:
            return QStringLiteral("fuera de línea");
        case Problem::Error:
            // errorReason is either a printer reason keyword or, from queueState, ippErrorString
            // of a failed request.
            return QStringLiteral("en error: %1").arg(errorReason);
        case Problem::NotAccepting:
            return QStringLiteral("no acepta trabajos");
        case Problem::Stopped:
            return QStringLiteral("detenida");
    }
    return {};
}

QString QueueState::sentence() const {
    // With problem NoPaper and queue Cocina, this reads "La impresora Cocina está sin papel", then
    // CUPS's message in parentheses when it has one.
    const QString printer = QStringLiteral("La impresora %1 ").arg(queue);
    QString predicate;
    switch (problem) {
        case Problem::None:
            predicate = QStringLiteral("puede imprimir");
            break;
        case Problem::NoScheduler:
            predicate = QStringLiteral("no está disponible: CUPS no responde");
            break;
        case Problem::Missing:
            predicate = QStringLiteral("no existe en CUPS");
            break;
        case Problem::NoPaper:
        case Problem::Offline:
        case Problem::Error:
        case Problem::Stopped:
            predicate = QStringLiteral("está ") + cause();
            break;
        case Problem::CoverOpen:
            predicate = QStringLiteral("tiene la tapa abierta");
            break;
        case Problem::Jammed:
            predicate = QStringLiteral("tiene papel atascado");
            break;
        case Problem::NotAccepting:
            predicate = cause();
            break;
    }
    return withDetail(printer + predicate, detail);
}

// Every failure becomes a Problem with detail, so nothing here throws. Not found gives Missing;
// unavailable or internal gives NoScheduler; anything else gives Error named by ippErrorString.
QueueState queueState(const QString& queue) {
    QueueState state;
    state.queue = queue;
    Connection connection = connectToScheduler();
    if (!connection.http) {
        state.problem = Problem::NoScheduler;
        state.detail = connection.error;
        return state;
    }
    Ipp answer = ask(connection.http.get(),
                     request(IPP_OP_GET_PRINTER_ATTRIBUTES, "printer-uri", printerUri(queue),
                             {"printer-state", "printer-is-accepting-jobs", "printer-state-reasons",
                              "printer-state-message"}));
    if (!answer) {
        const ipp_status_t status = cupsLastError();
        state.detail = lastCupsError();
        if (status == IPP_STATUS_ERROR_NOT_FOUND) {
            state.problem = Problem::Missing;
        } else if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ||
                   status == IPP_STATUS_ERROR_INTERNAL) {
            state.problem = Problem::NoScheduler;
        } else {
            state.problem = Problem::Error;
            state.errorReason = QString::fromUtf8(ippErrorString(status));
        }
        return state;
    }
    state.printerState = integer(answer.get(), "printer-state");
    // A missing or non-boolean attribute counts as not accepting.
    ipp_attribute_t* accepting =
        ippFindAttribute(answer.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    state.acceptingJobs = accepting && ippGetBoolean(accepting, 0);
    state.detail = text(answer.get(), "printer-state-message");
    // decideProblem depends on reported, so the reasons must be read first.
    readReasons(state, strings(answer.get(), "printer-state-reasons"));
    decideProblem(state);
    return state;
}

QString destination(const JobRef& job) {
    return QStringLiteral("cups:%1/%2").arg(job.queue, QString::number(job.id));
}

// The last slash splits the text, so "cups:Cocina/42" gives {"Cocina", 42}. "cups:/42" has an
// empty queue and is rejected, as is any id that is not a positive integer.
std::optional<JobRef> parseDestination(const QString& text) {
    static const QString prefix = QStringLiteral("cups:");
    if (!text.startsWith(prefix)) return std::nullopt;
    const qsizetype slash = text.lastIndexOf(u'/');
    if (slash <= prefix.size()) return std::nullopt;
    bool number = false;
    const int id = text.mid(slash + 1).toInt(&number);
    if (!number || id <= 0) return std::nullopt;
    return JobRef{text.mid(prefix.size(), slash - prefix.size()), id};
}

int submit(const CupsJob& job, const QString& pdfPath,
           const std::function<void(const JobRef&)>& created) {
    QFile file(pdfPath);
    // The file is checked before anything reaches CUPS, so an unreadable PDF throws a plain
    // PrintError and creates no job.
    if (!file.open(QIODevice::ReadOnly))
        throw PrintError(QStringLiteral("No se pudo leer el trabajo \"%1\" (%2): %3")
                             .arg(job.title, pdfPath, file.errorString()));
    Connection connection = connectToScheduler();
    if (!connection.http) throw refused(job, QStringLiteral("CUPS no responde"), connection.error);

    Options options;
    addJobOptions(options, job);
    const int id = cupsCreateJob(connection.http.get(), job.printer.toUtf8().constData(),
                                 job.title.toUtf8().constData(), options.count, options.list);
    // cupsCreateJob returns 0 on failure.
    if (id <= 0) throw refusedByCups(job);
    if (created) {
        try {
            created({job.printer, id});
        } catch (...) {
            // Unrecorded, it could print while its order is printed again.
            cancel({job.printer, id});
            throw;
        }
    }
    if (!sendDocument(connection.http.get(), job, id, file)) {
        // Built before cancel, whose request would overwrite libcups' last error.
        const RefusedJob error = refusedByCups(job);
        // Created but without its document: CUPS would keep it waiting.
        cancel({job.printer, id});
        throw error;
    }
    return id;
}

std::chrono::seconds jobTimeout() {
    bool ok = false;
    // "90" gives 90 s; "0", "-5" or "abc" fall back to 60 s.
    const int seconds = qEnvironmentVariableIntValue(kTimeoutVariable, &ok);
    return ok && seconds > 0 ? std::chrono::seconds(seconds) : kDefaultJobTimeout;
}

Outcome follow(const JobRef& job, const Following& following) {
    // Polls begin at min(firstPoll, pollInterval) and double up to pollInterval: 10, 20, 40, 80,
    // 160, then 250 ms each with the defaults.
    const Clock::time_point deadline = Clock::now() + following.timeout;
    std::chrono::milliseconds interval = std::min(following.firstPoll, following.pollInterval);
    for (;;) {
        const JobStatus status = jobStatus(job.id);
        // With no answer, state stays Unknown and verdict is skipped, so an unreachable scheduler
        // never fails the job.
        if (status.answered) {
            if (auto outcome = verdict(job, status)) return *outcome;
        }
        // Checked after the verdict, so a job that already finished is reported as such even when
        // a stop was asked for.
        if (following.stopRequested && following.stopRequested())
            return notConfirmed(job, status.state, QStringLiteral("se dejó de esperar"));
        if (Clock::now() >= deadline) {
            const QString cause =
                QStringLiteral("no terminó en %1 s").arg(seconds(following.timeout));
            // Without an answer, the job cannot be cancelled, so it is left for jobCameOut.
            if (!status.answered)
                return notConfirmed(
                    job, status.state,
                    withDetail(cause + QStringLiteral("; CUPS no responde"), status.detail));
            return cancelAndFail(job, cause, status.detail);
        }
        // Capped at the deadline, so the last poll happens right at it.
        pause(following, std::min(deadline, Clock::now() + interval));
        interval = std::min(interval * 2, following.pollInterval);
    }
}

Outcome print(const CupsJob& job, const QString& pdfPath, const Following& following,
              const std::function<void(const JobRef&)>& submitted) {
    const QueueState state = queueState(job.printer);
    if (!state.canPrint())
        return {Outcome::End::Failed,
                {job.printer, 0},
                JobState::Unknown,
                state.cause(),
                state.sentence()};
    // made stores the created id in ref, so a refusal after creation, such as a failed document
    // transfer, still names the job.
    JobRef ref{job.printer, 0};
    const auto made = [&](const JobRef& created) {
        ref = created;
        if (submitted) submitted(created);
    };
    try {
        ref.id = submit(job, pdfPath, made);
    } catch (const RefusedJob& refusal) {
        return {Outcome::End::Failed, ref, JobState::Unknown, refusal.cause(), refusal.message()};
    }
    return follow(ref, following);
}

bool jobCameOut(const JobRef& job) {
    const auto unknown = [&job](const QString& why) {
        return PrintError(QStringLiteral("No se sabe si salió el trabajo %1 de la impresora %2: %3")
                              .arg(QString::number(job.id), job.queue, why));
    };
    JobStatus status = jobStatus(job.id);
    if (!status.answered)
        throw unknown(withDetail(QStringLiteral("CUPS no responde"), status.detail));
    if (!sameQueue(status, job)) return false;  // ours is gone; that one is not ours to cancel
    // A live job is cancelled, then read again. Only if it is no longer alive is the answer final:
    // true for completed, false for cancelled, aborted or unknown.
    if (stillAlive(status.state)) {
        cancel(job);
        status = jobStatus(job.id);
        if (!status.answered || stillAlive(status.state))
            throw unknown(withDetail(QStringLiteral("no se pudo cancelar"), status.detail));
    }
    return status.state == JobState::Completed;
}

}  // namespace engine::cups
