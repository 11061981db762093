/*
 * Builds a placeholder page for the path "/code".
 */
#include "code/CodeGroupPage.h"

CodeGroupPage::CodeGroupPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("/code"), std::nullopt, parent)
{
}
