#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <optional>

namespace monitor {

// Where the status server listens and the token that allows a reprint from
// its page. Off unless the station asks for it (`listen = 127.0.0.1:8631` in
// the station file, or the command line).
struct ListenSettings {
    QHostAddress address;
    quint16 port = 0;
    QByteArray token;  // empty: no reprints from the page

    bool loopback() const { return address.isLoopback(); }
    QString text() const;  // "127.0.0.1:8631", "[::1]:8631"
};

// The shortest token accepted: long enough that guessing it over the network
// is hopeless.
constexpr int kMinimumTokenLength = 16;

// `listen` as "ADDRESS:PORT" (an IPv6 address in brackets) and `tokenFile`
// (may be empty). An address other than loopback makes the page, and the
// reprints, reachable from the shop's network, so it is refused without a
// token file. The token file is checked as the password file is: a plain
// file, readable by its owner only, not empty, at least kMinimumTokenLength
// characters. nullopt with the reason, in Spanish, in `why`.
std::optional<ListenSettings> listenSettings(const QString& listen, const QString& tokenFile,
                                             QString* why);

}  // namespace monitor
