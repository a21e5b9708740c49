#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "monitor/snapshot.h"

namespace monitor {

// The snapshot in Prometheus's text exposition format (version 0.0.4): every
// family with its HELP and TYPE, label values escaped.
QByteArray metricsText(const Snapshot& snapshot, const QDateTime& now);

// A label value as the format wants it: backslash, double quote and line
// feed escaped.
QByteArray escapeLabelValue(const QString& value);

}  // namespace monitor
