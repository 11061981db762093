#pragma once

#include "service/Map.h"

#include <QStringList>

#include <optional>

class Page;

// Every page is reached by one of these route names.
QStringList routeNames();

// Builds the page of a route. A name that is not in the table builds the home
// page with no argument map at all.
Page *generateRoute(const QString &name, const std::optional<Map> &argument);
