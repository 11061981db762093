#pragma once

#include "service/Map.h"

#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

// The add and edit form of a server ("添加服务器" / "编辑服务器"). Editing
// works on a copy of the given record: the caller's record changes only with
// the saved record this completes with. Completes with the reply's "host"
// after a successful save, nothing when the dialog was closed otherwise.
QCoro::Task<std::optional<Map>> showServerFormDialog(QWidget *context, std::optional<Map> values = std::nullopt);
