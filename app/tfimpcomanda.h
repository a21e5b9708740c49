#pragma once

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "app/messagewindow.h"
#include "app/passpolicy.h"
#include "app/passrunner.h"
#include "app/reprintwindow.h"
#include "app/session.h"
#include "data/tfdm.h"
#include "engine/report.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QFrame;
class QGroupBox;
class QToolButton;

namespace app {

class LookupCombo;

// How the program was started, as far as the window cares.
struct StartOptions {
    // The unattended start's six parameters (none: staff log in by hand).
    QStringList parameters;
    // Started as a service from a station file: a start that can never work
    // (a refused password, a prefix or queue that does not exist) ends the
    // program with the reason rather than running silently.
    bool strict = false;
};

// The program's one window: the login fields, the prefix and queue lists,
// F2, the button and the 30-second timer, and the unattended start.
//
// It holds widgets, keys and the dispatch: every event that may start work
// goes through handle() and the table in passpolicy.h. The session does the
// connecting, the pass runner the printing.
class Tfimpcomanda : public QWidget {
    Q_OBJECT
public:
    Tfimpcomanda(data::Tfdm& fdm, engine::ReportSystem& report, StartOptions start = {},
                 QWidget* parent = nullptr);
    ~Tfimpcomanda() override;

    // Handlers, public so that tests can drive them as the events would.
    void FormCreate();
    void CiaExit() { handle(WindowEvent::LeaveCia); }
    void SpeedButton3Click() { handle(WindowEvent::Click); }
    void SpeedButton2Click() { close(); }
    void Timer1Timer() { handle(WindowEvent::Tick); }
    // F5: today's tickets from the journal, to print one again.
    void openReprintWindow();
    // A journaled ticket again, as a copy, on `printer` (empty: where it
    // went): now, or once the login or pass in hand is over; refused while
    // another copy prints or waits. reprintEnded tells.
    void requestReprint(qint64 entry, const QString& printer);
    ReprintWindow* reprintWindow() const { return reprintWindow_; }

    // The installation directory read at creation (empty when the key is missing).
    QString installationDirectory() const { return installationDirectory_; }
    WindowState state() const { return state_; }
    bool passRunning() const { return state_ == WindowState::InPass; }
    // The window of the program's messages and errors.
    MessageWindow& errorBox() { return errorBox_; }
    Session& session() { return session_; }
    PassRunner& passRunner() { return runner_; }
    // The database's word that items are ready (the fast path).
    ReadyItemEvents& readyEvents() { return session_.events(); }

    // Controls, named as the shop's documentation names them.
    QComboBox* Servidor;
    QLineEdit* Tusua;
    QLineEdit* TClave;
    QLineEdit* Cia;
    LookupCombo* Prefijo;
    LookupCombo* Cola;
    QToolButton* SpeedButton3;
    QToolButton* SpeedButton2;
    QToolButton* SpeedButton4;  // F5: Reimprimir
    QFrame* Panel5;
    QLabel* Panel5Caption;
    QTimer Timer1;
    QStringList lista_servidores;

signals:
    // The company connection was (re)opened by a login.
    void connected();
    // A pass ended (normally or not): its counts, for whoever watches the station.
    void passEnded(const PassResult& result);
    // A reprint asked for (F5, the status page) ended: printed, or why not.
    void reprintEnded(qint64 entry, bool printed, const QString& text);
    // Started unattended for a queue that another copy already prints.
    void anotherCopyPrints();
    // The unattended start could not log in (it tries again at the next tick).
    void loginFailed(const QString& why);
    // Started as a service with something that can never work; the reason.
    void startRefused(const QString& why);
    // The window closed: the program ends.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The one entry of every event that may start work (passpolicy.h).
    void handle(WindowEvent event);
    // Runs the response's work in the state the table gives it, then what
    // was asked for meanwhile.
    void work(Response response, const std::function<void()>& body);
    WindowState restingState() const;
    void runPendingWork();
    // Runs an event's handler; an error ends the handler and goes to the error box.
    void guarded(const std::function<void()>& handler);
    void reportError(const impc::Error& error);

    void buildControls();
    void buildInformationPanel();
    QGroupBox* buildOriginGroup();
    void buildParametersGroup();
    void buildButtonPanel();
    void buildStatusPanel();

    void FormActivate();
    bool unattended() const { return start_.parameters.size() >= 6; }
    void fillParameters();
    static QString queueKey(const QString& parameter);
    bool loginUnattended();
    bool checkParameters();
    void refuseOrNote(const QString& why);
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    bool Enteratab(QObject* watched, QEvent* event);
    void FormClose();

    // The login, step by step.
    void login();
    void showConnectingPanel(const QString& company);
    void loadLists();
    void chooseFirstPrefix();

    // One pass of the print cycle.
    void runPass();
    void endPass();
    qint32 queueId() const;

    void runReprint();
    void refuseReprint(qint64 entry);

    data::Tfdm& fdm_;
    engine::ReportSystem& RvSystem1;
    StartOptions start_;
    MessageWindow errorBox_;
    Session session_;
    PassRunner runner_;
    QPointer<ReprintWindow> reprintWindow_;
    struct ReprintRequest {
        qint64 entry = 0;
        QString printer;
    } reprintRequest_;
    QString installationDirectory_;
    WindowState state_ = WindowState::Idle;
    PendingWork pending_;
    bool sequencePassWanted_ = false;
    ActivationFilter activation_;
    const QEvent* lastKeyEvent_ = nullptr;
    QPointer<QWidget> lastKeyTarget_;
};

}  // namespace app
