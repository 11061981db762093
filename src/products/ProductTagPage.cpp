/*
 * Passes PlaceholderPage its route and nullopt, so no argument exists.
 */
#include "products/ProductTagPage.h"

ProductTagPage::ProductTagPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("/product/tag"), std::nullopt, parent)
{
}
