#pragma once

#include "service/Map.h"

#include <QString>

#include <qcoro/qcorotask.h>

// Service wrappers for CDN (Cloudflare) accounts. Each sends one method and
// returns the decoded reply unchanged (a transport failure arrives as code 101).
//
// A CdnAccountRecord: {"id", "base" ("Cloudflare"), "name", "api": {"account", "key"}}.

// "cdn.account.search" with "base" "" (every CDN service). Reply: "account_list".
QCoro::Task<Map> searchCdnAccounts();

// "cdn.account.save": "id" (0 = a new account), "base", "name", "api" (the JSON
// text of api, its keys "account" and "key" in that order). Reply: "account".
QCoro::Task<Map> saveCdnAccount(const QString &base, const QString &name, const Map &api, qint64 id = 0);

// "cdn.account.get" with "id"; code 0 means the account still exists.
QCoro::Task<Map> getCdnAccount(qint64 id);

// "cdn.account.delete" with "id".
QCoro::Task<Map> deleteCdnAccount(qint64 id);

// Opens the Cloudflare dashboard's API token page in the browser (the address
// is a setting) and confirms with the success toast.
QCoro::Task<void> openCdnTokenPage();
