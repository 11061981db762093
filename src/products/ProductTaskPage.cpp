/*
 * Passes PlaceholderPage its route and nullopt, so no argument exists.
 */
#include "products/ProductTaskPage.h"

ProductTaskPage::ProductTaskPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("/product/cron"), std::nullopt, parent)
{
}
