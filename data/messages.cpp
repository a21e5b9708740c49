/*
 * Routes program messages to one installed sink, kept in a function-local static; with none
 * installed, the text goes out as a warning through impc::say.
 */
#include "messages.h"

#include "common/console.h"

#include <cstdio>

namespace data {
namespace {
MessageSink*& installed() {
    static MessageSink* sink = nullptr;
    return sink;
}
}  // namespace

void showMessage(const QString& text) {
    if (installed()) {
        installed()->show(text);
        return;
    }
    impc::say(impc::Severity::Warning, text);
}

void installMessageSink(MessageSink* sink) {
    installed() = sink;
}

MessageSink* installedMessageSink() {
    return installed();
}

}  // namespace data
