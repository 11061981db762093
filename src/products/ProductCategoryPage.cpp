/*
 * Passes PlaceholderPage its route and nullopt, so no argument exists.
 */
#include "products/ProductCategoryPage.h"

ProductCategoryPage::ProductCategoryPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("/product/cate"), std::nullopt, parent)
{
}
