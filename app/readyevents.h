#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace data {
class Journal;
class SqlConnection;
}  // namespace data

namespace app {

// The fast path to the kitchen: the company database posts "COMANDA_LISTA"
// when an item becomes ready (db/comanda-events.sql), and every such event
// asks for a pass at once. The 30-second timer stays as the safety net, for
// databases without the trigger and for the moments the channel is down.
//
// A subscription dies silently with its connection or its event channel, so
// it is made anew after every login and reconnection, and renewed every few
// minutes. Events committed while it was being made are absorbed by the
// server, so each (re)subscription asks for one pass too.
class ReadyItemEvents : public QObject {
    Q_OBJECT
public:
    static constexpr auto kEvent = "COMANDA_LISTA";

    // `wantPass` asks the window for a pass, through the same door as a tick.
    ReadyItemEvents(data::SqlConnection& connection, data::Journal& journal,
                    std::function<void()> wantPass, QObject* parent = nullptr);

    // Subscribes on the (re)opened company connection. `how` says why, for
    // the log: "conexión" after a login, "reconexión" after a lost server.
    void listen(const QString& how);
    bool active() const { return active_; }

signals:
    // The database said an item became ready (not renewals): for whoever
    // measures the time from the event to the ticket.
    void itemReady();

private:
    void renew();

    data::SqlConnection& connection_;
    data::Journal& journal_;
    std::function<void()> wantPass_;
    QTimer renewal_;
    bool active_ = false;
};

}  // namespace app
