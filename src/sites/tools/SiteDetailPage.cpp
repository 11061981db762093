#include "sites/tools/SiteDetailPage.h"

SiteDetailPage::SiteDetailPage(Map site, QWidget *parent)
    : PlaceholderPage(QStringLiteral("/site/web_detail"), std::move(site), parent)
{
}
