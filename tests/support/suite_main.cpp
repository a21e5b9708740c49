#include "suite_main.h"

#include <QTest>
#include <QThread>

namespace {

QtMessageHandler testlibHandler = nullptr;

// Said on every machine without a display or a runtime folder; nothing a
// test could fix.
bool harmless(const QString& text) {
    return text == QLatin1String("This plugin does not support propagateSizeHints()") ||
           text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"));
}

bool inMainThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Qt Test drops failOnWarning patterns after every test function and has no
// hook to set them before the next, so each warning sets one for its own text
// on arrival. Qt Test then lets through what the test announced with
// ignoreMessage and fails the test on the rest. Only in the main thread: Qt
// Test keeps its patterns unguarded.
void failOnUnannounced(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && QTest::currentTestFunction() && inMainThread() && !harmless(text))
        QTest::failOnWarning(text.toUtf8().constData());
    testlibHandler(type, context, text);
}

}  // namespace

int suitemain::runFailingOnWarnings(QObject& suite, int argc, char** argv) {
    QTest::qInit(&suite, argc, argv);
    testlibHandler = qInstallMessageHandler(failOnUnannounced);
    const int failures = QTest::qRun();
    qInstallMessageHandler(testlibHandler);
    QTest::qCleanup();
    return failures;
}
