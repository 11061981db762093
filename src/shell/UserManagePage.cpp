#include "shell/UserManagePage.h"

UserManagePage::UserManagePage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("/setting/admin"), std::nullopt, parent)
{
}
