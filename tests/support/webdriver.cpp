/*
 * Drives headless Chromium through a chromedriver child process, turning each Browser call into
 * one HTTP command on loopback. start runs three steps in order, each only if the one before
 * succeeded: launch chromedriver and read its port from the output, poll /status until ready, then
 * create a session. Session-level calls prefix the session id through sessionCommand, and all
 * calls go through command, which waits on the event loop and turns WebDriver or network errors
 * into nullopt plus a message in error_. The driver's output is gathered continuously into a
 * capped log used in error messages.
 */
#include "webdriver.h"

#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStandardPaths>

#include "wait.h"

namespace webdriver {
namespace {

// The key WebDriver names an element by in every answer and argument.
const QString kElementKey = QStringLiteral("element-6066-11e4-a52e-4f735466cecf");

QString executable(const QString& name) {
    const QString found = QStandardPaths::findExecutable(name);
    // When the program is not on PATH, the Debian location is tried, and a failure then shows up
    // when the process is started.
    return found.isEmpty() ? QStringLiteral("/usr/bin/") + name : found;
}

// Without the background-networking switches Chromium keeps calling home,
// which a machine without internet refuses, many times a second.
QStringList chromiumArguments(const QString& profile, QSize window) {
    return {QStringLiteral("--headless"),
            QStringLiteral("--no-sandbox"),
            QStringLiteral("--disable-gpu"),
            QStringLiteral("--disable-quic"),
            QStringLiteral("--no-first-run"),
            QStringLiteral("--disable-background-networking"),
            QStringLiteral("--disable-component-update"),
            QStringLiteral("--disable-sync"),
            QStringLiteral("--user-data-dir=") + profile,
            QStringLiteral("--window-size=%1,%2").arg(window.width()).arg(window.height())};
}

}  // namespace

Browser::Browser() {
    // The driver is on loopback; a proxy from the environment must not get in between.
    network_.setProxy(QNetworkProxy::NoProxy);
    // Drained while any call waits, so Chromium never blocks on a full pipe.
    driver_.setProcessChannelMode(QProcess::MergedChannels);
    // Only the last 16384 bytes are kept, enough for the tail that error messages quote.
    QObject::connect(&driver_, &QProcess::readyRead, &driver_,
                     [this] { driverLog_ = (driverLog_ + driver_.readAll()).right(16384); });
}

Browser::~Browser() {
    quit();
}

bool Browser::start(QSize window) {
    if (!profile_.isValid()) {
        error_ = QStringLiteral("no temporary folder for Chromium's profile");
        return false;
    }
    // The step that fails sets error_ and stops the rest.
    return startDriver() && driverReady() && newSession(window);
}

// chromedriver picks a free port itself with --port=0 and says which on its
// first lines, so no other program can take the port in between.
bool Browser::startDriver() {
    driver_.start(executable(QStringLiteral("chromedriver")), {QStringLiteral("--port=0")});
    if (!driver_.waitForStarted(10000)) {
        error_ = QStringLiteral("chromedriver did not start: ") + driver_.errorString() +
                 QStringLiteral(" (scripts/setup installs chromium-driver)");
        return false;
    }
    static const QRegularExpression started(QStringLiteral("started successfully on port (\\d+)"));
    QRegularExpressionMatch match;
    // The driver's output is drained into driverLog_ as it comes.
    waitFor(
        [&] {
            match = started.match(QString::fromUtf8(driverLog_));
            // Polling also stops when chromedriver exits, so a crash is reported at once instead
            // of after 30 seconds.
            return match.hasMatch() || driver_.state() == QProcess::NotRunning;
        },
        30000);
    if (!match.hasMatch()) {
        error_ = QStringLiteral("chromedriver did not say its port: ") + driverOutput();
        return false;
    }
    base_ = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(match.captured(1)));
    return true;
}

// /status answers ready once the driver takes sessions.
bool Browser::driverReady() {
    const auto ready = [&] {
        // command is used directly because sessionCommand needs a session. Each attempt may take
        // up to 5 s, and attempts repeat every 50 ms until 30 s have passed.
        const auto status = command("GET", QStringLiteral("/status"), {}, std::chrono::seconds(5));
        return status && status->toObject().value(QStringLiteral("ready")).toBool();
    };
    if (waitFor(ready, 30000, 50)) return true;
    // error_ holds the last attempt's reason, empty if the driver answered but was not ready.
    error_ = QStringLiteral("chromedriver never became ready: ") + error_;
    return false;
}

bool Browser::newSession(QSize window) {
    const QJsonObject chrome{{QStringLiteral("binary"), executable(QStringLiteral("chromium"))},
                             {QStringLiteral("args"), QJsonArray::fromStringList(chromiumArguments(
                                                          profile_.path(), window))}};
    const QJsonObject capabilities{
        {QStringLiteral("browserName"), QStringLiteral("chrome")},
        {QStringLiteral("pageLoadStrategy"), QStringLiteral("normal")},
        {QStringLiteral("timeouts"), QJsonObject{{QStringLiteral("implicit"), 0},
                                                 {QStringLiteral("pageLoad"), 60000},
                                                 {QStringLiteral("script"), 30000}}},
        {QStringLiteral("goog:chromeOptions"), chrome}};
    const auto answer = command("POST", QStringLiteral("/session"),
                                {{QStringLiteral("capabilities"),
                                  QJsonObject{{QStringLiteral("alwaysMatch"), capabilities}}}},
                                std::chrono::seconds(90));
    if (!answer) {
        error_ =
            QStringLiteral("no Chromium session: ") + error_ + QLatin1Char('\n') + driverOutput();
        return false;
    }
    session_ = answer->toObject().value(QStringLiteral("sessionId")).toString();
    // An answer without a session id counts as a failure.
    return !session_.isEmpty();
}

void Browser::quit() {
    if (!session_.isEmpty()) {
        // An empty path gives DELETE /session/<id>, which ends the session.
        sessionCommand("DELETE", QString());
        session_.clear();
    }
    // Calling quit again does nothing: the session is already cleared and the process is no longer
    // running.
    if (driver_.state() != QProcess::NotRunning) {
        driver_.terminate();
        // Terminate is tried first, and kill only if the process has not ended within 10 s.
        if (!driver_.waitForFinished(10000)) {
            driver_.kill();
            driver_.waitForFinished(5000);
        }
    }
}

bool Browser::open(const QUrl& url) {
    return sessionCommand("POST", QStringLiteral("/url"), {{QStringLiteral("url"), url.toString()}})
        .has_value();
}

QUrl Browser::currentUrl() {
    // On failure the null value becomes an empty string, and so an empty URL.
    return QUrl(sessionCommand("GET", QStringLiteral("/url")).value_or(QJsonValue()).toString());
}

QString Browser::pageSource() {
    return sessionCommand("GET", QStringLiteral("/source")).value_or(QJsonValue()).toString();
}

bool Browser::setWindowSize(QSize size) {
    return sessionCommand(
               "POST", QStringLiteral("/window/rect"),
               {{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}})
        .has_value();
}

QByteArray Browser::screenshot() {
    const auto png = sessionCommand("GET", QStringLiteral("/screenshot"));
    // WebDriver answers with the PNG as base64 text; a failed call gives an empty array.
    return png ? QByteArray::fromBase64(png->toString().toLatin1()) : QByteArray();
}

std::optional<Element> Browser::find(const QString& css) {
    // When nothing matches, the driver answers with an error, elementsOf gives an empty list and
    // the result is nullopt.
    const auto found =
        elementsOf(sessionCommand("POST", QStringLiteral("/element"),
                                  {{QStringLiteral("using"), QStringLiteral("css selector")},
                                   {QStringLiteral("value"), css}}));
    if (found.isEmpty()) return std::nullopt;
    return found.first();
}

QList<Element> Browser::findAll(const QString& css) {
    return elementsOf(sessionCommand("POST", QStringLiteral("/elements"),
                                     {{QStringLiteral("using"), QStringLiteral("css selector")},
                                      {QStringLiteral("value"), css}}));
}

QList<Element> Browser::findAll(const Element& within, const QString& css) {
    // The search is limited to the descendants of `within`.
    return elementsOf(sessionCommand("POST", QStringLiteral("/element/%1/elements").arg(within.id),
                                     {{QStringLiteral("using"), QStringLiteral("css selector")},
                                      {QStringLiteral("value"), css}}));
}

QString Browser::text(const Element& element) {
    return sessionCommand("GET", QStringLiteral("/element/%1/text").arg(element.id))
        .value_or(QJsonValue())
        .toString();
}

QJsonValue Browser::property(const Element& element, const QString& name) {
    // A failed call also gives null, so a missing property and an error look the same.
    return sessionCommand("GET", QStringLiteral("/element/%1/property/%2").arg(element.id, name))
        .value_or(QJsonValue());
}

bool Browser::sendKeys(const Element& element, const QString& keys) {
    return sessionCommand("POST", QStringLiteral("/element/%1/value").arg(element.id),
                          {{QStringLiteral("text"), keys}})
        .has_value();
}

bool Browser::click(const Element& element) {
    return sessionCommand("POST", QStringLiteral("/element/%1/click").arg(element.id)).has_value();
}

QJsonValue Browser::execute(const QString& script, const QJsonArray& arguments) {
    return sessionCommand("POST", QStringLiteral("/execute/sync"),
                          {{QStringLiteral("script"), script}, {QStringLiteral("args"), arguments}})
        .value_or(QJsonValue());
}

QJsonValue Browser::executeAsync(const QString& script, const QJsonArray& arguments) {
    return sessionCommand("POST", QStringLiteral("/execute/async"),
                          {{QStringLiteral("script"), script}, {QStringLiteral("args"), arguments}})
        .value_or(QJsonValue());
}

std::optional<QJsonValue> Browser::sessionCommand(const QByteArray& method, const QString& path,
                                                  const QJsonObject& body) {
    if (session_.isEmpty()) {
        error_ = QStringLiteral("no browser session");
        return std::nullopt;
    }
    // Uses command's default timeout of 60 s.
    return command(method, QStringLiteral("/session/") + session_ + path, body);
}

// Every command is one HTTP exchange whose JSON answer holds "value"; an
// error is a value with "error" and "message".
std::optional<QJsonValue> Browser::command(const QByteArray& method, const QString& path,
                                           const QJsonObject& body,
                                           std::chrono::milliseconds timeout) {
    QUrl url = base_;
    // base_ has no path, so this path is the whole path of the request.
    url.setPath(path);
    QNetworkRequest request(url);
    // The transfer timeout counts from the last data received, not from when the request was sent.
    request.setTransferTimeout(int(timeout.count()));
    QByteArray payload;
    // Only POST carries a JSON body; GET and DELETE send nothing.
    if (method == "POST") {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/json; charset=utf-8"));
        payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
    QNetworkReply* reply = network_.sendCustomRequest(request, method, payload);
    // The transfer timeout ends a reply that never comes; the wait's own
    // bound is only a backstop above it.
    if (!waitFor([&] { return reply->isFinished(); }, int(timeout.count()) + 30000)) reply->abort();
    // The reply is still read below. Its deletion is done by a later waitFor, which delivers
    // deferred deletes.
    reply->deleteLater();
    const QJsonValue value = QJsonDocument::fromJson(reply->readAll()).object().value("value");
    const QJsonObject fault = value.toObject();
    // The driver's error is checked before the network error because WebDriver errors come with
    // HTTP error statuses, which also set reply->error(). This way error_ gets the driver's
    // reason, for example "POST /session/<id>/element: no such element: <first line of message>".
    if (fault.contains(QStringLiteral("error"))) {
        error_ = QStringLiteral("%1 %2: %3: %4")
                     .arg(QString::fromLatin1(method), path,
                          fault.value(QStringLiteral("error")).toString(),
                          fault.value(QStringLiteral("message")).toString().section('\n', 0, 0));
        return std::nullopt;
    }
    if (reply->error() != QNetworkReply::NoError) {
        error_ = QStringLiteral("%1 %2: %3")
                     .arg(QString::fromLatin1(method), path, reply->errorString());
        return std::nullopt;
    }
    // A successful call clears any reason left by an earlier call.
    error_.clear();
    return value;
}

QList<Element> Browser::elementsOf(const std::optional<QJsonValue>& value) const {
    QList<Element> elements;
    if (!value) return elements;
    // A single element, as /element answers, is wrapped so both answer shapes are handled the same
    // way.
    const QJsonArray many = value->isArray() ? value->toArray() : QJsonArray{*value};
    for (const QJsonValue& one : many) {
        const QString id = one.toObject().value(kElementKey).toString();
        // Entries without the element key, such as a null or a plain value from a script, are
        // skipped.
        if (!id.isEmpty()) elements.append({id});
    }
    return elements;
}

QString Browser::driverOutput() {
    // Picks up output that has arrived but not yet been delivered to the readyRead handler.
    driverLog_ += driver_.readAll();
    return QString::fromUtf8(driverLog_).trimmed();
}

}  // namespace webdriver
