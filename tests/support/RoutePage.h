#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QString>

#include <optional>

class PageFrame;

// For tests of the window's shell: a page that only names its route, in a
// page frame (title = the route name) with the side navigation.
class RoutePage final : public Page
{
    Q_OBJECT
public:
    RoutePage(const QString &route, const std::optional<Map> &argument);

    QString routeName() const { return m_route; }
    PageFrame *frame() const { return m_frame; }

    // A route builder that builds a RoutePage for every name.
    static Page *build(const QString &name, const std::optional<Map> &argument);

private:
    QString m_route;
    PageFrame *m_frame = nullptr;
};
