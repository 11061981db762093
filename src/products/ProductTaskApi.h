#pragma once

#include "service/Map.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

// The service calls of the product import and publish dialogs and of the
// product task page. Each returns the decoded reply.

// "web.search" for the product dialogs: every site whose status is in the
// list, unpaged ("gid" and "host_id" null, "keyword" ""). Reads "web_list".
QCoro::Task<Map> searchSitesByStatus(const QList<qint64> &status);

// "product.cron.log.search" of the import tasks. Reads "log_list": a map from
// a site id (decimal text) to {"id", "msg"}.
QCoro::Task<Map> searchProductCronLogs();

// "product.cron.search" of the publish tasks. Reads "web_list".
QCoro::Task<Map> searchProductCrons();

// What "product.cron.add" sends. Without a price list it sends an empty map
// under "price_list" (which puts no field in the form); empty lists put no
// field either.
struct ProductCron
{
    QString type;                          // "import" or "publish"
    QList<qint64> webList;
    std::optional<QStringList> priceList;  // one "<id>-<diff>-<rate>" per site
    qint64 productCate = 0;
    qint64 productTag = 0;
    QList<qint64> productCheck;
    QList<qint64> productUnCheck;
};
QCoro::Task<Map> addProductCron(const ProductCron &cron);

// "product.cron.close": stops a task. Callers read nothing of the reply.
QCoro::Task<Map> closeProductCron(qint64 cronId);

// "product.import.csv" with the file as the part "file".
QCoro::Task<Map> importProductCsv(const FilePart &file);
