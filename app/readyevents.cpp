#include "readyevents.h"

#include "data/journal.h"
#include "data/sqlconnection.h"

namespace app {
namespace {

constexpr int kRenewalMs = 5 * 60 * 1000;

int renewalInterval() {
    // Tests may renew more often; shops keep five minutes.
    bool ok = false;
    const int fromEnv = qEnvironmentVariableIntValue("IMPCOMANDA_EVENTS_RENEW_MS", &ok);
    return ok && fromEnv > 0 ? fromEnv : kRenewalMs;
}

}  // namespace

ReadyItemEvents::ReadyItemEvents(data::SqlConnection& connection, data::Journal& journal,
                                 std::function<void()> wantPass, QObject* parent)
    : QObject(parent), connection_(connection), journal_(journal), wantPass_(std::move(wantPass)) {
    connect(&renewal_, &QTimer::timeout, this, &ReadyItemEvents::renew);
}

void ReadyItemEvents::listen(const QString& how) {
    QString error;
    const bool was = active_;
    active_ = connection_.subscribe(
        QLatin1String(kEvent), this,
        [this] {
            emit itemReady();
            wantPass_();
        },
        &error);
    if (active_ && (!was || how != QLatin1String("renovación")))
        journal_.log(QStringLiteral("eventos: vía rápida activa tras la %1").arg(how));
    if (!active_)
        journal_.log(QStringLiteral("eventos: sin vía rápida tras la %1 (%2); imprime el "
                                    "temporizador")
                         .arg(how, error));
    if (!renewal_.isActive()) renewal_.start(renewalInterval());
}

// Cheap, and the only way to notice a channel that broke without a word.
void ReadyItemEvents::renew() {
    if (!connection_.isOpen()) return;
    listen(QStringLiteral("renovación"));
    // Refused: the connection itself may be dead; a pass checks it and
    // connects again, which subscribes again.
    if (!active_) connection_.markSuspect();
    wantPass_();
}

}  // namespace app
