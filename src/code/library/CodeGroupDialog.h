#pragma once

#include "service/Map.h"
#include "shell/Page.h"

#include <QVariant>

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class QPushButton;
class QToolButton;

// The dialog that creates ("创建分组") or renames ("修改分组") a code group, and
// deletes an existing one. It edits a copy of the record: the caller learns of
// a change only through the result, the saved group of the reply's "group",
// {"is_del": true} after a deletion, or an invalid QVariant when closed
// otherwise.
class CodeGroupDialog : public Page
{
    Q_OBJECT
public:
    // group absent: a new group.
    explicit CodeGroupDialog(std::optional<Map> group, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    bool isNew() const { return m_new; }
    // The copy the form writes into.
    const Map &record() const { return m_record; }

    AppTextField *nameField() const { return m_name; }
    QToolButton *closeButton() const { return m_closeButton; }
    QPushButton *cancelButton() const { return m_cancel; }   // new groups only
    QPushButton *deleteButton() const { return m_delete; }   // existing groups only
    QPushButton *submitButton() const { return m_submit; }

    QCoro::Task<void> submit();
    QCoro::Task<void> confirmDelete();

private:
    QCoro::Task<void> removeGroup();

    Map m_record;
    bool m_new = true;
    bool m_busy = false;
    QString m_title;
    Form *m_form = nullptr;
    AppTextField *m_name = nullptr;
    QToolButton *m_closeButton = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_submit = nullptr;
};

// Opens the code group dialog and completes with its result.
QCoro::Task<QVariant> openCodeGroupDialog(std::optional<Map> group);
