#include "content/keywords/KeywordListPage.h"

KeywordListPage::KeywordListPage(Map group, QString keyword, QWidget *parent)
    : PlaceholderPage(QStringLiteral("/article/keyword/list"),
                      Map{{QStringLiteral("group"), QVariant::fromValue(group)},
                          {QStringLiteral("keyword"), keyword}},
                      parent)
    , m_group(std::move(group))
    , m_keyword(std::move(keyword))
{
}
