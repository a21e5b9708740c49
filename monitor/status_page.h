#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "monitor/snapshot.h"

namespace monitor {

// The page a restaurant's manager leaves open on a phone or a desktop: the
// station, its printers, today's tickets and the latest messages, a red line
// at the top when tickets are not coming out. Plain HTML and CSS with a small
// script that refreshes its parts (a meta refresh without scripts); nothing
// loaded from elsewhere. With `reprints`, each ticket has a "Reimprimir"
// button that posts its journal id and the token typed once above the list.
QByteArray statusPage(const Snapshot& snapshot, const QDateTime& now, bool reprints);

// The answer to a reprint asked from the page, with a way back to it (a link,
// and by itself after ten seconds).
QByteArray resultPage(const QString& title, const QString& text, bool good);

// The Content-Security-Policy both pages are served with: nothing but their
// own inline style and script (by hash), requests and forms to this server.
QByteArray contentSecurityPolicy();

// Text for HTML, attribute values included.
QString escapeHtml(const QString& text);

}  // namespace monitor
