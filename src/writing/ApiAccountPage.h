#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/api"; it takes no argument.
class ApiAccountPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit ApiAccountPage(QWidget *parent = nullptr);
};
