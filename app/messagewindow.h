#pragma once

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>

#include "data/messages.h"

class QMessageBox;
class QWidget;

namespace data {
class Journal;
}

namespace app {

// The one window for the program's messages and errors. Non-modal and never
// more than one: nothing waits for anyone to answer it, so a kitchen with
// nobody at the screen goes on getting tickets. The latest text is on top,
// with its time and how often it came; earlier ones below. Every text also
// goes to stderr and to the journal's log.
class MessageWindow : public data::MessageSink {
public:
    enum class Kind { Message, Error };

    explicit MessageWindow(QWidget* parent) : parent_(parent) {}
    ~MessageWindow() override;

    void setJournal(data::Journal* journal) { journal_ = journal; }

    // data::MessageSink: the program's own messages.
    void show(const QString& text) override { show(text, Kind::Message); }
    // `detail` (the words of the layer below) goes to stderr and the log
    // after the text, not to the window.
    void show(const QString& text, Kind kind, const QString& detail = {});

    bool isOpen() const;
    // The latest text.
    QString text() const;
    // The latest texts, newest first, each with its last time and how often
    // it came in a row.
    struct Entry {
        QString text;
        QDateTime last;
        int count = 1;
        bool error = false;
    };
    const QList<Entry>& entries() const { return entries_; }
    // How many times the latest text came in a row.
    int repeats() const { return entries_.isEmpty() ? 0 : entries_.first().count; }
    void close();

private:
    void record(const QString& text, bool error);
    QString history() const;

    QWidget* parent_;
    data::Journal* journal_ = nullptr;
    QPointer<QMessageBox> box_;
    QList<Entry> entries_;
};

}  // namespace app
