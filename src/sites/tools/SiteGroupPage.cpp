#include "sites/tools/SiteGroupPage.h"

SiteGroupPage::SiteGroupPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("/site/web_group"), std::nullopt, parent)
{
}
