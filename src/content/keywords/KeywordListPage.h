#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/article/keyword/list": the keywords of one keyword
// group, filtered by a search text. Its route argument holds the two values it was given, as
// {"group": map, "keyword": text}.
class KeywordListPage : public PlaceholderPage
{
    Q_OBJECT
public:
    KeywordListPage(Map group, QString keyword, QWidget *parent = nullptr);

    Map group() const { return m_group; }
    QString keyword() const { return m_keyword; }

private:
    Map m_group;
    QString m_keyword;
};
