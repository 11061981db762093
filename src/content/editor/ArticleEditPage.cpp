#include "content/editor/ArticleEditPage.h"

ArticleEditPage::ArticleEditPage(std::optional<Map> argument, QWidget *parent)
    : PlaceholderPage(QStringLiteral("/article/edit"), std::move(argument), parent)
{
}

Map ArticleEditPage::defaultArgument()
{
    return Map{
        {QStringLiteral("article_id"), qint64(0)},
        {QStringLiteral("hide_back_button"), false},
    };
}
