#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/app_list"; it takes no argument.
class AppListPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit AppListPage(QWidget *parent = nullptr);
};
