#pragma once

#include <QCoreApplication>
#include <QObject>

// QTEST_MAIN and QTEST_GUILESS_MAIN for this project's suites: the same
// application object, and every warning a test emits without announcing it
// with QTest::ignoreMessage fails that test.
#define IMPC_TEST_MAIN(Suite)                                            \
    int main(int argc, char* argv[]) {                                   \
        return suitemain::run<IMPC_TEST_APPLICATION, Suite>(argc, argv); \
    }
#define IMPC_TEST_GUILESS_MAIN(Suite)                               \
    int main(int argc, char* argv[]) {                              \
        return suitemain::run<QCoreApplication, Suite>(argc, argv); \
    }

// The application QTEST_MAIN would make for what the suite links.
#if defined(QT_WIDGETS_LIB)
#include <QApplication>
#define IMPC_TEST_APPLICATION QApplication
#elif defined(QT_GUI_LIB)
#include <QGuiApplication>
#define IMPC_TEST_APPLICATION QGuiApplication
#else
#define IMPC_TEST_APPLICATION QCoreApplication
#endif

namespace suitemain {

// QTest::qExec with warnings that fail; the known notices of the offscreen
// platform pass.
int runFailingOnWarnings(QObject& suite, int argc, char** argv);

template <class Application, class Suite>
int run(int argc, char** argv) {
    Application application(argc, argv);
    Application::setAttribute(Qt::AA_Use96Dpi, true);
    Suite suite;
    return runFailingOnWarnings(suite, argc, argv);
}

}  // namespace suitemain
