/*
 * Builds the non-modal dialog that lists journal entries in a six-column table, with a printer
 * choice and Reimprimir/Cerrar buttons. showEntries copies the entries into entries_, so table row
 * N always shows entries_[N], and the dialog relies on that index match when it reads the choice
 * back. Choosing a row moves the printer combo to the printer that entry went to. A double-click
 * or the button emits reprintRequested with the entry id and the combo's text. An id of 0 means
 * nothing is chosen, and then the button stays off and no signal goes out.
 */
#include "reprintwindow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/reprint.h"

namespace app {

ReprintWindow::ReprintWindow(QWidget* parent, QStringList printers)
    : QDialog(parent),
      table_(new QTableWidget(this)),
      printer_(new QComboBox(this)),
      reprint_(new QPushButton(QStringLiteral("Reimprimir"), this)) {
    setWindowTitle(QStringLiteral("Reimprimir comandas"));
    setWindowModality(Qt::NonModal);
    // Closing deletes the dialog, so whoever holds it must not use it after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(620, 360);

    table_->setColumnCount(6);
    table_->setHorizontalHeaderLabels({QStringLiteral("Hora"), QStringLiteral("Pedido"),
                                       QStringLiteral("Cola"), QStringLiteral("Impresora"),
                                       QStringLiteral("Páginas"), QStringLiteral("Resultado")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    printer_->addItems(printers);

    auto* close = new QPushButton(QStringLiteral("Cerrar"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QLabel(QStringLiteral("Impresora:"), this));
    buttons->addWidget(printer_, 1);
    buttons->addWidget(reprint_);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addLayout(buttons);

    connect(table_, &QTableWidget::itemSelectionChanged, this, &ReprintWindow::followChoice);
    connect(table_, &QTableWidget::cellDoubleClicked, this, &ReprintWindow::requestReprint);
    connect(reprint_, &QPushButton::clicked, this, &ReprintWindow::requestReprint);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

void ReprintWindow::showEntries(const QList<data::JournalEntry>& entries) {
    // The old choice is read before entries_ and the rows are replaced, because chosenEntry finds
    // the id through entries_ by row.
    const qint64 chosen = chosenEntry();
    entries_ = entries;
    table_->setRowCount(int(entries.size()));
    for (int row = 0; row < entries.size(); ++row) {
        const data::JournalEntry& e = entries[row];
        // For example, order number "A12" with id 57 shows as "A12 (57)", and an order with no
        // number shows just "57".
        const QString number = e.orderNumber.isEmpty()
                                   ? QString::number(e.orderId)
                                   : QStringLiteral("%1 (%2)").arg(e.orderNumber).arg(e.orderId);
        const QStringList cells{e.started.toString(QStringLiteral("HH:mm:ss")),
                                number,
                                QString::number(e.queue),
                                e.printer,
                                QString::number(e.pages),
                                outcomeText(e)};
        for (int column = 0; column < cells.size(); ++column)
            table_->setItem(row, column, new QTableWidgetItem(cells[column]));
        // The entry is chosen again by id, not by row: a new job added at the top shifts the old
        // choice down one row and it stays selected.
        if (e.id == chosen) table_->selectRow(row);
    }
    table_->resizeColumnsToContents();
    // When the old choice is gone, or there was none, the newest row is chosen; an empty list
    // leaves nothing chosen and the button disabled.
    if (chosenEntry() == 0 && !entries.isEmpty()) table_->selectRow(0);
    reprint_->setEnabled(chosenEntry() != 0);
}

qint64 ReprintWindow::chosenEntry() const {
    const int row = table_->currentRow();
    // The current row can outlive a cleared selection, so the row must also be selected to count
    // as chosen.
    return row >= 0 && row < entries_.size() && table_->item(row, 0) &&
                   table_->item(row, 0)->isSelected()
               ? entries_[row].id
               : 0;
}

QString ReprintWindow::chosenPrinter() const {
    return printer_->currentText();
}

// The printer the chosen ticket went to comes first as the choice.
void ReprintWindow::followChoice() {
    const int row = table_->currentRow();
    reprint_->setEnabled(chosenEntry() != 0);
    if (row < 0 || row >= entries_.size()) return;
    // The match ignores case; if that printer is not in the list, the combo keeps its current
    // printer.
    const int index = printer_->findText(entries_[row].printer, Qt::MatchFixedString);
    if (index >= 0) printer_->setCurrentIndex(index);
}

void ReprintWindow::requestReprint() {
    // With no entry chosen (0), nothing is emitted.
    if (const qint64 entry = chosenEntry()) emit reprintRequested(entry, chosenPrinter());
}

}  // namespace app
