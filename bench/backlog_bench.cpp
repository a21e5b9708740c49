// A backlog of N pending orders printed by one pass of the real window to the
// built-in PDF printer, against the same statements sent with no drawing.
// Usage: backlog_bench [N ...]   (default: 200 1000; 5 repetitions each)
// Needs the test environment (IMPC_TEMPLATE_DIR, IMPC_TEST_ROOT, IMPC_FB_HOST,
// IMPC_DB_USER, IMPC_DB_PASSWORD) and a Firebird server.
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

#include "app/lookupcombo.h"
#include "app/statements.h"
#include "app/tfimpcomanda.h"
#include "data/clock.h"
#include "data/dataset.h"
#include "data/tfdm.h"
#include "engine/qt_report_system.h"
#include "engine/receipt_address.h"
#include "escpos_test_printer.h"
#include "orders.h"
#include "shop_window.h"

namespace {

// BENCH_REPETITIONS=1 makes a profiling run (callgrind) short.
int repetitions() {
    bool ok = false;
    const int fromEnv = qEnvironmentVariableIntValue("BENCH_REPETITIONS", &ok);
    return ok && fromEnv > 0 ? fromEnv : 5;
}
constexpr qint32 kQueue = 1;

QTextStream out(stdout);

// The engine as the program uses it, with the time spent inside jobs added up.
class TimedReportSystem : public engine::QtReportSystem {
public:
    engine::JobResult RunJob(const engine::JobCallbacks& job) override {
        QElapsedTimer clock;
        clock.start();
        const engine::JobResult result = engine::QtReportSystem::RunJob(job);
        jobNanoseconds += clock.nsecsElapsed();
        ++jobs;
        return result;
    }
    qint64 jobNanoseconds = 0;
    int jobs = 0;
};

QtMessageHandler standardHandler = nullptr;

// The offscreen platform says this for every status window it shows.
void quietPlatform(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains(QLatin1String("propagateSizeHints"))) return;
    standardHandler(type, context, text);
}

double peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// Other work on the machine shows in every figure; the output says how much.
QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' '));
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// CPU time of the whole process (the fake printer's thread included), ms.
double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct PassFigures {
    double wallMs = 0;
    double jobMs = 0;
    double cpuMs = 0;
    int tickets = 0;
    qsizetype statements = 0;
};

// Where the tickets go: the built-in PDF printer, or a direct ESC/POS
// printer (the fake one of the tests, on its own thread, answering at once).
enum class Output { Pdf, Roll };

// One pass of the print cycle, exactly as F2 runs it.
PassFigures runPass(app::Tfimpcomanda& window, TimedReportSystem& report, const QString& pdfDir) {
    report.jobNanoseconds = 0;
    report.jobs = 0;
    QElapsedTimer clock;
    const double cpuBefore = cpuMs();
    clock.start();
    window.SpeedButton3Click();
    PassFigures figures;
    figures.wallMs = clock.nsecsElapsed() / 1e6;
    figures.cpuMs = cpuMs() - cpuBefore;
    figures.jobMs = report.jobNanoseconds / 1e6;
    figures.tickets = report.jobs;
    if (!pdfDir.isEmpty())
        figures.tickets =
            int(QDir(pdfDir).entryList({QStringLiteral("*.pdf")}, QDir::Files).size());
    if (window.errorBox().isOpen()) {
        out << "error: " << window.errorBox().text() << Qt::endl;
        window.errorBox().close();
    }
    return figures;
}

// The pass's own statements, through one data set on the same connection.
double runFloor(data::Tfdm& fdm) {
    data::DataSet set(QStringLiteral("Floor"), fdm.Vemtrax);
    QElapsedTimer clock;
    clock.start();
    set.setCommandText(app::pendingOrdersStatement(data::clock::now().date(), kQueue));
    set.open();
    QList<qint64> orders;
    for (set.first(); !set.eof(); set.next())
        orders.append(set.integer(QStringLiteral("FACW_ID")));
    set.close();
    for (const qint64 order : orders) {
        set.setCommandText(app::ticketRowsStatement(order, kQueue));
        set.open();
        set.close();
        set.setCommandText(app::markingStatement(data::clock::now().time(), order, kQueue));
        set.execute();
    }
    return clock.nsecsElapsed() / 1e6;
}

// BENCH_OUTPUT=pdf or escpos measures one of the two (strace, callgrind).
QList<Output> outputs() {
    const QByteArray only = qgetenv("BENCH_OUTPUT");
    if (only == "pdf") return {Output::Pdf};
    if (only == "escpos") return {Output::Roll};
    return {Output::Pdf, Output::Roll};
}

void clearFolder(const QString& path) {
    QDir dir(path);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        dir.remove(name);
}

void benchmark(int orders, Output output, testprinter::EscPosTestPrinter& printer) {
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, {.orders = orders,
                      .firstId = 100000,
                      .articles = {"C001", "C002", "C003", "C004", "C005"},
                      .time = "00:00:01",
                      .audit = true,
                      .replace = true});
    QTemporaryDir pdfDir;
    TimedReportSystem report;
    report.setPdfFolder(pdfDir.path());
    // The journal is on, as in a shop: its records are part of every ticket.
    ShopWindow shopWindow(report, {.shop = &shop, .journal = true});
    shopWindow.installation.printToPdf();
    if (output == Output::Roll) {
        QString why;
        report.setThermalPrinters({*engine::thermalPrinter("Cocina", printer.uri(), &why)});
        shopWindow.installation.write("impresoras.cfg", "COCINA,Cocina\r\n");
    }
    const QString countedIn = output == Output::Pdf ? pdfDir.path() : QString();
    app::Tfimpcomanda& window = *shopWindow.window;
    data::Tfdm& fdm = shopWindow.fdm;
    window.Timer1.stop();  // the passes below are the only ones
    shopWindow.loginWithQueue(QString::number(kQueue));
    window.Prefijo->setKeyValue(QStringLiteral("CO"));

    // Each repetition runs the pass with its journal, the same pass without
    // one, and the floor, one after the other, so that the machine's load
    // weighs on the three alike; the journal's share is the difference of
    // the first two.
    QList<double> wall, withoutJournal, perTicketJob, perTicketCpu, floors;
    int tickets = 0;
    qint64 statements = 0;
    const auto perTicket = [&](double ms) { return ms / std::max(1, tickets); };
    for (int i = 0; i < repetitions(); ++i) {
        resetPrinted(shop);
        clearFolder(pdfDir.path());
        // A journal of its own: in the last one every order came out with
        // these same rows, and would only be marked.
        QTemporaryDir journalDir;
        fdm.journal.open(journalDir.path(), 14);
        const qint64 sentBefore = fdm.statementLog().total();
        const PassFigures pass = runPass(window, report, countedIn);
        statements = fdm.statementLog().total() - sentBefore;
        tickets = pass.tickets;
        wall << pass.wallMs;
        perTicketCpu << perTicket(pass.cpuMs);

        fdm.journal.close();
        resetPrinted(shop);
        clearFolder(pdfDir.path());
        const PassFigures bare = runPass(window, report, countedIn);
        withoutJournal << bare.wallMs;
        // Without the journal's record at the hand-over, which the journal counts.
        perTicketJob << perTicket(bare.jobMs);

        resetPrinted(shop);
        floors << runFloor(fdm);
        fdm.statementLog().clear();
    }
    clearFolder(pdfDir.path());

    const double passMs = median(wall);
    const double floorMs = median(floors);
    const double journalMs = perTicket(passMs - median(withoutJournal));
    const double jobMs = median(perTicketJob);
    out << QStringLiteral(
               "N=%1, %8: pass %2 ms (median of %3; min %4, max %5), %6 tickets, "
               "%7 tickets/s\n")
               .arg(orders)
               .arg(passMs, 0, 'f', 0)
               .arg(repetitions())
               .arg(*std::min_element(wall.begin(), wall.end()), 0, 'f', 0)
               .arg(*std::max_element(wall.begin(), wall.end()), 0, 'f', 0)
               .arg(tickets)
               .arg(tickets * 1000.0 / passMs, 0, 'f', 1)
               .arg(output == Output::Pdf ? QStringLiteral("PDF") : QStringLiteral("ESC/POS"));
    out << QStringLiteral(
               "  per ticket: %1 ms = %2 ms database (floor) + %3 ms journal + %4 ms RunJob + %5 "
               "ms the rest; process CPU %6 ms\n")
               .arg(perTicket(passMs), 0, 'f', 2)
               .arg(perTicket(floorMs), 0, 'f', 2)
               .arg(journalMs, 0, 'f', 2)
               .arg(jobMs, 0, 'f', 2)
               .arg(perTicket(passMs - floorMs) - journalMs - jobMs, 0, 'f', 2)
               .arg(median(perTicketCpu), 0, 'f', 2);
    {
        // Added up over every pass with and without the journal.
        const auto& split = report.timings();
        const double all = std::max(1, 2 * tickets * repetitions());
        out << QStringLiteral(
                   "  of RunJob: %1 ms drawing + %2 ms encoding (%5) + %3 ms status and sending + "
                   "%4 ms waiting for the confirmation\n")
                   .arg(split.drawingNs / 1e6 / all, 0, 'f', 2)
                   .arg(split.encodingNs / 1e6 / all, 0, 'f', 2)
                   .arg(split.sendingNs / 1e6 / all, 0, 'f', 2)
                   .arg(split.confirmingNs / 1e6 / all, 0, 'f', 2)
                   .arg(output == Output::Pdf ? QStringLiteral("the PDF's end")
                                              : QStringLiteral("trimming and ESC/POS"));
    }
    out << QStringLiteral("  floor %1 ms (median of %2; min %3, max %4), pass/floor %5\n")
               .arg(floorMs, 0, 'f', 0)
               .arg(repetitions())
               .arg(*std::min_element(floors.begin(), floors.end()), 0, 'f', 0)
               .arg(*std::max_element(floors.begin(), floors.end()), 0, 'f', 0)
               .arg(passMs / floorMs, 0, 'f', 2);
    out << QStringLiteral("  statements per pass %1 (floor: %2)\n")
               .arg(statements)
               .arg(1 + 2 * orders);
    out << QStringLiteral("  peak RSS so far %1 MiB\n").arg(peakRssMiB(), 0, 'f', 1);
    for (const QString& message : shopWindow.messages.messages)
        out << "message: " << message << Qt::endl;
    out.flush();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    standardHandler = qInstallMessageHandler(quietPlatform);
    out << "load average at start: " << loadAverage() << Qt::endl;
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString(argv[i]).toInt();
    if (sizes.isEmpty()) sizes = {200, 1000};
    testprinter::EscPosTestPrinter printer;
    if (!printer.start()) return 1;
    try {
        for (const int orders : sizes)
            for (const Output output : outputs())
                benchmark(orders, output, printer);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "backlog_bench: %s\n", error.what());
        return 1;
    }
    out << "load average at end: " << loadAverage() << Qt::endl;
    return 0;
}
