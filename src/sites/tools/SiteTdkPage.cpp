/*
 * Builds a PlaceholderPage for "/site/web_run_tdk" whose default argument is an empty map.
 */
#include "sites/tools/SiteTdkPage.h"

SiteTdkPage::SiteTdkPage(std::optional<Map> argument, QWidget *parent)
    : PlaceholderPage(QStringLiteral("/site/web_run_tdk"), std::move(argument), parent)
{
}

Map SiteTdkPage::defaultArgument()
{
    return Map{};
}
