/*
 * Lays out the reset form and runs its two requests, one for sending a code and one for setting
 * the new password. Both read m_values: the user name arrives there on every change, the code and
 * the password through their validators when the form is validated. A sent code starts m_timer,
 * whose ticks lower m_countdown and rewrite the link until the count is back at its start value.
 * Both requests are coroutines that can outlive the dialog, so after waiting they reach it through
 * a QPointer.
 */
#include "shell/ForgotPasswordDialog.h"

#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/AdminApi.h"
#include "shell/Navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Also the mark for "no countdown runs": isCountingDown() compares m_countdown with it. The member
// starts at a literal 60 in the header, so the two must change together, or a new dialog would
// seem to be counting already.
constexpr int CountdownStart = 60;
constexpr int InnerSpace = 15;
constexpr int BodyWidth = 320;
constexpr int LabelWidth = 60;

// Shared by all dialogs and read when a countdown starts; a timer already running keeps its
// interval.
int s_tickMs = 1000;


// A label in a box 60 pixels wide at the left of its field.
QWidget *fieldLabel(const QString &text, QWidget *parent)
{
    QWidget *label = boldText(text);
    label->setParent(parent);
    label->setFixedWidth(LabelWidth);
    return label;
}

} // namespace

ForgotPasswordDialog::ForgotPasswordDialog(const Map &admin, QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("forgotPasswordDialog"));
    m_values.insert(QStringLiteral("username"), admin.text(QStringLiteral("username")));
    m_values.insert(QStringLiteral("password"), QString());
    m_values.insert(QStringLiteral("code"), QString());
    m_form = new Form(this);
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer); // the countdown shows whole seconds
    connect(m_timer, &QTimer::timeout, this, &ForgotPasswordDialog::tick);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(InnerSpace, InnerSpace, InnerSpace, InnerSpace);
    outer->setSpacing(0);

    auto *title = dialogTitleText(QStringLiteral("忘记密码"), this);
    title->setObjectName(QStringLiteral("forgotPasswordTitle"));
    title->setAlignment(Qt::AlignCenter);
    outer->addWidget(title);

    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("forgotPasswordBody"));
    body->setFixedWidth(BodyWidth);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    outer->addWidget(body, 0, Qt::AlignHCenter);

    // User name: every change is kept at once, so the send link uses what is typed.
    column->addSpacing(15);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(0);
    nameRow->addWidget(fieldLabel(QStringLiteral("用户名"), body));
    AppTextFieldOptions username;
    username.hint = QStringLiteral("请输入用户名");
    username.value = m_values.text(QStringLiteral("username"));
    username.form = m_form;
    username.onChanged = [this](const QString &text) { m_values.insert(QStringLiteral("username"), text); };
    username.validator = requiredInto(&m_values, QStringLiteral("username"), QStringLiteral("请输入用户名"));
    m_username = new AppTextField(username, body);
    nameRow->addWidget(m_username, 1);
    column->addLayout(nameRow);

    // The e-mailed code and the send link.
    column->addSpacing(10);
    auto *codeRow = new QHBoxLayout;
    codeRow->setSpacing(0);
    codeRow->addWidget(fieldLabel(QStringLiteral("验证码"), body));
    AppTextFieldOptions code;
    code.hint = QStringLiteral("验证码");
    code.value = m_values.text(QStringLiteral("code"));
    code.form = m_form;
    // There is no onChanged here, unlike the user name: the text reaches m_values only when the
    // form is validated, which submitPasswordReset() does before reading it.
    code.validator = requiredInto(&m_values, QStringLiteral("code"), QStringLiteral("请输入验证码"));
    m_code = new AppTextField(code, body);
    codeRow->addWidget(m_code, 1);
    codeRow->addSpacing(10);
    TextOptions linkOptions;
    linkOptions.color = Theme::Accent;
    linkOptions.onTap = [this] { sendResetCode(); };
    // The cast relies on boldText giving back a TapArea when onTap is set, so onTap must be filled
    // in before this call.
    m_sendLink = static_cast<TapArea *>(boldText(QStringLiteral("发送邮箱验证码"), linkOptions));
    m_sendLink->setParent(body);
    m_sendLink->setObjectName(QStringLiteral("sendResetCodeLink"));
    // Null if the content is not an ElidedLabel; sendLinkText() and showCountdown() check for
    // that.
    m_sendLabel = qobject_cast<ElidedLabel *>(m_sendLink->content());
    codeRow->addWidget(m_sendLink);
    column->addLayout(codeRow);

    // The new password.
    column->addSpacing(10);
    auto *passwordRow = new QHBoxLayout;
    passwordRow->setSpacing(0);
    passwordRow->addWidget(fieldLabel(QStringLiteral("新密码"), body));
    AppTextFieldOptions password;
    password.hint = QStringLiteral("请输入新密码");
    password.value = m_values.text(QStringLiteral("password"));
    password.obscure = true;
    password.form = m_form;
    password.validator = requiredInto(&m_values, QStringLiteral("password"), QStringLiteral("请输入新密码"), Blanks::AreText);
    m_password = new AppTextField(password, body);
    passwordRow->addWidget(m_password, 1);
    column->addLayout(passwordRow);

    // Two buttons of equal width.
    column->addSpacing(20);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(20);
    m_cancel = filledButton(QStringLiteral("取消"), CancelGrey, body);
    m_submit = filledButton(QStringLiteral("重设密码"), Theme::Accent, body);
    connect(m_cancel, &QPushButton::clicked, this, [this] { close(false); });
    connect(m_submit, &QPushButton::clicked, this, [this] { submitPasswordReset(); });
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_submit, 1);
    column->addLayout(buttons);
}

bool ForgotPasswordDialog::isCountingDown() const
{
    return m_countdown != CountdownStart;
}

QString ForgotPasswordDialog::sendLinkText() const
{
    return m_sendLabel ? m_sendLabel->text() : QString();
}

void ForgotPasswordDialog::showCountdown()
{
    if (!m_sendLabel)
        return;
    const QString text = isCountingDown()
        ? QStringLiteral("重新获取(") + QString::number(m_countdown) + QStringLiteral("s)")
        : QStringLiteral("发送邮箱验证码");
    m_sendLabel->setText(text);
    m_sendLabel->setTextColor(isCountingDown() ? Theme::TextGrey : Theme::Accent);
    m_sendLink->setAccessibleName(text);
    // The texts differ in width, so the layout is told to ask for the link's size again.
    m_sendLink->updateGeometry();
}

// Runs once per timer interval. The count goes from 60 to 59 on the first tick and to 1 on the
// 59th; the 60th brings it to 0, which is never shown, because the count is put back to 60 and the
// link returns to its first text and colour. At 1000 ms a tick, the link is blocked for about a
// minute.
void ForgotPasswordDialog::tick()
{
    // A dialog that has closed counts no further.
    if (!isShown()) {
        m_timer->stop();
        return;
    }
    --m_countdown;
    if (m_countdown <= 0) {
        m_timer->stop();
        m_countdown = CountdownStart;
    }
    showCountdown();
}

QCoro::Task<void> ForgotPasswordDialog::sendResetCode()
{
    if (isCountingDown()) {
        showErrorToast(str("请") + QString::number(m_countdown) + str("s后重试"));
        co_return;
    }
    // Only the user name is needed here, so the form is not validated: that would also demand the
    // code that is still to be sent.
    const QString username = m_values.text(str("username"));
    if (username.isEmpty()) {
        showErrorToast(str("请输入用户名"));
        co_return;
    }
    // The dialog may be deleted while the reply is awaited; from then on its members are reached
    // only through this guard.
    QPointer<ForgotPasswordDialog> guard(this);
    showLoadingToast(str("正在发送验证码"));
    const Map reply = co_await sendForgetCaptcha(username);
    // A failed send leaves before the timer starts, so the user can try again at once.
    if (ServiceReply::code(reply) != 0) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    showInfoToast(str("验证码已发送至：") + reply.text(str("to")));
    if (!guard || !guard->isShown())
        co_return;
    // The first tick, one interval later, starts the count at 59.
    guard->m_timer->start(s_tickMs);
}

QCoro::Task<void> ForgotPasswordDialog::submitPasswordReset()
{
    // The flag is tested first, so a second click during a pending reset neither validates the
    // form again nor sends another request.
    if (m_submitting || !m_form->validate())
        co_return;
    QPointer<ForgotPasswordDialog> guard(this);
    m_submitting = true;
    const Map reply = co_await resetAdminPassword(m_values.text(str("username")), m_values.text(str("password")),
                                                  m_values.text(str("code")));
    // Cleared before the code is looked at, so that after a failed reset the button works again.
    if (guard)
        guard->m_submitting = false;
    if (ServiceReply::code(reply) != 0) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    showSuccessToast(str("密码重置成功"));
    // The user may have cancelled during the wait; a dialog no longer shown is not closed a second
    // time.
    if (guard && guard->isShown())
        guard->close(true);
}

void ForgotPasswordDialog::setCountdownTickInterval(int ms)
{
    // Zero and negative values become 1, since a QTimer with interval 0 would fire on every pass
    // of the event loop.
    s_tickMs = std::max(1, ms);
}

int ForgotPasswordDialog::countdownTickInterval()
{
    return s_tickMs;
}

QCoro::Task<QVariant> showForgotPasswordDialog(QWidget *context, Map admin)
{
    Q_UNUSED(context);
    Navigator *nav = Navigator::current();
    // Without a navigator the result is an invalid QVariant, which toBool() also reads as false,
    // just as after a cancel.
    if (!nav)
        co_return QVariant();
    co_return co_await nav->openDialog(new ForgotPasswordDialog(admin));
}
