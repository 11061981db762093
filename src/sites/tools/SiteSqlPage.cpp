/*
 * Builds a PlaceholderPage for "/site/web_run_sql" whose default argument is an empty map.
 */
#include "sites/tools/SiteSqlPage.h"

SiteSqlPage::SiteSqlPage(std::optional<Map> argument, QWidget *parent)
    : PlaceholderPage(QStringLiteral("/site/web_run_sql"), std::move(argument), parent)
{
}

Map SiteSqlPage::defaultArgument()
{
    return Map{};
}
