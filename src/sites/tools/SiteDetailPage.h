#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/site/web_detail"; its argument is the site shown (a SiteRecord).
// A navigation without a map gives it an empty record.
class SiteDetailPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit SiteDetailPage(Map site, QWidget *parent = nullptr);
};
