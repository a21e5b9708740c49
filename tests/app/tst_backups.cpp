// respaldos.cfg read against the printer list: which printer takes whose
// tickets, and which lines are said and left out.
#include <QtTest>

#include "app/backups.h"
#include "suite_main.h"

using Chains = QMap<QString, QString>;  // printer → its backup, "" for none

// Data-driven test: each row of backupFile_data runs backupFile once against the same fixed
// printer list.
class TestBackups : public QObject {
    Q_OBJECT
private slots:
    void backupFile_data();
    void backupFile();
};

// Each row gives the raw file bytes, the backup expected for chosen printers ("" for none) and the
// exact ordered list of problem lines.
void TestBackups::backupFile_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Chains>("backups");
    QTest::addColumn<QStringList>("problems");
    // Lines ending in CRLF are read like plain newlines, and PDF, named only as a backup, maps to
    // "".
    QTest::newRow("a chain: Cocina to Barra to PDF")
        << QByteArray("Cocina,Barra\r\nBarra,PDF\r\n")
        << Chains{{"Cocina", "Barra"}, {"Barra", "PDF"}, {"PDF", ""}} << QStringList{};
    // The file's "cocina" and "BARRA" resolve to the list's own spelling, so both "Cocina" and
    // "COCINA" look up "Barra", not "BARRA".
    QTest::newRow("names match without regard to case, blanks around them are trimmed")
        << QByteArray("cocina , BARRA\n") << Chains{{"Cocina", "Barra"}, {"COCINA", "Barra"}}
        << QStringList{};
    QTest::newRow("a line without a comma or with an empty side is said and left out")
        << QByteArray("Cocina Barra\nCocina,\n,Barra\nBarra,PDF\n") << Chains{{"Barra", "PDF"}}
        << QStringList{"línea 1: se espera impresora,respaldo (\"Cocina Barra\")",
                       "línea 2: se espera impresora,respaldo (\"Cocina,\")",
                       "línea 3: se espera impresora,respaldo (\",Barra\")"};
    QTest::newRow("a printer not in the list is said")
        << QByteArray("Cocina,Terraza\nHorno,Barra\n") << Chains{{"Cocina", ""}}
        << QStringList{"línea 1: la impresora Terraza no está en la lista de impresoras",
                       "línea 2: la impresora Horno no está en la lista de impresoras"};
    // The first backup named for a printer is kept, and the later line is reported by its number.
    QTest::newRow("a second backup for one printer is said")
        << QByteArray("Cocina,Barra\nCocina,PDF\n") << Chains{{"Cocina", "Barra"}}
        << QStringList{"línea 2: la impresora Cocina ya tiene respaldo"};
    QTest::newRow("a printer as its own backup is said")
        << QByteArray("Cocina,cocina\n") << Chains{{"Cocina", ""}}
        << QStringList{"línea 1: Cocina no puede ser su propio respaldo"};
    QTest::newRow("the line that closes a loop is said and left out")
        << QByteArray("Cocina,Barra\nBarra,PDF\nPDF,Cocina\n")
        << Chains{{"Cocina", "Barra"}, {"Barra", "PDF"}, {"PDF", ""}}
        << QStringList{"línea 3: Cocina como respaldo de PDF cerraría un círculo"};
    QTest::newRow("an empty file: no backups")
        << QByteArray() << Chains{{"Cocina", ""}} << QStringList{};
}

void TestBackups::backupFile() {
    QFETCH(QByteArray, file);
    QFETCH(Chains, backups);
    QFETCH(QStringList, problems);
    const QStringList printers{"Oficina", "Cocina", "Barra", "PDF"};
    QStringList said;
    // Parsing and resolving both append to the same list, so parse problems come before resolution
    // problems, and QCOMPARE checks that order.
    const auto lines = data::parseBackupList(file, &said);
    const auto chains = app::BackupPrinters::from(lines, printers, &said);
    QCOMPARE(said, problems);
    // Only the printers a row names are checked, and value_or turns "no backup" into "" to match
    // the Chains convention.
    for (auto it = backups.cbegin(); it != backups.cend(); ++it)
        QCOMPARE(chains.backupOf(it.key()).value_or(QString()), it.value());
}

IMPC_TEST_GUILESS_MAIN(TestBackups)
#include "tst_backups.moc"
