#include "shell/LoginPage.h"

LoginPage::LoginPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("/login"), std::nullopt, parent)
{
}
