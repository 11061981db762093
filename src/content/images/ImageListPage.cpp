#include "content/images/ImageListPage.h"

ImageListPage::ImageListPage(Map album, QString keyword, QWidget *parent)
    : PlaceholderPage(QStringLiteral("/article/image/list"),
                      Map{{QStringLiteral("album"), QVariant::fromValue(album)},
                          {QStringLiteral("keyword"), keyword}},
                      parent)
    , m_album(std::move(album))
    , m_keyword(std::move(keyword))
{
}
