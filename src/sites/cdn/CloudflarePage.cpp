#include "sites/cdn/CloudflarePage.h"

CloudflarePage::CloudflarePage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("/site/cdn"), std::nullopt, parent)
{
}
