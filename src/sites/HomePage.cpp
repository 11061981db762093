#include "sites/HomePage.h"

#include "service/Session.h"
#include "shell/StartupAuth.h"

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

void HomePage::opened()
{
    runStartupAuth(this, startupState().status);
}

QCoro::Task<void> HomePage::startupCompleted()
{
    co_return;
}
