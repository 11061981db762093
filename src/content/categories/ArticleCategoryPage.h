#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/article/cate"; it takes no argument.
class ArticleCategoryPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit ArticleCategoryPage(QWidget *parent = nullptr);
};
