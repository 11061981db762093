#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/install"; its argument is the site package to install
// (a SitePackRecord).
// A navigation without a map gives it an empty record.
class InstallPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit InstallPage(Map sitePack, QWidget *parent = nullptr);
};
