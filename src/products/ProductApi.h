#pragma once

#include "service/Map.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

// Service wrappers of the product screens. Each sends one method and returns
// the decoded reply unchanged (a transport failure arrives as code 101); none
// checks or shows anything.

// "product.search": "page", "limit" (ProductPageSize), "cate_id", "tag_id"
// (0 = no filter). The reply carries "product_list" and "total".
inline constexpr int ProductPageSize = 10;
QCoro::Task<Map> searchProducts(qint64 cateId, int page, qint64 tagId);

// The products a delete or a publish task names: the list's filter and the
// ticked ids (select-all off) or the unticked ids (select-all on). Both lists
// empty names every product of the filter; the select-all flag is not sent.
struct ProductSelection
{
    qint64 cateId = 0;
    qint64 tagId = 0;
    QList<qint64> checkIds;
    QList<qint64> uncheckIds;
};

// The envelope's fields in the order they are sent: "product_cate",
// "product_check" (repeated), "product_tag", "product_un_check" (repeated).
void insertProductSelection(Map *request, const ProductSelection &selection);

// "product.delete" with the selection's envelope.
QCoro::Task<Map> deleteProducts(const ProductSelection &selection);

// "product.cate.search": "parent_key" ("" = the top categories). The reply
// carries "cate_list".
QCoro::Task<Map> searchProductCategories(const QString &parentKey);

// "product.tag.search" without parameters. The reply carries "tag_list".
QCoro::Task<Map> searchProductTags();
