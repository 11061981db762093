#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/code"; it takes no argument.
class CodeGroupPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit CodeGroupPage(QWidget *parent = nullptr);
};
