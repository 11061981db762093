#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/image"; it takes no argument.
class ImageAlbumPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit ImageAlbumPage(QWidget *parent = nullptr);
};
