#include "content/articles/ArticleListPage.h"

ArticleListPage::ArticleListPage(std::optional<Map> argument, QWidget *parent)
    : PlaceholderPage(QStringLiteral("/article"), std::move(argument), parent)
{
}

Map ArticleListPage::defaultArgument()
{
    return Map{
        {QStringLiteral("cid"), qint64(0)},
        {QStringLiteral("host_id"), qint64(0)},
        {QStringLiteral("title"), QString()},
        {QStringLiteral("hide_back_button"), false},
    };
}
