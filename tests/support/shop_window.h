#pragma once

#include <QTemporaryDir>

#include <QDateTime>
#include <QLineEdit>
#include <QStringList>
#include <memory>

#include "app/lookupcombo.h"
#include "app/tfimpcomanda.h"
#include "data/tfdm.h"
#include "installation.h"
#include "message_recorder.h"
#include "pdf_engine.h"
#include "recording_report.h"
#include "testshop.h"

// How a test wants the window made.
struct WindowOptions {
    const TestShop* shop = nullptr;  // the one server SERVIDORES.cfg lists; none: no file
    bool withKey = true;             // the settings name the installation directory
    QStringList parameters = {};     // of an unattended start, as app::unattendedParameters gives
    bool createLater = false;        // create() makes it, once the test has set files up
    bool journal = false;            // the station's journal and log, in the fixture's folder
};

// The program's window on a test shop, drawing with the engine it is given,
// in an installation directory of its own and with its message boxes recorded.
class ShopWindow {
public:
    ShopWindow(engine::ReportSystem& engine, const WindowOptions& options = {});
    ~ShopWindow();
    ShopWindow(const ShopWindow&) = delete;
    ShopWindow& operator=(const ShopWindow&) = delete;

    void create();
    void typeLogin(const QString& password = TestShop::password());
    // Logs in and chooses the queue as staff would before the first pass, then
    // forgets the statements of the login.
    void loginWithQueue(const QString& queue = "1");
    // A tick of Timer1 as the event loop delivers it.
    void tick();
    QStringList log();

    // The journal's folder and the queue locks' (so a test's locks never meet
    // another's), made before everything else and gone after.
    QTemporaryDir dataDir;
    Installation installation;
    MessageRecorder messages;
    data::Tfdm fdm;
    std::unique_ptr<app::Tfimpcomanda> window;
    // Passes that ended since the window was made, however they ended.
    int passes = 0;
    // Waits, with the event loop running, for `count` more passes than had
    // ended when called: ticks of Timer1, events, work the window deferred.
    bool waitForPasses(int count, int timeoutMs);
    // The day's log as lines, without their times.
    QStringList logLines();

private:
    engine::ReportSystem& engine_;
    QStringList parameters_;
};

// The window drawing into the recording double.
struct RecordingEngine {
    RecordingReport report;
};
class RecordedWindow : public RecordingEngine, public ShopWindow {
public:
    explicit RecordedWindow(const WindowOptions& options = {}) : ShopWindow(report, options) {}
};

// The window with the real Qt engine printing only to the built-in PDF
// printer, into its own folder; the pages it starts are noted among the
// messages' events as "page <n>".
class PdfWindow : public PdfEngine, public ShopWindow {
public:
    explicit PdfWindow(const WindowOptions& options = {});
    // The files written, as full paths.
    QStringList pdfs() const;
};

// The clock the program reads, until the window goes.
void setClock(const QDateTime& moment);
