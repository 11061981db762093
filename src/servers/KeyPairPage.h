#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/site/rsa"; it takes no argument.
class KeyPairPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit KeyPairPage(QWidget *parent = nullptr);
};
