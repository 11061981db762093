#pragma once

#include "service/Map.h"

#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

// Service wrappers of the site codes (ads, scripts and file replacements
// placed on sites) and the sites that carry them. Each sends one method and
// returns the decoded reply unchanged (a transport failure arrives as code
// 101); none checks or shows anything. Search texts go out as "keywords":
// the text split at every single space, none for "".

// "code.web.search": "keywords". The reply carries "code_list". The site
// list's insert-code action calls it without a filter.
QCoro::Task<Map> searchSiteCodes(const QString &filter = {});

// "code.web.get": "id". The reply carries "item".
QCoro::Task<Map> getSiteCode(qint64 id);

// "code.web.save": "id" (0: a new code), "base", "setup" (as JSON text),
// "script". The reply carries "item" (with "id", "base" and "name").
QCoro::Task<Map> saveSiteCode(const QString &base, const Map &setup, const QString &script, qint64 id);

// "code.web.delete": "id".
QCoro::Task<Map> deleteSiteCode(qint64 id);

// "code.web.relation": "code_id", "keywords", "page" (from 1). The reply
// carries "total" and "web_list".
QCoro::Task<Map> searchSiteCodeRelations(qint64 codeId, const QString &keyword, qint64 page);

// "code.web.remove": "code_id", "web_id".
QCoro::Task<Map> removeSiteCodeFromSite(qint64 codeId, qint64 siteId);

// "image.url.get": "image_path" (a local file's path). The reply carries "url".
QCoro::Task<Map> getImageUrl(const QString &path);

// A code's "setup" as the editor keeps it: read from a map or from its JSON
// text; "text", "image" and "link" are lists of at least two texts (missing
// or short lists are padded with "", null entries become ""), "file" a text.
// Other keys are kept after these.
Map normalizedSiteCodeSetup(const QVariant &setup);

// The record a new code's editor starts from.
Map newSiteCodeRecord();
