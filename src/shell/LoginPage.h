#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class PageFrame;
class QPushButton;

// The page of route "/login"; it takes no argument. The start-up
// authentication opens it when the service wants a login: user name and
// password, the login button and the forgot-password link. A successful
// login stores the session and opens the home route in place of every page.
class LoginPage : public Page
{
    Q_OBJECT
public:
    explicit LoginPage(QWidget *parent = nullptr);

    // The login form: "username" and "password" as the fields' checks stored them.
    const Map &form() const { return m_values; }
    PageFrame *frame() const { return m_frame; }
    AppTextField *usernameField() const { return m_username; }
    AppTextField *passwordField() const { return m_password; }
    QPushButton *loginButton() const { return m_loginButton; }
    // The forgot-password link, nullptr while none is shown.
    QWidget *forgotLink() const { return m_forgotLink; }

    // The login button's handler.
    QCoro::Task<void> submitLogin();
    // The forgot-password link's handler (when the service resets passwords itself).
    QCoro::Task<void> openForgotPassword();

private:
    // The link depends on the service configuration: built again when it changes.
    void buildForgotLink();

    Map m_values;
    PageFrame *m_frame = nullptr;
    Form *m_form = nullptr;
    AppTextField *m_username = nullptr;
    AppTextField *m_password = nullptr;
    QWidget *m_linkSlot = nullptr;
    QWidget *m_forgotLink = nullptr;
    QPushButton *m_loginButton = nullptr;
};
