/*
 * Opens and keeps the program's link to two Firebird databases on the shared Tfdm connections.
 * connect first probes the server's TCP port, which it finds by parsing the server folder with
 * serverAddressOf. It then opens general.fdb and the company's vemtrax.fdb, turning any driver
 * failure into a Spanish cause through classifyLoginFailure and causeOf. Only after both open does
 * it record the server, company and database identity and subscribe to database events. openLists
 * opens the two lookup data sets only while they are closed, and recoverIfLost reconnects, reads
 * the identity again and subscribes again.
 */
#include "session.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTimer>

#include "data/errors.h"

namespace app {
namespace {

// Upper bound on the port probe; the timeout message shows it in whole seconds, "no contesta en 10
// s".
constexpr int kKnockTimeoutMs = 10000;

// Case-insensitive substring test that stops at the first phrase found.
bool saysAny(const QString& text, std::initializer_list<const char*> phrases) {
    for (const char* phrase : phrases)
        if (text.contains(QLatin1String(phrase), Qt::CaseInsensitive)) return true;
    return false;
}

// The Spanish cause of a failed open, naming what failed.
QString causeOf(LoginFailure failure, const QString& database, const LoginValues& values) {
    // Names just the host when the folder has one; a local path is shown as typed.
    const auto address = serverAddressOf(values.server);
    const QString server = address ? address->host : values.server;
    switch (failure) {
        case LoginFailure::Unreachable:
            return QStringLiteral("sin conexión con el servidor %1").arg(server);
        case LoginFailure::Refused:
            return QStringLiteral("el servidor %1 rechazó el usuario %2 o su clave")
                .arg(server, values.user);
        case LoginFailure::NoDatabase:
            return QStringLiteral("no existe la base de datos %1").arg(database);
        case LoginFailure::Other:
            break;
    }
    return QStringLiteral("no se pudo abrir la base de datos %1").arg(database);
}

}  // namespace

// The order of the tests decides mixed texts: a refusal is checked first, so a text that says
// "login" next to a network phrase counts as Refused. A text matching no phrase is Other.
LoginFailure classifyLoginFailure(const QString& driverText) {
    if (saysAny(driverText, {"user name and password are not defined", "login"}))
        return LoginFailure::Refused;
    if (saysAny(driverText,
                {"Unable to complete network request", "Failed to establish", "Connection refused",
                 "connection shutdown", "Connection lost", "Error reading data from the connection",
                 "Error writing data to the connection", "network error"}))
        return LoginFailure::Unreachable;
    if (saysAny(driverText, {"I/O error during \"open\"", "No such file or directory",
                             "not a valid database", "Error while trying to open file"}))
        return LoginFailure::NoDatabase;
    return LoginFailure::Other;
}

std::optional<ServerAddress> serverAddressOf(const QString& serverFolder) {
    const auto port = [](const QString& text, ServerAddress address) {
        bool ok = false;
        const int number = text.toInt(&ok);  // a service name keeps 3050
        // A port outside 1..65535, such as 0 or 70000, keeps the default 3050.
        if (ok && number > 0 && number < 65536) address.port = quint16(number);
        return address;
    };
    if (serverFolder.startsWith(QLatin1String("inet://"))) {  // inet://host[:port]/path
        const QString authority = serverFolder.mid(7).section(u'/', 0, 0);
        const QString host = authority.section(u':', 0, 0);
        if (host.isEmpty()) return std::nullopt;
        return port(authority.section(u':', 1, 1), ServerAddress{host});
    }
    QString host;
    QString rest;                         // what follows the host: "/port:path" or ":path"
    if (serverFolder.startsWith(u'[')) {  // [::1]/3050:/path
        const qsizetype close = serverFolder.indexOf(u']');
        if (close < 0) return std::nullopt;
        host = serverFolder.mid(1, close - 1);
        rest = serverFolder.mid(close + 1);
    } else {
        const qsizetype colon = serverFolder.indexOf(u':');
        // No host at all, or a drive letter ("C:\vemtrax"): files opened in-process.
        if (colon <= 1) return std::nullopt;
        host = serverFolder.left(colon);
        rest = serverFolder.mid(colon);
        // For "srv/3051:/datos" the first colon gives host "srv/3051"; the slash split makes host
        // "srv" and rest "/3051:/datos".
        if (const qsizetype slash = host.indexOf(u'/'); slash >= 0) {
            rest = host.mid(slash) + rest;
            host = host.left(slash);
        }
    }
    // Anything other than ':' or '/' right after the host, such as "[::1]x", is not a server
    // folder.
    if (host.isEmpty() || !(rest.startsWith(u':') || rest.startsWith(u'/'))) return std::nullopt;
    if (rest.startsWith(u':')) return ServerAddress{host};
    // The port text lies between the slash and the next colon: "/3051:/datos" yields "3051".
    return port(rest.mid(1).section(u':', 0, 0), ServerAddress{host});
}

Session::Session(data::Tfdm& fdm, std::function<void()> wantPass,
                 std::function<bool()> stopRequested)
    : CPrefijo(QStringLiteral("CPrefijo"), fdm.Vemtrax),
      CColacoc(QStringLiteral("CColacoc"), fdm.Vemtrax),
      fdm_(fdm),
      events_(fdm.Vemtrax, fdm.journal, std::move(wantPass)),
      stopRequested_(std::move(stopRequested)) {
    // Only the query texts are set here; openLists opens the data sets once a connection exists.
    CPrefijo.setCommandText(
        QStringLiteral("select * from prefijos where tido_cod=531 and pref_activo = 'S'"));
    CColacoc.setCommandText(QStringLiteral("SELECT * FROM COCINA_FUNCIONES"));
}

void Session::connect(const LoginValues& values) {
    // The probe throws before either connection is touched, and a local path skips it.
    requireReachable(values.server);
    // If this open throws, the company connection is not attempted and server_, company_ and
    // identity_ keep their earlier values.
    open(fdm_.ConGeneral, values.server + QStringLiteral("/datos/general.fdb"), values);
    // Joined as typed: no separator is added or changed.
    open(
        fdm_.Vemtrax,
        values.server + QStringLiteral("/datos/") + values.company + QStringLiteral("/vemtrax.fdb"),
        values);
    server_ = values.server;
    company_ = values.company;
    identity_ = readIdentity();
    fdm_.journal.log(QStringLiteral("conectado a %1, compañía %2").arg(server_, company_));
    // The subscription comes last, after identity_ has been read for the new database.
    events_.listen(QStringLiteral("conexión"));
}

void Session::open(data::SqlConnection& connection, const QString& database,
                   const LoginValues& values) {
    // The connection is closed first, so the new parameters take effect even when it was already
    // open.
    connection.close();
    connection.setParam(QStringLiteral("Database"), database);
    connection.setParam(QStringLiteral("User_Name"), values.user);
    connection.setParam(QStringLiteral("password"), values.password);
    try {
        connection.open();
    } catch (const data::DatabaseError& error) {
        const QString raw = error.message();
        // The Spanish cause becomes the message and the driver's own text becomes the detail,
        // which callers classify again.
        throw data::DatabaseError(causeOf(classifyLoginFailure(raw), database, values), raw);
    }
}

// The client library waits up to three minutes for a server that does not
// answer, and cannot be interrupted meanwhile; a knock with the event loop
// running costs seconds and lets a stop through.
void Session::requireReachable(const QString& serverFolder) {
    const auto address = serverAddressOf(serverFolder);
    if (!address) return;
    QTcpSocket socket;
    socket.connectToHost(address->host, address->port);
    QElapsedTimer clock;
    clock.start();
    // The wait ends on connection, on a failure that returns the socket to Unconnected, on the
    // timeout, or on a stop request.
    while (socket.state() != QAbstractSocket::ConnectedState &&
           socket.state() != QAbstractSocket::UnconnectedState &&
           clock.elapsed() < kKnockTimeoutMs && !stopRequested_()) {
        // Each round runs a short event loop that ends on connected, on error, or after 50 ms. A
        // stop request is therefore seen within about 50 ms, and the window keeps handling events
        // meanwhile.
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        QObject::connect(&socket, &QTcpSocket::connected, &loop, &QEventLoop::quit);
        QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (socket.state() == QAbstractSocket::ConnectedState) return;
    // The reason is chosen by priority: a stop first, then the socket's own error, else the
    // timeout.
    const QString why = stopRequested_() ? QStringLiteral("el programa se detiene")
                        : socket.state() == QAbstractSocket::UnconnectedState
                            ? socket.errorString()
                            : QStringLiteral("no contesta en %1 s").arg(kKnockTimeoutMs / 1000);
    // Drops the connection attempt that is still pending before the error is thrown.
    socket.abort();
    throw data::DatabaseError(
        QStringLiteral("sin conexión con el servidor %1").arg(address->host),
        QStringLiteral("%1:%2: %3").arg(address->host).arg(address->port).arg(why));
}

// Two spellings of one server folder (a trailing slash, 127.0.0.1 for
// localhost, a symbolic link) name one database: the server's own name for
// the file, with the moment it was created, tells them apart from another.
QString Session::readIdentity() {
    QSqlQuery query(fdm_.Vemtrax.database());
    if (query.exec(QStringLiteral("select rdb$get_context('SYSTEM', 'DB_NAME'), "
                                  "mon$creation_date from mon$database")) &&
        query.next())
        return query.value(0).toString().trimmed() + u'\n' + query.value(1).toString();
    // If the query that includes the creation time fails or returns no row, the name alone is
    // tried.
    if (query.exec(QStringLiteral("select rdb$get_context('SYSTEM', 'DB_NAME') from "
                                  "rdb$database")) &&
        query.next())
        return query.value(0).toString().trimmed();
    // Last resort: the path as typed, so in this case two spellings of one database can differ.
    return fdm_.Vemtrax.param(QStringLiteral("Database"));
}

void Session::loadConfiguration() {
    fdm_.cargue_configuracion();
}

bool Session::openLists() {
    bool opened = false;
    // Each set is opened only while closed, and the result is true if either set was opened by
    // this call.
    if (!CPrefijo.isOpen()) {
        CPrefijo.open();
        opened = true;
    }
    if (!CColacoc.isOpen()) {
        CColacoc.open();
        opened = true;
    }
    return opened;
}

bool Session::connected() const {
    return fdm_.Vemtrax.isOpen();
}

void Session::recoverIfLost() {
    // Only a reconnection that succeeds reads the identity again and subscribes again.
    if (fdm_.Vemtrax.recoverIfLost()) {
        identity_ = readIdentity();
        events_.listen(QStringLiteral("reconexión"));
    }
}

}  // namespace app
