#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class QPushButton;
class QToolButton;

// The dialog that creates ("创建分组") or renames ("修改分组") a named group of
// a library, and deletes an existing one after the permanent-delete
// confirmation. It edits a copy of the record: the caller learns of a change
// only through the result, the saved group of the reply's "group",
// {"is_del": true} after a deletion, or an invalid QVariant when it was
// closed otherwise. The libraries differ only in what they send and in the
// words of the deletion.
class GroupNameDialog : public Page
{
    Q_OBJECT
public:
    struct Library
    {
        // Sends the edited copy (the typed name written into it); the reply
        // carries the saved "group".
        std::function<QCoro::Task<Map>(const Map &record)> save;
        // Deletes the group of the id.
        std::function<QCoro::Task<Map>(qint64 id)> remove;
        // What the permanent-delete confirmation names, e.g. "分组及该分组下的所有代码".
        QString deletedObject;
        // The start of the widgets' object names, e.g. "codeGroup" ("codeGroupDialog", "codeGroupNameField").
        QString namePrefix;
    };

    // group absent: a new group.
    GroupNameDialog(std::optional<Map> group, Library library, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    bool isNew() const { return m_new; }
    // The copy the form writes into.
    const Map &record() const { return m_record; }

    AppTextField *nameField() const { return m_name; }
    QToolButton *closeButton() const { return m_closeButton; }
    QPushButton *cancelButton() const { return m_cancel; } // new groups only
    QPushButton *deleteButton() const { return m_delete; } // existing groups only
    QPushButton *submitButton() const { return m_submit; }

    QCoro::Task<void> submit();
    QCoro::Task<void> confirmDelete();

private:
    QCoro::Task<void> removeGroup();

    Library m_library;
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

// Opens the dialog in the window's dialog layer and completes with its result.
QCoro::Task<QVariant> openGroupNameDialog(GroupNameDialog *dialog);
