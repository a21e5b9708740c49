#pragma once

#include <QString>

namespace app {

struct Station;

// One program per kitchen queue on a machine: a lock file per company
// database, prefix and queue, held with flock(2) so that it dies with its
// process and a killed program never blocks the next start. The database is
// named as its server names it, so two spellings of one server folder
// ("localhost:/srv/x" and "127.0.0.1:/srv/x/") are one queue.
class QueueLock {
public:
    enum class Result {
        Held,      // this process holds it
        Taken,     // another process does
        Unusable,  // the lock folder cannot hold locks
    };

    QueueLock() = default;
    ~QueueLock() { release(); }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;

    // $IMPCOMANDA_LOCK_DIR, else /run/lock when writable, else the temporary folder:
    // a place every user and service of the machine sees.
    static QString folder();
    // Whether the folder can hold locks; `why` in Spanish, naming it, when not.
    // A station that cannot lock its queue must not print unguarded.
    static bool folderUsable(QString* why);

    // Takes the station's lock (letting go of another station's) when it can.
    // Taken: `holder` gets the other process's id. Unusable: `why` says why.
    Result acquire(const Station& station, qint64* holder = nullptr, QString* why = nullptr);
    void release();

private:
    int fd_ = -1;
    QString key_;
};

}  // namespace app
