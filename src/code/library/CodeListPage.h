#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/article/code/list": the snippets of one code group,
// filtered by a search text. Its route argument holds the two values it was given, as
// {"group": map, "keyword": text}.
class CodeListPage : public PlaceholderPage
{
    Q_OBJECT
public:
    CodeListPage(Map group, QString keyword, QWidget *parent = nullptr);

    Map group() const { return m_group; }
    QString keyword() const { return m_keyword; }

private:
    Map m_group;
    QString m_keyword;
};
