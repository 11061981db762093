#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/login"; it takes no argument.
class LoginPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit LoginPage(QWidget *parent = nullptr);
};
