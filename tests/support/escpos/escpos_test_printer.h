#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace testprinter {

struct PrinterState;
class PrinterThread;

// A fake ESC/POS receipt printer on raw TCP (127.0.0.1), for tests of direct
// printing. It runs on its own thread, so the caller may block or spin its own
// event loop while the printer answers. It serves one connection at a time;
// later clients wait in the accept queue, as with a real printer. Every
// accessor is thread-safe.
//
// What it understands: ESC @ (initialise: resets nothing here and keeps the
// rows already on the paper), GS v 0 (raster; modes 1-3 and 49-51 print
// double width/height), ESC d n (n lines of kDotsPerLine dots), ESC J n
// (n dots), GS V 0/1/48/49 and GS V 65/66 n (feed n dots, then cut), ESC B n t
// (the buzzer, n times), DLE EOT 1/2/4 (real-time status, answered at once)
// and GS r 1 (paper sensor, answered after everything before it, with the
// paper as it is then). Anything else is reported in errors().
//
// Like a real printer, it holds everything but the real-time status requests
// in its buffer while it cannot print (no paper, cover open, offline, in
// error), and prints it in order once it can again, even after the
// connection that sent it closed.
//
// A cut ends a ticket: its image holds every row printed since the previous
// cut, feeds as blank rows, as Format_Mono (index 1 = black dot), as wide as
// its widest slice. Rows still uncut when a connection closes (and nothing is
// held) are thrown away and reported in errors(), so each connection starts
// on clean paper.
class EscPosTestPrinter : public QObject {
    Q_OBJECT

public:
    // The fault in force is read for every command, so it may change at any
    // time; clearing it makes the printer print what it holds and behave
    // normally from then on.
    enum class Fault {
        None,
        // Offline, no paper: DLE EOT answers paper end; everything else is
        // held until the paper is back.
        PaperEnd,
        // Paper is fine until a connection's first raster slice arrives, then
        // as PaperEnd: that slice and what follows are held.
        PaperEndDuringJob,
        // Offline: DLE EOT answers cover open; everything else is held.
        CoverOpen,
        // Offline without a cause DLE EOT 2 names (as after the feed button).
        Offline,
        // Offline with DLE EOT 2's error bit (a jammed cutter, say).
        Error,
        // Prints normally, but closes the connection as soon as
        // dropAfterRasterBytes raster data bytes have arrived on it; the
        // ticket being printed is lost and nothing after that point is read.
        DropMidJob,
        // Prints normally but answers no status request at all.
        NeverAnswer,
    };
    Q_ENUM(Fault)

    enum class Cut { Full, Partial };
    Q_ENUM(Cut)

    // What happened on one closed connection.
    struct Connection {
        int number = 0;  // 1 for the first connection
        qint64 bytes = 0;
        int tickets = 0;
        int confirmations = 0;  // GS r 1 answered
        int unanswered = 0;  // status requests left unanswered, GS r 1 still held at the close too
        int errors = 0;
        bool dropped = false;  // closed by DropMidJob
        QString summary() const;
    };

    static constexpr int kPaperWidth80mm = 576;
    static constexpr int kPaperWidth58mm = 384;
    static constexpr int kDotsPerLine = 30;

    explicit EscPosTestPrinter(QObject* parent = nullptr);
    ~EscPosTestPrinter() override;

    // Listens on 127.0.0.1, on a free port when port is 0. False when it
    // cannot listen; the reason is in errors().
    bool start(quint16 port = 0);
    void stop();
    quint16 port() const;
    QString uri() const;  // socket://127.0.0.1:PORT

    // Slices wider than this are still printed but reported in errors().
    void setPaperWidth(int dots);
    // forConnections > 0: the fault clears itself once that many connections
    // accepted after this call have closed, so a test can fail just the first
    // attempt of a program that reconnects at once. 0: until changed.
    void setFault(Fault fault, int forConnections = 0);
    Fault fault() const;
    void setDropAfterRasterBytes(int bytes);  // for DropMidJob; at least 1
    // The paper runs out right after the cut of the ticket-th ticket counted
    // by tickets() (1 for the first): the fault becomes PaperEnd, and a GS r 1
    // right behind that cut answers paper end. 0 sets none.
    void setPaperEndAfterTicket(int ticket);

    QList<QImage> tickets() const;  // one per cut; a cut of blank paper gives a null image
    QList<Cut> cuts() const;        // the kind of each cut, in step with tickets()
    QByteArray received() const;    // every byte read, all connections
    int confirmations() const;      // GS r 1 answered, whatever the answer
    QStringList errors() const;
    QList<Connection> connections() const;  // closed ones only
    int largestSliceRows() const;           // tallest GS v 0 slice received
    int beeps() const;                      // buzzer sounds, ESC B's n added up

    // Wait while spinning the calling thread's event loop.
    bool waitForTickets(int count, int timeoutMs) const;
    bool waitForConnections(int closedCount, int timeoutMs) const;

    // Names used on the command line: none, paper-end, paper-end-during-job,
    // cover-open, offline, error, drop-mid-job, never-answer.
    static QString faultName(Fault fault);
    static std::optional<Fault> faultFromName(const QString& name);

signals:
    // Emitted from the printer's thread.
    void ticketCut(int index);
    void connectionClosed(int index);

private:
    std::unique_ptr<PrinterState> state_;
    std::unique_ptr<PrinterThread> thread_;
};

}  // namespace testprinter
