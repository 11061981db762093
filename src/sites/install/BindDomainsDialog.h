#pragma once

#include "service/Map.h"

#include <QList>

#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

// An InstallSiteRow: {"domain" (";"-joined, first = main domain), "title",
// "gid" (int), "host_id" (int), "host_name"}.

// Opens "绑定域名" for server (a HostRecord; "id" and "name" are read) over
// context, starting from copies of rows (an empty list gives one empty row).
// Completes with the checked rows, their domains normalised, or with nothing
// when the dialog was closed without a result.
QCoro::Task<std::optional<QList<Map>>> showBindDomainsDialog(QWidget *context, const Map &server,
                                                            const QList<Map> &rows);
