#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// A shop's server folder on the real Firebird server, made for one test from the
// template databases that scripts/test creates (IMPC_TEMPLATE_DIR):
//   <folder>/datos/general.fdb and <folder>/datos/<company>/vemtrax.fdb.
// The test reaches it as "localhost:<folder>", exactly as a workstation would.
class TestShop {
public:
    enum class Content { Empty, Demo };

    explicit TestShop(Content content = Content::Empty, const QString& company = "01");
    ~TestShop();
    TestShop(const TestShop&) = delete;
    TestShop& operator=(const TestShop&) = delete;

    // What the "Servidor" list holds for this shop: "localhost:/tmp/impc-tests/..."
    QString serverFolder() const;
    QString folder() const { return folder_; }
    QString companyDatabase() const;
    static QString user();
    static QString password();

    // The six arguments of an unattended start on this shop: server folder,
    // user, password, company 01, prefix CO, queue 1.
    QStringList unattendedArguments() const;

    // SQL through the fixture's own connection (autocommitted); a refused
    // statement throws data::DatabaseError.
    void exec(const QString& sql);
    // With bound values, for what does not fit in a statement's text (a 10 MB blob).
    void exec(const QString& sql, const QVariantList& values);
    QVariant scalar(const QString& sql);
    QList<QVariantList> rows(const QString& sql);

    // db/comanda-events.sql's trigger, as a shop's administrator installs it.
    void installReadyEvents();
    // The trigger's statement from that script (without its terminators).
    static QString readyEventsTrigger();
    // Through a connection made for this one call: the fixture's own does not
    // survive a restart of the server.
    QList<QVariantList> freshRows(const QString& sql) const;

private:
    void openConnection(const QString& name) const;

    QString folder_;
    QString company_;
    QString connectionName_;
};

// Environment contract with scripts/test.
QString testEnv(const char* name);
