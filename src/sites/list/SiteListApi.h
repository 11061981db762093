#pragma once

#include "service/Map.h"

#include <QString>

#include <qcoro/qcorotask.h>

class SiteBatchSelection;

// Service wrappers of the site list, its cards and its batch actions. Each
// sends one method and returns the decoded reply unchanged (a transport
// failure arrives as code 101); none checks or shows anything. The batch
// methods send the selection's parameters in the order and subset that
// SiteBatchSelection::fieldsFor gives for the method.

// "web.update": "web_id" and, when changes holds it, "gid".
QCoro::Task<Map> updateSite(qint64 siteId, const Map &changes);

// "web.tip.clear" over the selection (no "tap").
QCoro::Task<Map> clearSiteTips(const SiteBatchSelection &selection);

// "web.task.stop": the filter and the ticked ids (none: every running task
// under the filter).
QCoro::Task<Map> stopSiteTasks(const SiteBatchSelection &selection);

// "web.delete" over the selection, then "del_web" and "del_db".
QCoro::Task<Map> deleteSites(const SiteBatchSelection &selection, bool deleteOnServer, bool deleteDatabase);

// "code.web.insert" over the selection, then "code_id".
QCoro::Task<Map> insertSiteCode(const SiteBatchSelection &selection, qint64 codeId);

// "web.ssl.get": "web_id". The reply carries "ssl" and "ssl_auto".
QCoro::Task<Map> getSiteSsl(qint64 siteId);

// "web.ssl.apply" over the selection, then "ssl_auto" (the HTTPS choice).
QCoro::Task<Map> applySiteSsl(const SiteBatchSelection &selection, qint64 sslChoice);

// "web.ssl.close": "web_id".
QCoro::Task<Map> closeSiteSsl(qint64 siteId);

// "web.admin.reset": "web_id", "a_user", "a_pwd" (as typed). The reply
// carries "web", the site with its new administrator.
QCoro::Task<Map> resetSiteAdmin(qint64 siteId, const QString &account, const QString &password);

// "web.edit": "web_id", "title", "domain" (";"-joined), "gid". The reply
// carries "web", the saved site.
QCoro::Task<Map> editSite(qint64 siteId, const QString &domain, qint64 groupId, const QString &title);
