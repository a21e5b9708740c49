/*
 * Drives a real CUPS scheduler for tests that print through it. Scheduler::start needs root,
 * installs the test backend into the CUPS backend folder, and reuses a scheduler that lpstat
 * already reports running or else launches cupsd in the foreground as its own child. addQueue then
 * creates queues whose device URIs use that backend, and stop removes them before ending only a
 * cupsd it launched. Job states come from libcups over a fresh connection per query. DropFolder is
 * a world-writable temporary folder whose job-N, job-N.args and processing-N files are read back
 * by id.
 */
#include "cups_harness.h"

#include <cups/cups.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "wait.h"

namespace cupstest {

namespace {

const QString kCupsd = QStringLiteral("/usr/sbin/cupsd");
const QString kBackendFolder = QStringLiteral("/usr/lib/cups/backend");
const QString kBackendName = QStringLiteral("impctest");
// kCommandMs bounds each external command, CUPS connection and shutdown wait; kSchedulerStartMs
// bounds the wait for a launched cupsd to answer.
constexpr int kCommandMs = 30000;
constexpr int kSchedulerStartMs = 10000;

QByteArray readAll(const QString& path) {
    QFile file(path);
    // A missing or unreadable file reads as empty, which installBackend treats as failure for the
    // source and as a mismatch for the target.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct JobSeen {
    int id = 0;
    int state = 0;
};

// The queue's jobs, finished ones included, through a connection of their
// own: libcups' shared one stays broken once the scheduler restarted.
QList<JobSeen> jobsOf(const QString& queue) {
    QList<JobSeen> found;
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                kCommandMs, nullptr);
    // A failed connection gives an empty list, so jobState, jobsEver and jobsIn then see no jobs.
    if (!http) return found;
    cups_job_t* jobs = nullptr;
    // myjobs 0 asks for every user's jobs, and CUPS_WHICHJOBS_ALL includes completed, cancelled
    // and aborted ones.
    const int count = cupsGetJobs2(http, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < count; ++i)
        found.append({jobs[i].id, int(jobs[i].state)});
    cupsFreeJobs(count, jobs);
    httpClose(http);
    return found;
}

}  // namespace

RunResult run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // On a timeout the process is killed and reaped, and the result carries exit code -1 with
    // QProcess's error string; a crash also reports -1 but keeps its output.
    if (!process.waitForFinished(kCommandMs)) {
        process.kill();
        process.waitForFinished();
        return {-1, process.errorString()};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

bool command(const QString& program, const QStringList& arguments) {
    const RunResult result = run(program, arguments);
    if (result.exitCode != 0) qWarning("%s: %s", qPrintable(program), qPrintable(result.output));
    return result.exitCode == 0;
}

int jobState(const QString& queue, int id) {
    for (const JobSeen& job : jobsOf(queue)) {
        if (job.id == id) return int(job.state);
    }
    // 0 is no IPP job state, so it marks an id the queue does not list.
    return 0;
}

int jobsEver(const QString& queue) {
    return int(jobsOf(queue).size());
}

QList<int> jobsIn(const QString& queue, int state) {
    QList<int> ids;
    for (const JobSeen& job : jobsOf(queue)) {
        if (job.state == state) ids << job.id;
    }
    return ids;
}

bool schedulerRunning() {
    QProcess lpstat;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));  // untranslated words
    lpstat.setProcessEnvironment(environment);
    lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-r")});
    return lpstat.waitForFinished(kCommandMs) &&
           lpstat.readAllStandardOutput().trimmed() == "scheduler is running";
}

// The scheduler runs a backend that others may execute as its own user lp,
// and refuses one that is not root's or that others may write.
QString installBackend() {
    const QString source = QStringLiteral(IMPC_CUPS_BACKEND_SOURCE);
    const QString target = QDir(kBackendFolder).filePath(kBackendName);
    const QByteArray wanted = readAll(source);
    if (wanted.isEmpty()) return QStringLiteral("cannot read ") + source;
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const auto mine = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;  // whoever asks
    // QFile's User bits mirror whichever class applies to the calling process, so they are masked
    // out before comparing against 0755; a file already matching in bytes and mode is left
    // untouched, and the empty string reports success.
    if (readAll(target) == wanted && (QFile::permissions(target) & ~mine) == mode) return {};
    // Written aside and renamed: a job starting meanwhile finds the old or
    // the new one, never half of it.
    const QString aside = target + QStringLiteral(".new");
    QFile::remove(aside);
    QFile file(aside);
    if (!file.open(QIODevice::WriteOnly) || file.write(wanted) != wanted.size() ||
        !file.setPermissions(mode))
        return QStringLiteral("cannot write %1: %2").arg(aside, file.errorString());
    file.close();
    if (::rename(QFile::encodeName(aside).constData(), QFile::encodeName(target).constData()) != 0)
        return QStringLiteral("cannot replace ") + target;
    return {};
}

QString Scheduler::start() {
    if (geteuid() != 0) return QStringLiteral("starting cupsd and adding queues needs root");
    if (!QFile::exists(kCupsd)) return QStringLiteral("cupsd is not installed");
    if (const QString failed = installBackend(); !failed.isEmpty()) return failed;
    // An already running scheduler is used as it is: ours_ is not set, cupsd_ never starts, and
    // stopScheduler then leaves it alone.
    if (schedulerRunning()) return {};
    ours_ = true;
    cupsd_.setProcessChannelMode(QProcess::MergedChannels);
    cupsd_.setStandardOutputFile(QDir::temp().filePath(QStringLiteral("impc-cupsqueue-cupsd.log")));
    cupsd_.start(kCupsd, {QStringLiteral("-f")});  // in the foreground: its pid is the scheduler's
    if (!cupsd_.waitForStarted()) return cupsd_.errorString();
    // waitForStarted only proves the process exists; the scheduler counts as up once lpstat
    // reports it within kSchedulerStartMs.
    if (!waitFor(schedulerRunning, kSchedulerStartMs))
        return QStringLiteral("cupsd did not come up");
    return {};
}

void Scheduler::stop() {
    // Queues go first because lpadmin talks to the scheduler, which must still be running.
    removeQueues();
    stopScheduler();
}

void Scheduler::stopScheduler() {
    if (cupsd_.state() == QProcess::NotRunning) return;
    cupsd_.terminate();
    // Terminate is tried first and kill only after kCommandMs; the last wait reaps the process.
    if (!cupsd_.waitForFinished(kCommandMs)) cupsd_.kill();
    cupsd_.waitForFinished();
}

QString Scheduler::addQueue(const QString& device, const QStringList& lpadminArguments,
                            QString* error) {
    const QString name =
        QStringLiteral("ImpcQueue_%1_%2").arg(QCoreApplication::applicationPid()).arg(++made_);
    const RunResult added =
        run(QStringLiteral("lpadmin"),
            QStringList{QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                        QStringLiteral("impctest:/") + device, QStringLiteral("-o"),
                        QStringLiteral("printer-is-shared=false")} +
                lpadminArguments);
    if (added.exitCode != 0) {
        // A failed lpadmin hands its output to *error when given, records no queue and returns the
        // empty name.
        if (error) *error = added.output;
        return {};
    }
    queues_ << name;
    return name;
}

void Scheduler::removeQueues() {
    for (const QString& queue : std::as_const(queues_))
        run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});  // its jobs go with it
    queues_.clear();
}

DropFolder::DropFolder() {
    // The backend writes as user lp.
    QFile::setPermissions(folder_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::WriteGroup |
                                              QFile::ExeGroup | QFile::ReadOther |
                                              QFile::WriteOther | QFile::ExeOther);
}

QString DropFolder::file(const QString& name) const {
    return QDir(folder_.path()).filePath(name);
}

bool DropFolder::hasJob(int id) const {
    return QFile::exists(file(QStringLiteral("job-%1").arg(id)));
}

bool DropFolder::isProcessing(int id) const {
    return QFile::exists(file(QStringLiteral("processing-%1").arg(id)));
}

QByteArray DropFolder::job(int id) const {
    return readAll(file(QStringLiteral("job-%1").arg(id)));
}

QString DropFolder::args(int id) const {
    return QString::fromUtf8(readAll(file(QStringLiteral("job-%1.args").arg(id))));
}

QList<int> DropFolder::jobs() const {
    return idsAfter(QStringLiteral("job-"));
}

QList<int> DropFolder::processing() const {
    return idsAfter(QStringLiteral("processing-"));
}

// The files named prefix + a number; "job-12.args" is no job's.
QList<int> DropFolder::idsAfter(const QString& prefix) const {
    QList<int> ids;
    for (const QString& name : QDir(folder_.path()).entryList({prefix + u'*'}, QDir::Files)) {
        bool number = false;
        const int id = name.mid(prefix.size()).toInt(&number);
        if (number) ids << id;
    }
    return ids;
}

}  // namespace cupstest
