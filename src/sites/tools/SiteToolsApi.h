#pragma once

#include "service/Map.h"
#include "sites/SiteBatchSelection.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// Service wrappers of the site tools: import from a server's panel, site
// packages made from a site, site groups, and the batch and detail pages.
//
// Each wrapper sends one method with its parameters in a fixed order and
// returns the decoded reply unchanged (a transport failure arrives as code
// 101); none of them checks anything or shows anything.

// "host.web.search": "host_id", "page" (from 1), "keyword" ("" when none).
// The reply carries "web_list", the panel's sites in pages of at most 100.
QCoro::Task<Map> searchHostSites(qint64 hostId, int page, const QString &keyword = {});

// "web.import": "host_id", "bt_sid" (the panel's id of the site),
// "bt_web_name" and "path".
QCoro::Task<Map> importSite(qint64 hostId, qint64 panelSiteId, const QString &name, const QString &path);

// "image.base64.get" with "image_path". The reply carries "width", "height"
// and "base64".
QCoro::Task<Map> getImageBase64(const QString &imagePath);

// "web.export": the export form map as it stands ("web_id", "name",
// "version", "desc", "image_path", "dep_name", "dep_site") with "method"
// added after its keys.
QCoro::Task<Map> exportSitePack(Map form);

// "web.group.add" when the map has no "id" or an "id" of 0 or less, else
// "web.group.update": the map as it stands with "method" added (and, for an
// update, "gid" set to its "id"). The reply carries "group".
QCoro::Task<Map> saveSiteGroup(Map group);

// "web.group.delete" with "gid".
QCoro::Task<Map> deleteSiteGroup(qint64 groupId);

// The batch SQL page. "web.sql.make" and "web.sql.run" send the selection
// ("tap", "gid", "host_id", "keywords", "check_all", "check_ids",
// "uncheck_ids") followed by their own parameters.
// "web.sql.make": the selection and "script". The reply carries "script"
// (one section per selected site) and "domain_list".
QCoro::Task<Map> makeSiteSql(const SiteBatchSelection &selection, const QString &script);
// "web.sql.run": the selection, "script" (one block) and "all_same".
QCoro::Task<Map> runSiteSql(const SiteBatchSelection &selection, const QString &script, bool allSame);
// "web.sql.excel.demo" with "domain_list". The reply carries "excel_path".
QCoro::Task<Map> makeSqlExcelTemplate(const QStringList &domains);
// "web.sql.excel.make" with "excel_path". The reply carries "script".
QCoro::Task<Map> makeSqlFromExcel(const QString &excelPath);

// The batch title/description/keywords page.
// "web.tdk.make": the selection. The reply carries "tdk_list", one text line a site.
QCoro::Task<Map> makeSiteTdk(const SiteBatchSelection &selection);
// "web.tdk.run" with "tdk_list" (at most 100 lines a call).
QCoro::Task<Map> runSiteTdk(const QStringList &lines);

// The site detail page: "host.file.search" with "host_id", "path" and
// "refresh". The reply carries "file_list" (HostFileRecords: "name",
// "is_dir", "up_time", "size").
QCoro::Task<Map> searchHostFiles(qint64 hostId, const QString &path, bool refresh);
