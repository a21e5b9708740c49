#pragma once

#include <QStringList>

#include "data/messages.h"

// Catches the program's message boxes for the life of the object, so that a
// test can assert their exact text and nothing ever waits for a click.
class MessageRecorder : public data::MessageSink {
public:
    MessageRecorder() { data::installMessageSink(this); }
    ~MessageRecorder() override { data::installMessageSink(nullptr); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    void show(const QString& text) override {
        messages << text;
        events << "message: " + text;
    }
    QStringList messages;
    // The messages as "message: <text>" among whatever else the fixture notes
    // here (the pages the engine starts), in the order they happen.
    QStringList events;
};
