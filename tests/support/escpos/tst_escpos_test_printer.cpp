// The fake ESC/POS printer fed hand-made byte streams over real TCP: the
// tickets it assembles, its answers under each fault, the connections it
// drops, the streams it cannot read, and the program that wraps it. The test
// blocks on its socket throughout, so every answer also shows the printer
// runs on its own thread.
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "escpos_test_printer.h"
#include "suite_main.h"
#include "wait.h"

using testprinter::EscPosTestPrinter;
using Fault = EscPosTestPrinter::Fault;
using Cut = EscPosTestPrinter::Cut;

namespace {

// The most the test waits for an answer, a connection or a close; a passing
// run on a loaded machine needs a fraction of it.
constexpr int kAnswerWaitMs = 20000;

// Each value is stored as a single byte through char(), so callers pass values from 0 to 255 and
// split anything wider into low and high bytes themselves.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (const int value : values)
        out.append(char(value));
    return out;
}

// GS v 0 of rows drawn with '#' for a dot, each as wide as the first, a multiple of 8.
QByteArray raster(const QStringList& rows, int mode = 0) {
    // A 16-dot first row gives widthBytes 2. The GS v 0 header holds width and height as low then
    // high byte, so 300 rows go out as 44 and 1.
    const int widthBytes = int(rows.first().size() / 8);
    const int height = int(rows.size());
    QByteArray out = bytes(
        {0x1D, 'v', '0', mode, widthBytes & 0xFF, widthBytes >> 8, height & 0xFF, height >> 8});
    // Dots are packed most significant bit first: '#' at column 0 sets 0x80 and '#' at column 7
    // sets 0x01, as the printer reads them.
    for (const QString& row : rows) {
        for (int byte = 0; byte < widthBytes; ++byte) {
            int dots = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (row[byte * 8 + bit] == '#') dots |= 0x80 >> bit;
            out.append(char(dots));
        }
    }
    return out;
}

// ESC d n: the printer adds n times kDotsPerLine blank rows.
QByteArray feedLines(int lines) {
    return bytes({0x1B, 'd', lines});
}
// ESC J n: n blank rows.
QByteArray feedDots(int dots) {
    return bytes({0x1B, 'J', dots});
}
// GS V m. The data below uses 0 and 48 for a full cut, and 1 and 49 for a partial one.
QByteArray cut(int m) {
    return bytes({0x1D, 'V', m});
}
// GS V m n: feeds n blank rows before the cut. 'A' gives a full cut and 'B' a partial one.
QByteArray feedAndCut(int m, int dots) {
    return bytes({0x1D, 'V', m, dots});
}
// ESC B n t sounds the buzzer n times. beeps() adds up n, and the second parameter is kept at 2.
QByteArray beep(int times) {
    return bytes({0x1B, 'B', times, 2});
}
const QByteArray kInitialise = bytes({0x1B, '@'});
const QByteArray kPaperStatus = bytes({0x1D, 'r', 1});
// Three DLE EOT requests (1, 2 and 4) sent together, so a printer that answers gives back exactly
// three bytes, one per request.
const QByteArray kRealTimeStatus124 = bytes({0x10, 4, 1, 0x10, 4, 2, 0x10, 4, 4});

// A ticket drawn back as text, '#' for a black dot.
QStringList drawn(const QImage& image) {
    // A null image has height 0 and yields an empty list, which is how a blank cut shows up in the
    // expected data.
    QStringList rows;
    for (int y = 0; y < image.height(); ++y) {
        QString row;
        for (int x = 0; x < image.width(); ++x)
            row += qGray(image.pixel(x, y)) < 128 ? '#' : '.';
        rows << row;
    }
    return rows;
}

QList<QStringList> drawn(const QList<QImage>& tickets) {
    QList<QStringList> all;
    for (const QImage& ticket : tickets)
        all << drawn(ticket);
    return all;
}

QStringList blankRows(int count, int width) {
    return QStringList(count, QString(width, '.'));
}

// The printer's client, blocking on a real socket from the test's thread.
class Client {
public:
    // Blocks in the test's thread until connected or kAnswerWaitMs passes. While the printer
    // serves another client, the connection still completes and waits in the accept queue.
    explicit Client(quint16 port) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(kAnswerWaitMs);
    }

    // Blocks until the bytes leave the socket. They may not have been read by the printer yet;
    // sendInPieces waits for that.
    void send(const QByteArray& data) {
        socket.write(data);
        socket.waitForBytesWritten(kAnswerWaitMs);
    }

    // `piece` bytes at a time, each read by `printer` before the next is
    // written, so that commands arrive split.
    bool sendInPieces(const QByteArray& data, int piece, const EscPosTestPrinter& printer) {
        // Counts from what the printer had already read, so bytes from earlier connections do not
        // satisfy the wait.
        const qsizetype readBefore = printer.received().size();
        for (qsizetype at = 0; at < data.size(); at += piece) {
            send(data.mid(at, piece));
            // The last piece may be shorter. For 10 bytes in pieces of 4, the targets are 4, 8 and
            // then 10.
            const qsizetype sent = std::min<qsizetype>(data.size(), at + piece);
            // Fails the whole send as soon as one piece is not read in time, rather than piling up
            // later pieces behind it.
            if (!waitFor([&] { return printer.received().size() >= readBefore + sent; },
                         kAnswerWaitMs))
                return false;
        }
        return true;
    }

    // Up to count bytes, whatever arrives within the time.
    QByteArray read(qsizetype count, int timeoutMs = kAnswerWaitMs) {
        // One deadline for the whole read, so several partial arrivals cannot stretch the wait
        // beyond timeoutMs.
        const QDeadlineTimer deadline(timeoutMs);
        // Stops once count bytes are buffered, or when waitForReadyRead fails on the deadline or a
        // close. The read then returns whatever is there, possibly fewer bytes or none.
        while (socket.bytesAvailable() < count &&
               socket.waitForReadyRead(int(deadline.remainingTime()))) {
        }
        return socket.read(count);
    }

    // As many bytes as the answer expected. None are read when no answer is
    // expected: one that came all the same shows in front of the next answer
    // read, and in the printer's count of the questions it left unanswered.
    QByteArray answer(const QByteArray& expected) {
        // Reads exactly as many bytes as expected, so comparing the result with `expected` checks
        // both the length and the content of the answer.
        return expected.isEmpty() ? QByteArray() : read(expected.size());
    }

    void close() {
        socket.disconnectFromHost();
        // disconnectFromHost may already have closed the socket when nothing was left to write;
        // waiting is only needed while it is still closing.
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.waitForDisconnected(kAnswerWaitMs);
    }

    QTcpSocket socket;
};

// Waits for a whole line of the program's output, up to kAnswerWaitMs in all, and returns it
// without the line ending. After a timeout it returns whatever partial text there is.
QString readLine(QProcess& process) {
    const QDeadlineTimer deadline(kAnswerWaitMs);
    while (!process.canReadLine() && process.waitForReadyRead(int(deadline.remainingTime()))) {
    }
    return QString::fromUtf8(process.readLine()).trimmed();
}

}  // namespace

// Each test slot with a _data partner runs once per row that the partner adds, fetching the
// columns by name.
class TestEscPosTestPrinter : public QObject {
    Q_OBJECT

private slots:
    void ticketsFromRasterFeedsAndCuts_data();
    void ticketsFromRasterFeedsAndCuts();
    void answersFollowTheFault_data();
    void answersFollowTheFault();
    void paperEndsAfterAGivenCut_data();
    void paperEndsAfterAGivenCut();
    void dropMidJobClosesTheConnection_data();
    void dropMidJobClosesTheConnection();
    void streamProblemsAreReported_data();
    void streamProblemsAreReported();
    void servesOneClientAtATime();
    void busyPortIsRefused();
    void programSavesTicketsAndStopsOnSigterm_data();
    void programSavesTicketsAndStopsOnSigterm();
};

void TestEscPosTestPrinter::ticketsFromRasterFeedsAndCuts_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("piece");
    QTest::addColumn<QList<QStringList>>("tickets");
    QTest::addColumn<QList<Cut>>("cuts");
    QTest::addColumn<int>("tallestSlice");
    QTest::addColumn<int>("beeps");

    // Each case whole, then one byte at a time.
    const auto add = [](const char* name, const QByteArray& stream,
                        const QList<QStringList>& tickets, const QList<Cut>& cuts, int tallest,
                        int beeps = 0) {
        // A piece of 0 sends the stream in one write; 1 makes every command arrive split across
        // reads.
        QTest::newRow(name) << stream << 0 << tickets << cuts << tallest << beeps;
        QTest::addRow("%s, byte by byte", name)
            << stream << 1 << tickets << cuts << tallest << beeps;
    };

    // The first slice written out by hand: 0x80 is the leftmost dot, 0x01 the rightmost.
    add("two slices stack into one ticket",
        bytes({0x1D, 'v', '0', 0, 2, 0, 2, 0, 0x80, 0x01, 0x0F, 0xF0}) +
            raster({"#.#.#.#.#.#.#.#.", "................", ".##............."}) + cut(0),
        {{"#..............#", "....########....", "#.#.#.#.#.#.#.#.", "................",
          ".##............."}},
        {Cut::Full}, 3);
    // feedLines(1) gives kDotsPerLine blank rows and feedDots(2) two more, all 8 wide like the
    // ticket. feedAndCut('B', 3) adds 3 blank rows, then makes a partial cut.
    add("feeds add blank rows",
        raster({"########"}) + feedLines(1) + feedDots(2) + raster({"#......."}) +
            feedAndCut('B', 3),
        {QStringList{"########"} + blankRows(EscPosTestPrinter::kDotsPerLine + 2, 8) +
         QStringList{"#......."} + blankRows(3, 8)},
        {Cut::Partial}, 1);
    // cut(0) is full and cut('1') partial. feedAndCut('A', 1) adds one blank row before a full
    // cut, so the third ticket has two rows.
    add("each cut ends a ticket",
        raster({"#......."}) + cut(0) + raster({".#......"}) + cut('1') + raster({"..#....."}) +
            feedAndCut('A', 1),
        {{"#......."}, {".#......"}, {"..#.....", "........"}},
        {Cut::Full, Cut::Partial, Cut::Full}, 1);
    // ESC @ between the slices leaves the first row on the paper, so both rows end up in one
    // ticket.
    add("initialise keeps the rows already printed",
        kInitialise + raster({"#......."}) + kInitialise + raster({"#######."}) + cut(1),
        {{"#.......", "#######."}}, {Cut::Partial}, 1);
    // The ticket takes the 16-dot width of the wider slice, and the narrower row is padded with
    // blank dots on the right.
    add("a wider slice widens the ticket",
        raster({"########"}) + raster({"........#......."}) + cut(0),
        {{"########........", "........#......."}}, {Cut::Full}, 1);
    // Mode 3 doubles both ways: 8 dots become 16 and one row becomes two. Mode '1' only doubles
    // the width, so its single row becomes 16 dots.
    add("double size modes", raster({"#..#...."}, 3) + raster({"#......."}, '1') + cut(0),
        {{"##....##........", "##....##........", "##.............."}}, {Cut::Full}, 1);
    // The 300 rows need the high height byte (44 and 1), and largestSliceRows reports the full
    // 300.
    add("a slice taller than 255 rows", raster(QStringList(300, "#.......")) + cut(0),
        {QStringList(300, "#.......")}, {Cut::Full}, 300);
    // A cut with nothing printed still counts as a ticket, with a null image, and leaves the
    // tallest slice at 0.
    add("a cut of blank paper", cut(48), {QStringList{}}, {Cut::Full}, 0);
    // The buzzer adds nothing to the tickets; beeps() sums the two ESC B counts: 3 + 2 = 5.
    add("the buzzer after each cut",
        raster({"#......."}) + cut(0) + beep(3) + raster({".#......"}) + cut(1) + beep(2),
        {{"#......."}, {".#......"}}, {Cut::Full, Cut::Partial}, 1, 5);
}

void TestEscPosTestPrinter::ticketsFromRasterFeedsAndCuts() {
    QFETCH(QByteArray, stream);
    QFETCH(int, piece);
    QFETCH(QList<QStringList>, tickets);
    QFETCH(QList<Cut>, cuts);
    QFETCH(int, tallestSlice);
    QFETCH(int, beeps);

    EscPosTestPrinter printer;
    QVERIFY(printer.start());
    Client client(printer.port());
    if (piece > 0)
        QVERIFY(client.sendInPieces(stream, piece, printer));
    else
        client.send(stream);
    client.close();
    // Waiting for the close makes sure the printer has handled the whole stream before its results
    // are read.
    QVERIFY(printer.waitForConnections(1, kAnswerWaitMs));

    QCOMPARE(drawn(printer.tickets()), tickets);
    QCOMPARE(printer.cuts(), cuts);
    QCOMPARE(printer.largestSliceRows(), tallestSlice);
    QCOMPARE(printer.beeps(), beeps);
    QCOMPARE(printer.errors(), QStringList());
    // received() must equal the stream byte for byte, in both the whole and the split runs.
    QCOMPARE(printer.received(), stream);
}

void TestEscPosTestPrinter::answersFollowTheFault_data() {
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QByteArray>("before");  // DLE EOT 1, 2, 4 before the job
    QTest::addColumn<QByteArray>("confirmation");
    QTest::addColumn<QByteArray>("after");  // and after it
    QTest::addColumn<int>("tickets");       // while the fault lasts
    QTest::addColumn<int>("held");          // printed once it clears

    const QByteArray healthy = bytes({0x12, 0x12, 0x12});
    const QByteArray paperEnd = bytes({0x1A, 0x32, 0x72});
    const QByteArray none;
    // Without a fault, every question is answered, and GS r 1 gets 0x00 after the ticket is cut.
    QTest::newRow("none") << Fault::None << healthy << bytes({0x00}) << healthy << 1 << 0;
    QTest::newRow("paper end") << Fault::PaperEnd << paperEnd << none << paperEnd << 0 << 1;
    // The first DLE EOT triple comes before any raster, so it is still answered as healthy. The
    // job's first slice then ends the paper and holds the rest.
    QTest::newRow("paper end during the job")
        << Fault::PaperEndDuringJob << healthy << none << paperEnd << 0 << 1;
    QTest::newRow("cover open") << Fault::CoverOpen << bytes({0x1A, 0x16, 0x12}) << none
                                << bytes({0x1A, 0x16, 0x12}) << 0 << 1;
    QTest::newRow("offline") << Fault::Offline << bytes({0x1A, 0x12, 0x12}) << none
                             << bytes({0x1A, 0x12, 0x12}) << 0 << 1;
    QTest::newRow("in error") << Fault::Error << bytes({0x1A, 0x52, 0x12}) << none
                              << bytes({0x1A, 0x52, 0x12}) << 0 << 1;
    // Prints the job but leaves all seven questions unanswered.
    QTest::newRow("never answer") << Fault::NeverAnswer << none << none << none << 1 << 0;
    // No setDropAfterRasterBytes call here; the row expects the same results as with no fault, the
    // job's 200 raster data bytes not reaching the drop point.
    QTest::newRow("drop mid job, a job below the limit")
        << Fault::DropMidJob << healthy << bytes({0x00}) << healthy << 1 << 0;
}

void TestEscPosTestPrinter::answersFollowTheFault() {
    QFETCH(Fault, fault);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, confirmation);
    QFETCH(QByteArray, after);
    QFETCH(int, tickets);
    QFETCH(int, held);

    EscPosTestPrinter printer;
    QVERIFY(printer.start());
    printer.setFault(fault);
    // 200 one-byte rows make a 200-row slice. It is followed by a two-line feed and a partial cut,
    // which makes one ticket.
    const QByteArray job = raster(QStringList(200, "#.......")) + feedLines(2) + cut(1);
    {
        // The block scope destroys the client's socket before the test waits for the printer to
        // record the closed connection.
        Client client(printer.port());
        client.send(kRealTimeStatus124);
        QCOMPARE(client.answer(before), before);
        // The job and GS r 1 go in one write. The confirmation can only come back once everything
        // before it is printed or held.
        client.send(job + kPaperStatus);
        QCOMPARE(client.answer(confirmation), confirmation);
        // GS r 1 comes only after the job before it has been dealt with.
        if (!confirmation.isEmpty()) QCOMPARE(printer.tickets().size(), tickets);
        client.send(kRealTimeStatus124);
        QCOMPARE(client.answer(after), after);
        client.close();
    }
    QVERIFY(printer.waitForConnections(1, kAnswerWaitMs));
    QCOMPARE(printer.tickets().size(), tickets);
    QCOMPARE(printer.confirmations(), confirmation.size());
    // Each unanswered DLE EOT triple counts 3 and an unanswered GS r 1 counts 1. NeverAnswer gives
    // 3 + 1 + 3 = 7, and the held faults give 1.
    QCOMPARE(
        printer.connections().first().unanswered,
        (before.isEmpty() ? 3 : 0) + (confirmation.isEmpty() ? 1 : 0) + (after.isEmpty() ? 3 : 0));
    QCOMPARE(printer.errors(), QStringList());

    // What the printer held comes out once the fault clears, before the next job.
    printer.setFault(Fault::None);
    Client next(printer.port());
    next.send(kRealTimeStatus124 + job + kPaperStatus);
    // The three healthy status bytes plus the confirmation 0x00. The confirmation comes only after
    // the held ticket and the new one are both cut.
    QCOMPARE(next.read(4), bytes({0x12, 0x12, 0x12, 0x00}));
    QCOMPARE(printer.tickets().size(), tickets + held + 1);
}

void TestEscPosTestPrinter::paperEndsAfterAGivenCut_data() {
    QTest::addColumn<int>("endAfter");
    QTest::addColumn<QByteArray>("answers");  // to the GS r 1 behind each of three tickets
    QTest::addColumn<int>("printedBeforeTheEnd");

    QTest::newRow("after the first") << 1 << bytes({0x0C}) << 1;
    QTest::newRow("after the second") << 2 << bytes({0x00, 0x0C}) << 2;
    QTest::newRow("after the last") << 3 << bytes({0x00, 0x00, 0x0C}) << 3;
}

// The paper runs out right after a cut: the GS r 1 behind that cut answers
// paper end though its ticket is out; the next ticket waits in the buffer and
// comes out, answered, once the paper is back. Each ticket comes out once.
void TestEscPosTestPrinter::paperEndsAfterAGivenCut() {
    QFETCH(int, endAfter);
    QFETCH(QByteArray, answers);
    QFETCH(int, printedBeforeTheEnd);

    EscPosTestPrinter printer;
    QVERIFY(printer.start());
    printer.setPaperEndAfterTicket(endAfter);
    // Three one-row tickets, each followed by its own GS r 1, so the answers show exactly where
    // the paper ran out.
    QStringList rows{"#.......", ".#......", "..#....."};
    QByteArray jobs;
    for (const QString& row : rows)
        jobs += raster({row}) + cut(1) + kPaperStatus;
    Client client(printer.port());
    client.send(jobs);
    // Only the GS r 1 of each printed ticket is answered. The last of these answers paper end, and
    // the GS r 1 of every later ticket is held.
    QCOMPARE(client.read(answers.size()), answers);
    QCOMPARE(printer.fault(), Fault::PaperEnd);
    QCOMPARE(printer.tickets().size(), printedBeforeTheEnd);
    client.send(kRealTimeStatus124);
    // Real-time status is answered at once, even while commands are held, and reports the paper
    // end.
    QCOMPARE(client.read(3), bytes({0x1A, 0x32, 0x72}));

    printer.setFault(Fault::None);
    // With endAfter 1, two tickets are held. Each of their GS r 1 requests is answered 0x00 once
    // the paper is back.
    const int held = int(rows.size()) - printedBeforeTheEnd;
    QCOMPARE(client.read(held), QByteArray(held, 0x00));
    // Every ticket is cut exactly once and in order, whether it came out before or after the paper
    // ran out.
    QCOMPARE(drawn(printer.tickets()), (QList<QStringList>{{rows[0]}, {rows[1]}, {rows[2]}}));
}

void TestEscPosTestPrinter::dropMidJobClosesTheConnection_data() {
    QTest::addColumn<int>("dropAfter");
    QTest::addColumn<int>(
        "bytesRead");  // of the job: slice (8 header + 20 data bytes), cut (3), slice, cut

    QTest::addColumn<int>("ticketsBefore");  // cut before the drop

    QTest::newRow("first raster byte") << 1 << 8 + 1 << 0;
    QTest::newRow("inside the first slice") << 10 << 8 + 10 << 0;
    QTest::newRow("at the end of the first slice") << 20 << 8 + 20 << 0;
    // 25 raster bytes take the whole first slice (8 + 20), its 3-byte cut, the second header (8)
    // and 5 data bytes: 44 bytes read, with one ticket already cut.
    QTest::newRow("inside the second slice") << 25 << 28 + 3 + 8 + 5 << 1;
}

void TestEscPosTestPrinter::dropMidJobClosesTheConnection() {
    QFETCH(int, dropAfter);
    QFETCH(int, bytesRead);
    QFETCH(int, ticketsBefore);

    EscPosTestPrinter printer;
    QVERIFY(printer.start());
    // The fault lasts for one connection, so it clears itself when the dropped connection closes.
    printer.setFault(Fault::DropMidJob, 1);
    printer.setDropAfterRasterBytes(dropAfter);
    // 16 dots make 2 bytes per row; 10 rows give the 20 data bytes and a 28-byte slice.
    const QByteArray slice = raster(QStringList(10, "#..............#"));
    const QByteArray job = slice + cut(0) + slice + cut(0) + kPaperStatus;

    Client client(printer.port());
    client.send(job);
    // The printer may already have closed the socket before this check, so only a connection still
    // open is waited on.
    QVERIFY(client.socket.state() == QAbstractSocket::UnconnectedState ||
            client.socket.waitForDisconnected(kAnswerWaitMs));
    // The GS r 1 at the end of the job is never reached, so no answer arrives.
    QCOMPARE(client.socket.readAll(), QByteArray());
    QVERIFY(printer.waitForConnections(1, kAnswerWaitMs));
    QVERIFY(printer.connections().first().dropped);
    // received() stops right at the drop point; nothing after it is read.
    QCOMPARE(printer.received(), job.left(bytesRead));
    QCOMPARE(printer.tickets().size(), ticketsBefore);

    // The fault was for one connection: the retry prints both tickets.
    QCOMPARE(printer.fault(), Fault::None);
    Client retry(printer.port());
    retry.send(job);
    // The retry's GS r 1 comes after both cuts, so its 0x00 means both tickets are in.
    QCOMPARE(retry.read(1), bytes({0x00}));
    QCOMPARE(printer.tickets().size(), ticketsBefore + 2);
}

void TestEscPosTestPrinter::streamProblemsAreReported_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<int>("tickets");

    const QByteArray ticket = raster({"#......."}) + cut(0);
    QTest::newRow("unknown command, then a ticket")
        << bytes({0x1B, 't', 2}) + ticket << "unknown bytes at byte 0: 1b 74 02" << 1;
    QTest::newRow("command broken by the next one")
        << bytes({0x1D, 'V'}) + ticket << "unknown bytes at byte 0: 1d 56" << 1;
    QTest::newRow("text, then a ticket")
        << QByteArray("hi\n") + ticket << "unknown bytes at byte 0: 68 69 0a" << 1;
    QTest::newRow("status the printer does not answer")
        << ticket + bytes({0x10, 4, 3}) << "unknown bytes at byte 12: 10 04 03" << 1;
    QTest::newRow("raster mode out of range")
        << bytes({0x1D, 'v', '0', 5}) + ticket << "unknown bytes at byte 0: 1d 76 30 05" << 1;
    QTest::newRow("raster data cut short by the close")
        << bytes({0x1D, 'v', '0', 0, 2, 0, 4, 0, 1, 2, 3})
        << "needs 8 data bytes, the connection closed after 3" << 0;
    QTest::newRow("command cut short by the close")
        << ticket + bytes({0x1D, 'V'}) << "at byte 12 when the connection closed: 1d 56" << 1;
    // The slice's single row plus 4 fed rows make the 5 rows thrown away at the close.
    QTest::newRow("rows never cut")
        << raster({"#......."}) + feedDots(4) << "closed with 5 printed rows not cut" << 0;
    // A 392-dot row is 49 bytes. It prints as a ticket but is reported against the 384-dot width
    // set below.
    QTest::newRow("slice wider than 58 mm paper")
        << raster({QString(392, '#')}) + cut(0) << "392 dots wide is wider than the paper's 384"
        << 1;
}

void TestEscPosTestPrinter::streamProblemsAreReported() {
    QFETCH(QByteArray, stream);
    QFETCH(QString, problem);
    QFETCH(int, tickets);

    EscPosTestPrinter printer;
    // Set before start, so the width is in force from the first byte read.
    printer.setPaperWidth(EscPosTestPrinter::kPaperWidth58mm);
    QVERIFY(printer.start());
    Client client(printer.port());
    client.send(stream);
    client.close();
    QVERIFY(printer.waitForConnections(1, kAnswerWaitMs));

    const QStringList errors = printer.errors();
    // Each stream has exactly one problem. The check shows it is reported once, prefixed with the
    // connection number, and counted in that connection's summary.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith("connection 1: "), qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(problem), qPrintable(errors.first()));
    QCOMPARE(printer.connections().first().errors, 1);
    QCOMPARE(printer.tickets().size(), tickets);
}

void TestEscPosTestPrinter::servesOneClientAtATime() {
    EscPosTestPrinter printer;
    QVERIFY(printer.start());
    const QByteArray status = bytes({0x10, 4, 1});
    Client first(printer.port());
    // Both connect at once, but the printer takes only the first. The second waits in the accept
    // queue.
    Client second(printer.port());

    // The second client asks first. Its answer must still wait for the first connection to close.
    second.send(status);
    first.send(status);
    QCOMPARE(first.read(1), bytes({0x12}));
    // The printer counts what it read once it answered it.
    QVERIFY(waitFor([&] { return !printer.received().isEmpty(); }, kAnswerWaitMs));
    // The second's question waits unread while the first is served.
    QCOMPARE(printer.received(), status);
    QCOMPARE(second.socket.bytesAvailable(), 0);
    first.close();
    // Once the first closes, the printer accepts the second connection and answers the question it
    // sent before.
    QCOMPARE(second.read(1), bytes({0x12}));
    second.close();
    QVERIFY(printer.waitForConnections(2, kAnswerWaitMs));
}

void TestEscPosTestPrinter::busyPortIsRefused() {
    EscPosTestPrinter first;
    QVERIFY(first.start());
    EscPosTestPrinter second;
    // The port is taken by the first printer, so start fails, leaves port() at 0 and puts one
    // error naming the port in errors().
    QVERIFY(!second.start(first.port()));
    QCOMPARE(second.port(), 0);
    QCOMPARE(second.errors().size(), 1);
    QVERIFY(second.errors().first().contains(QString::number(first.port())));
}

void TestEscPosTestPrinter::programSavesTicketsAndStopsOnSigterm_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("confirmation");
    QTest::addColumn<QStringList>("saved");

    QTest::newRow("healthy") << QStringList() << bytes({0x00})
                             << QStringList{"ticket-1.png", "ticket-2.png"};
    QTest::newRow("paper end, the job held")
        << QStringList{"--fault", "paper-end"} << QByteArray() << QStringList();
}

void TestEscPosTestPrinter::programSavesTicketsAndStopsOnSigterm() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, confirmation);
    QFETCH(QStringList, saved);

    QTemporaryDir out;
    QProcess program;
    // The program writes its tickets as PNG files into the temporary directory.
    program.start(ESCPOS_TEST_PRINTER_EXE, arguments + QStringList{"--out", out.path()});
    // If a check returns early, the guard kills a program still running, so no process outlives
    // the test.
    const auto stopProgram = qScopeGuard([&] {
        if (program.state() != QProcess::NotRunning) program.kill();
        program.waitForFinished();
    });
    // The program's first output line names the port it chose. The test reads it, since the
    // program was started without a port.
    const QRegularExpressionMatch listening =
        QRegularExpression(R"(^listening on socket://127\.0\.0\.1:(\d+)$)")
            .match(readLine(program));
    QVERIFY(listening.hasMatch());

    Client client(quint16(listening.captured(1).toUInt()));
    client.send(raster({"#......."}) + cut(0) + raster({".#......"}) + cut(1) + kPaperStatus);
    QCOMPARE(client.answer(confirmation), confirmation);
    client.close();
    // Two 9-byte slices, two 3-byte cuts and GS r 1 make the 27 bytes counted in the summary line
    // the program writes when the connection closes.
    const QString summary = readLine(program);
    QVERIFY2(summary.startsWith(QString("connection 1: 27 bytes, %1 tickets, %2 confirmations")
                                    .arg(saved.size())
                                    .arg(confirmation.size())),
             qPrintable(summary));

    // Sorted by name, so ticket-1 comes before ticket-2. With the paper-end fault the job is held
    // and no file is written.
    QCOMPARE(QDir(out.path()).entryList({"ticket-*.png"}, QDir::Files, QDir::Name), saved);
    if (!saved.isEmpty()) {
        QCOMPARE(drawn(QImage(out.filePath("ticket-1.png"))), QStringList{"#......."});
        QCOMPARE(drawn(QImage(out.filePath("ticket-2.png"))), QStringList{".#......"});
    }

    // terminate() sends SIGTERM, and the program is expected to exit normally with code 0 rather
    // than be killed.
    program.terminate();
    QVERIFY(program.waitForFinished(kAnswerWaitMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

IMPC_TEST_GUILESS_MAIN(TestEscPosTestPrinter)
#include "tst_escpos_test_printer.moc"
