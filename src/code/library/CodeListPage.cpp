#include "code/library/CodeListPage.h"

CodeListPage::CodeListPage(Map group, QString keyword, QWidget *parent)
    : PlaceholderPage(QStringLiteral("/article/code/list"),
                      Map{{QStringLiteral("group"), QVariant::fromValue(group)},
                          {QStringLiteral("keyword"), keyword}},
                      parent)
    , m_group(std::move(group))
    , m_keyword(std::move(keyword))
{
}
