/*
 * Starts the built program as a child process and observes it from outside. A Workstation owns the
 * temporary folders and builds the environment for each start. Program adds its NotifySocket as
 * NOTIFY_SOCKET, reads the datagrams to count passes, and waits with the event loop turning, so
 * that a ServerDoor in this process keeps forwarding meanwhile. ServerDoor reserves a local port
 * but accepts nothing until open(). StationFiles writes a station file and its password file.
 */
#include "real_program.h"

#include "testshop.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cstring>

namespace realprogram {

QString programPath() {
    return QStringLiteral(IMPCOMANDA_EXE);
}

QString scriptPath(const QString& name) {
    return QStringLiteral(IMPC_SOURCE_DIR "/scripts/") + name;
}

int run(const QString& program, const QStringList& arguments, QString* output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Stdout and stderr share one channel, so output holds both interleaved. A process still
    // running after 30 seconds is killed, and a killed, crashed or unstarted process yields -1.
    if (!process.waitForFinished(30000)) process.kill();
    if (output) *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit &&
                   process.error() != QProcess::FailedToStart
               ? process.exitCode()
               : -1;
}

// Makes tickets/ under the root the default PDF folder, and writes SERVIDORES.cfg as one
// CRLF-ended line holding serverFolder.
Workstation::Workstation(const QString& serverFolder, bool withKey) : installation_(withKey) {
    QDir root(root_.path());
    root.mkpath("tickets");
    pdfDir_ = root.filePath("tickets");
    write("SERVIDORES.cfg", serverFolder.toUtf8() + "\r\n");
    installation_.printToPdf();
}

QString Workstation::logText() const {
    // The log name carries the current ISO date. A missing file gives an empty string.
    QFile log(QDir(dataDir()).filePath("impcomanda-" + QDate::currentDate().toString(Qt::ISODate) +
                                       ".log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

void Workstation::write(const QString& name, const QByteArray& bytes) const {
    installation_.write(name, bytes);
}

QProcessEnvironment Workstation::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A suite run by a service must not make the program talk to its systemd.
    for (const char* systemd : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"})
        env.remove(systemd);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Under the sanitizers LeakSanitizer's own tracer crashes (signal 11 in
    // the tracer, no leak reported) at the exit of a program that talked to
    // CUPS and Firebird's event thread; the suites that run the same code in
    // their own process keep leak checking on.
    if (env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    // These fixed values are set before the test's variables, so setVariable can override any of
    // them, or remove it with a null value.
    env.insert("IMPCOMANDA_PDF_DIR", pdfDir_);
    env.insert("IMPCOMANDA_TIMER_MS", "300");
    env.insert("IMPCOMANDA_DATA_DIR", dataDir());
    env.insert("IMPCOMANDA_LOCK_DIR", root_.filePath("locks"));
    for (auto it = variables_.begin(); it != variables_.end(); ++it) {
        if (it.value().isNull())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
    // Set after the test's variables, so XDG_CONFIG_DIRS always names the installation's settings
    // folder.
    env.insert("XDG_CONFIG_DIRS", installation_.settingsFolder());
    const QString runtime = root_.filePath("runtime");
    QDir().mkpath(runtime);
    // Owner-only access, because Qt's QStandardPaths warns about a runtime folder with wider
    // permissions.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", runtime);
    return env;
}

ServerDoor::ServerDoor() {
    // A free port, let go at once: nothing listens there until open().
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    port_ = probe.serverPort();
    probe.close();
    // One newConnection signal can stand for several queued clients, so the loop drains them all.
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = server_.nextPendingConnection())
            forward(client);
    });
}

ServerDoor::~ServerDoor() {
    server_.close();
}

// For example, port 40000 and folder "/db/shop.fdb" give "localhost/40000:/db/shop.fdb".
QString ServerDoor::serverFolder(const QString& folder) const {
    return QString("localhost/%1:%2").arg(port_).arg(folder);
}

bool ServerDoor::open() {
    return server_.listen(QHostAddress::LocalHost, port_);
}

void ServerDoor::close() {
    server_.close();
    // Accepted sockets are children of the server until they are deleted, so aborting them cuts
    // every live link. Each upstream socket is a child of its client and goes with it.
    for (QTcpSocket* client : server_.findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly))
        client->abort();
}

void ServerDoor::forward(QTcpSocket* client) {
    // Parenting the upstream socket to the client means that the client's deleteLater after a
    // disconnect also removes the upstream socket.
    auto* upstream = new QTcpSocket(client);
    const auto pipe = [](QTcpSocket* from, QTcpSocket* to) {
        connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
        connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
    };
    pipe(client, upstream);
    pipe(upstream, client);
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    // Whatever the client has sent but not yet passed on is written once the upstream side is
    // connected.
    connect(upstream, &QTcpSocket::connected, client, [client, upstream] {
        if (client->bytesAvailable() > 0) upstream->write(client->readAll());
    });
    // The connection starts asynchronously, which is why the connected handler above exists.
    upstream->connectToHost(testEnv("IMPC_FB_HOST"), 3050);
}

StationFiles::StationFiles(const TestShop& shop, const QMap<QString, QString>& values) {
    const QString passwordFile = dir.filePath("cocina.password");
    QFile password(passwordFile);
    password.open(QIODevice::WriteOnly);
    // Holds the given password, or else the shop's, plus a newline. The file is made owner-only
    // after writing.
    password.write(values.value("password", TestShop::password()).toUtf8() + "\n");
    password.close();
    password.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QMap<QString, QString> conf{{"server", shop.serverFolder()},
                                {"user", TestShop::user()},
                                {"company", "01"},
                                {"prefix", "CO"},
                                {"queue", "1"},
                                {"password_file", passwordFile}};
    // Given values override the defaults or add keys. The password is skipped here because it went
    // to its own file.
    for (auto it = values.begin(); it != values.end(); ++it)
        if (it.key() != "password") conf[it.key()] = it.value();
    QFile file(path());
    file.open(QIODevice::WriteOnly);
    // QMap iterates in key order, so lines come out alphabetically as "key = value".
    for (auto it = conf.begin(); it != conf.end(); ++it)
        file.write((it.key() + " = " + it.value() + "\n").toUtf8());
}

NotifySocket::NotifySocket() {
    path_ = dir_.filePath("notify");
    // Non-blocking, so received() can drain the queue with recv until nothing is left.
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = path_.toLocal8Bit();
    // The path is truncated to leave room for sun_path's terminating zero, which the
    // zero-initialised address already supplies.
    std::memcpy(address.sun_path, name.constData(),
                std::min(sizeof address.sun_path - 1, size_t(name.size())));
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

NotifySocket::~NotifySocket() {
    ::close(fd_);
}

const QStringList& NotifySocket::received() {
    char buffer[4096];
    ssize_t size = 0;
    // One datagram may carry several newline-separated assignments. Any datagram longer than 4096
    // bytes is cut short.
    while ((size = ::recv(fd_, buffer, sizeof buffer, 0)) > 0)
        received_ += QString::fromUtf8(buffer, int(size)).split('\n', Qt::SkipEmptyParts);
    return received_;
}

int NotifySocket::count(const QString& start) {
    int found = 0;
    for (const QString& assignment : received())
        if (assignment.startsWith(start)) ++found;
    return found;
}

Program::Program(const Workstation& workstation) : workstation_(workstation) {}

Program::~Program() {
    // The program is killed rather than asked to stop, then given up to 5 seconds, so no child
    // outlives the test.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool Program::start(const QStringList& arguments) {
    errors_.clear();
    QProcessEnvironment environment = workstation_.environment();
    // A NOTIFY_SOCKET the test set through the workstation takes precedence over the test's own
    // socket.
    if (!environment.contains("NOTIFY_SOCKET"))
        environment.insert("NOTIFY_SOCKET", notifications_.path());
    process_.setProcessEnvironment(environment);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.start(programPath(), arguments);
    return process_.waitForStarted(10000);
}

QString Program::errors() {
    // Stderr read so far is appended and kept, so each call returns everything written since
    // start().
    errors_ += QString::fromUtf8(process_.readAllStandardError());
    return errors_;
}

// Waits with the event loop running: the program may be talking through a
// ServerDoor of this process while it closes.
bool Program::signalAndWait(int signal, int timeoutMs) {
    ::kill(static_cast<pid_t>(process_.processId()), signal);
    return waitFor([this] { return process_.state() == QProcess::NotRunning; }, timeoutMs);
}

int Program::passes() {
    int ended = 0;
    // Every message received is rescanned on each call. A pass counts when a STATUS= message
    // contains "última pasada".
    for (const QString& assignment : notifications_.received())
        if (assignment.startsWith("STATUS=") &&
            assignment.contains(QStringLiteral("última pasada")))
            ++ended;
    return ended;
}

bool Program::waitForPasses(int count, int timeoutMs) {
    const int target = passes() + count;
    // Stops waiting early if the program exits, but then returns true only if the target was
    // reached. For example, 3 passes plus a count of 2 gives a target of 5.
    return waitFor([&] { return passes() >= target || !running(); }, timeoutMs) &&
           passes() >= target;
}

}  // namespace realprogram
