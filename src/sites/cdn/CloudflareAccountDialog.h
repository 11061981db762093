#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QVariant>

#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class CloudflarePage;
class Form;
class QPushButton;
class QToolButton;

// The add ("新增Cloudflare") and edit ("修改Cloudflare") dialog of a Cloudflare
// account: the account's e-mail address and its Global API Key. "提交" saves
// ("cdn.account.save") and closes the dialog with the reply's "account"; when
// editing, "删除" deletes the account after the typed confirmation and closes
// the dialog with {"is_del": true}. The close button (and "取消" when adding)
// closes it without a result.
//
// The dialog works on its own copy of the record: a refused or cancelled edit
// leaves the caller's record as it was.
class CloudflareAccountDialog : public Page
{
    Q_OBJECT
public:
    explicit CloudflareAccountDialog(std::optional<Map> record = std::nullopt, QWidget *parent = nullptr);

    bool isEditing() const { return m_editing; }
    QString title() const { return m_title; }
    // The record the dialog works on; the field checks write "api" "account" and "key".
    Map record() const;

    AppTextField *accountField() const { return m_account; }
    AppTextField *keyField() const { return m_key; }
    QWidget *tokenLink() const { return m_link; }
    QToolButton *closeButton() const { return m_closeButton; }
    // "取消" when adding, nullptr when editing.
    QPushButton *cancelButton() const { return m_cancel; }
    // "删除" when editing, nullptr when adding.
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *submitButton() const { return m_submit; }
    // The content area under the title row (400 by 150).
    QWidget *contentArea() const { return m_content; }

    // "提交": checks the fields, saves, closes with the reply's "account". A
    // press while a save is under way does nothing.
    QCoro::Task<void> submitAccountForm();
    // "删除": the typed confirmation naming "当前Cloudflare账号", then the deletion.
    QCoro::Task<void> confirmDeleteAccount();

private:
    QCoro::Task<void> deleteAccount();
    // The reply of a save or deletion: on success the overlay is dismissed and
    // the result is true; otherwise the error toast shows "msg".
    bool settle(const Map &reply);

    Map m_record;
    Map m_api;
    bool m_editing = false;
    bool m_busy = false;
    QString m_title;
    Form *m_form = nullptr;
    QWidget *m_content = nullptr;
    AppTextField *m_account = nullptr;
    AppTextField *m_key = nullptr;
    QWidget *m_link = nullptr;
    QToolButton *m_closeButton = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_submit = nullptr;
};

// Opens the dialog over the window for the record (a new account when none is
// given) and completes with what it closed with: the saved account, {"is_del":
// true}, or an invalid QVariant when it was closed without a result.
QCoro::Task<QVariant> openCloudflareAccountDialog(std::optional<Map> record = std::nullopt);

// Opens the dialog for a card's record (none: a new account) and updates the
// page's list from the result: a new account goes first, a saved edit takes
// its record's place, a deleted account leaves the list.
QCoro::Task<void> showCloudflareAccountDialog(CloudflarePage *page, std::optional<Map> record = std::nullopt);
