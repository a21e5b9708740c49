// Printing a ticket again from the journal: F5's list, the copy it prints,
// and what a reprint must never do (touch the database, run inside a pass).
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "app/reprintwindow.h"
#include "orders.h"
#include "program/program.h"
#include "shop_window.h"
#include "suite_main.h"
#include "wait.h"

namespace {
const QDate kToday(2026, 12, 11);
const QDateTime kMorning(kToday, QTime(10, 5, 31));
}  // namespace

class TestReprint : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { shop.reset(); }
    void copyFromTheListTouchesNoFlag();
    void copyOnAnotherPrinter();
    void reprintDuringAPassWaitsForIt();
    void stopClosesTheList();

private:
    // Logs in, prints order 1 once and opens the list.
    void printAndOpenList(RecordedWindow& f);
    std::unique_ptr<TestShop> shop;
};

void TestReprint::init() {
    shop = std::make_unique<TestShop>();
    seedSmallShop(*shop);
    addOrder(*shop, 1, kToday);
    addItem(*shop, {.order = 1, .item = 1, .article = "A1"});
    setClock(kMorning);
}

void TestReprint::printAndOpenList(RecordedWindow& f) {
    f.loginWithQueue("1");
    f.window->SpeedButton3Click();
    QCOMPARE(f.report.jobs, 1);
    setClock(kMorning.addSecs(600));
    QTest::keyClick(f.window.get(), Qt::Key_F5);
    const app::ReprintWindow* list = f.window->reprintWindow();
    QVERIFY(list != nullptr);
    QVERIFY(!list->isHidden());
}

void TestReprint::copyFromTheListTouchesNoFlag() {
    RecordedWindow f({.shop = shop.get(), .journal = true});
    printAndOpenList(f);
    app::ReprintWindow& list = *f.window->reprintWindow();
    QCOMPARE(list.table()->rowCount(), 1);
    QCOMPARE(list.table()->item(0, 1)->text(), QString("N1 (1)"));
    QCOMPARE(list.table()->item(0, 5)->text(), QString("impreso"));
    shop->exec("update factura_web_detalle set fawd_impreso = 'N'");  // to see it stays so
    f.fdm.statementLog().clear();
    f.report.calls.clear();

    list.reprintRequested(list.chosenEntry(), list.chosenPrinter());
    QCOMPARE(f.report.jobs, 2);
    // The ticket as it was (the original's time), and the copy's mark.
    QVERIFY(f.report.only({"PrintAt"}).contains("PrintAt(0.2100,0.5500,N1)"));
    QVERIFY2(f.report.only({"PrintAt"}).filter("COPIA 11/12/2026 10:15:31").size() == 1,
             qPrintable(f.report.calls.join('\n')));
    QVERIFY(f.log().isEmpty());  // not a statement, not a flag
    QCOMPARE(printedFlag(*shop, 1, 1), QString("N"));
    const QList<data::JournalEntry> jobs = f.fdm.journal.jobsOf(kToday);
    QCOMPARE(jobs.size(), 2);
    QCOMPARE(jobs.first().kind, data::JournalEntry::Kind::Reprint);
    QCOMPARE(jobs.first().reprintOf, jobs.last().id);
    QCOMPARE(list.table()->rowCount(), 2);  // the list shows the copy too
    QCOMPARE(list.table()->item(0, 5)->text(), QString("reimpreso"));
}

void TestReprint::copyOnAnotherPrinter() {
    RecordedWindow f({.shop = shop.get(), .journal = true});
    f.report.printers = {"Cocina", "Barra"};
    printAndOpenList(f);
    f.report.calls.clear();
    app::ReprintWindow& list = *f.window->reprintWindow();
    list.reprintRequested(list.chosenEntry(), "barra");
    QCOMPARE(f.report.only({"SelectPrinter"}), QStringList{"SelectPrinter(1)"});
    list.reprintRequested(list.chosenEntry(), "Terraza");  // not in the list
    QVERIFY(f.window->errorBox().text().contains("Terraza"));
    QCOMPARE(f.fdm.journal.jobsOf(kToday).first().outcome, data::JournalEntry::Outcome::Failed);
}

// The engine prints one job at a time: a copy asked for while a ticket is
// being drawn waits for the pass, never runs inside it; one more asked for
// meanwhile is refused with a word to staff rather than taking its place.
void TestReprint::reprintDuringAPassWaitsForIt() {
    RecordedWindow f({.shop = shop.get(), .journal = true});
    printAndOpenList(f);
    addOrder(*shop, 2, kToday);
    addItem(*shop, {.order = 2, .item = 1, .article = "A1"});
    app::ReprintWindow& list = *f.window->reprintWindow();
    const qint64 original = list.chosenEntry();
    bool asked = false;
    f.report.whilePageDrawn = [&] {
        if (std::exchange(asked, true)) return;
        list.reprintRequested(original, QString());
        list.reprintRequested(original, QString());
    };
    f.window->SpeedButton3Click();
    QCOMPARE(f.messages.messages.filter("vuelva a pedir la copia").size(), 1);
    QVERIFY(waitFor([&] { return f.report.jobs == 3; }, 30000));  // order 2, then the copy
    const QList<data::JournalEntry> jobs = f.fdm.journal.jobsOf(kToday);
    QCOMPARE(jobs.size(), 3);
    QCOMPARE(jobs.first().kind, data::JournalEntry::Kind::Reprint);
    QCOMPARE(jobs.first().reprintOf, original);
    QCOMPARE(jobs.at(1).orderId, 2);
}

void TestReprint::stopClosesTheList() {
    RecordedWindow f({.shop = shop.get(), .journal = true});
    printAndOpenList(f);
    QPointer<app::ReprintWindow> list = f.window->reprintWindow();
    app::stopOnRequest(*f.window);
    QVERIFY(waitFor([&] { return list.isNull(); }, 10000));  // closed, and gone with it
    QCOMPARE(f.window->state(), app::WindowState::Closed);
}

IMPC_TEST_MAIN(TestReprint)
#include "tst_reprint.moc"
