/*
 * Pins the exact SQL texts the print cycle builds, the way a queue key becomes a number, and how
 * command-line arguments become unattended parameters. Statements are compared whole, or by the
 * fragment that carries the marking time, so quoting, date format and locale independence are all
 * fixed. A queue key is accepted only as an optionally signed run of decimal digits within int
 * range; anything else must throw data::ConversionError before any statement is built with it.
 */
#include <QtTest>

#include "app/statements.h"
#include "data/errors.h"
#include "program/commandline.h"
#include "suite_main.h"

// The exact texts the cycle sends, and the values allowed into them.
class TestStatements : public QObject {
    Q_OBJECT
private slots:
    void texts();
    void markingTimeIsTwoDigit24Hour_data();
    void markingTimeIsTwoDigit24Hour();
    void queueNumber_data();
    void queueNumber();
    void parameters_data();
    void parameters();
};

// The single quote in the prefix is doubled, so O'K stays inside one SQL literal; the date is
// written as yyyy-MM-dd and the queue number goes in unquoted.
void TestStatements::texts() {
    QCOMPARE(app::formatStatement("O'K"),
             QString("SELECT * FROM FORMATOS WHERE TIDO_COD = 531 AND PREF_PRE = 'O''K'"));
    QCOMPARE(app::pendingOrdersStatement(QDate(2026, 12, 11), 3),
             QString("SELECT facw_id FROM FACTURA_WEB FW WHERE FW.facw_fecha = '2026-12-11' AND "
                     "EXISTS (SELECT FWD.facw_id FROM factura_web_detalle FWD, ARTICULO A WHERE "
                     "FWD.facw_id = FW.facw_id AND FWD.arti_cod = A.arti_cod AND A.arti_colac = 3 "
                     "AND FWD.fawd_pedlisto = 'S' AND FWD.fawd_impreso = 'N')"));
    QCOMPARE(app::ticketRowsStatement(57, -2), QString("select * from impr_comanda(57, -2)"));
    // The cut keeps the first seven characters of the time: 10:05:31 becomes '10:05:3', so only
    // items whose hour text sorts before 10:05:30 are marked, and one registered within those same
    // ten seconds waits for a later pass.
    QCOMPARE(app::markingStatement(QTime(10, 5, 31), 57, 1),
             QString("UPDATE FACTURA_WEB_DETALLE FD SET FAWD_IMPRESO = 'S' WHERE "
                     "SUBSTRING(CAST(FAWD_HORA AS VARCHAR(13)) FROM 1 FOR 7) < '10:05:3' AND "
                     "FAWD_PEDLISTO = 'S' AND FACW_ID = 57 AND exists (SELECT ARTI_COD FROM "
                     "ARTICULO WHERE ARTI_COD = FD.ARTI_COD AND ARTI_COLAC = 1)"));
}

// Each row sets a default locale named as 12-hour or one-digit-hour; the cut must still be the
// zero-padded 24-hour form, so 22:05:31 gives '22:05:3' and 9:05:31 gives '09:05:3'.
void TestStatements::markingTimeIsTwoDigit24Hour_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QString>("cut");
    QTest::newRow("morning, 12-hour locale") << "en_US" << QTime(9, 5, 31) << "'09:05:3'";
    QTest::newRow("evening, 12-hour locale") << "en_AU" << QTime(22, 5, 31) << "'22:05:3'";
    QTest::newRow("one-digit hour locale") << "es_CO" << QTime(9, 5, 31) << "'09:05:3'";
}

void TestStatements::markingTimeIsTwoDigit24Hour() {
    QFETCH(QString, locale);
    QFETCH(QTime, now);
    QFETCH(QString, cut);
    // The default locale is set back to C afterwards so later rows and tests don't format under
    // the row's locale.
    QLocale::setDefault(QLocale(locale));
    QVERIFY(app::markingStatement(now, 1, 1).contains("FOR 7) < " + cut + " AND"));
    QLocale::setDefault(QLocale::c());
}

// Accepted keys are an optional minus sign and digits, leading zeros allowed, within int range;
// refused are overflow, blanks, decimals, SQL fragments, an empty key and "-0", although "00" is
// read as 0.
void TestStatements::queueNumber_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("number");
    QTest::newRow("plain") << "7" << true << 7;
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("negative") << "-3" << true << -3;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    // 2147483648 alone does not fit an int, so the smallest value is written as a long long
    // literal and cast back.
    QTest::newRow("smallest") << "-2147483648" << true << int(-2147483648LL);
    QTest::newRow("too large") << "2147483648" << false << 0;
    QTest::newRow("far too large") << "99999999999" << false << 0;
    QTest::newRow("injection") << "1 OR 1=1" << false << 0;
    QTest::newRow("negative zero") << "-0" << false << 0;
    QTest::newRow("leading zero, as staff write queue 1") << "01" << true << 1;
    QTest::newRow("leading zeros after a sign") << "-007" << true << -7;
    QTest::newRow("only zeros") << "00" << true << 0;
    QTest::newRow("leading blank") << " 7" << false << 0;
    QTest::newRow("no queue chosen") << "" << false << 0;
    QTest::newRow("decimal") << "1.0" << false << 0;
    QTest::newRow("comment") << "1--" << false << 0;
}

// The number column matters only for valid keys; an invalid key must throw rather than return any
// value.
void TestStatements::queueNumber() {
    QFETCH(QString, key);
    QFETCH(bool, valid);
    QFETCH(int, number);
    if (valid) {
        QCOMPARE(app::queueNumber(key), number);
    } else {
        QVERIFY_THROWS_EXCEPTION(data::ConversionError, app::queueNumber(key));
    }
}

// The program name is dropped, empty arguments take no position, and at most six parameters are
// kept, so eight numbered arguments yield 1 to 6; an argument containing blanks stays one
// parameter.
void TestStatements::parameters_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("parameters");
    QTest::newRow("five") << QStringList{"p", "a", "b", "c", "d", "e"}
                          << QStringList{"a", "b", "c", "d", "e"};
    QTest::newRow("eight") << QStringList{"p", "1", "2", "3", "4", "5", "6", "7", "8"}
                           << QStringList{"1", "2", "3", "4", "5", "6"};
    QTest::newRow("empty argument takes no position")
        << QStringList{"p", "1", "2", "", "3", "4", "5", "6"}
        << QStringList{"1", "2", "3", "4", "5", "6"};
    QTest::newRow("blanks inside one argument")
        << QStringList{"p", "/srv/mi tienda", "u", "c", "01", "CO", "1"}
        << QStringList{"/srv/mi tienda", "u", "c", "01", "CO", "1"};
}

void TestStatements::parameters() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, parameters);
    QCOMPARE(app::unattendedParameters(arguments), parameters);
}

IMPC_TEST_GUILESS_MAIN(TestStatements)
#include "tst_statements.moc"
