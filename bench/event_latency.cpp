// From a commit that readies an item to its ticket on paper: 50 items
// readied one by one, a second apart, each in its own transaction, while the
// real program runs unattended with its 30-second timer; once with the
// COMANDA_LISTA trigger installed (db/comanda-events.sql) and once without.
// Prints the median, 95th percentile and maximum time from each commit to its
// ticket's PDF appearing.
// Usage: event_latency [items]   (default 50)
// Needs the test environment (IMPC_TEMPLATE_DIR, IMPC_TEST_ROOT, IMPC_FB_HOST,
// IMPC_DB_USER, IMPC_DB_PASSWORD) and a Firebird server.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "installation.h"
#include "orders.h"
#include "testshop.h"

namespace {

QTextStream out(stdout);

double percentile(QList<double> values, double p) {
    std::sort(values.begin(), values.end());
    const qsizetype at = std::min(values.size() - 1, qsizetype(p * (values.size() - 1) + 0.5));
    return values[at];
}

// Latencies in seconds, in the order the items were readied.
QList<double> measure(int items, bool trigger) {
    TestShop shop(TestShop::Content::Demo);
    if (trigger) shop.installReadyEvents();
    addBacklog(shop, {.orders = items, .firstId = 1, .replace = true});
    shop.exec(QStringLiteral("UPDATE FACTURA_WEB_DETALLE SET FAWD_PEDLISTO = 'N'"));
    Installation installation;
    installation.listServer(shop);
    installation.printToPdf();
    QTemporaryDir pdfDir, dataDir;

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("IMPCOMANDA_PDF_DIR"), pdfDir.path());
    env.insert(QStringLiteral("IMPCOMANDA_DATA_DIR"), dataDir.path());
    env.insert(QStringLiteral("IMPCOMANDA_LOCK_DIR"), dataDir.path());
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), installation.settingsFolder());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("IMPCOMANDA_TIMER_MS"));  // the shops' 30 seconds
    program.setProcessEnvironment(env);
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(QStringLiteral(IMPCOMANDA_EXECUTABLE), shop.unattendedArguments());
    if (!program.waitForStarted()) throw std::runtime_error("impcomanda did not start");
    QThread::sleep(2);  // logged in, subscribed, first pass done

    const QDir folder(pdfDir.path());
    QList<qint64> readied(items, -1), printed(items, -1);
    QElapsedTimer clock;
    clock.start();
    int next = 0;
    while (std::count(printed.begin(), printed.end(), -1) > 0) {
        if (next < items && clock.elapsed() >= next * 1000) {
            shop.exec(QStringLiteral("UPDATE FACTURA_WEB_DETALLE SET FAWD_PEDLISTO = 'S' "
                                     "WHERE FACW_ID = %1")
                          .arg(next + 1));
            readied[next++] = clock.elapsed();
        }
        for (int i = 0; i < next; ++i)
            if (printed[i] < 0 &&
                folder.exists(QStringLiteral("Impresion comanda %1.pdf").arg(i + 1)))
                printed[i] = clock.elapsed();
        if (program.state() != QProcess::Running) throw std::runtime_error("impcomanda ended");
        if (clock.elapsed() > (items + 60) * 1000) throw std::runtime_error("tickets missing");
        QThread::msleep(2);
    }
    program.terminate();
    program.waitForFinished(10000);
    QList<double> seconds;
    for (int i = 0; i < items; ++i)
        seconds << (printed[i] - readied[i]) / 1000.0;
    return seconds;
}

void report(const QString& how, const QList<double>& seconds) {
    out << QStringLiteral("%1: %2 items, median %3 s, p95 %4 s, max %5 s\n")
               .arg(how)
               .arg(seconds.size())
               .arg(percentile(seconds, 0.5), 0, 'f', 3)
               .arg(percentile(seconds, 0.95), 0, 'f', 3)
               .arg(percentile(seconds, 1.0), 0, 'f', 3);
    out.flush();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int items = argc > 1 ? QString(argv[1]).toInt() : 50;
    try {
        report(QStringLiteral("with the trigger (events)"), measure(items, true));
        report(QStringLiteral("without it (the timer)"), measure(items, false));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "event_latency: %s\n", error.what());
        return 1;
    }
    return 0;
}
