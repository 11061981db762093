#pragma once

#include "service/Map.h"

#include <QString>

#include <qcoro/qcorotask.h>

// Service wrappers that read, delete and configure servers. Each returns the
// decoded reply unchanged (a transport failure arrives as code 101); none
// checks anything or shows anything.

// "host.search" with "keyword" (always sent, "" when not given). The reply
// carries "host_list", every matching server at once.
QCoro::Task<Map> searchHosts(const QString &keyword = {});

// "host.get" with "host_id". The reply carries "host".
QCoro::Task<Map> getHost(qint64 hostId);

// "host.delete" with "host_id".
QCoro::Task<Map> deleteHost(qint64 hostId);

// "host.config.set" with "host_id" and "fail2ban": the server's anti-brute-force
// settings sent whole as one JSON text field.
QCoro::Task<Map> setHostConfig(qint64 hostId, const Map &fail2ban);

// "host.update" (the map has an "id" above 0) or "host.add" with the whole
// form map plus "method" ("host.add" also sends "fail2ban_status" = false).
// Before "host.add" the map is checked, in this order, and a failure is
// answered locally with code "-1": empty "name" "请输入服务器IP", empty "port"
// "请输入端口", empty "user" "请输入SSH账号", no key pair ("ssh_id" 0 or "")
// and an empty "password" "请输入密钥或者选择私钥". Code -10 = a panel account
// must be bound first. The reply carries "host".
QCoro::Task<Map> saveHost(Map form);
