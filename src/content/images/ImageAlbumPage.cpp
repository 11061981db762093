#include "content/images/ImageAlbumPage.h"

ImageAlbumPage::ImageAlbumPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("/image"), std::nullopt, parent)
{
}
