#pragma once

#include "controls/Dialogs.h"
#include "service/Map.h"
#include "shell/AdminApi.h"

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class QWidget;

// The alert "设置管理员" that creates the first administrator while the
// service has none: user name, password (twice) and the e-mail address that
// a forgotten password is reset through. "保存" sends "admin.add"; once it is
// saved the stored access token is dropped and the home route opens again,
// whose start-up authentication then asks for a login.
class SetAdminDialog : public Alert
{
    Q_OBJECT
public:
    explicit SetAdminDialog(QWidget *parent = nullptr);

    // What the fields' checks stored: "username", "password", "email".
    const Map &form() const { return m_values; }
    AppTextField *usernameField() const { return m_username; }
    AppTextField *passwordField() const { return m_password; }
    AppTextField *repeatField() const { return m_repeat; }
    AppTextField *emailField() const { return m_email; }

    // The "保存" handler: validates, sends "admin.add" under the overlay.
    QCoro::Task<void> save();

private:
    Map m_values;
    Form *m_form = nullptr;
    AppTextField *m_username = nullptr;
    AppTextField *m_password = nullptr;
    AppTextField *m_repeat = nullptr;
    AppTextField *m_email = nullptr;
    bool m_saving = false;
};

// Opens the alert in the dialog layer and completes at once with true,
// without waiting for the alert to close.
QCoro::Task<bool> showSetAdminDialog(QWidget *context);
