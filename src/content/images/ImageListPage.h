#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/article/image/list": the images of one album,
// filtered by a search text. Its route argument holds the two values it was given, as
// {"album": map, "keyword": text}.
class ImageListPage : public PlaceholderPage
{
    Q_OBJECT
public:
    ImageListPage(Map album, QString keyword, QWidget *parent = nullptr);

    Map album() const { return m_album; }
    QString keyword() const { return m_keyword; }

private:
    Map m_album;
    QString m_keyword;
};
