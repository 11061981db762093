#pragma once

#include "controls/GroupNameDialog.h"

#include <QVariant>

#include <optional>

#include <qcoro/qcorotask.h>

// The dialog that creates ("创建分组") or renames ("修改分组") a code group, and
// deletes an existing one. It edits a copy of the record and sends its "id"
// and "name": the caller learns of a change only through the result, the
// saved group of the reply's "group", {"is_del": true} after a deletion, or
// an invalid QVariant when closed otherwise.
class CodeGroupDialog : public GroupNameDialog
{
    Q_OBJECT
public:
    // group absent: a new group.
    explicit CodeGroupDialog(std::optional<Map> group, QWidget *parent = nullptr);
};

// Opens the code group dialog and completes with its result.
QCoro::Task<QVariant> openCodeGroupDialog(std::optional<Map> group);
