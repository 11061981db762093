#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/article/publish". The route table gives it the map of the
// navigation unchanged, or defaultArgument() when the navigation gave none.
class PublishTaskPage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit PublishTaskPage(std::optional<Map> argument, QWidget *parent = nullptr);

    // The map used when a navigation gives none.
    static Map defaultArgument();
};
