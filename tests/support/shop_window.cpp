/*
 * Builds the program's main window for in-process tests from a data module, an installation and a
 * given report engine. It also offers helpers to log in, fire the timer and wait for passes.
 * Passes are counted from the window's passEnded signal, so waiting depends on the event loop
 * delivering that signal. PdfWindow also records page starts as message events and lists the PDFs
 * written.
 */
#include "shop_window.h"

#include <QFile>

#include "data/clock.h"
#include "wait.h"

ShopWindow::ShopWindow(engine::ReportSystem& engine, const WindowOptions& options)
    : installation(options.withKey), engine_(engine), parameters_(options.parameters) {
    // Set in the process environment before create() runs, so queue locks land in this test's
    // folder.
    qputenv("IMPCOMANDA_LOCK_DIR", dataDir.path().toLocal8Bit());
    if (options.journal) fdm.journal.open(dataDir.path(), 14);
    if (options.shop) installation.listServer(*options.shop);
    if (!options.createLater) create();
}

QStringList ShopWindow::logLines() {
    QFile file(fdm.journal.logFile(data::clock::now().date()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
        lines << line.section(' ', 1);
    return lines;
}

ShopWindow::~ShopWindow() {
    // Clears the clock override so that later code reads the real clock again.
    data::clock::setForTesting({});
}

void ShopWindow::create() {
    window = std::make_unique<app::Tfimpcomanda>(fdm, engine_, app::StartOptions{parameters_});
    QObject::connect(window.get(), &app::Tfimpcomanda::passEnded, [this] { ++passes; });
}

void ShopWindow::typeLogin(const QString& password) {
    window->Tusua->setText(TestShop::user());
    window->TClave->setText(password);
    window->Cia->setText("01");
}

void ShopWindow::loginWithQueue(const QString& queue) {
    typeLogin();
    window->CiaExit();
    window->Cola->setKeyValue(queue);
    // Cleared so that log() shows only statements from later passes.
    fdm.statementLog().clear();
}

void ShopWindow::tick() {
    // Invokes the timeout signal directly, so its handlers run synchronously before tick()
    // returns.
    QMetaObject::invokeMethod(&window->Timer1, "timeout", Qt::DirectConnection);
}

bool ShopWindow::waitForPasses(int count, int timeoutMs) {
    const int target = passes + count;
    return waitFor([&] { return passes >= target; }, timeoutMs);
}

QStringList ShopWindow::log() {
    return fdm.statementLog().entries();
}

PdfWindow::PdfWindow(const WindowOptions& options) : ShopWindow(report, options) {
    QObject::connect(&report, &engine::QtReportSystem::pageStarted, &report,
                     [this](int page) { messages.events << QString("page %1").arg(page); });
}

QStringList PdfWindow::pdfs() const {
    QStringList paths;
    for (const QString& name : files())
        paths << folder.filePath(name);
    return paths;
}

void setClock(const QDateTime& moment) {
    data::clock::setForTesting([moment] { return moment; });
}
