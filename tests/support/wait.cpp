#include "wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

bool waitFor(const std::function<bool()>& done, int timeoutMs, int pollMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        // The thread sleeps in the event loop, not beside it: what arrives is
        // handled as it arrives.
        QEventLoop loop;
        QTimer::singleShot(int(std::clamp<qint64>(deadline.remainingTime(), 0, pollMs)),
                           Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        // Posted from outside any event loop (a test's own code): as
        // QTest::qWait does, or they would wait for the end of the suite.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}
