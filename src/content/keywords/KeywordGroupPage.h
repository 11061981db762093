#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/keyword"; it takes no argument.
class KeywordGroupPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit KeywordGroupPage(QWidget *parent = nullptr);
};
