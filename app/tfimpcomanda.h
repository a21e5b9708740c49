#pragma once

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "app/errorbox.h"
#include "app/passpolicy.h"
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

    // The installation directory read at creation (empty when the key is missing).
    QString installationDirectory() const { return installationDirectory_; }
    WindowState state() const { return state_; }
    bool passRunning() const { return state_ == WindowState::InPass; }
    ErrorBox& errorBox() { return errorBox_; }

    // Controls and data sets, named as the shop's documentation names them.
    QComboBox* Servidor;
    QLineEdit* Tusua;
    QLineEdit* TClave;
    QLineEdit* Cia;
    LookupCombo* Prefijo;
    LookupCombo* Cola;
    QToolButton* SpeedButton3;
    QToolButton* SpeedButton2;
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
    void printPendingOrders(const render::TicketFormat& format);
    void printOrder(qint64 order, const render::TicketFormat& format);
    void printTicket(const render::TicketFormat& format);
    void endPass();
    qint32 queueId() const;

    data::Tfdm& fdm_;
    engine::ReportSystem& RvSystem1;
    ErrorBox errorBox_;
    QStringList parameters_;
    QString installationDirectory_;
    WindowState state_ = WindowState::Idle;
    PendingWork pending_;
    ActivationFilter activation_;
    const QEvent* lastKeyEvent_ = nullptr;
    QPointer<QWidget> lastKeyTarget_;
};

}  // namespace app
