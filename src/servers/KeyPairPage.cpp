#include "servers/KeyPairPage.h"

KeyPairPage::KeyPairPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("/site/rsa"), std::nullopt, parent)
{
}
