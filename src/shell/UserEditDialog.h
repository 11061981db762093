#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QVariant>

#include <memory>

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class QPushButton;
class QToolButton;

// The add and edit form of a user: "编辑用户" for a record with an "id"
// above 0, else "添加用户". The fields' checks write into the record, which
// the dialog shares with its page (the page's add form keeps what was typed
// for the next add). "提交" sends "admin.update" or "admin.add" and closes the
// dialog, after a refusal as after a success, returning the record.
class UserEditDialog : public Page
{
    Q_OBJECT
public:
    explicit UserEditDialog(std::shared_ptr<Map> record, QWidget *parent = nullptr);

    const Map &record() const { return *m_record; }
    QString title() const { return m_title; }
    AppTextField *usernameField() const { return m_username; }
    AppTextField *passwordField() const { return m_password; }
    QToolButton *closeButton() const { return m_closeButton; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *submitButton() const { return m_submit; }

    // The "提交" handler.
    QCoro::Task<void> saveUser();

private:
    std::shared_ptr<Map> m_record;
    QString m_title;
    Form *m_form = nullptr;
    AppTextField *m_username = nullptr;
    AppTextField *m_password = nullptr;
    QToolButton *m_closeButton = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_submit = nullptr;
    bool m_saving = false;
};

// Opens the dialog for the record and completes once it has closed.
QCoro::Task<QVariant> showUserEditDialog(QWidget *context, std::shared_ptr<Map> record);
