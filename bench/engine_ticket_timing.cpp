// How long a typical kitchen ticket takes to become a PDF, and to come out of
// a direct ESC/POS printer (the fake one of the tests, answering at once on
// its own thread): the median of several jobs, each a few dozen texts, some
// lines and boxes and a picture. Besides the wall time it prints the CPU time
// of the program's own thread, which other work on the machine barely
// changes, and where a job's time goes. With BENCH_CUPS_QUEUE set it also
// prints on that CUPS queue, each job followed until CUPS says it completed
// (e.g. a queue on the tests' impctest backend: lpadmin -p Bench -E -v
// 'impctest:/complete?out=/tmp/bench-out').
// Usage: engine_ticket_timing [jobs [folder]]
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>

#include "engine/qt_report_system.h"
#include "escpos_test_printer.h"

namespace {

void drawTicket(engine::Report& r, const QImage& logo) {
    r.SetPen(engine::PenStyle::Solid, 4);
    r.StretchImage(0.6, 0.1, 2.6, 0.9, logo);
    r.Rectangle(0.1, 1.0, 3.05, 2.2);
    r.SetFont("Arial", 14);
    r.PrintAt(0.2, 1.3, "COMANDA 57");
    r.SetFont("Arial", 9);
    const char* labels[] = {"Mesa", "Mesero", "Fecha", "Hora", "Pedido", "Cola"};
    for (int i = 0; i < 6; ++i) {
        r.PrintAt(0.2, 1.5 + i * 0.11, labels[i]);
        r.PrintRightAt(3.0, 1.5 + i * 0.11, "valor " + QString::number(i));
    }
    r.MoveTo(0.1, 2.3);
    r.LineTo(3.05, 2.3);
    r.SetFont("Courier New", 10);
    for (int i = 0; i < 12; ++i) {
        const double y = 2.5 + i * 0.18;
        r.PrintRightAt(0.5, y, QString::number(i % 3 + 1));
        r.PrintAt(0.6, y, "HAMBURGUESA ESPECIAL " + QString::number(i));
        r.PrintRightAt(3.0, y, QString::number(12500 + i * 100));
    }
    r.MoveTo(0.1, 4.8);
    r.LineTo(3.05, 4.8);
    r.SetFont("Arial", 12);
    r.PrintAt(0.2, 5.0, "TOTAL");
    r.PrintRightAt(3.0, 5.0, "162.600");
}

qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void run(const QString& name, engine::QtReportSystem& report, const engine::JobCallbacks& job,
         int runs) {
    QList<double> wall, cpu;
    const engine::QtReportSystem::Timings before = report.timings();
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        const qint64 cpuStart = threadCpuNs();
        report.RunJob(job);
        cpu << (threadCpuNs() - cpuStart) / 1e6;
        wall << clock.nsecsElapsed() / 1e6;
    }
    const engine::QtReportSystem::Timings& after = report.timings();
    const auto perJob = [&](qint64 total) { return total / 1e6 / runs; };
    QTextStream(stdout) << QString(
                               "%1: jobs %2, first %3 ms, median %4 ms (min %5, max %6), CPU "
                               "median %7 ms\n  per job: %8 ms drawing, %9 ms encoding, %10 ms "
                               "sending, %11 ms waiting\n")
                               .arg(name)
                               .arg(runs)
                               .arg(wall.first(), 0, 'f', 2)
                               .arg(median(wall), 0, 'f', 2)
                               .arg(*std::min_element(wall.begin(), wall.end()), 0, 'f', 2)
                               .arg(*std::max_element(wall.begin(), wall.end()), 0, 'f', 2)
                               .arg(median(cpu), 0, 'f', 2)
                               .arg(perJob(after.drawingNs - before.drawingNs), 0, 'f', 2)
                               .arg(perJob(after.encodingNs - before.encodingNs), 0, 'f', 2)
                               .arg(perJob(after.sendingNs - before.sendingNs), 0, 'f', 2)
                               .arg(perJob(after.confirmingNs - before.confirmingNs), 0, 'f', 2);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir folder;
    QImage logo(240, 96, QImage::Format_RGB32);
    logo.fill(Qt::white);
    for (int y = 20; y < 76; ++y) {
        for (int x = 20; x < 220; ++x)
            logo.setPixel(x, y, (x / 8 + y / 8) % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    }

    testprinter::EscPosTestPrinter printer;
    if (!printer.start()) return 1;
    QString why;
    engine::QtReportSystem report;
    const QString cupsQueue = qEnvironmentVariable("BENCH_CUPS_QUEUE");
    report.setPrinterSource([cupsQueue] {
        return cupsQueue.isEmpty() ? engine::SystemPrinters{}
                                   : engine::SystemPrinters{{cupsQueue}, cupsQueue};
    });
    report.setThermalPrinters({*engine::thermalPrinter("Cocina", printer.uri(), &why)});
    report.SetAllowSetup(false);
    report.setStatusWindowShown(false);
    report.setPdfFolder(argc > 2 ? QString(argv[2])
                                 : folder.path());  // a folder given keeps the files
    const auto jobOn = [&](int printerIndex) {
        return engine::JobCallbacks{[=](engine::JobSetup& setup) {
                                        setup.SelectPrinter(printerIndex);
                                        setup.SetPaperSize(3.15, 11);
                                        setup.SetTitle("Impresion comanda 57");
                                    },
                                    [&](engine::Report& r) { drawTicket(r, logo); }};
    };

    const int runs = argc > 1 ? QString(argv[1]).toInt() : 21;
    // BENCH_OUTPUT=pdf, roll or cups runs only that one (a profiling run).
    const QString only = qEnvironmentVariable("BENCH_OUTPUT");
    if (only.isEmpty() || only == "pdf") run("PDF", report, jobOn(report.indexOf("PDF")), runs);
    if (only.isEmpty() || only == "roll")
        run("ESC/POS", report, jobOn(report.indexOf("Cocina")), runs);
    if (!cupsQueue.isEmpty() && (only.isEmpty() || only == "cups"))
        run("CUPS", report, jobOn(report.indexOf(cupsQueue)), runs);
    return 0;
}
