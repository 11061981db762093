#include "sites/AppListPage.h"

AppListPage::AppListPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("/app_list"), std::nullopt, parent)
{
}
