/*
 * Wraps one Firebird connection registered with Qt under a unique name. Parameters are stored
 * case-insensitively, and open() applies them and throws DatabaseError on failure. recoverIfLost()
 * uses the suspect and lost flags that callers set to choose between probing the server and
 * reconnecting. Event subscriptions ride on the driver's notification signal and are cancelled
 * before every close.
 */
#include "sqlconnection.h"

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include "errors.h"

namespace data {
namespace {
QString uniqueQtName(const QString& name) {
    static QAtomicInt counter;
    // Qt's connection names are global, so the counter keeps two connections with the same name
    // apart: name "main" gives "impc-main-0", then "impc-main-1".
    return QStringLiteral("impc-%1-%2").arg(name).arg(counter.fetchAndAddRelaxed(1));
}
}  // namespace

SqlConnection::SqlConnection(const QString& name, StatementLog& log)
    : name_(name), qtName_(uniqueQtName(name)), log_(log) {
    QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), qtName_);
}

SqlConnection::~SqlConnection() {
    close();
    QSqlDatabase::removeDatabase(qtName_);
}

void SqlConnection::setParam(const QString& name, const QString& value) {
    params_[name.toUpper()] = value;
}

QString SqlConnection::param(const QString& name) const {
    return params_.value(name.toUpper());
}

void SqlConnection::open() {
    QSqlDatabase db = database();
    if (!db.isValid())
        throw DatabaseError(QStringLiteral("No está instalado el controlador QIBASE de Qt."));
    // Closing first cancels any event subscriptions, so a reopened connection starts with none.
    close();
    db.setDatabaseName(param(QStringLiteral("Database")));
    db.setUserName(param(QStringLiteral("User_Name")));
    db.setPassword(param(QStringLiteral("Password")));
    // A failed open is closed again before throwing, so the connection stays closed.
    if (!db.open()) {
        const QString text = db.lastError().text();
        db.close();
        throw DatabaseError(text);
    }
    suspect_ = lost_ = false;
}

bool SqlConnection::recoverIfLost() {
    if (!suspect_) return false;
    if (!lost_) {
        if (!isOpen()) {
            suspect_ = false;  // closed on purpose: connecting is the login's business
            return false;
        }
        // A health check, not one of the program's statements: not logged.
        QSqlQuery probe(database());
        if (probe.exec(QStringLiteral("select 1 from rdb$database")) && probe.next()) {
            suspect_ = false;
            return false;
        }
        // From here, if open() throws, lost_ is still set, so the next call skips the probe and
        // tries to connect again.
        lost_ = true;
    }
    open();
    return true;
}

bool SqlConnection::subscribe(const QString& event, QObject* context, std::function<void()> handler,
                              QString* error) {
    QSqlDriver* driver = database().driver();
    if (!driver || !isOpen()) {
        *error = QStringLiteral("la conexión no está abierta");
        return false;
    }
    // A dead subscription still shows as subscribed: drop it to queue anew.
    unsubscribe(event);
    if (!driver->subscribeToNotification(event)) {
        *error = driver->lastError().text();
        return false;
    }
    // Drops every earlier handler this context had on the driver's notification signal, whatever
    // its event, so resubscribing never calls a handler twice.
    QObject::disconnect(driver, &QSqlDriver::notification, context, nullptr);
    QObject::connect(driver, &QSqlDriver::notification, context,
                     [event, handler = std::move(handler)](const QString& name) {
                         // The signal carries the name of every subscribed event; only this event
                         // runs the handler.
                         if (name == event) handler();
                     });
    return true;
}

void SqlConnection::unsubscribe(const QString& event) {
    QSqlDriver* driver = database().driver();
    if (driver && driver->subscribedToNotifications().contains(event))
        driver->unsubscribeFromNotification(event);
}

void SqlConnection::close() {
    QSqlDatabase db = database();
    if (!db.isValid()) return;
    // Closed with events subscribed, the driver spins the event loop for half
    // a second; cancelled first, it closes at once.
    if (db.isOpen() && db.driver())
        for (const QString& event : db.driver()->subscribedToNotifications())
            unsubscribe(event);
    db.close();
}

bool SqlConnection::isOpen() const {
    return database().isOpen();
}

QSqlDatabase SqlConnection::database() const {
    // False tells Qt not to open it; the handle is looked up by the unique name on each call.
    return QSqlDatabase::database(qtName_, false);
}

}  // namespace data
