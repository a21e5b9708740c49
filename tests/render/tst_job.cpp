/*
 * Checks how a job is prepared before anything is drawn: the printer chosen from the
 * impresoras.cfg map and the installed list, the paper size from the format, the title, and the
 * scale derived from the page. preparation is table-driven. Each row sets the format's printer key
 * and paper sides, optionally writes the map file, and sets the report's installed printers and
 * default. It then compares the preparation calls, the messages shown to staff and any refusal.
 * scaleComesFromThePage checks that positions follow the page size.
 */
#include <QtTest>

#include "engine/print_error.h"
#include "message_recorder.h"
#include "suite_main.h"
#include "ticket_kit.h"

namespace {
// Stands for "Error abriendo el archivo" and the path, which the test's own folder makes.
const QString kFileMessage = "<file message>";
}  // namespace

// Job preparation: the printer chosen through impresoras.cfg, the paper of
// the format, the job's title, and the scale.
class Job : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void preparation_data();
    void preparation();
    void scaleComesFromThePage_data();
    void scaleComesFromThePage();

private:
    std::unique_ptr<TicketKit> t;
};

void Job::init() {
    QLocale::setDefault(QLocale("en_US"));
    t = std::make_unique<TicketKit>();
    // Every job here has the same single item.
    t->item("HAMB");
}

void Job::cleanup() {
    t.reset();
    QLocale::setDefault(QLocale::c());
}

void Job::preparation_data() {
    QTest::addColumn<QVariant>("impre");
    QTest::addColumn<QVariant>("printerMap");  // null: no impresoras.cfg
    QTest::addColumn<QStringList>("printers");
    QTest::addColumn<QString>("defaultPrinter");  // empty: only the built-in PDF file
    QTest::addColumn<QVariant>("papelan");
    QTest::addColumn<QVariant>("papelal");
    QTest::addColumn<QStringList>("calls");     // the preparation's, in order
    QTest::addColumn<QStringList>("messages");  // shown to staff
    QTest::addColumn<QString>("refused");       // the job's error; empty: it prints

    const QStringList ab{"Printer A", "Printer B"};
    const QVariant noFile;
    const QVariant null;
    const QString title = "SetTitle(Impresion comanda 57)";

    // Map lines read key,printer. SelectPrinter takes the index in the installed list, so Printer
    // B is 1.
    QTest::newRow("mapped and installed")
        << QVariant("COCINA") << QVariant(QByteArray("BAR,Printer A\r\nCOCINA,Printer B\r\n")) << ab
        << "Printer A" << QVariant(3.15) << QVariant(3.0)
        << QStringList{"SelectPrinter(1)", "SetPaperSize(3.1500,3.0000)", title} << QStringList()
        << QString();
    // Printer names match regardless of letter case; keys do not, as the later row shows.
    QTest::newRow("mapped name in other letter case")
        << QVariant("COCINA") << QVariant(QByteArray("COCINA,printer b")) << ab << "Printer A"
        << null << null << QStringList{"SelectPrinter(1)", title} << QStringList() << QString();
    // With several matches the first installed one wins: Cocina at index 1, ahead of COCINA at 2.
    QTest::newRow("first installed name that matches")
        << QVariant("COCINA") << QVariant(QByteArray("COCINA,cocina"))
        << QStringList{"PDF", "Cocina", "COCINA"} << QString() << null << null
        << QStringList{"SelectPrinter(1)", title} << QStringList() << QString();
    // The name is not trimmed, so " Printer B" with its space is not installed. SelectPrinter(-1)
    // keeps the default, and staff are told which printer takes the ticket.
    QTest::newRow("name not installed: the default printer, and staff told")
        << QVariant("COCINA") << QVariant(QByteArray("COCINA, Printer B")) << ab << "Printer A"
        << null << null << QStringList{"SelectPrinter(-1)", title}
        << QStringList{"La impresora \" Printer B\" que impresoras.cfg asigna a COCINA no está en "
                       "la lista de impresoras: la comanda sale por la predeterminada, "
                       "\"Printer A\""}
        << QString();
    // A typo must not send a kitchen's tickets into files nobody looks at:
    // the order stays pending until the name is put right.
    QTest::newRow("name not installed and only the PDF file to fall back on: refused")
        << QVariant("COCINA") << QVariant(QByteArray("COCINA,Cocina2\r\n"))
        << QStringList{"Barra", "PDF"} << QString() << QVariant(3.15) << QVariant(11.0)
        << QStringList() << QStringList()
        << "La impresora \"Cocina2\" que impresoras.cfg asigna a COCINA no está en la lista de "
           "impresoras, y la única otra es el archivo PDF: la comanda queda pendiente";
    // Naming the PDF file in the map is taken as a deliberate choice, and the job prints.
    QTest::newRow("the PDF file named in the file")
        << QVariant("COCINA") << QVariant(QByteArray("COCINA,PDF\r\n"))
        << QStringList{"Barra", "PDF"} << QString() << null << null
        << QStringList{"SelectPrinter(1)", title} << QStringList() << QString();
    // A key absent from the map selects nothing and shows nothing.
    QTest::newRow("key not in the file")
        << QVariant("COCINA") << QVariant(QByteArray("BAR,Printer A\n")) << ab << QString() << null
        << null << QStringList{title} << QStringList() << QString();
    QTest::newRow("key in other letter case")
        << QVariant("cocina") << QVariant(QByteArray("COCINA,Printer B\n")) << ab << QString()
        << null << null << QStringList{title} << QStringList() << QString();
    // With an empty or NULL key the missing file is never read, so no message appears.
    QTest::newRow("empty key: file not opened")
        << QVariant("") << noFile << ab << QString() << null << null << QStringList{title}
        << QStringList() << QString();
    QTest::newRow("NULL key: file not opened") << null << noFile << ab << QString() << null << null
                                               << QStringList{title} << QStringList() << QString();
    // A missing file is reported, but the job still prints on the default printer with the paper
    // set.
    QTest::newRow("file missing") << QVariant("COCINA") << noFile << ab << QString()
                                  << QVariant(3.15) << QVariant(11.0)
                                  << QStringList{"SetPaperSize(3.1500,11.0000)", title}
                                  << QStringList{kFileMessage} << QString();
    // Paper is set only when both sides are present, and a zero side counts as present.
    QTest::newRow("height missing: paper untouched")
        << null << noFile << ab << QString() << QVariant(3.15) << null << QStringList{title}
        << QStringList() << QString();
    QTest::newRow("width missing: paper untouched")
        << null << noFile << ab << QString() << null << QVariant(3.0) << QStringList{title}
        << QStringList() << QString();
    QTest::newRow("zero side still asked for")
        << null << noFile << ab << QString() << QVariant(0.0) << QVariant(3.0)
        << QStringList{"SetPaperSize(0.0000,3.0000)", title} << QStringList() << QString();
}

void Job::preparation() {
    QFETCH(QVariant, impre);
    QFETCH(QVariant, printerMap);
    QFETCH(QStringList, printers);
    QFETCH(QString, defaultPrinter);
    QFETCH(QVariant, papelan);
    QFETCH(QVariant, papelal);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, messages);
    QFETCH(QString, refused);

    t->format({{"FORM_IMPRE", impre}, {"FORM_PAPELAN", papelan}, {"FORM_PAPELAL", papelal}});
    if (!printerMap.isNull()) t->printerMap(printerMap.toByteArray());
    t->report.printers = printers;
    t->report.defaultPrinter = defaultPrinter;
    MessageRecorder shown;
    // A refused job throws PrintError with the refusal text, and only RunJob and AbortJob are
    // called. A row with no refusal must not throw.
    try {
        t->runJob();
        QVERIFY2(refused.isEmpty(), "the job printed");
    } catch (const engine::PrintError& error) {
        QCOMPARE(error.message(), refused);
        QCOMPARE(t->report.calls, (QStringList{"RunJob", "AbortJob"}));
    }

    QCOMPARE(t->report.only({"SelectPrinter", "SetPaperSize", "SetTitle"}), calls);
    // Preparation comes before anything is drawn.
    QCOMPARE(t->report.calls.mid(1, calls.size()), calls);
    QStringList expected = messages;
    // The real message ends with the map file's path, known only once the kit exists.
    expected.replaceInStrings(kFileMessage, "Error abriendo el archivo" + t->printerMapPath());
    QCOMPARE(shown.messages, expected);
    // What the journal keeps of the choice: the name asked for, and why another printed it.
    if (refused.isEmpty() && !printerMap.isNull())
        QCOMPARE(t->choice().cause, expected.filter("predeterminada").value(0));
}

// Positions are in 1500 by 2000 units, and the scale is page inches per unit kept to four
// decimals. 3.15/1500 = 0.0021 (raw 21) and 11/2000 = 0.0055 (raw 55). 2.83/1500 ≈ 0.00189 gives
// 19, and 8.5/1500 ≈ 0.00567 gives 57.
void Job::scaleComesFromThePage_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<qint64>("escalaX");
    QTest::addColumn<qint64>("escalaY");
    QTest::addColumn<QString>("centre");
    QTest::newRow("80 mm roll") << 3.15 << 11.0 << qint64(21) << qint64(55)
                                << "PrintAt(1.5750,5.5000,X)";
    QTest::newRow("narrow roll") << 2.83 << 11.0 << qint64(19) << qint64(55)
                                 << "PrintAt(1.4250,5.5000,X)";
    QTest::newRow("letter") << 8.5 << 11.0 << qint64(57) << qint64(55)
                            << "PrintAt(4.2750,5.5000,X)";
}

void Job::scaleComesFromThePage() {
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(qint64, escalaX);
    QFETCH(qint64, escalaY);
    QFETCH(QString, centre);
    t->format();
    // The text lands at 750 × scale across: 750 × 0.0019 = 1.4250 on the narrow roll.
    t->element({{"FOLI_TIPO", "T"}, {"FOLI_POSX", 750}, {"FOLI_POSY", 1000}, {"FOLI_CADENA", "X"}});
    t->report.pageWidth = width;
    t->report.pageHeight = height;
    t->runJob();
    QCOMPARE(t->scale().x.raw(), escalaX);
    QCOMPARE(t->scale().y.raw(), escalaY);
    QCOMPARE(t->report.only({"PrintAt"}), QStringList{centre});
}

IMPC_TEST_GUILESS_MAIN(Job)
#include "tst_job.moc"
