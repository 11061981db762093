/*
 * Builds the product requests as key-value maps, each with a method name and its parameters, and
 * hands them to callService, whose task brings the reply. Nothing here is a coroutine: each
 * request function returns callService's task directly, so it keeps no state of its own and leaves
 * a failed reply for the caller to check.
 */
#include "products/ProductApi.h"

#include "service/LocalServiceClient.h"

#include <QVariantList>

namespace {

QVariantList integers(const QList<qint64> &values)
{
    QVariantList out;
    out.reserve(values.size());
    for (const qint64 value : values)
        out.append(value);
    return out;
}

} // namespace

QCoro::Task<Map> searchProducts(qint64 cateId, int page, qint64 tagId)
{
    Map request;
    request.insert(QStringLiteral("method"), QStringLiteral("product.search"));
    request.insert(QStringLiteral("page"), qint64(page));
    request.insert(QStringLiteral("limit"), qint64(ProductPageSize));
    request.insert(QStringLiteral("cate_id"), cateId);
    request.insert(QStringLiteral("tag_id"), tagId);
    return callService(request);
}

// Writes into the caller's map, which must not be null, so that a request can combine the
// selection with its own method. Checked and unchecked ids travel as two separate lists, sent even
// when empty.
void insertProductSelection(Map *request, const ProductSelection &selection)
{
    request->insert(QStringLiteral("product_cate"), selection.cateId);
    request->insert(QStringLiteral("product_check"), integers(selection.checkIds));
    request->insert(QStringLiteral("product_tag"), selection.tagId);
    request->insert(QStringLiteral("product_un_check"), integers(selection.uncheckIds));
}

QCoro::Task<Map> deleteProducts(const ProductSelection &selection)
{
    Map request;
    request.insert(QStringLiteral("method"), QStringLiteral("product.delete"));
    insertProductSelection(&request, selection);
    return callService(request);
}

QCoro::Task<Map> searchProductCategories(const QString &parentKey)
{
    Map request;
    request.insert(QStringLiteral("method"), QStringLiteral("product.cate.search"));
    request.insert(QStringLiteral("parent_key"), parentKey);
    return callService(request);
}

QCoro::Task<Map> searchProductTags()
{
    Map request;
    request.insert(QStringLiteral("method"), QStringLiteral("product.tag.search"));
    return callService(request);
}
