#include "code/library/CodeGroupPage.h"

CodeGroupPage::CodeGroupPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("/code"), std::nullopt, parent)
{
}
