#pragma once

#include "service/Map.h"

#include <qcoro/qcorotask.h>

class QWidget;

// The alert "绑定宝塔账号". Without a host id (0) the service checks the panel
// account; with one it binds it to that server; either way it keeps it.
// Completes with {"username", "password", "cache"} after a successful bind,
// with an empty map when cancelled.
QCoro::Task<Map> showBindPanelAccountDialog(QWidget *context, qint64 hostId = 0);
