#pragma once

#include <QDialog>
#include <QList>

#include "data/journal.h"

class QComboBox;
class QTableWidget;
class QPushButton;

namespace app {

// "Reimprimir comandas": today's tickets from the journal, newest first, and
// the printer to print the chosen one on again. Non-modal: it never holds the
// kitchen's tickets back, and SIGTERM closes it like any other window.
class ReprintWindow : public QDialog {
    Q_OBJECT
public:
    ReprintWindow(QWidget* parent, QStringList printers);

    // Shows these entries (newest first); keeps the choice when it is still there.
    void showEntries(const QList<data::JournalEntry>& entries);
    // The entry chosen, or 0.
    qint64 chosenEntry() const;
    QString chosenPrinter() const;
    QTableWidget* table() const { return table_; }

signals:
    void reprintRequested(qint64 entry, const QString& printer);

private:
    void followChoice();
    void requestReprint();

    QTableWidget* table_;
    QComboBox* printer_;
    QPushButton* reprint_;
    QList<data::JournalEntry> entries_;
};

}  // namespace app
