/*
 * Drives the program's print window against a real Firebird server: each test builds a
 * RecordedWindow fixture, then works the window by keys or by calling its handlers directly. It
 * then reads back the recorded messages and the log of statements sent. The login tests keep one
 * order: the fixture types the login, the company field's exit handler connects, and only after
 * that are the prefix and queue lists open. Assertions cover both what staff see (captions,
 * enabled buttons, the panel, the error box) and what reached the database.
 */
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

#include "orders.h"
#include "shop_window.h"
#include "suite_main.h"

// The window, its keys and the login, against a real Firebird server.
class TestWindow : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test so that a default locale changed by one test cannot change how the
    // next test's window shows numbers.
    void cleanup();
    void layoutAndStart();
    void serverListComesFromInstallation();
    void missingInstallationKey();
    void functionKeys();
    void escapeClosesAndEmptiesTheLists();
    void enterMovesToTheNextField();
    void loginThroughEnterInCompany();
    void wrongPasswordLeavesButtonAndPanel();
    void emptyFieldDoesNothing();
    void noActivePrefix();
};

void TestWindow::cleanup() {
    QLocale::setDefault(QLocale::c());
}

// The print button starts disabled because no login has happened yet, while the timer is already
// running from construction with a pass every 30000 ms, that is every 30 seconds.
void TestWindow::layoutAndStart() {
    RecordedWindow f;
    app::Tfimpcomanda& w = *f.window;
    QCOMPARE(w.windowTitle(), QString("Impresión comandas"));
    QCOMPARE(w.size(), QSize(414, 294));
    QVERIFY(!w.SpeedButton3->isEnabled());
    QCOMPARE(w.SpeedButton3->text(), QString("F2: Imprimir"));
    QCOMPARE(w.SpeedButton2->text(), QString("Esc: Cancelar"));
    QCOMPARE(w.TClave->echoMode(), QLineEdit::Password);
    QVERIFY(w.Panel5->isHidden());
    QCOMPARE(w.Panel5->geometry(), QRect(8, 100, 337, 41));
    QCOMPARE(w.Panel5Caption->text(), QString("Generando informe. espere un momento..."));
    QVERIFY(w.Timer1.isActive());
    QCOMPARE(w.Timer1.interval(), 30000);
    QCOMPARE(w.palette().color(QPalette::Window), QColor(217, 232, 237));
}

void TestWindow::serverListComesFromInstallation() {
    // createLater leaves the window unbuilt until create() is called, so SERVIDORES.cfg is already
    // written when the window reads the server list.
    RecordedWindow f({.createLater = true});
    f.installation.write("SERVIDORES.cfg", "c:\\vemtrax\r\n\r\nsrv:/datos\r\nsrv:/datos");
    f.create();
    app::Tfimpcomanda& w = *f.window;
    // Lines are kept as written: the empty line and the repeated entry both stay, so the combo box
    // holds four items and shows the first one.
    QCOMPARE(w.lista_servidores, (QStringList{"c:\\vemtrax", "", "srv:/datos", "srv:/datos"}));
    QCOMPARE(w.Servidor->count(), 4);
    QCOMPARE(w.Servidor->currentText(), QString("c:\\vemtrax"));
    QVERIFY(f.messages.messages.isEmpty());
}

void TestWindow::missingInstallationKey() {
    // Without the installation key the window still opens: one message names the key, and the
    // server list stays empty.
    RecordedWindow f({.withKey = false});
    QCOMPARE(f.messages.messages,
             QStringList{"No se encontró la Clave "
                         "HKEY_LOCAL_MACHINE\\Software\\Quolid\\Vemtrax2022\\Directorio"});
    QCOMPARE(f.window->Servidor->count(), 0);
    QCOMPARE(f.window->Servidor->currentText(), QString());
}

void TestWindow::functionKeys() {
    RecordedWindow f;
    app::Tfimpcomanda& w = *f.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.Tusua->setFocus();
    // Shift, Control and Alt with F2 or Escape must be ignored: only the plain keys act, so none
    // of these shows a message or hides the window.
    QTest::keyClick(w.Tusua, Qt::Key_F2, Qt::ShiftModifier);
    QTest::keyClick(w.Tusua, Qt::Key_F2, Qt::ControlModifier);
    QTest::keyClick(w.Tusua, Qt::Key_Escape, Qt::AltModifier);
    QVERIFY(f.messages.messages.isEmpty());
    QVERIFY(w.isVisible());
    // F2 runs the cycle although the button is still disabled; before the
    // login there is no prefix, and nothing reaches the database.
    QTest::keyClick(w.Tusua, Qt::Key_F2);
    QCOMPARE(f.messages.messages, QStringList{"Debe seleccionar el prefijo."});
    QVERIFY(f.fdm.statementLog().entries().isEmpty());
    QVERIFY(w.Panel5->isHidden());
}

// CiaExit after the login opens the prefix list; Escape in the company field then has to hide the
// window and also leave the prefix list, the queue list and the format set closed.
void TestWindow::escapeClosesAndEmptiesTheLists() {
    TestShop shop;
    seedSmallShop(shop);
    RecordedWindow f({.shop = &shop});
    app::Tfimpcomanda& w = *f.window;
    f.typeLogin();
    w.CiaExit();
    QVERIFY(w.session().CPrefijo.isOpen());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(w.Cia, Qt::Key_Escape);
    QVERIFY(!w.isVisible());
    QVERIFY(!w.session().CPrefijo.isOpen());
    QVERIFY(!w.session().CColacoc.isOpen());
    QVERIFY(!w.passRunner().formatSet().isOpen());
}

// Return and keypad Enter both move focus forward, Tusua to TClave to Cia, and leave the field
// behind them empty.
void TestWindow::enterMovesToTheNextField() {
    RecordedWindow f;
    app::Tfimpcomanda& w = *f.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.Tusua->setFocus();
    QTest::keyClick(w.Tusua, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), w.TClave);
    QCOMPARE(w.TClave->text(), QString());
    QTest::keyClick(w.TClave, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(QApplication::focusWidget(), w.Cia);
}

void TestWindow::loginThroughEnterInCompany() {
    TestShop shop;
    seedSmallShop(shop);
    // 'XX' is inactive, so the logged prefix query with pref_activo = 'S' leaves it out of the
    // prefix list.
    shop.exec("insert into prefijos (tido_cod, pref_pre, pref_activo) values (531, 'XX', 'N')");
    shop.exec("insert into prefijos (tido_cod, pref_pre, pref_activo) values (531, 'DO', 'S')");
    shop.exec("insert into configuracion values ('COMANDAS', 'GENERAL', 'COPIAS', '1')");
    RecordedWindow f({.shop = &shop});
    app::Tfimpcomanda& w = *f.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    f.typeLogin();
    w.Cia->setFocus();
    QTest::keyClick(w.Cia, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), w.Prefijo);

    // Exactly three statements, in this order: the configuration, then the active prefixes of
    // document type 531, then the kitchen functions.
    QCOMPARE(f.fdm.statementLog().entries(),
             (QStringList{"SELECT * FROM CONFIGURACION",
                          "select * from prefijos where tido_cod=531 and pref_activo = 'S'",
                          "SELECT * FROM COCINA_FUNCIONES"}));
    // Both database paths are built from the shop's server folder: general.fdb under datos, and
    // the company file under datos/01, the number also shown in the panel caption.
    QCOMPARE(f.fdm.ConGeneral.param("Database"), shop.serverFolder() + "/datos/general.fdb");
    QCOMPARE(f.fdm.Vemtrax.param("Database"), shop.serverFolder() + "/datos/01/vemtrax.fdb");
    QVERIFY(f.fdm.ConGeneral.isOpen());
    QVERIFY(f.fdm.Vemtrax.isOpen());
    QVERIFY(w.SpeedButton3->isEnabled());
    // Once connected the panel is hidden again but keeps its connecting caption.
    QVERIFY(w.Panel5->isHidden());
    QCOMPARE(w.Panel5Caption->text(), QString("Conectando a la base de datos 01 ..."));
    QCOMPARE(w.Prefijo->count(), 2);
    QVERIFY(!w.Prefijo->shownText().isEmpty());
    QCOMPARE(w.Prefijo->shownText(), w.session().CPrefijo.text("PREF_PRE"));
    QCOMPARE(w.Cola->count(), 2);
    QCOMPARE(w.Cola->shownText(), QString());  // no queue chosen yet
    QCOMPARE(f.fdm.CConfiguracion.text("CONF_VALOR"), QString("1"));
    QVERIFY(f.messages.messages.isEmpty());

    // A second login reconnects and reloads the configuration, not the lists.
    f.fdm.statementLog().clear();
    w.CiaExit();
    QCOMPARE(f.fdm.statementLog().entries(), QStringList{"SELECT * FROM CONFIGURACION"});
}

void TestWindow::wrongPasswordLeavesButtonAndPanel() {
    TestShop shop;
    seedSmallShop(shop);
    // journal gives the fixture log lines, which are searched for the server's own wording of the
    // refusal.
    RecordedWindow f({.shop = &shop, .journal = true});
    app::Tfimpcomanda& w = *f.window;
    f.typeLogin("not-the-password");
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.Cia->setFocus();
    // Tab out of the company field runs the same login as Return; with the wrong password it opens
    // the error box instead of moving focus on.
    QTest::keyClick(w.Cia, Qt::Key_Tab);
    QVERIFY(w.errorBox().isOpen());
    // The cause in Spanish for staff; the server's own words in the log.
    QCOMPARE(
        w.errorBox().text(),
        QString("el servidor localhost rechazó el usuario %1 o su clave").arg(TestShop::user()));
    QVERIFY2(f.logLines().join('\n').contains("password", Qt::CaseInsensitive),
             qPrintable(f.logLines().join('\n')));
    // A failed connect leaves the button disabled and the panel shown, with neither connection
    // open and no statement logged.
    QVERIFY(!w.SpeedButton3->isEnabled());
    QVERIFY(w.Panel5->isVisible());
    QCOMPARE(w.Panel5Caption->text(), QString("Conectando a la base de datos 01 ..."));
    QVERIFY(!f.fdm.ConGeneral.isOpen());
    QVERIFY(!f.fdm.Vemtrax.isOpen());
    QVERIFY(f.fdm.statementLog().entries().isEmpty());
}

void TestWindow::emptyFieldDoesNothing() {
    TestShop shop;
    RecordedWindow f({.shop = &shop});
    app::Tfimpcomanda& w = *f.window;
    // With an empty login value CiaExit does nothing at all: no panel, no connection, no error
    // box, no message and no statement.
    f.typeLogin("");
    w.CiaExit();
    QVERIFY(w.Panel5->isHidden());
    QVERIFY(!f.fdm.ConGeneral.isOpen());
    QVERIFY(!w.errorBox().isOpen());
    QVERIFY(f.messages.messages.isEmpty());
    QVERIFY(f.fdm.statementLog().entries().isEmpty());
}

void TestWindow::noActivePrefix() {
    TestShop shop;
    // The only type 531 prefix is inactive and the active one belongs to another document type, so
    // the prefix query for 531 finds none.
    shop.exec("insert into prefijos (tido_cod, pref_pre, pref_activo) values (531, 'XX', 'N')");
    shop.exec("insert into prefijos (tido_cod, pref_pre, pref_activo) values (1, 'FV', 'S')");
    RecordedWindow f({.shop = &shop});
    app::Tfimpcomanda& w = *f.window;
    f.typeLogin();
    w.CiaExit();
    QCOMPARE(f.messages.messages,
             QStringList{"Debe crear antes un prefijo válido para el documento."});
    QCOMPARE(f.fdm.statementLog().entries().size(), 3);  // after the lists were opened
    // The login still completes: the print button is enabled while the prefix box shows nothing.
    QVERIFY(w.SpeedButton3->isEnabled());
    QCOMPARE(w.Prefijo->shownText(), QString());
}

IMPC_TEST_MAIN(TestWindow)
#include "tst_window.moc"
