#pragma once

#include "shell/PlaceholderPage.h"

// The page of route "/". The route table gives it the map of the navigation,
// or defaultArgument() when the navigation gave none; a page built for an
// unknown route name gets no map at all.
class HomePage : public PlaceholderPage
{
    Q_OBJECT
public:
    explicit HomePage(std::optional<Map> argument, QWidget *parent = nullptr);

    // The map used when a navigation gives none.
    static Map defaultArgument();
};
