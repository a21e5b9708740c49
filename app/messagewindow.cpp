/*
 * Reports each program message in several places: the console, the journal's log when one is set,
 * and one shared non-modal box. It also keeps a newest-first history of at most ten texts. A text
 * that repeats the newest one only updates its time and count. The box is created on first use and
 * deletes itself when closed. The QPointer then becomes null, so the next show builds a fresh box
 * that still shows the kept history.
 */
#include "messagewindow.h"

#include <QMessageBox>

#include "common/console.h"

#include "data/clock.h"
#include "data/journal.h"

namespace app {
namespace {
constexpr qsizetype kKeptEntries = 10;
}

MessageWindow::~MessageWindow() {
    // Deletes a box that was never closed; if it already deleted itself, data() is null and the
    // delete does nothing.
    delete box_.data();
}

void MessageWindow::show(const QString& text, Kind kind, const QString& detail) {
    // Unattended shops read the terminal, the service log and the journal.
    const QString full =
        detail.isEmpty() ? text : text + QStringLiteral(" (") + detail.simplified() + u')';
    impc::say(kind == Kind::Error ? impc::Severity::Error : impc::Severity::Warning, full);
    if (journal_)
        journal_->message(kind == Kind::Error ? QStringLiteral("error") : QStringLiteral("mensaje"),
                          full);
    record(text, kind == Kind::Error);
    if (!box_) {
        box_ = new QMessageBox(QMessageBox::Information, QStringLiteral("Impresión comandas"), text,
                               QMessageBox::Ok, parent_);
        // Closing destroys the box; the history lives in entries_, so it survives.
        box_->setAttribute(Qt::WA_DeleteOnClose);
        box_->setAttribute(Qt::WA_ShowWithoutActivating);
        box_->setWindowModality(Qt::NonModal);
    }
    box_->setIcon(kind == Kind::Error ? QMessageBox::Critical : QMessageBox::Information);
    box_->setText(text);
    box_->setInformativeText(history());
    box_->show();
}

void MessageWindow::record(const QString& text, bool error) {
    const QDateTime now = data::clock::now();
    // Only consecutive repeats merge: A, A, B gives B(1) on top and A(2) below, and A again adds a
    // new entry.
    if (!entries_.isEmpty() && entries_.first().text == text) {
        entries_.first().last = now;
        ++entries_.first().count;
        return;
    }
    entries_.prepend(Entry{text, now, 1, error});
    // An eleventh distinct text drops the oldest one.
    if (entries_.size() > kKeptEntries) entries_.removeLast();
}

// "14:02:11 (3 veces)" for the text on top, then the earlier texts.
QString MessageWindow::history() const {
    QStringList lines;
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        QString line = e.last.toString(QStringLiteral("HH:mm:ss"));
        if (e.count > 1) line += QStringLiteral(" (%1 veces)").arg(e.count);
        // The top entry gets only its time, because its text is already the box's main text.
        if (i > 0) line += QStringLiteral("  ") + e.text;
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

bool MessageWindow::isOpen() const {
    const QMessageBox* box = box_.data();
    return box != nullptr && !box->isHidden();
}

QString MessageWindow::text() const {
    return box_ ? box_->text() : QString();
}

void MessageWindow::close() {
    if (box_) box_->close();
}

}  // namespace app
