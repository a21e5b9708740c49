// The fake ESC/POS printer as its own process, for tests that run the real
// program: the first line on stdout gives its address, each closed connection
// adds a summary line, every ticket is saved as DIR/ticket-N.png.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QMetaEnum>
#include <QSocketNotifier>
#include <cstdio>

#include "escpos_test_printer.h"

using testprinter::EscPosTestPrinter;

namespace {

// A socket pair: the signal handler writes into end 0, and the event loop watches end 1.
int stopSignalFds[2] = {-1, -1};

// Only write is called here, since the handler may interrupt any code; the byte's value does not
// matter, only that end 1 becomes readable.
void onStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(stopSignalFds[0], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the printer stops cleanly.
bool quitOnStopSignals(QCoreApplication& app) {
    // On failure no handler is installed yet, so SIGTERM and SIGINT keep their default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, stopSignalFds) != 0) return false;
    // Parented to app, so it lives as long as the event loop; on activation the loop quits, which
    // lets main stop the printer and report.
    auto* notifier = new QSocketNotifier(stopSignalFds[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // System calls the signal interrupts are restarted instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 &&
           ::sigaction(SIGINT, &action, nullptr) == 0;
}

// Flushes after each line, so a test reading the pipe sees the address and each summary as soon as
// they are printed.
void printLine(const QString& text, FILE* stream = stdout) {
    std::fprintf(stream, "%s\n", qPrintable(text));
    std::fflush(stream);
}

// Catches up with what the printer recorded; called on its signals and once more at exit.
class Reporter {
public:
    Reporter(const EscPosTestPrinter& printer, QString folder)
        : printer_(printer), folder_(std::move(folder)) {}

    void saveNewTickets() {
        const QList<QImage> tickets = printer_.tickets();
        // saved_ advances past skipped tickets too, so names follow the ticket's number: the third
        // ticket is ticket-3.png even when the second was null.
        for (; saved_ < tickets.size(); ++saved_) {
            if (folder_.isEmpty() || tickets[saved_].isNull()) continue;
            const QString path =
                QDir(folder_).filePath(QStringLiteral("ticket-%1.png").arg(saved_ + 1));
            if (!tickets[saved_].save(path)) printLine("cannot save " + path, stderr);
        }
    }

    // Each error is printed once, on stderr, before the summaries, so a connection's problems come
    // ahead of its summary line on stdout.
    void printNewConnections() {
        const QList<EscPosTestPrinter::Connection> connections = printer_.connections();
        const QStringList errors = printer_.errors();
        for (; errorsShown_ < errors.size(); ++errorsShown_)
            printLine(errors[errorsShown_], stderr);
        for (; summarised_ < connections.size(); ++summarised_)
            printLine(connections[summarised_].summary());
    }

private:
    const EscPosTestPrinter& printer_;
    QString folder_;
    qsizetype saved_ = 0;
    qsizetype summarised_ = 0;
    qsizetype errorsShown_ = 0;
};

// Built from the enum's meta-object, so --help lists the names of every Fault value.
QStringList faultNames() {
    const QMetaEnum faults = QMetaEnum::fromType<EscPosTestPrinter::Fault>();
    QStringList names;
    for (int i = 0; i < faults.keyCount(); ++i)
        names << EscPosTestPrinter::faultName(EscPosTestPrinter::Fault(faults.value(i)));
    return names;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription("A fake ESC/POS receipt printer on raw TCP.");
    options.addHelpOption();
    const QCommandLineOption portOption("port", "Port to listen on; 0 for a free one.", "N", "0");
    const QCommandLineOption outOption("out", "Folder for ticket-N.png.", "DIR");
    const QCommandLineOption faultOption("fault", "One of: " + faultNames().join(", "), "NAME",
                                         "none");
    const QCommandLineOption connectionsOption(
        "fault-connections", "Clear the fault after N connections; 0 keeps it.", "N", "0");
    const QCommandLineOption dropOption("drop-after", "Raster bytes before drop-mid-job drops.",
                                        "N", "1024");
    const QCommandLineOption widthOption("width", "Paper width in dots (576: 80 mm, 384: 58 mm).",
                                         "DOTS", "576");
    options.addOptions(
        {portOption, outOption, faultOption, connectionsOption, dropOption, widthOption});
    options.process(app);

    bool portOk = false;
    const uint port = options.value(portOption).toUInt(&portOk);
    const auto fault = EscPosTestPrinter::faultFromName(options.value(faultOption));
    // Bad arguments exit with 2; later failures exit with 1.
    if (!portOk || port > 65535 || !fault) {
        printLine("bad --port or --fault; --help lists them", stderr);
        return 2;
    }
    const QString folder = options.value(outOption);
    if (!folder.isEmpty() && !QDir().mkpath(folder)) {
        printLine("cannot create " + folder, stderr);
        return 2;
    }
    if (!quitOnStopSignals(app)) {
        printLine("cannot watch for stop signals", stderr);
        return 1;
    }

    EscPosTestPrinter printer;
    // A count of 0 keeps the fault for every connection.
    printer.setFault(*fault, options.value(connectionsOption).toInt());
    printer.setDropAfterRasterBytes(options.value(dropOption).toInt());
    printer.setPaperWidth(options.value(widthOption).toInt());
    Reporter reporter(printer, folder);
    // The printer emits from its own thread; with app as the context, the lambda runs on the main
    // thread.
    QObject::connect(&printer, &EscPosTestPrinter::ticketCut, &app,
                     [&reporter] { reporter.saveNewTickets(); });
    QObject::connect(&printer, &EscPosTestPrinter::connectionClosed, &app,
                     [&reporter] { reporter.printNewConnections(); });
    // The listen failure is recorded as an error, and printNewConnections prints it on stderr.
    if (!printer.start(quint16(port))) {
        reporter.printNewConnections();
        return 1;
    }
    // The first line on stdout; a test reads the port from it.
    printLine("listening on " + printer.uri());

    const int code = app.exec();
    // Joins the printer's thread first, so the calls after it catch up on anything recorded but
    // not yet reported.
    printer.stop();
    reporter.saveNewTickets();
    reporter.printNewConnections();
    return code;
}
