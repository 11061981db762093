#pragma once

#include "service/Map.h"

#include <QString>

#include <qcoro/qcorotask.h>

// Service wrappers for the servers' panel accounts and panel logins. Each
// returns the decoded reply ("code", "msg" and the method's own keys).

// "bt.account.check" with "username" and "password": checks a panel vendor
// account for a server that has no id yet.
QCoro::Task<Map> checkPanelAccount(QString username, QString password);

// "host.bt.bind" with "host_id", "username" and "password": binds the account
// to the server's panel.
QCoro::Task<Map> bindHostPanelAccount(qint64 hostId, QString username, QString password);

// "bt.account.save" with "username" and "password": keeps the account.
QCoro::Task<Map> savePanelAccount(QString username, QString password);

// "host.bt.default.get" with "host_id" and "type" ("account" or "temp"). The
// reply carries "bt_default" {"panel_url", "username", "password"}; a
// non-empty "msg" with code 0 is the service's warning about the panel.
QCoro::Task<Map> getPanelDefaultAccount(qint64 hostId, QString type);

// "host.bt.default.set" with "host_id", "panel_url", "username" and "password".
QCoro::Task<Map> setPanelDefaultAccount(qint64 hostId, QString panelUrl, QString username, QString password);
