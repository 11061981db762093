#include "content/keywords/KeywordGroupPage.h"

KeywordGroupPage::KeywordGroupPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("/keyword"), std::nullopt, parent)
{
}
