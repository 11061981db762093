#include "servers/ServerListPage.h"

ServerListPage::ServerListPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("/site/host"), std::nullopt, parent)
{
}
