/*
 * Forwards the route and the caller's optional argument to PlaceholderPage.
 */
#include "products/ProductListPage.h"

ProductListPage::ProductListPage(std::optional<Map> argument, QWidget *parent)
    : PlaceholderPage(QStringLiteral("/product"), std::move(argument), parent)
{
}

Map ProductListPage::defaultArgument()
{
    // Both ids are 0, the value "product.search" reads as no filter.
    return Map{
        {QStringLiteral("cate_id"), qint64(0)},
        {QStringLiteral("tag_id"), qint64(0)},
        {QStringLiteral("title"), QString()},
        {QStringLiteral("hide_back_button"), false},
    };
}
