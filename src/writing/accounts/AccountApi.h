#pragma once

#include "service/Map.h"

#include <QString>
#include <QVariant>

#include <optional>

#include <qcoro/qcorotask.h>

// Service wrappers for the model and translation accounts. Each sends one
// method and returns the decoded reply unchanged (a transport failure arrives
// as code 101).
//
// An ApiAccountRecord: {"id", "name" (the provider), "type" ("text", "image"
// or "trans"), "alias", "status" (1 = ready), "api" (the credentials, keys by
// provider), "sort"}.

// "api.account.search" with "type" ("" lists every account). Reply: "account_list".
QCoro::Task<Map> searchApiAccounts(const QString &type = QString());

// "api.account.save": "id" (0 for a new account), "name", "type", "alias"
// (null when not given), "sort" null, "api" as JSON text. Reply: "account".
QCoro::Task<Map> saveApiAccount(const QString &name, const QString &type, const Map &api, qint64 id,
                                std::optional<QString> alias = std::nullopt);

// "api.account.delete" with "id".
QCoro::Task<Map> deleteApiAccount(qint64 id);

// "ai.trans.lan": the languages the translation account of that name offers,
// as sources (isFrom) or as targets. Reply: "lan_list" of {"id", "name"}.
QCoro::Task<Map> searchTransLanguages(const QString &name, bool isFrom);
