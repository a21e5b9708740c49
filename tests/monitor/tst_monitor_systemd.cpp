// What systemd hears from a station: the notifications, sent to a datagram
// socket the test binds where systemd's would be, and the priority prefixes
// journald reads on stderr.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QtTest>
#include <cstddef>
#include <cstring>
#include <optional>

#include "common/console.h"
#include "monitor/systemd_notify.h"
#include "suite_main.h"

namespace {

// A datagram socket standing in for systemd's notification socket: a file
// in a fresh folder, or a name in Linux's abstract namespace.
class FakeSystemd {
public:
    // With abstract set, name_ starts with '@', as NOTIFY_SOCKET spells an abstract address, and
    // that byte becomes the leading NUL in sun_path. The pid keeps names of concurrent test
    // processes apart. A path socket lives in folder_, which already exists because it is declared
    // first.
    explicit FakeSystemd(bool abstract) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (abstract) {
            name_ = "@impc-notify-" + QByteArray::number(::getpid());
        } else {
            name_ = QFile::encodeName(folder_.filePath("notify"));
        }
        std::memcpy(address.sun_path, name_.constData(), std::size_t(name_.size()));
        if (abstract) address.sun_path[0] = '\0';
        // Abstract names are not NUL-terminated and every byte counts, so the length covers the
        // name exactly. A path name gets one more byte for its terminating NUL.
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(name_.size()) +
                                      (abstract ? 0 : 1));
        // Failure is only recorded here; the tests check bound() before relying on the socket.
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    }
    ~FakeSystemd() { ::close(fd_); }
    FakeSystemd(const FakeSystemd&) = delete;
    FakeSystemd& operator=(const FakeSystemd&) = delete;

    bool bound() const { return bound_; }
    QByteArray name() const { return name_; }

    // The next datagram, waiting for it to arrive (at most 10 s).
    std::optional<QByteArray> next() const {
        pollfd ready{fd_, POLLIN, 0};
        // Waits at most 10 s, so a notification that never arrives fails the compare with nullopt
        // instead of hanging the test.
        if (::poll(&ready, 1, 10000) != 1) return std::nullopt;
        return take();
    }
    // A datagram already queued. A datagram on a local socket is queued when
    // sendto() returns, so "none" here means none was sent.
    std::optional<QByteArray> queued() const { return take(); }

private:
    std::optional<QByteArray> take() const {
        char buffer[4096];
        // MSG_DONTWAIT makes an empty queue return at once with nullopt. Datagrams longer than the
        // 4096-byte buffer come back truncated.
        const ssize_t size = ::recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (size < 0) return std::nullopt;
        return QByteArray(buffer, size);
    }

    // Members are destroyed after the destructor body closes the socket, so the socket file is
    // closed before the folder holding it is removed.
    QTemporaryDir folder_;
    QByteArray name_;
    int fd_ = -1;
    bool bound_ = false;
};

// Sets an environment variable (or unsets it, for a null value) for one test.
class Environment {
public:
    // The earlier value and whether it was set are saved before the change, so even a variable
    // that was set to an empty value is put back as it was.
    void set(const char* name, const QByteArray& value) {
        saved_.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~Environment() {
        // Restored in reverse order, so a variable set twice in one test ends with the value it
        // had before the first set.
        for (auto it = saved_.crbegin(); it != saved_.crend(); ++it) {
            if (it->wasSet)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Saved {
        // Only the pointer is kept; the tests pass string literals, which outlive the object.
        const char* name;
        QByteArray value;
        bool wasSet;
    };
    QList<Saved> saved_;
};

using Send = bool (*)(const monitor::SystemdNotifier&);

}  // namespace

// The rows use capture-less lambdas, which convert to this function-pointer type and can then be a
// QTest data column.
Q_DECLARE_METATYPE(Send)

class TestMonitorSystemd : public QObject {
    Q_OBJECT
private slots:
    void notifications_data();
    void notifications();
    void nothingWithoutSocket();
    void unreachableSocketIsSaid();
    void readerThatStopsReadingNeverBlocks();
    void watchdogInterval_data();
    void watchdogInterval();
    void journalPrefix_data();
    void journalPrefix();
};

// Each message is sent once through a path socket and once through an abstract one. A status text
// with a newline must arrive on one line, while send() passes its text through unchanged, newline
// included.
void TestMonitorSystemd::notifications_data() {
    QTest::addColumn<bool>("abstract");
    QTest::addColumn<Send>("send");
    QTest::addColumn<QByteArray>("datagram");
    const QList<std::tuple<const char*, Send, QByteArray>> messages{
        {"ready", [](const monitor::SystemdNotifier& n) { return n.ready(); }, "READY=1"},
        {"status, one line",
         [](const monitor::SystemdNotifier& n) {
             return n.status(QStringLiteral("cola 1 CO: 42 comandas hoy, Cocina:\nsin papel"));
         },
         "STATUS=cola 1 CO: 42 comandas hoy, Cocina: sin papel"},
        {"watchdog", [](const monitor::SystemdNotifier& n) { return n.watchdog(); }, "WATCHDOG=1"},
        {"stopping", [](const monitor::SystemdNotifier& n) { return n.stopping(); }, "STOPPING=1"},
        {"two assignments in one datagram",
         [](const monitor::SystemdNotifier& n) { return n.send("READY=1\nSTATUS=lista"); },
         "READY=1\nSTATUS=lista"}};
    for (const bool abstract : {false, true}) {
        for (const auto& [name, send, datagram] : messages)
            QTest::addRow("%s socket: %s", abstract ? "abstract" : "path", name)
                << abstract << send << datagram;
    }
}

void TestMonitorSystemd::notifications() {
    QFETCH(bool, abstract);
    QFETCH(Send, send);
    QFETCH(QByteArray, datagram);
    FakeSystemd systemd(abstract);
    QVERIFY(systemd.bound());
    Environment environment;
    // The variable must be set before fromEnvironment() reads it.
    environment.set("NOTIFY_SOCKET", systemd.name());

    const auto notifier = monitor::SystemdNotifier::fromEnvironment();
    QVERIFY(notifier.enabled());
    QVERIFY2(send(notifier), qPrintable(notifier.lastError()));
    QCOMPARE(systemd.next(), std::optional(datagram));
}

// With NOTIFY_SOCKET unset, every call still reports success, and the bound socket must stay
// empty. queued() can be checked right away because a local datagram is queued by the time the
// send returns.
void TestMonitorSystemd::nothingWithoutSocket() {
    FakeSystemd systemd(false);
    QVERIFY(systemd.bound());
    Environment environment;
    environment.set("NOTIFY_SOCKET", QByteArray());

    const auto notifier = monitor::SystemdNotifier::fromEnvironment();
    QVERIFY(!notifier.enabled());
    QVERIFY(notifier.ready());
    QVERIFY(notifier.status(QStringLiteral("cola 1 CO")));
    QVERIFY(notifier.watchdog());
    QVERIFY(notifier.stopping());
    QCOMPARE(systemd.queued(), std::nullopt);
}

void TestMonitorSystemd::unreachableSocketIsSaid() {
    QTemporaryDir folder;
    Environment environment;
    // The path names a socket that was never created inside an existing folder, so ready() has to
    // fail and explain why.
    environment.set("NOTIFY_SOCKET", QFile::encodeName(folder.filePath("gone")));
    const auto notifier = monitor::SystemdNotifier::fromEnvironment();
    QVERIFY(!notifier.ready());
    QVERIFY2(notifier.lastError().startsWith(QStringLiteral("no se pudo avisar a systemd por ")),
             qPrintable(notifier.lastError()));
}

// The watcher's queue full (systemd hung, or a reader that never reads):
// every notification returns at once, those that did not fit are said, and
// the first ones are still there to read.
void TestMonitorSystemd::readerThatStopsReadingNeverBlocks() {
    // Nothing reads the socket while a thousand statuses are sent. If the sends blocked once the
    // queue filled, this test would hang instead of counting drops. At least one must be dropped
    // and reported, and the oldest datagram must still be first in the queue.
    FakeSystemd systemd(false);
    QVERIFY(systemd.bound());
    Environment environment;
    environment.set("NOTIFY_SOCKET", systemd.name());
    const auto notifier = monitor::SystemdNotifier::fromEnvironment();
    int dropped = 0;
    for (int i = 0; i < 1000; ++i)
        if (!notifier.status(QStringLiteral("pasada %1").arg(i))) ++dropped;
    QVERIFY2(dropped > 0, "a thousand datagrams fitted in the queue");
    QVERIFY2(notifier.lastError().startsWith(QStringLiteral("no se pudo avisar a systemd por ")),
             qPrintable(notifier.lastError()));
    QCOMPARE(systemd.queued(), std::optional(QByteArray("STATUS=pasada 0")));
}

// WATCHDOG_USEC is in microseconds, and the expected interval is half of it: 90,000,000 µs is 90
// s, giving 45,000 ms. A named pid must be this process's own. A 1 µs setting still gives 1 ms
// rather than 0.
void TestMonitorSystemd::watchdogInterval_data() {
    QTest::addColumn<QByteArray>("usec");
    QTest::addColumn<QByteArray>("pid");
    QTest::addColumn<int>("expectedMs");  // -1: no watchdog
    const QByteArray own = QByteArray::number(::getpid());
    QTest::newRow("WatchdogSec=90, no pid named")
        << QByteArray("90000000") << QByteArray() << 45000;
    QTest::newRow("meant for this process") << QByteArray("90000000") << own << 45000;
    QTest::newRow("meant for another process")
        << QByteArray("90000000") << QByteArray::number(::getpid() + 1) << -1;
    QTest::newRow("no watchdog") << QByteArray() << QByteArray() << -1;
    QTest::newRow("zero") << QByteArray("0") << QByteArray() << -1;
    QTest::newRow("not a number") << QByteArray("90s") << QByteArray() << -1;
    QTest::newRow("a pid that is not a number") << QByteArray("90000000") << QByteArray("me") << -1;
    QTest::newRow("a microsecond still ticks") << QByteArray("1") << QByteArray() << 1;
}

void TestMonitorSystemd::watchdogInterval() {
    QFETCH(QByteArray, usec);
    QFETCH(QByteArray, pid);
    QFETCH(int, expectedMs);
    // -1 in the row stands for no watchdog, i.e. nullopt.
    const auto expected =
        expectedMs < 0 ? std::nullopt : std::optional(std::chrono::milliseconds(expectedMs));
    QCOMPARE(monitor::watchdogIntervalOf(usec, pid, ::getpid()), expected);

    // The same, read by the notifier from the variables systemd sets.
    FakeSystemd systemd(false);
    Environment environment;
    environment.set("NOTIFY_SOCKET", systemd.name());
    // Empty columns become null so the variable is unset, not set to an empty value.
    environment.set("WATCHDOG_USEC", usec.isEmpty() ? QByteArray() : usec);
    environment.set("WATCHDOG_PID", pid.isEmpty() ? QByteArray() : pid);
    QCOMPARE(monitor::SystemdNotifier::fromEnvironment().watchdogInterval(), expected);
}

void TestMonitorSystemd::journalPrefix_data() {
    // JOURNAL_STREAM is read as "device:inode". The prefix is used only when it matches stderr's
    // own fstat(), so the rows are built from this process's real stderr.
    struct stat own {};
    QVERIFY(::fstat(STDERR_FILENO, &own) == 0);
    const QByteArray device = QByteArray::number(quint64(own.st_dev));
    const QByteArray inode = QByteArray::number(quint64(own.st_ino));

    QTest::addColumn<QByteArray>("journalStream");
    QTest::addColumn<int>("severity");
    QTest::addColumn<QByteArray>("prefix");
    const int error = int(impc::Severity::Error);
    // The prefixes are syslog priorities: 3 error, 4 warning, 6 information.
    QTest::newRow("not under systemd") << QByteArray() << error << QByteArray();
    QTest::newRow("error to the journal") << device + ':' + inode << error << QByteArray("<3>");
    QTest::newRow("warning to the journal")
        << device + ':' + inode << int(impc::Severity::Warning) << QByteArray("<4>");
    QTest::newRow("information to the journal")
        << device + ':' + inode << int(impc::Severity::Information) << QByteArray("<6>");
    QTest::newRow("stderr redirected since systemd set it")
        << device + ':' + QByteArray::number(quint64(own.st_ino) + 1) << error << QByteArray();
    QTest::newRow("malformed") << device + inode << error << QByteArray();
    QTest::newRow("letters") << QByteArray("a:b") << error << QByteArray();
}

void TestMonitorSystemd::journalPrefix() {
    QFETCH(QByteArray, journalStream);
    QFETCH(int, severity);
    QFETCH(QByteArray, prefix);
    Environment environment;
    // An empty column unsets the variable, the "not under systemd" case.
    environment.set("JOURNAL_STREAM", journalStream.isEmpty() ? QByteArray() : journalStream);
    QCOMPARE(impc::journalPrefix(impc::Severity(severity)), prefix);
    // A message of two lines keeps its priority on both.
    QCOMPARE(impc::journalLines(impc::Severity(severity), "impcomanda: uno\ndos\n"),
             prefix + "impcomanda: uno\n" + prefix + "dos\n");
    // A message without a final newline gets one, after its prefix.
    QCOMPARE(impc::journalLines(impc::Severity(severity), "sin fin de línea"),
             prefix + "sin fin de línea\n");
}

IMPC_TEST_MAIN(TestMonitorSystemd)
#include "tst_monitor_systemd.moc"
