#pragma once

#include "service/Map.h"
#include "shell/Page.h"

#include <QVariant>

#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class QPushButton;
class QToolButton;

// "创建分组" / "修改分组": the name of a keyword group. It edits a copy of the
// group: it closes with the saved "group" of the reply, {"is_del": true}
// after a delete, or nothing.
class KeywordGroupDialog : public Page
{
    Q_OBJECT
public:
    explicit KeywordGroupDialog(std::optional<Map> group, QWidget *parent = nullptr);

    QCoro::Task<void> submit();
    QCoro::Task<void> confirmDelete();

    const Map &form() const { return m_record; }
    AppTextField *nameField() const { return m_name; }
    QPushButton *submitButton() const { return m_submit; }
    QPushButton *deleteButton() const { return m_delete; }  // nullptr for a new group
    QPushButton *cancelButton() const { return m_cancel; }  // nullptr for a rename

private:
    QCoro::Task<void> removeGroup();

    Map m_record;
    bool m_new = true;
    bool m_busy = false;
    Form *m_form = nullptr;
    AppTextField *m_name = nullptr;
    QPushButton *m_submit = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_cancel = nullptr;
    QToolButton *m_closeButton = nullptr;
};

// Opens the dialog (no group: a new one) and completes with what it closed with.
QCoro::Task<QVariant> showKeywordGroupDialog(std::optional<Map> group = std::nullopt);
