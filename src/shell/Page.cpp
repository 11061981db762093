/*
 * Passes a page's close request to the current navigator, if there is one.
 */
#include "shell/Page.h"

#include "shell/Navigator.h"

Page::Page(QWidget *parent)
    : QWidget(parent)
{
}

void Page::close(const QVariant &result)
{
    if (Navigator *nav = Navigator::current())
        nav->close(this, result);
}
