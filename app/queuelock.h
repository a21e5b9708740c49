#pragma once

#include <QString>

namespace app {

struct Station;

// One program per kitchen queue on a machine: a lock file per server folder,
// company, prefix and queue, held with flock(2) so that it dies with its
// process and a killed program never blocks the next start.
class QueueLock {
public:
    QueueLock() = default;
    ~QueueLock() { release(); }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;

    // $IMPCOMANDA_LOCK_DIR, else /run/lock when writable, else the temporary folder:
    // a place every user and service of the machine sees.
    static QString folder();

    // True when this process holds the station's lock, taking it (and
    // letting go of another station's) when it can. False when another
    // process holds it; `holder` then gets that process's id.
    bool acquire(const Station& station, qint64* holder = nullptr);
    void release();

private:
    int fd_ = -1;
    QString key_;
};

}  // namespace app
