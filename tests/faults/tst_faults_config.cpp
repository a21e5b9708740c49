// Broken configuration of the workstation, in the program's own window with
// the real engine writing PDFs: the messages the shop sees and the tickets
// that still come out.
#include <QComboBox>
#include <QtTest>

#include "orders.h"
#include "shop_window.h"
#include "suite_main.h"
#include "wait.h"

namespace {

const QString kMissingKey =
    "No se encontró la Clave HKEY_LOCAL_MACHINE\\Software\\Quolid\\Vemtrax2022\\Directorio";

// The window on a shop with two waiting orders, started with six arguments
// and made once the test has set the installation up; no system printers,
// so the default printer is the built-in PDF one.
WindowOptions unattendedOn(const TestShop& shop, bool withKey) {
    return {.withKey = withKey, .parameters = shop.unattendedArguments(), .createLater = true};
}

bool bothMarked(const TestShop& shop) {
    const auto flags = kitchenFlags(shop);
    return flags.value(1) == "S" && flags.value(2) == "S";
}

}  // namespace

class TestFaultsConfig : public QObject {
    Q_OBJECT
private slots:
    void installationKeyMissing();
    void printerMapMissing();
    void serverListUnreadable_data();
    void serverListUnreadable();
};

void TestFaultsConfig::installationKeyMissing() {
    // Without the installation key the shop is told at start and before each
    // job, and the tickets still print on the printer already chosen.
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(2));
    PdfWindow f(unattendedOn(shop, false));
    f.create();
    QCOMPARE(f.messages.messages, QStringList{kMissingKey});
    QCOMPARE(f.window->Servidor->count(), 0);

    f.window->show();
    QVERIFY(waitFor([&] { return bothMarked(shop); }, 30000));
    const QString missingMap =
        "Error abriendo el archivo" + data::Tfdm::installationFile(QString(), "impresoras.cfg");
    QCOMPARE(
        f.messages.events,
        (QStringList{"message: " + kMissingKey, "message: " + kMissingKey, "message: " + missingMap,
                     "page 1", "message: " + kMissingKey, "message: " + missingMap, "page 1"}));
    QCOMPARE(ticketsIn(f.folder.path()), (QMap<int, int>{{1, 1}, {2, 1}}));
    QVERIFY(!f.window->errorBox().isOpen());
}

void TestFaultsConfig::printerMapMissing() {
    // impresoras.cfg missing while the format names a printer key: the
    // message with the file's path before every job, and every job prints.
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(2));
    PdfWindow f(unattendedOn(shop, true));
    f.installation.listServer(shop);
    f.create();
    QVERIFY(f.messages.events.isEmpty());
    f.window->show();
    QVERIFY(waitFor([&] { return bothMarked(shop); }, 30000));
    const QString missingMap =
        "Error abriendo el archivo" + f.installation.directory() + "/impresoras.cfg";
    QCOMPARE(f.messages.events,
             (QStringList{"message: " + missingMap, "page 1", "message: " + missingMap, "page 1"}));
    QCOMPARE(ticketsIn(f.folder.path()), (QMap<int, int>{{1, 1}, {2, 1}}));
}

void TestFaultsConfig::serverListUnreadable_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a folder") << "folder";
    QTest::newRow("a dangling link") << "link";
}

void TestFaultsConfig::serverListUnreadable() {
    // A SERVIDORES.cfg that cannot be read leaves the list empty without a
    // word, and the unattended start prints all the same.
    QFETCH(QString, kind);
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(2));
    PdfWindow f(unattendedOn(shop, true));
    f.installation.write("impresoras.cfg", "COCINA,PDF\r\n");
    const QString servers = f.installation.directory() + "/SERVIDORES.cfg";
    if (kind == "folder")
        QVERIFY(QDir().mkpath(servers));
    else
        QVERIFY(QFile::link(f.installation.directory() + "/nowhere", servers));
    f.create();
    QCOMPARE(f.window->Servidor->count(), 0);
    QVERIFY(f.window->lista_servidores.isEmpty());
    f.window->show();
    QVERIFY(waitFor([&] { return bothMarked(shop); }, 30000));
    QVERIFY2(f.messages.messages.isEmpty(), qPrintable(f.messages.messages.join('\n')));
    QCOMPARE(ticketsIn(f.folder.path()), (QMap<int, int>{{1, 1}, {2, 1}}));
}

IMPC_TEST_MAIN(TestFaultsConfig)
#include "tst_faults_config.moc"
