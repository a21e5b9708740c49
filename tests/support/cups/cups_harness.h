#pragma once

// The machine's CUPS scheduler for a suite: started when none runs (and
// stopped again at the end), the test backend installed, queues on it made
// for each test and removed afterwards. Needs root.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace cupstest {

struct RunResult {
    int exitCode = -1;  // -1 when it did not start or crashed
    QString output;     // standard output and error
};

// A command to its end (30 s at most).
RunResult run(const QString& program, const QStringList& arguments);

// An administration command (lpadmin, cupsenable...) that should succeed;
// false, with its words as a warning, when it did not.
bool command(const QString& program, const QStringList& arguments);

// lpstat -r exits with 0 either way; only its words tell.
bool schedulerRunning();

// The job's IPP job-state as the scheduler lists it, finished jobs included
// (3 pending ... 7 canceled, 8 aborted, 9 completed); 0 when it does not
// know the job.
int jobState(const QString& queue, int id);
// How many jobs of the queue the scheduler remembers, finished ones included.
int jobsEver(const QString& queue);
// The ids of the queue's jobs in that IPP job-state, in no order.
QList<int> jobsIn(const QString& queue, int state);

// Copies the test backend (impctest, next to this file) into the scheduler's
// backend folder when it is missing or differs; empty, or why it could not.
QString installBackend();

class Scheduler {
public:
    Scheduler() = default;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;
    ~Scheduler() { stop(); }

    // Empty when the scheduler answers and the test backend is in place;
    // else why not.
    QString start();
    // Removes the queues left and stops the scheduler if start() started it.
    void stop();
    // Whether this suite started the scheduler (it was not running before):
    // only then may the suite stop it.
    bool ours() const { return ours_; }
    // Stops the scheduler this suite started, keeping its queues for when
    // start() brings it back.
    void stopScheduler();

    // A new, enabled queue named uniquely whose device is the test backend
    // (device "complete?out=/dir" is impctest:/complete?out=/dir), with
    // further lpadmin arguments. Empty on failure, with lpadmin's words in
    // *error.
    QString addQueue(const QString& device, const QStringList& lpadminArguments = {},
                     QString* error = nullptr);
    // Every queue added so far.
    void removeQueues();

private:
    QProcess cupsd_;  // only when this suite started the scheduler
    bool ours_ = false;
    QStringList queues_;
    int made_ = 0;
};

// A folder the backend, running as user lp, writes its jobs into: job-ID,
// job-ID.args (title, copies, options) and processing-ID.
class DropFolder {
public:
    DropFolder();
    bool isValid() const { return folder_.isValid(); }
    QString path() const { return folder_.path(); }
    bool hasJob(int id) const;
    bool isProcessing(int id) const;
    QByteArray job(int id) const;
    QString args(int id) const;
    // The ids of the jobs that came out, in no order.
    QList<int> jobs() const;
    // The ids of the jobs a hold backend is printing (or was, until it was
    // stopped), in no order.
    QList<int> processing() const;

private:
    QString file(const QString& name) const;
    QList<int> idsAfter(const QString& prefix) const;

    QTemporaryDir folder_;
};

}  // namespace cupstest
