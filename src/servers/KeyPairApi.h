#pragma once

#include "service/Map.h"

#include <qcoro/qcorotask.h>

// Service wrappers for the SSH key pairs that servers can log in with. Each
// returns the decoded reply ("code", "msg" and the method's own keys).

// "ssh.search": "ssh_list" holds every key pair, "private_key" encrypted with
// the session key.
QCoro::Task<Map> searchKeyPairs();

// "ssh.update" with the whole map plus "ssh_id" = "id" when the map has an
// "id" above 0, else "ssh.add" with the whole map. Before "ssh.add" an empty
// "name" is answered locally with code "-1" "请输入密钥对名称", then an empty
// "private_key" with "RSA私钥不正确". The reply carries "ssh".
QCoro::Task<Map> saveKeyPair(Map form);

// "ssh.delete" with "ssh_id".
QCoro::Task<Map> deleteKeyPair(qint64 id);

// "rsa.make": a new pair in "private_key" (encrypted with the session key)
// and "public_key".
QCoro::Task<Map> makeKeyPair();
