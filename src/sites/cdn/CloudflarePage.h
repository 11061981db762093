#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/site/cdn"; it takes no argument.
class CloudflarePage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit CloudflarePage(QWidget *parent = nullptr);
};
