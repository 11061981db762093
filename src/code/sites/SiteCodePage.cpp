#include "code/sites/SiteCodePage.h"

SiteCodePage::SiteCodePage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("/code/web"), std::nullopt, parent)
{
}
