#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/setting/admin"; it takes no argument.
class UserManagePage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit UserManagePage(QWidget *parent = nullptr);
};
