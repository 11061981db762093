#pragma once

#include "controls/Dialogs.h"
#include "service/Map.h"

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class LabeledCheckbox;
class QPushButton;
class QWidget;

// The alert "绑定宝塔账号". Without a host id (0) the service checks the panel
// account; with one it binds it to that server; either way it keeps it.
// Completes with {"username", "password", "cache"} after a successful bind,
// with an empty map when cancelled. The account entered last is kept in the
// secret store under "bt_account" (it holds a password) and offered again
// while its "cache" is true. When the secret store refuses it (no keyring, a
// locked one) the dialog still completes with the account, and the error
// toast "账号未能保存：系统密钥环不可用" follows from the event loop; nothing
// is stored anywhere else.
QCoro::Task<Map> showBindPanelAccountDialog(QWidget *context, qint64 hostId = 0);

// The alert behind showBindPanelAccountDialog. "绑定" closes it with the form
// map once the service has accepted and kept the account; "取消" closes it
// with an empty map.
class BindPanelAccountAlert : public Alert
{
    Q_OBJECT
public:
    // values: the stored account ({"username", "password", "cache"}), empty for none.
    explicit BindPanelAccountAlert(const Map &values, qint64 hostId = 0, QWidget *parent = nullptr);

    const Map &values() const { return m_values; }
    qint64 hostId() const { return m_hostId; }
    AppTextField *usernameField() const { return m_username; }
    AppTextField *passwordField() const { return m_password; }
    LabeledCheckbox *cacheBox() const { return m_cache; }
    QWidget *registrationLink() const { return m_registration; }
    QPushButton *cancelButton() const;
    QPushButton *bindButton() const;

    // The "绑定" handler; a press while a bind runs is ignored.
    QCoro::Task<void> bindPanelAccount();
    // The "注册宝塔账号" handler: the vendor's registration page with the referral code.
    QCoro::Task<void> openPanelRegistration();
    // The address openPanelRegistration opens.
    static QString registrationUrl();

private:
    Map m_values;
    qint64 m_hostId = 0;
    bool m_binding = false;
    Form *m_form = nullptr;
    AppTextField *m_username = nullptr;
    AppTextField *m_password = nullptr;
    LabeledCheckbox *m_cache = nullptr;
    QWidget *m_registration = nullptr;
};
