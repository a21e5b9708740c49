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
#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "app/lookupcombo.h"
#include "app/reprint.h"
#include "app/reprintwindow.h"
#include "app/statements.h"
#include "common/console.h"
#include "common/error.h"
#include "data/clock.h"
#include "data/configfiles.h"
#include "data/errors.h"
#include "data/messages.h"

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

Tfimpcomanda::Tfimpcomanda(data::Tfdm& fdm, engine::ReportSystem& report, StartOptions start,
                           QWidget* parent)
    : QWidget(parent),
      fdm_(fdm),
      RvSystem1(report),
      start_(std::move(start)),
      errorBox_(this),
      session_(
          fdm, [this] { handle(WindowEvent::Notification); }, [this] { return pending_.close; }),
      runner_(fdm, report, session_, [this] { return pending_.close; }) {
    errorBox_.setJournal(&fdm_.journal);
    // Unless someone else listens (a test), the program's messages go to the
    // same non-modal window as its errors.
    if (!data::installedMessageSink()) data::installMessageSink(&errorBox_);
    buildControls();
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
    const Response response = respond(state_, event);
    switch (response) {
        case Response::RunPass:
            return work(response, [this] { runPass(); });
        case Response::RunLogin:
            return work(response, [this] { login(); });
        case Response::RunSequence:
            return work(response, [this] { FormActivate(); });
        case Response::RunReprint:
            return work(response, [this] { runReprint(); });
        case Response::CloseNow:
            close();
            return;
        case Response::Refuse:
            return refuseReprint(reprintRequest_.entry);
        case Response::DeferReprint:
            pending_.reprint = true;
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

void Tfimpcomanda::work(Response response, const std::function<void()>& body) {
    state_ = *stateDuring(response);
    guarded(body);
    state_ = restingState();
    runPendingWork();
    // The unattended start's pass, as work of its own once its login is over.
    if (std::exchange(sequencePassWanted_, false)) handle(WindowEvent::SequencePass);
}

// An unattended start that could not log in keeps trying at every tick.
WindowState Tfimpcomanda::restingState() const {
    return unattended() && !session_.connected() ? WindowState::AwaitingServer : WindowState::Idle;
}

void Tfimpcomanda::runPendingWork() {
    if (std::exchange(pending_.close, false)) {
        sequencePassWanted_ = false;
        if (std::exchange(pending_.reprint, false))
            emit reprintEnded(reprintRequest_.entry, false,
                              QStringLiteral("el programa se está cerrando"));
        close();
        return;
    }
    // Later, from the event loop, so that the work that just ended has returned.
    if (std::exchange(pending_.reprint, false))
        QTimer::singleShot(0, this, [this] { handle(WindowEvent::Reprint); });
    if (std::exchange(pending_.login, false))
        QTimer::singleShot(0, this, [this] { handle(WindowEvent::LeaveCia); });
    if (std::exchange(pending_.pass, false))
        QTimer::singleShot(0, this, [this] { handle(WindowEvent::Notification); });
}

void Tfimpcomanda::guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const impc::Error& error) {
        reportError(error);
    } catch (const std::exception& error) {
        // Not one of ours (memory, a bug): shown all the same rather than
        // ending a program that prints unattended.
        reportError(impc::Error(QString::fromUtf8(error.what())));
    }
}

void Tfimpcomanda::reportError(const impc::Error& error) {
    // The server may have gone away; the next pass checks the connection.
    fdm_.Vemtrax.markSuspect();
    if (error.detail().isEmpty() &&
        classifyLoginFailure(error.message()) == LoginFailure::Unreachable) {
        errorBox_.show(QStringLiteral("se perdió la conexión con la base de datos; la próxima "
                                      "pasada vuelve a conectar"),
                       MessageWindow::Kind::Error, error.message());
        return;
    }
    errorBox_.show(error.message(), MessageWindow::Kind::Error, error.detail());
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

// ---- start-up -------------------------------------------------------------

void Tfimpcomanda::FormCreate() {
    installationDirectory_ = fdm_.diraplicacion();
    runner_.setInstallationDirectory(installationDirectory_);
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

// The unattended sequence, in the login's state; its pass follows as work of
// its own (SequencePass).
void Tfimpcomanda::FormActivate() {
    if (!unattended()) return;
    fillParameters();
    if (!loginUnattended()) return;
    Prefijo->setKeyValue(start_.parameters[4]);
    Cola->setKeyValue(queueKey(start_.parameters[5]));
    if (!session_.connected() || pending_.close || !checkParameters()) return;
    sequencePassWanted_ = true;
}

void Tfimpcomanda::fillParameters() {
    const QStringList& p = start_.parameters;
    Servidor->clear();
    Servidor->addItem(p[0]);
    Servidor->setCurrentIndex(0);
    Tusua->setText(p[1]);
    TClave->setText(p[2]);
    Cia->setText(p[3]);
}

// A server that is not up yet (the kitchen's machine booted first) is tried
// again at every tick; a service whose password is refused, or whose company
// has no such database, ends with the reason.
bool Tfimpcomanda::loginUnattended() {
    try {
        login();
        return true;
    } catch (const data::DatabaseError& error) {
        const LoginFailure failure =
            classifyLoginFailure(error.detail().isEmpty() ? error.message() : error.detail());
        if (start_.strict &&
            (failure == LoginFailure::Refused || failure == LoginFailure::NoDatabase)) {
            emit startRefused(error.message());
            return false;
        }
        emit loginFailed(error.message());
        const int seconds = std::max(1, (Timer1.interval() + 999) / 1000);
        errorBox_.show(error.message() + QStringLiteral(": se reintenta en %1 s").arg(seconds),
                       MessageWindow::Kind::Error, error.detail());
        return false;
    }
}

// What the parameters name must exist. The window keeps behaving as it
// always did (the pass says "Debe seleccionar el prefijo." when the prefix is
// not in the list); the log and stderr say which parameter is wrong, and a
// service ends with it.
bool Tfimpcomanda::checkParameters() {
    const QString& prefix = start_.parameters[4];
    const QString& queue = start_.parameters[5];
    if (Prefijo->shownText().isEmpty()) {
        refuseOrNote(QStringLiteral("el prefijo %1 no existe o no está activo en la compañía %2")
                         .arg(prefix, session_.company()));
        if (start_.strict) return false;
    }
    try {
        queueNumber(queue);
        if (Cola->shownText().isEmpty()) {
            refuseOrNote(QStringLiteral("la cola %1 no existe en la compañía %2")
                             .arg(queue, session_.company()));
            if (start_.strict) return false;
        }
    } catch (const impc::Error&) {
        refuseOrNote(QStringLiteral("la cola '%1' no es un número de cola").arg(queue));
        if (start_.strict) return false;
    }
    return true;
}

void Tfimpcomanda::refuseOrNote(const QString& why) {
    if (start_.strict) {
        emit startRefused(why);
        return;
    }
    impc::say(impc::Severity::Error, why);
    fdm_.journal.log(why);
}

// The queue as the list keys it: "01" is queue 1. What is not a number stays
// as given, for the pass to refuse.
QString Tfimpcomanda::queueKey(const QString& parameter) {
    try {
        return QString::number(queueNumber(parameter));
    } catch (const impc::Error&) {
        return parameter;
    }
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
    const LoginValues values{Servidor->currentText(), Tusua->text(), TClave->text(), Cia->text()};
    if (values.company.isEmpty() || values.user.isEmpty() || values.password.isEmpty()) return;

    showConnectingPanel(values.company);
    session_.connect(values);
    // What was committed while subscribing raised no event: a pass looks,
    // once there is a queue to look for.
    if (!Cola->keyValue().toString().isEmpty())
        QTimer::singleShot(0, this, [this] { handle(WindowEvent::Notification); });
    emit connected();
    Panel5->hide();
    SpeedButton3->setEnabled(true);
    session_.loadConfiguration();
    loadLists();
    chooseFirstPrefix();
}

void Tfimpcomanda::showConnectingPanel(const QString& company) {
    Panel5Caption->setText(QStringLiteral("Conectando a la base de datos ") + company +
                           QStringLiteral(" ..."));
    Panel5->show();
    // Drawn now: opening the connections blocks the window.
    repaint();
}

// The lists keep the rows of the first login for the whole run.
void Tfimpcomanda::loadLists() {
    if (!session_.openLists()) return;
    Prefijo->load(session_.CPrefijo);
    Cola->load(session_.CColacoc);
}

// No queue is chosen: Cola keeps whatever it had.
void Tfimpcomanda::chooseFirstPrefix() {
    data::DataSet& prefixes = session_.CPrefijo;
    if (prefixes.recordCount() == 0) {
        data::showMessage(QStringLiteral("Debe crear antes un prefijo válido para el documento."));
        return;
    }
    prefixes.first();
    Prefijo->setKeyValue(prefixes.text(QStringLiteral("PREF_PRE")));
}

// ---- print cycle ----------------------------------------------------------

void Tfimpcomanda::runPass() {
    Panel5->show();
    QCoreApplication::processEvents();
    const QDateTime started = data::clock::now();
    PassResult result;
    const auto ended = [&](const QString& failure, bool database) {
        result.started = started;
        result.ended = data::clock::now();
        result.failure = failure;
        result.databaseFailed = database;
        emit passEnded(result);
    };
    try {
        result = runner_.run(Prefijo->shownText(), [this] { return queueId(); });
    } catch (const data::DatabaseError& error) {
        ended(error.message(), true);
        throw;  // the panel stays up: the pass did not end normally
    } catch (const std::exception& error) {
        ended(QString::fromUtf8(error.what()), false);
        throw;
    }
    endPass();
    ended({}, false);
    // Started unattended for a queue another copy prints: this one ends.
    if (result.end == PassEnd::QueueTaken && unattended()) emit anotherCopyPrints();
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
    // One copy waits for the work in hand at a time: a second is refused
    // rather than taking the first one's place.
    if (pending_.reprint) return refuseReprint(entry);
    reprintRequest_ = {entry, printer};
    handle(WindowEvent::Reprint);
}

void Tfimpcomanda::refuseReprint(qint64 entry) {
    const QString busy =
        QStringLiteral("Hay una impresión en curso; vuelva a pedir la copia en un momento.");
    data::showMessage(busy);
    emit reprintEnded(entry, false, busy);
}

void Tfimpcomanda::runReprint() {
    const ReprintRequest asked = reprintRequest_;
    try {
        const engine::JobResult result = runner_.reprint(asked.entry, asked.printer);
        const bool printed = result.outcome == engine::JobOutcome::Printed;
        emit reprintEnded(asked.entry, printed,
                          printed ? QStringLiteral("Copia de la comanda #%1 impresa en %2")
                                        .arg(asked.entry)
                                        .arg(result.printer)
                                  : QStringLiteral("Copia cancelada"));
    } catch (const impc::Error& error) {
        emit reprintEnded(asked.entry, false, error.message());
        throw;
    }
    if (reprintWindow_) reprintWindow_->showEntries(fdm_.journal.jobsOf(data::clock::now().date()));
}

// ---- closing --------------------------------------------------------------

void Tfimpcomanda::closeEvent(QCloseEvent* event) {
    switch (const Response response = respond(state_, WindowEvent::Close)) {
        case Response::CloseNow:
            FormClose();
            state_ = *stateDuring(response);
            event->accept();
            emit closed();
            return;
        case Response::DeferClose:
            // The work in hand reads the data sets that closing empties. A
            // printer holding a ticket for paper would hold the stop too.
            pending_.close = true;
            RvSystem1.requestStop();
            break;
        default:
            break;
    }
    event->ignore();
}

void Tfimpcomanda::FormClose() {
    runner_.closeSets();
    session_.CPrefijo.close();
    session_.CColacoc.close();
    errorBox_.close();
    if (reprintWindow_) reprintWindow_->close();
}

}  // namespace app
