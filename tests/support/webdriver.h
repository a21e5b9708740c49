#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <chrono>
#include <optional>

// A real headless Chromium driven over the W3C WebDriver protocol through
// Debian's chromedriver: what a test needs to open a page, type, click and
// read what a person would see. Every call blocks, running the event loop,
// until chromedriver answers; a failed call leaves its reason in error().
namespace webdriver {

// An element of the current page, as WebDriver names it.
struct Element {
    QString id;
};

class Browser {
public:
    Browser();
    ~Browser();  // quits
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Starts chromedriver on a free port and a session of headless Chromium
    // with a profile of its own and no traffic of its own beyond the pages
    // it is sent to.
    bool start(QSize window = {1280, 900});
    // Ends the session (Chromium goes with it) and chromedriver.
    void quit();
    QString error() const { return error_; }

    // Loads `url` and waits for the page's load event.
    bool open(const QUrl& url);
    QUrl currentUrl();
    QString pageSource();
    bool setWindowSize(QSize size);
    // The viewport as a PNG.
    QByteArray screenshot();

    // CSS selectors; nullopt when nothing matches.
    std::optional<Element> find(const QString& css);
    QList<Element> findAll(const QString& css);
    QList<Element> findAll(const Element& within, const QString& css);
    // The text as rendered (what is hidden does not count).
    QString text(const Element& element);
    // A DOM property ("value", "className"), null when it has none.
    QJsonValue property(const Element& element, const QString& name);
    bool sendKeys(const Element& element, const QString& keys);
    bool click(const Element& element);

    // Runs `script` as a function body in the page; `arguments` as its
    // arguments. The async form's last argument is the callback that
    // answers.
    QJsonValue execute(const QString& script, const QJsonArray& arguments = {});
    QJsonValue executeAsync(const QString& script, const QJsonArray& arguments = {});

private:
    bool startDriver();
    bool driverReady();
    bool newSession(QSize window);
    // One command; the answer's "value", nullopt on an error.
    std::optional<QJsonValue> command(const QByteArray& method, const QString& path,
                                      const QJsonObject& body = {},
                                      std::chrono::milliseconds timeout = std::chrono::seconds(60));
    std::optional<QJsonValue> sessionCommand(const QByteArray& method, const QString& path,
                                             const QJsonObject& body = {});
    QList<Element> elementsOf(const std::optional<QJsonValue>& value) const;
    QString driverOutput();

    QNetworkAccessManager network_;
    QProcess driver_;
    QByteArray driverLog_;
    QTemporaryDir profile_;
    QUrl base_;
    QString session_;
    QString error_;
};

}  // namespace webdriver
