/*
 * Builds a throwaway shop for one test, copying the template databases into a fresh uniquely named
 * folder under IMPC_TEST_ROOT, and talks to the company database over a named Qt SQL connection.
 * The constructor must finish before any query: it creates the folders, copies general.fdb and the
 * company template, then opens the fixture's connection. Queries go through that connection,
 * except freshRows, which opens and removes its own. The destructor closes and removes the
 * connection before deleting the folder. Every environment value comes from testEnv, which throws
 * when a variable is missing or empty.
 */
#include "testshop.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <stdexcept>

#include "data/errors.h"

namespace {

// The server runs as user firebird and must be able to open what we copy.
void giveToFirebird(const QString& path) {
    // A missing firebird account leaves ownership unchanged; the copy keeps the current user.
    const passwd* user = getpwnam("firebird");
    if (!user) return;
    if (chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid) != 0) return;
}

void copyDatabase(const QString& from, const QString& to) {
    if (!QFile::copy(from, to))
        throw std::runtime_error(("cannot copy template database " + from + " -> " + to +
                                  " (did scripts/test create the template?)")
                                     .toStdString());
    // Owner and group may read and write, and nobody else may.
    QFile::setPermissions(
        to, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
    giveToFirebird(to);
}

void makeFolder(const QString& path) {
    QDir().mkpath(path);
    giveToFirebird(path);
}

QString connectionName(const char* purpose) {
    // The counter is shared by every caller, so names never repeat within the process:
    // "testshop-0", then "testshop-fresh-1", and so on.
    static QAtomicInt counter;
    return QString("%1-%2").arg(purpose).arg(counter.fetchAndAddRelaxed(1));
}

// Throws when the statement was refused or the rows could not all be read.
void check(const QSqlQuery& query, bool done, const QString& sql) {
    if (!done || query.lastError().isValid())
        throw data::DatabaseError(query.lastError().text() + "\n" + sql);
}

// Every row becomes one list holding each column's value in the query's order.
QList<QVariantList> readRows(QSqlQuery& query, const QString& sql) {
    check(query, query.exec(sql), sql);
    QList<QVariantList> result;
    while (query.next()) {
        QVariantList row;
        for (int i = 0; i < query.record().count(); ++i)
            row << query.value(i);
        result << row;
    }
    // Checked again after the loop because next() also returns false when fetching fails midway,
    // and only lastError tells that apart from the end of the rows.
    check(query, true, sql);
    return result;
}

}  // namespace

QString testEnv(const char* name) {
    const QByteArray value = qgetenv(name);
    // An empty variable counts as unset.
    if (value.isEmpty())
        throw std::runtime_error(std::string(name) +
                                 " is not set: run the tests through scripts/test");
    return QString::fromLocal8Bit(value);
}

TestShop::TestShop(Content content, const QString& company) : company_(company) {
    const QString templates = testEnv("IMPC_TEMPLATE_DIR");
    // The UUID without braces or dashes keeps parallel tests in separate folders.
    folder_ = testEnv("IMPC_TEST_ROOT") + "/" + QUuid::createUuid().toString(QUuid::Id128);
    makeFolder(folder_);
    makeFolder(folder_ + "/datos");
    makeFolder(folder_ + "/datos/" + company);
    copyDatabase(templates + "/general.fdb", folder_ + "/datos/general.fdb");
    // Content::Empty copies the vemtrax.fdb template and Demo copies demo.fdb. section(':', 1)
    // drops the server prefix, so "localhost:/tmp/x/datos/01/vemtrax.fdb" becomes the local path
    // "/tmp/x/datos/01/vemtrax.fdb".
    copyDatabase(templates + (content == Content::Demo ? "/demo.fdb" : "/vemtrax.fdb"),
                 companyDatabase().section(':', 1));

    connectionName_ = connectionName("testshop");
    openConnection(connectionName_);
}

void TestShop::openConnection(const QString& name) const {
    QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", name);
    db.setDatabaseName(companyDatabase());
    db.setUserName(user());
    db.setPassword(password());
    if (!db.open()) throw data::DatabaseError("TestShop: " + db.lastError().text());
}

TestShop::~TestShop() {
    // The false argument looks the connection up without reopening it, so it can be closed before
    // it is removed.
    QSqlDatabase::database(connectionName_, false).close();
    QSqlDatabase::removeDatabase(connectionName_);
    QDir(folder_).removeRecursively();
}

QString TestShop::serverFolder() const {
    return testEnv("IMPC_FB_HOST") + ":" + folder_;
}

QString TestShop::companyDatabase() const {
    return serverFolder() + "/datos/" + company_ + "/vemtrax.fdb";
}

QString TestShop::user() {
    return testEnv("IMPC_DB_USER");
}
QString TestShop::password() {
    return testEnv("IMPC_DB_PASSWORD");
}

QStringList TestShop::unattendedArguments() const {
    return {serverFolder(), user(), password(), "01", "CO", "1"};
}

void TestShop::exec(const QString& sql) {
    QSqlQuery query(QSqlDatabase::database(connectionName_));
    check(query, query.exec(sql), sql);
}

void TestShop::exec(const QString& sql, const QVariantList& values) {
    QSqlQuery query(QSqlDatabase::database(connectionName_));
    query.prepare(sql);
    // The values are bound by position, in the order of the statement's placeholders.
    for (const QVariant& value : values)
        query.addBindValue(value);
    check(query, query.exec(), sql);
}

QList<QVariantList> TestShop::rows(const QString& sql) {
    QSqlQuery query(QSqlDatabase::database(connectionName_));
    return readRows(query, sql);
}

QList<QVariantList> TestShop::freshRows(const QString& sql) const {
    const QString name = connectionName("testshop-fresh");
    // The guard runs on return or on a throw from openConnection or readRows. It is declared
    // before the query, so the query is destroyed first and the connection is no longer in use
    // when it is removed.
    auto removed = qScopeGuard([&] { QSqlDatabase::removeDatabase(name); });
    openConnection(name);
    QSqlQuery query(QSqlDatabase::database(name));
    return readRows(query, sql);
}

QVariant TestShop::scalar(const QString& sql) {
    const QList<QVariantList> result = rows(sql);
    // No rows or no columns gives a null QVariant.
    return result.isEmpty() || result.first().isEmpty() ? QVariant() : result.first().first();
}

QString TestShop::readyEventsTrigger() {
    QFile script(QStringLiteral(IMPC_SOURCE_DIR "/db/comanda-events.sql"));
    if (!script.open(QIODevice::ReadOnly))
        throw std::runtime_error("db/comanda-events.sql is missing");
    const QString text = QString::fromUtf8(script.readAll());
    const qsizetype start = text.indexOf(QStringLiteral("CREATE OR ALTER TRIGGER"));
    const qsizetype end = text.indexOf(QStringLiteral("END^"), start);
    // The length stops three characters after the start of "END^", so the text keeps "END" and
    // drops "^". With start 10 and end 50, mid(10, 43) ends at index 52, the "D".
    return text.mid(start, end + 3 - start);
}

void TestShop::installReadyEvents() {
    exec(readyEventsTrigger());
}
