#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/code/web"; it takes no argument.
class SiteCodePage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit SiteCodePage(QWidget *parent = nullptr);
};
