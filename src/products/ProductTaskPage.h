#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/product/cron"; it takes no argument.
class ProductTaskPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit ProductTaskPage(QWidget *parent = nullptr);
};
