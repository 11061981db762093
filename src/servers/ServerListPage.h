#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/site/host"; it takes no argument.
class ServerListPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit ServerListPage(QWidget *parent = nullptr);
};
