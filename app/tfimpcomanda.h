#pragma once

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/messagewindow.h"
#include "app/passpolicy.h"
#include "app/printcycle.h"
#include "app/queuelock.h"
#include "app/readyevents.h"
#include "app/reprintwindow.h"
#include "data/dataset.h"
#include "data/tfdm.h"
#include "engine/report.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QFrame;
class QGroupBox;
class QToolButton;

namespace render {
struct TicketFormat;
}

namespace app {

class LookupCombo;

// The program's one window: login fields, the prefix and queue lists, the
// print cycle run by F2, the button and the 30-second timer, and the
// unattended start from the command line.
//
// Everything runs on this thread, and events arrive in the middle of a login
// or a pass; handle() and passpolicy.h decide what each of them does.
class Tfimpcomanda : public QWidget {
    Q_OBJECT
public:
    Tfimpcomanda(data::Tfdm& fdm, engine::ReportSystem& report, QStringList parameters,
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
    ReprintWindow* reprintWindow() const { return reprintWindow_; }

    // The installation directory read at creation (empty when the key is missing).
    QString installationDirectory() const { return installationDirectory_; }
    WindowState state() const { return state_; }
    bool passRunning() const { return state_ == WindowState::InPass; }
    // The window of the program's messages and errors.
    MessageWindow& errorBox() { return errorBox_; }
    // The database's word that items are ready (the fast path).
    ReadyItemEvents& readyEvents() { return events_; }

    // Controls and data sets, named as the shop's documentation names them.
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

    data::DataSet CPrefijo;
    data::DataSet CColacoc;
    data::DataSet CFormato;
    data::DataSet CFormdatos;
    data::DataSet CFormlineas;
    data::DataSet CRngfac;
    data::DataSet CImpfactura;
    data::DataSet CBorrar;

signals:
    // The company connection was (re)opened by a login.
    void connected();
    // Started unattended for a queue that another copy already prints.
    void anotherCopyPrints();
    // The window closed: the program ends.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The one entry of every event that may start work (passpolicy.h).
    void handle(WindowEvent event);
    // Runs work in `state`, then what was asked for meanwhile.
    void work(WindowState state, const std::function<void()>& body);
    void runPendingWork();
    // Runs an event's handler; an error ends the handler and goes to the error box.
    void guarded(const std::function<void()>& handler);
    void reportError(const QString& text);

    void buildControls();
    void buildInformationPanel();
    QGroupBox* buildOriginGroup();
    void buildParametersGroup();
    void buildButtonPanel();
    void buildStatusPanel();
    void bindDataSets();

    void FormActivate();
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    bool Enteratab(QObject* watched, QEvent* event);
    void FormClose();

    // The login, step by step.
    void login();
    void showConnectingPanel(const QString& company);
    void openGeneralDatabase(const QString& user, const QString& password);
    void openCompanyDatabase(const QString& company, const QString& user, const QString& password);
    void openLists();
    void chooseFirstPrefix();

    // One pass of the print cycle.
    void runPass();
    bool loadFormat(const QString& prefix);
    bool anotherCopyPrintsParameters();
    bool holdsQueue(const Station& station);
    void printPendingOrders(const Station& station,
                            std::shared_ptr<const render::TicketFormat> format);
    void endPass();
    qint32 queueId() const;

    void requestReprint(qint64 entry, const QString& printer);
    void runReprint();

    data::Tfdm& fdm_;
    engine::ReportSystem& RvSystem1;
    MessageWindow errorBox_;
    QueueLock queueLock_;
    ReadyItemEvents events_;
    QString server_;  // the server folder and company of the last login
    QString company_;
    QSet<qint64> ordersNoted_;
    QPointer<ReprintWindow> reprintWindow_;
    struct ReprintRequest {
        qint64 entry = 0;
        QString printer;
    } reprintRequest_;
    QStringList parameters_;
    QString installationDirectory_;
    WindowState state_ = WindowState::Idle;
    PendingWork pending_;
    ActivationFilter activation_;
    const QEvent* lastKeyEvent_ = nullptr;
    QPointer<QWidget> lastKeyTarget_;
};

}  // namespace app
