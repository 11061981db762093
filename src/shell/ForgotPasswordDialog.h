#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QVariant>

#include <qcoro/qcorotask.h>

class AppTextField;
class ElidedLabel;
class Form;
class QPushButton;
class QTimer;
class TapArea;

// The password reset "忘记密码": the user name, a code sent by e-mail and the
// new password. The send link counts 60 seconds down after a code was sent;
// the count belongs to this opening of the dialog and stops when it closes.
class ForgotPasswordDialog : public Page
{
    Q_OBJECT
public:
    // admin: the user whose password is reset (its "username" fills the form).
    explicit ForgotPasswordDialog(const Map &admin, QWidget *parent = nullptr);

    // The reset form: "username", "password" (the new one), "code".
    const Map &form() const { return m_values; }
    // 60 while no countdown runs, else the seconds left (59 down to 1).
    int countdown() const { return m_countdown; }
    bool isCountingDown() const;

    AppTextField *usernameField() const { return m_username; }
    AppTextField *codeField() const { return m_code; }
    AppTextField *passwordField() const { return m_password; }
    // The send link ("发送邮箱验证码" or "重新获取(42s)").
    TapArea *sendLink() const { return m_sendLink; }
    QString sendLinkText() const;
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *submitButton() const { return m_submit; }

    // The send link's handler: refuses while counting down, sends the code
    // under the overlay and starts the countdown.
    QCoro::Task<void> sendResetCode();
    // The "重设密码" handler.
    QCoro::Task<void> submitPasswordReset();

    // The interval of the countdown's tick in milliseconds (1000; tests may
    // shorten it). Applies to countdowns started afterwards.
    static void setCountdownTickInterval(int ms);
    static int countdownTickInterval();

private:
    void tick();
    void showCountdown();

    Map m_values;
    int m_countdown = 60;
    QTimer *m_timer = nullptr;
    Form *m_form = nullptr;
    AppTextField *m_username = nullptr;
    AppTextField *m_code = nullptr;
    AppTextField *m_password = nullptr;
    TapArea *m_sendLink = nullptr;
    ElidedLabel *m_sendLabel = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_submit = nullptr;
    bool m_submitting = false;
};

// Opens the reset dialog for the user; completes with what it closed with
// (false from "取消", true after a reset) once it has closed.
QCoro::Task<QVariant> showForgotPasswordDialog(QWidget *context, Map admin);
