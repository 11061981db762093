/*
 * Makes an empty page for a route, with the route as its title and the given argument set on it;
 * build() returns a new one.
 */
#include "support/RoutePage.h"

#include "shell/PageFrame.h"

#include <QWidget>

RoutePage::RoutePage(const QString &route, const std::optional<Map> &argument)
    : m_route(route)
{
    setRouteArgument(argument);
    PageFrameOptions options;
    options.body = new QWidget;
    options.title = route;
    m_frame = PageFrame::fill(this, std::move(options));
}

Page *RoutePage::build(const QString &name, const std::optional<Map> &argument)
{
    return new RoutePage(name, argument);
}
