#pragma once

#include "service/Map.h"

#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

// Opens the category picker over the context and returns the
// ArticleCategoryRecord the operator tapped, or nothing when it was closed.
QCoro::Task<std::optional<Map>> showCategoryPicker(QWidget *context);
