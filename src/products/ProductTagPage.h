#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/product/tag"; it takes no argument.
class ProductTagPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit ProductTagPage(QWidget *parent = nullptr);
};
