#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "app/readyevents.h"
#include "data/dataset.h"
#include "data/tfdm.h"

namespace app {

// What staff type to log in (or the unattended start gives).
struct LoginValues {
    QString server;  // the server folder: "host:/path", "host/port:/path" or a local path
    QString user;
    QString password;
    QString company;
};

// Why a login could not open the databases, as far as the program can tell.
enum class LoginFailure {
    Unreachable,  // no server answers: down, not yet up, or the network
    Refused,      // the server refused the user or the password
    NoDatabase,   // the server answers but has no such database
    Other,
};
LoginFailure classifyLoginFailure(const QString& driverText);

// Where a server folder's Firebird server listens, when it names one (a
// plain path opens the files in-process and needs no server).
struct ServerAddress {
    QString host;
    quint16 port = 3050;
};
std::optional<ServerAddress> serverAddressOf(const QString& serverFolder);

// The program's link to the shop's databases: the two connections the login
// opens, the configuration and the lists it loads, the fast path of database
// events, and finding the connection again after the server went away.
class Session {
public:
    // `wantPass` asks for a pass (the database said an item is ready);
    // `stopRequested` ends a wait for a server that does not answer.
    Session(data::Tfdm& fdm, std::function<void()> wantPass, std::function<bool()> stopRequested);

    // Opens the general and the company database with `values`. First knocks
    // on the server, so that a server that is down or unreachable is known in
    // seconds (and a stop is heard meanwhile) instead of when the client
    // library gives up minutes later. Throws DatabaseError with the cause in
    // Spanish and the driver's words as detail.
    void connect(const LoginValues& values);
    // Reloads CONFIGURACION.
    void loadConfiguration();
    // Opens the prefix and queue lists, once: they keep the first login's rows.
    // True when they were opened now.
    bool openLists();

    bool connected() const;
    QString server() const { return server_; }
    QString company() const { return company_; }
    // The company database as its server names it (its file and its creation
    // time), the same however the server folder was spelled.
    QString databaseIdentity() const { return identity_; }

    // Before a pass: after a failed statement the connection may be dead (the
    // server restarted); connects again and subscribes again when it is.
    void recoverIfLost();

    ReadyItemEvents& events() { return events_; }
    data::DataSet CPrefijo;
    data::DataSet CColacoc;

private:
    void requireReachable(const QString& serverFolder);
    void open(data::SqlConnection& connection, const QString& database, const LoginValues& values);
    QString readIdentity();

    data::Tfdm& fdm_;
    ReadyItemEvents events_;
    std::function<bool()> stopRequested_;
    QString server_;
    QString company_;
    QString identity_;
};

}  // namespace app
