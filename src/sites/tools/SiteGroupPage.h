#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/site/web_group"; it takes no argument.
class SiteGroupPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit SiteGroupPage(QWidget *parent = nullptr);
};
