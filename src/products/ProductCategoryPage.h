#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/product/cate"; it takes no argument.
class ProductCategoryPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit ProductCategoryPage(QWidget *parent = nullptr);
};
