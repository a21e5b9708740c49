#pragma once

#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "installation.h"
#include "orders.h"
#include "wait.h"

// The built program started as a shop starts it, in a process of its own:
// its workstation (installation directory, system settings, PDF folder,
// journal), the station files of the service, a server that comes up late,
// and what systemd hears from it.
namespace realprogram {

QString programPath();
QString scriptPath(const QString& name);

// Runs a command to its end; returns its exit code (-1 when it crashed or
// could not start) and puts what it wrote in `output`.
int run(const QString& program, const QStringList& arguments, QString* output = nullptr);

// The suite's installation directory with SERVIDORES.cfg and impresoras.cfg
// (COCINA and BAR on the built-in PDF printer), the system settings naming it
// (XDG_CONFIG_DIRS/Quolid/Vemtrax2022.conf) and an empty PDF folder.
class Workstation {
public:
    explicit Workstation(const QString& serverFolder, bool withKey = true);

    QString installDir() const { return installation_.directory(); }
    QString pdfDir() const { return pdfDir_; }
    // The station's journal and daily logs (IMPCOMANDA_DATA_DIR).
    QString dataDir() const { return root_.filePath("data"); }
    // The day's log, whole.
    QString logText() const;
    // A variable of the programs' environment: set, or left out when null.
    void setVariable(const QString& name, const QString& value) { variables_[name] = value; }
    void setPdfDir(const QString& folder) { pdfDir_ = folder; }
    void write(const QString& name, const QByteArray& bytes) const;
    // What the programs started for this station see; systemd's variables
    // only when the test set them.
    QProcessEnvironment environment() const;
    QMap<int, int> tickets() const { return ticketsIn(pdfDir_); }

private:
    Installation installation_;
    QTemporaryDir root_;
    QString pdfDir_;
    QMap<QString, QString> variables_;
};

// The Firebird server behind a door of the test's own: a port on localhost
// that forwards every connection to the real server once opened, and
// refuses (nothing listens) until then. A server that comes up after the
// program, without touching the real one.
class ServerDoor : public QObject {
public:
    ServerDoor();
    ~ServerDoor() override;
    quint16 port() const { return port_; }
    // "localhost/<port>:<folder>" for a shop's folder.
    QString serverFolder(const QString& folder) const;
    bool open();
    // The server gone as a killed one goes: no new connection, and every
    // connection through the door cut.
    void close();

private:
    void forward(QTcpSocket* client);

    quint16 port_ = 0;
    QTcpServer server_;
};

// A station file and its password file, as /etc/impcomanda holds them; the
// values are the test shop's unless given.
struct StationFiles {
    StationFiles(const TestShop& shop, const QMap<QString, QString>& values = {});
    QString path() const { return dir.filePath("cocina.conf"); }
    QTemporaryDir dir;
};

// The socket systemd gives a unit of Type=notify: one datagram per message.
class NotifySocket {
public:
    NotifySocket();
    ~NotifySocket();
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;
    QString path() const { return path_; }

    // Every assignment received so far, in order ("READY=1", "STATUS=…").
    const QStringList& received();
    // The assignments that start with `start`.
    int count(const QString& start);

private:
    QTemporaryDir dir_;
    QString path_;
    int fd_ = -1;
    QStringList received_;
};

// The built program, offscreen, with a 300 ms timer, telling a socket of the
// test's own what it tells systemd (unless the workstation sets NOTIFY_SOCKET
// itself).
class Program {
public:
    explicit Program(const Workstation& workstation);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool start(const QStringList& arguments);
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }
    // Everything the program wrote to stderr so far.
    QString errors();
    // Sends a signal and waits for the end; false when it did not end in time.
    bool signalAndWait(int signal, int timeoutMs);
    int exitCode() const { return process_.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }

    NotifySocket& notifications() { return notifications_; }
    // Passes that ended, counted by the STATUS line the program sends at the
    // end of each one: every pass, idle ones too, which the log leaves out.
    // A login that fails or connects again after the first pass sends one
    // more.
    int passes();
    // Waits for `count` more passes than had ended when called. A pass under
    // way when called counts as one, so a test that must see a whole pass
    // after a moment asks for two.
    bool waitForPasses(int count, int timeoutMs);

private:
    const Workstation& workstation_;
    NotifySocket notifications_;
    QProcess process_;
    QString errors_;
};

}  // namespace realprogram
