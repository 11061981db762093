#include "sites/HomePage.h"

HomePage::HomePage(std::optional<Map> argument, QWidget *parent)
    : PlaceholderPage(QStringLiteral("/"), std::move(argument), parent)
{
}

Map HomePage::defaultArgument()
{
    return Map{
        {QStringLiteral("scroll_to"), QString()},
    };
}
