#include "content/categories/ArticleCategoryPage.h"

ArticleCategoryPage::ArticleCategoryPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("/article/cate"), std::nullopt, parent)
{
}
