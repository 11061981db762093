#pragma once

#include "service/Map.h"

#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

// The image insertion rules: {"album_ids", "every", "replace", "align"}, or
// nothing when the dialog was closed.
QCoro::Task<std::optional<Map>> showImageInsertDialog(QWidget *context);

// The code insertion rules: {"group_ids", "every", "max"}, or nothing.
QCoro::Task<std::optional<Map>> showCodeInsertDialog(QWidget *context);
