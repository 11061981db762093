#include "sites/install/InstallPage.h"

InstallPage::InstallPage(Map sitePack, QWidget *parent)
    : PlaceholderPage(QStringLiteral("/install"), std::move(sitePack), parent)
{
}
