#pragma once

#include "controls/GroupNameDialog.h"

#include <QVariant>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// "创建分组" / "修改分组": the name of a keyword group. It edits a copy of the
// group and sends it whole: it closes with the saved "group" of the reply,
// {"is_del": true} after a delete (the group's keywords go with it), or
// nothing. onSend, when set, is told of each group as it is sent (the typed
// name written into it), before the reply.
class KeywordGroupDialog : public GroupNameDialog
{
    Q_OBJECT
public:
    explicit KeywordGroupDialog(std::optional<Map> group, std::function<void(const Map &)> onSend = {},
                                QWidget *parent = nullptr);

    const Map &form() const { return record(); }
};

// Opens the dialog (no group: a new one) and completes with what it closed with.
QCoro::Task<QVariant> showKeywordGroupDialog(std::optional<Map> group = std::nullopt,
                                             std::function<void(const Map &)> onSend = {});
