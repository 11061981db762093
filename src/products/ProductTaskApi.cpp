/*
 * Turns typed parameters into request maps for the service. Each public function starts from
 * methodCall, adds its fields and returns the task of callService, with no retry and no look at
 * the reply. None of them is a coroutine, so reference parameters are read before the task is
 * returned.
 */
#include "products/ProductTaskApi.h"

#include "service/LocalServiceClient.h"

#include <QVariantList>

namespace {

Map methodCall(const char *method)
{
    Map request;
    request.insert(QStringLiteral("method"), QString::fromLatin1(method));
    return request;
}

// Boxes the ids as QVariants; an empty list stays an empty list rather than null.
QVariantList idList(const QList<qint64> &ids)
{
    QVariantList list;
    list.reserve(ids.size());
    for (const qint64 id : ids)
        list.append(id);
    return list;
}

} // namespace

QCoro::Task<Map> searchSitesByStatus(const QList<qint64> &status)
{
    Map request = methodCall("web.search");
    request.insert(QStringLiteral("status"), idList(status));
    // The keys are sent with null instead of being left out, so the request names both filters
    // without setting them.
    request.insert(QStringLiteral("gid"), jsonNull());
    request.insert(QStringLiteral("host_id"), jsonNull());
    request.insert(QStringLiteral("keyword"), QStringLiteral(""));
    return callService(request);
}

QCoro::Task<Map> searchProductCronLogs()
{
    Map request = methodCall("product.cron.log.search");
    request.insert(QStringLiteral("type"), QStringLiteral("import"));
    return callService(request);
}

QCoro::Task<Map> searchProductCrons()
{
    Map request = methodCall("product.cron.search");
    request.insert(QStringLiteral("type"), QStringLiteral("publish"));
    return callService(request);
}

QCoro::Task<Map> addProductCron(const ProductCron &cron)
{
    Map request = methodCall("product.cron.add");
    request.insert(QStringLiteral("type"), cron.type);
    request.insert(QStringLiteral("web_list"), idList(cron.webList));
    // nullopt and an empty list differ here: the first sends a map, the second a list with no
    // entries.
    if (cron.priceList) {
        QVariantList prices;
        // Entries stay text such as "12-5-2"; nothing is parsed or checked here.
        prices.reserve(cron.priceList->size());
        for (const QString &entry : *cron.priceList)
            prices.append(entry);
        request.insert(QStringLiteral("price_list"), prices);
    } else {
        request.insert(QStringLiteral("price_list"), QVariant::fromValue(Map{}));
    }
    request.insert(QStringLiteral("product_cate"), cron.productCate);
    request.insert(QStringLiteral("product_tag"), cron.productTag);
    request.insert(QStringLiteral("product_check"), idList(cron.productCheck));
    request.insert(QStringLiteral("product_un_check"), idList(cron.productUnCheck));
    return callService(request);
}

QCoro::Task<Map> closeProductCron(qint64 cronId)
{
    Map request = methodCall("product.cron.close");
    request.insert(QStringLiteral("cron_id"), cronId);
    return callService(request);
}

QCoro::Task<Map> importProductCsv(const FilePart &file)
{
    Map request = methodCall("product.import.csv");
    request.insert(QStringLiteral("file"), QVariant::fromValue(file));
    return callService(request);
}
