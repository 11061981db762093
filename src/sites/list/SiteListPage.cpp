#include "sites/list/SiteListPage.h"

SiteListPage::SiteListPage(std::optional<Map> argument, QWidget *parent)
    : PlaceholderPage(QStringLiteral("/site/web"), std::move(argument), parent)
{
}

Map SiteListPage::defaultArgument()
{
    return Map{
        {QStringLiteral("cid"), qint64(0)},
        {QStringLiteral("host_id"), qint64(0)},
        {QStringLiteral("title"), QStringLiteral("全部网站")},
        {QStringLiteral("hide_back_button"), false},
    };
}
