#include "tfimpcomanda.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <exception>
#include <utility>

#include "app/lookupcombo.h"
#include "app/reprint.h"
#include "app/reprintwindow.h"
#include "app/statements.h"
#include "common/error.h"
#include "data/clock.h"
#include "data/configfiles.h"
#include "data/messages.h"
#include "render/ticket.h"

namespace app {
namespace {

constexpr int kTimerInterval = 30000;

int timerInterval() {
    // Tests and benchmarks may shorten the period; shops keep 30 seconds.
    bool ok = false;
    const int fromEnv = qEnvironmentVariableIntValue("IMPCOMANDA_TIMER_MS", &ok);
    return ok && fromEnv > 0 ? fromEnv : kTimerInterval;
}

QLabel* label(const QString& text, QWidget* parent, int x, int y) {
    auto* caption = new QLabel(text, parent);
    caption->move(x, y);
    return caption;
}

template <typename Widget>
Widget* placed(Widget* widget, int x, int y, int w, int h) {
    widget->setGeometry(x, y, w, h);
    return widget;
}

QToolButton* flatButton(const QString& caption, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(caption);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(QFont(QStringLiteral("Arial Narrow"), 9));
    return button;
}

}  // namespace

Tfimpcomanda::Tfimpcomanda(data::Tfdm& fdm, engine::ReportSystem& report, QStringList parameters,
                           QWidget* parent)
    : QWidget(parent),
      CPrefijo(QStringLiteral("CPrefijo"), fdm.Vemtrax),
      CColacoc(QStringLiteral("CColacoc"), fdm.Vemtrax),
      CFormato(QStringLiteral("CFormato"), fdm.Vemtrax),
      CFormdatos(QStringLiteral("CFormdatos"), fdm.Vemtrax),
      CFormlineas(QStringLiteral("CFormlineas"), fdm.Vemtrax),
      CRngfac(QStringLiteral("CRngfac"), fdm.Vemtrax),
      CImpfactura(QStringLiteral("CImpfactura"), fdm.Vemtrax),
      CBorrar(QStringLiteral("CBorrar"), fdm.Vemtrax),
      fdm_(fdm),
      RvSystem1(report),
      errorBox_(this),
      events_(fdm.Vemtrax, fdm.journal, [this] { handle(WindowEvent::Notification); }),
      parameters_(std::move(parameters)) {
    errorBox_.setJournal(&fdm_.journal);
    // Unless someone else listens (a test), the program's messages go to the
    // same non-modal window as its errors.
    if (!data::installedMessageSink()) data::installMessageSink(&errorBox_);
    buildControls();
    bindDataSets();
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive) activation_.applicationLeft();
    });
    connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { openReprintWindow(); });
    guarded([this] { FormCreate(); });
    Timer1.start(timerInterval());
}

Tfimpcomanda::~Tfimpcomanda() {
    qApp->removeEventFilter(this);
    if (data::installedMessageSink() == &errorBox_) data::installMessageSink(nullptr);
}

// ---- events and the work they start -----------------------------------------

void Tfimpcomanda::handle(WindowEvent event) {
    switch (respond(state_, event)) {
        case Response::RunPass:
            return work(WindowState::InPass, [this] { runPass(); });
        case Response::RunLogin:
            return work(WindowState::LoggingIn, [this] { login(); });
        case Response::RunSequence:
            return work(WindowState::LoggingIn, [this] { FormActivate(); });
        case Response::RunReprint:
            return work(WindowState::InPass, [this] { runReprint(); });
        case Response::CloseNow:
            close();
            return;
        case Response::DeferPass:
            pending_.pass = true;
            return;
        case Response::DeferLogin:
            pending_.login = true;
            return;
        case Response::DeferClose:
            pending_.close = true;
            return;
        case Response::Skip:
            return;
    }
}

void Tfimpcomanda::work(WindowState state, const std::function<void()>& body) {
    state_ = state;
    guarded(body);
    state_ = WindowState::Idle;
    runPendingWork();
}

void Tfimpcomanda::runPendingWork() {
    if (std::exchange(pending_.close, false)) {
        close();
        return;
    }
    // Later, from the event loop, so that the work that just ended has returned.
    if (std::exchange(pending_.login, false))
        QTimer::singleShot(0, this, [this] { handle(WindowEvent::LeaveCia); });
    if (std::exchange(pending_.pass, false))
        QTimer::singleShot(0, this, [this] { handle(WindowEvent::Notification); });
}

void Tfimpcomanda::guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const impc::Error& error) {
        reportError(error.message());
    } catch (const std::exception& error) {
        // Not one of ours (memory, a bug): shown all the same rather than
        // ending a program that prints unattended.
        reportError(QString::fromUtf8(error.what()));
    }
}

void Tfimpcomanda::reportError(const QString& text) {
    // The server may have gone away; the next pass checks the connection.
    fdm_.Vemtrax.markSuspect();
    errorBox_.show(text, MessageWindow::Kind::Error);
}

// ---- the window -------------------------------------------------------------

void Tfimpcomanda::buildControls() {
    setWindowTitle(QStringLiteral("Impresión comandas"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(217, 232, 237));
    setPalette(colours);
    // 430 × 333 outside, minus the frame and title bar of the window manager.
    setFixedSize(414, 294);

    buildInformationPanel();
    buildOriginGroup();
    buildParametersGroup();
    buildButtonPanel();
    buildStatusPanel();

    setTabOrder(Servidor, Tusua);
    setTabOrder(Tusua, TClave);
    setTabOrder(TClave, Cia);
    setTabOrder(Cia, Prefijo);
    setTabOrder(Prefijo, Cola);
    Servidor->setFocus();
}

void Tfimpcomanda::buildInformationPanel() {
    auto* panel2 = placed(new QFrame(this), 0, 0, 414, 57);
    panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* label2 = placed(new QLabel(panel2), 40, 4, 333, 49);
    label2->setWordWrap(true);
    label2->setText(QStringLiteral(
        "Este programa envia a la impresora las comandas de los productos facturados por la app "
        "de restaurantes, usando el formato especificado al ingresar a la aplicación"));
}

QGroupBox* Tfimpcomanda::buildOriginGroup() {
    auto* origen = placed(new QGroupBox(QStringLiteral("Origen:"), this), 0, 57, 414, 105);
    label(QStringLiteral("Servidor : "), origen, 16, 22);
    Servidor = placed(new QComboBox(origen), 80, 18, 318, 22);
    Servidor->setEditable(false);
    label(QStringLiteral("Usuario : "), origen, 16, 48);
    Tusua = placed(new QLineEdit(origen), 80, 44, 121, 22);
    label(QStringLiteral("Clave : "), origen, 16, 74);
    TClave = placed(new QLineEdit(origen), 80, 70, 121, 22);
    TClave->setEchoMode(QLineEdit::Password);
    label(QStringLiteral("Compañía:"), origen, 224, 48);
    Cia = placed(new QLineEdit(origen), 288, 44, 45, 22);
    return origen;
}

void Tfimpcomanda::buildParametersGroup() {
    auto* parametros = placed(new QGroupBox(QStringLiteral("Parámetros "), this), 0, 162, 414, 80);
    label(QStringLiteral("Prefijo:"), parametros, 16, 24);
    Prefijo =
        placed(new LookupCombo(QStringLiteral("PREF_PRE"), QStringLiteral("PREF_PRE"), parametros),
               96, 20, 121, 22);
    label(QStringLiteral("Cola cocina:"), parametros, 16, 52);
    Cola = placed(
        new LookupCombo(QStringLiteral("COFU_ID"), QStringLiteral("COFU_NOMBRE"), parametros), 96,
        48, 200, 22);
}

void Tfimpcomanda::buildButtonPanel() {
    auto* panel1 = placed(new QFrame(this), 0, 242, 414, 52);
    panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    SpeedButton3 = placed(flatButton(QStringLiteral("F2: Imprimir"), panel1), 8, 3, 120, 46);
    SpeedButton3->setEnabled(false);
    SpeedButton2 = placed(flatButton(QStringLiteral("Esc: Cancelar"), panel1), 286, 3, 120, 46);
    // In the gap between the two, which keep their places.
    SpeedButton4 = placed(flatButton(QStringLiteral("F5: Reimprimir"), panel1), 147, 3, 120, 46);
}

void Tfimpcomanda::buildStatusPanel() {
    Panel5 = placed(new QFrame(this), 8, 100, 337, 41);
    Panel5->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel5->setAutoFillBackground(true);
    Panel5Caption = placed(new QLabel(Panel5), 2, 2, 333, 37);
    Panel5Caption->setAlignment(Qt::AlignCenter);
    Panel5Caption->setStyleSheet(QStringLiteral("color: navy;"));
    Panel5Caption->setText(QStringLiteral("Generando informe. espere un momento..."));
    QFont captionFont(QStringLiteral("MS Sans Serif"));
    captionFont.setPixelSize(13);
    Panel5Caption->setFont(captionFont);
    Panel5->hide();
}

void Tfimpcomanda::bindDataSets() {
    CPrefijo.setCommandText(
        QStringLiteral("select * from prefijos where tido_cod=531 and pref_activo = 'S'"));
    CColacoc.setCommandText(QStringLiteral("SELECT * FROM COCINA_FUNCIONES"));
    CFormato.addDetail(CFormdatos, formatFieldsStatement());
    CFormato.addDetail(CFormlineas, formatElementsStatement());
}

// ---- start-up -------------------------------------------------------------

void Tfimpcomanda::FormCreate() {
    installationDirectory_ = fdm_.diraplicacion();
    lista_servidores = data::readServerList(
        data::Tfdm::installationFile(installationDirectory_, QStringLiteral("SERVIDORES.cfg")));
    Servidor->clear();
    Servidor->addItems(lista_servidores);
    Servidor->setCurrentIndex(lista_servidores.isEmpty() ? -1 : 0);
}

void Tfimpcomanda::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Not every platform activates a window when it is first shown (offscreen,
    // X without a window manager); the unattended start must run all the same.
    QTimer::singleShot(0, this, [this] {
        if (activation_.counts()) handle(WindowEvent::Activation);
    });
}

// The unattended sequence: runs in the login's state, then as a pass.
void Tfimpcomanda::FormActivate() {
    if (parameters_.size() < 6) return;
    if (anotherCopyPrintsParameters()) {
        emit anotherCopyPrints();
        return;
    }
    Servidor->clear();
    Servidor->addItem(parameters_[0]);
    Servidor->setCurrentIndex(0);
    Tusua->setText(parameters_[1]);
    TClave->setText(parameters_[2]);
    Cia->setText(parameters_[3]);
    login();
    Prefijo->setKeyValue(parameters_[4]);
    Cola->setKeyValue(parameters_[5]);
    if (!fdm_.Vemtrax.isOpen() || pending_.close) return;
    state_ = WindowState::InPass;
    runPass();
}

// ---- keys -----------------------------------------------------------------

bool Tfimpcomanda::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The window sees every key before the focused control, once: an
        // ignored key comes here again on its way up to the parents.
        const bool propagating = key == lastKeyEvent_ && lastKeyTarget_ &&
                                 static_cast<QWidget*>(watched)->isAncestorOf(lastKeyTarget_);
        lastKeyEvent_ = key;
        lastKeyTarget_ = static_cast<QWidget*>(watched);
        if (!propagating) FormKeyDown(key->key(), key->modifiers());
        if (Enteratab(watched, event)) return true;
    }
    if (type == QEvent::FocusOut && watched == Cia) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Leaving the field for another control of the window, not the window
        // losing focus to a box.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) CiaExit();
    }
    if (type == QEvent::ActivationChange && watched == this && isActiveWindow() &&
        activation_.counts())
        handle(WindowEvent::Activation);
    return QWidget::eventFilter(watched, event);
}

// The key is not consumed: the focused control receives it too.
void Tfimpcomanda::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    const auto held = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (held) return;
    if (key == Qt::Key_F2) handle(WindowEvent::F2);
    if (key == Qt::Key_F5) openReprintWindow();
    if (key == Qt::Key_Escape) SpeedButton2Click();
}

bool Tfimpcomanda::Enteratab(QObject* watched, QEvent* event) {
    const bool loginField =
        watched == Servidor || watched == Tusua || watched == TClave || watched == Cia;
    if (!loginField) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    focusNextChild();
    return true;
}

// ---- login ----------------------------------------------------------------

void Tfimpcomanda::login() {
    const QString company = Cia->text();
    const QString user = Tusua->text();
    const QString password = TClave->text();
    if (company.isEmpty() || user.isEmpty() || password.isEmpty()) return;

    showConnectingPanel(company);
    openGeneralDatabase(user, password);
    openCompanyDatabase(company, user, password);
    Panel5->hide();
    SpeedButton3->setEnabled(true);
    fdm_.cargue_configuracion();
    openLists();
    chooseFirstPrefix();
}

void Tfimpcomanda::showConnectingPanel(const QString& company) {
    Panel5Caption->setText(QStringLiteral("Conectando a la base de datos ") + company +
                           QStringLiteral(" ..."));
    Panel5->show();
    // Drawn now: opening the connections blocks the window.
    repaint();
}

void Tfimpcomanda::openGeneralDatabase(const QString& user, const QString& password) {
    fdm_.ConGeneral.close();
    fdm_.ConGeneral.setParam(QStringLiteral("Database"),
                             Servidor->currentText() + QStringLiteral("/datos/general.fdb"));
    fdm_.ConGeneral.setParam(QStringLiteral("User_Name"), user);
    fdm_.ConGeneral.setParam(QStringLiteral("password"), password);
    fdm_.ConGeneral.open();
}

void Tfimpcomanda::openCompanyDatabase(const QString& company, const QString& user,
                                       const QString& password) {
    // Joined as typed: no separator is added or changed.
    fdm_.Vemtrax.close();
    fdm_.Vemtrax.setParam(QStringLiteral("Database"), Servidor->currentText() +
                                                          QStringLiteral("/datos/") + company +
                                                          QStringLiteral("/vemtrax.fdb"));
    fdm_.Vemtrax.setParam(QStringLiteral("User_Name"), user);
    fdm_.Vemtrax.setParam(QStringLiteral("password"), password);
    fdm_.Vemtrax.open();
    server_ = Servidor->currentText();
    company_ = company;
    fdm_.journal.log(QStringLiteral("conectado a %1, compañía %2").arg(server_, company_));
    events_.listen(QStringLiteral("conexión"));
    // What was committed while subscribing raised no event: a pass looks,
    // once there is a queue to look for.
    if (!Cola->keyValue().toString().isEmpty())
        QTimer::singleShot(0, this, [this] { handle(WindowEvent::Notification); });
    emit connected();
}

// The lists keep the rows of the first login for the whole run.
void Tfimpcomanda::openLists() {
    if (!CPrefijo.isOpen()) {
        CPrefijo.open();
        Prefijo->load(CPrefijo);
    }
    if (!CColacoc.isOpen()) {
        CColacoc.open();
        Cola->load(CColacoc);
    }
}

// No queue is chosen: Cola keeps whatever it had.
void Tfimpcomanda::chooseFirstPrefix() {
    if (CPrefijo.recordCount() == 0) {
        data::showMessage(QStringLiteral("Debe crear antes un prefijo válido para el documento."));
        return;
    }
    CPrefijo.first();
    Prefijo->setKeyValue(CPrefijo.text(QStringLiteral("PREF_PRE")));
}

// ---- print cycle ----------------------------------------------------------

void Tfimpcomanda::runPass() {
    Panel5->show();
    QCoreApplication::processEvents();
    const QString prefix = Prefijo->shownText();
    if (prefix.isEmpty()) {
        data::showMessage(QStringLiteral("Debe seleccionar el prefijo."));
        return endPass();
    }
    if (fdm_.Vemtrax.recoverIfLost()) events_.listen(QStringLiteral("reconexión"));
    if (!loadFormat(prefix)) {
        data::showMessage(QStringLiteral("No se encontró el formato de impresión."));
        return endPass();
    }
    RvSystem1.SetAllowSetup(false);
    const Station station{server_, company_, prefix, queueId()};
    if (!holdsQueue(station)) return endPass();
    printPendingOrders(station,
                       std::make_shared<const render::TicketFormat>(
                           render::TicketFormat::fromDataSets(CFormato, CFormdatos, CFormlineas)));
    endPass();
}

// Known before logging in: a second copy started for the same queue ends
// without touching the database. A queue that is not a number is left to the
// pass, which reports it.
bool Tfimpcomanda::anotherCopyPrintsParameters() {
    qint32 queue = 0;
    try {
        queue = queueNumber(parameters_[5]);
    } catch (const impc::Error&) {
        return false;
    }
    return !holdsQueue(Station{parameters_[0], parameters_[3], parameters_[4], queue});
}

// Two copies printing one queue would print every ticket twice.
bool Tfimpcomanda::holdsQueue(const Station& station) {
    qint64 holder = 0;
    if (queueLock_.acquire(station, &holder)) return true;
    data::showMessage(QStringLiteral("Otra copia del programa (proceso %1) ya imprime la cola %2 "
                                     "del prefijo %3 de la compañía %4 en %5; esta no imprime.")
                          .arg(holder)
                          .arg(station.queue)
                          .arg(station.prefix, station.company, station.server));
    return false;
}

// The format record of the prefix with its nested data and line records.
bool Tfimpcomanda::loadFormat(const QString& prefix) {
    CFormato.close();
    CFormato.setCommandText(formatStatement(prefix));
    CFormato.open();
    return CFormato.recordCount() > 0;
}

void Tfimpcomanda::printPendingOrders(const Station& station,
                                      std::shared_ptr<const render::TicketFormat> format) {
    const QDate today = data::clock::now().date();
    CRngfac.close();
    CRngfac.setCommandText(pendingOrdersStatement(today, queueId()));
    CRngfac.open();
    QList<qint64> orders;
    for (CRngfac.first(); !CRngfac.eof(); CRngfac.next())
        orders.append(CRngfac.integer(QStringLiteral("FACW_ID")));
    // The header's audit values of every order, in one statement for the pass.
    render::AuditValues audit = render::auditValuesFor(fdm_.Vemtrax, orders, *format);
    PrintCycle cycle(
        fdm_, RvSystem1, {CImpfactura, CBorrar}, [this] { return queueId(); }, station,
        std::move(format), std::move(audit), ordersNoted_);
    // Asked to close: the order in hand is finished, the rest stays pending.
    for (CRngfac.first(); !CRngfac.eof() && !pending_.close; CRngfac.next())
        cycle.printOrder(CRngfac.integer(QStringLiteral("FACW_ID")));
    CRngfac.close();
    const PassCounts& done = cycle.counts();
    fdm_.journal.log(QStringLiteral("pasada, cola %1: %2 pedidos pendientes, %3 impresos, %4 "
                                    "cancelados, %5 solo marcados, %6 sin renglones")
                         .arg(station.queue)
                         .arg(done.orders)
                         .arg(done.printed)
                         .arg(done.cancelled)
                         .arg(done.markedOnly)
                         .arg(done.withoutRows));
}

void Tfimpcomanda::endPass() {
    Panel5->hide();
    QCoreApplication::processEvents();
    if (!Timer1.isActive()) Timer1.start(timerInterval());
}

qint32 Tfimpcomanda::queueId() const {
    return queueNumber(Cola->keyValue().toString());
}

// ---- reprint ----------------------------------------------------------------

void Tfimpcomanda::openReprintWindow() {
    ReprintWindow* list = reprintWindow_.data();
    const bool shown = list != nullptr && !list->isHidden();
    if (list == nullptr) {
        list = new ReprintWindow(this, RvSystem1.Printers());
        connect(list, &ReprintWindow::reprintRequested, this, &Tfimpcomanda::requestReprint);
        reprintWindow_ = list;
    }
    list->showEntries(fdm_.journal.jobsOf(data::clock::now().date()));
    list->show();
    if (shown) list->raise();  // F5 again: bring it to the front
}

void Tfimpcomanda::requestReprint(qint64 entry, const QString& printer) {
    reprintRequest_ = {entry, printer};
    if (respond(state_, WindowEvent::Reprint) == Response::Skip)
        data::showMessage(
            QStringLiteral("Hay una impresión en curso; vuelva a pedir la copia en un momento."));
    handle(WindowEvent::Reprint);
}

void Tfimpcomanda::runReprint() {
    const auto original = fdm_.journal.entry(reprintRequest_.entry);
    if (!original) return;
    reprint(fdm_, RvSystem1, *original, reprintRequest_.printer);
    if (reprintWindow_) reprintWindow_->showEntries(fdm_.journal.jobsOf(data::clock::now().date()));
}

// ---- closing --------------------------------------------------------------

void Tfimpcomanda::closeEvent(QCloseEvent* event) {
    switch (respond(state_, WindowEvent::Close)) {
        case Response::CloseNow:
            FormClose();
            state_ = WindowState::Closed;
            event->accept();
            emit closed();
            return;
        case Response::DeferClose:
            // The work in hand reads the data sets that closing empties.
            pending_.close = true;
            break;
        default:
            break;
    }
    event->ignore();
}

void Tfimpcomanda::FormClose() {
    CFormato.close();
    CImpfactura.close();
    CPrefijo.close();
    CColacoc.close();
    errorBox_.close();
    if (reprintWindow_) reprintWindow_->close();
}

}  // namespace app
