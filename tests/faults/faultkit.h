#pragma once

#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <functional>

#include "installation.h"
#include "orders.h"

// What the fault suites share: the real program started as a shop starts it,
// its workstation (installation directory, system settings, PDF folder), the
// backlog they print and the tickets they count.
namespace faults {

QString programPath();
QString scriptPath(const QString& name);

// Polls `done` while the event loop runs; false when it is still not true
// after `timeoutMs`.
bool waitFor(const std::function<bool()>& done, int timeoutMs, int pollMs = 10);

// Runs a command to its end; returns its exit code (-1 when it crashed or
// could not start) and puts what it wrote in `output`.
int run(const QString& program, const QStringList& arguments, QString* output = nullptr);

// `count` orders of today (ids 1 to count) in place of the demo's, each with
// two ready, unprinted kitchen items registered at midnight, so that every
// pass marks what it printed.
Backlog kitchenBacklog(int count);

// Tickets per order: the files "Impresion comanda <id>.pdf" and
// "Impresion comanda <id> (n).pdf" in a folder.
QMap<int, int> ticketsIn(const QString& folder);
int ticketCount(const QString& folder);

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
    QProcessEnvironment environment() const;
    QMap<int, int> tickets() const { return ticketsIn(pdfDir_); }

private:
    Installation installation_;
    QTemporaryDir root_;
    QString pdfDir_;
    QMap<QString, QString> variables_;
};

// The kitchen items of one order locked by a transaction of the test's own,
// so that the program's marking of that order waits: the moment between a
// ticket and its marking, held open for as long as a test needs.
class MarkingHold {
public:
    MarkingHold(const TestShop& shop, int order);
    ~MarkingHold();
    MarkingHold(const MarkingHold&) = delete;
    MarkingHold& operator=(const MarkingHold&) = delete;
    bool holding() const { return holding_; }
    // Rolls the transaction back (harmless after the server died).
    void release();

private:
    QString connection_;
    bool holding_ = false;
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

// The built program, offscreen, with a 300 ms timer and six arguments.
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

private:
    const Workstation& workstation_;
    QProcess process_;
    QString errors_;
};

}  // namespace faults
