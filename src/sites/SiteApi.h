#pragma once

#include "service/Map.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

#include <qcoro/qcorotask.h>

// Service wrappers for sites, site groups and site packages.
//
// Each wrapper sends one method with its parameters in a fixed order and
// returns the decoded reply unchanged (a transport failure arrives as code
// 101); none of them checks anything or shows anything.

// A search text split at every single space: "a b" -> ["a", "b"],
// "a  b" -> ["a", "", "b"]; "" (or a null text) gives the empty list.
QStringList splitKeywords(const QString &text);

// An optional integer read from an argument map value: null, invalid or
// missing give std::nullopt, anything else its integer value.
std::optional<qint64> optionalInteger(const QVariant &value);

// Named parameters of searchSites; the defaults are what is sent when a
// caller leaves a parameter out.
struct SiteSearch
{
    int page = 1;
    QString tap;                    // "" when none
    QList<qint64> ids;              // site ids; empty = none
    QList<qint64> status;           // site states; empty = none
    std::optional<qint64> gid;      // null when not given
    std::optional<qint64> hostId;   // null when not given
    QString keyword;                // split into "keywords" at every space
    std::optional<QString> orderBy; // null when not given, e.g. "web.up_time desc"
};

// "web.search": "page", "limit", "tap", "ids", "status", "gid", "host_id",
// "keywords", "order_by". The reply carries "web_list" and "total".
QCoro::Task<Map> searchSites(int limit, SiteSearch options = {});

// Named parameters of getSite.
struct SiteLookup
{
    qint64 webId = 0;
    qint64 hostId = 0;
    QString domain;
};

// "web.get": "web_id", "host_id", "domain". The reply carries "web"; code 0
// also means that the site exists.
QCoro::Task<Map> getSite(SiteLookup options = {});

// "web.group.search" without parameters. The reply carries "group_list".
QCoro::Task<Map> searchSiteGroups();

// "app.basic.search" without parameters. The reply carries "app_list".
QCoro::Task<Map> searchBasicApps();

// Named parameters of searchOnlinePacks.
struct OnlinePackSearch
{
    int page = 1;
    bool reIndex = false;        // "re_index" true is sent only when set
    QList<qint64> categoryIds;   // "cid_list"
};

// "app.agent.search": "page", "page_size" 50, "re_index" (only when asked
// for), "cid_list". The reply carries "app_list" and "total".
QCoro::Task<Map> searchOnlinePacks(OnlinePackSearch options = {});

// "app.pack.search" without parameters. The reply carries "app_pack_list".
QCoro::Task<Map> searchLocalPacks();

// "app.pack.add" with "pack_path", the full path of the package file.
QCoro::Task<Map> addLocalPack(const QString &packPath);

// "app.pack.delete" with the package's "md5".
QCoro::Task<Map> deleteLocalPack(const QString &md5);

// "app.agent.cate.search" without parameters. The reply carries "cate_list".
QCoro::Task<Map> searchOnlinePackCategories();
