#include "writing/tasks/PublishTaskPage.h"

PublishTaskPage::PublishTaskPage(std::optional<Map> argument, QWidget *parent)
    : PlaceholderPage(QStringLiteral("/article/publish"), std::move(argument), parent)
{
}

Map PublishTaskPage::defaultArgument()
{
    return Map{};
}
