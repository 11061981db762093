/*
 * Builds a four-field form in an alert and sends its values to the service to create an
 * administrator. The validators copy accepted text into m_values, and save() reads that map
 * instead of the fields, so validation has to succeed before anything is sent. After a successful
 * reply save() clears the stored token and the session key and then replaces the page stack, in
 * that order, so that the page opened next starts without the old session.
 */
#include "shell/SetAdminDialog.h"

#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "service/Session.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {

const QColor CancelGrey(0x9E, 0x9E, 0x9E);
const QColor SaveAccent(0x53, 0x6D, 0xFE);

} // namespace

SetAdminDialog::SetAdminDialog(QWidget *parent)
    : Alert(AlertStyle::Closable, parent)
{
    setObjectName(QStringLiteral("setAdminDialog"));
    setTitle(QStringLiteral("设置管理员"));
    // The keys exist from the start, so form() holds empty strings for them before the first
    // validation.
    m_values.insert(QStringLiteral("username"), QString());
    m_values.insert(QStringLiteral("password"), QString());
    m_values.insert(QStringLiteral("email"), QString());

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("setAdminForm"));
    m_form = new Form(content);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(15);

    // The checks run top to bottom: the repeated password is compared with
    // the password the field above stored in the same validation.
    AppTextFieldOptions username;
    username.hint = QStringLiteral("用户名");
    username.form = m_form;
    // The validator gets a pointer to m_values, so it must not be called once the dialog is gone.
    username.validator = requiredInto(&m_values, QStringLiteral("username"), QStringLiteral("请输入用户名"));
    m_username = new AppTextField(username, content);
    layout->addWidget(m_username);
    layout->addSpacing(10);

    AppTextFieldOptions password;
    password.hint = QStringLiteral("密码");
    password.obscure = true;
    password.form = m_form;
    password.validator = requiredInto(&m_values, QStringLiteral("password"), QStringLiteral("请输入密码"), Blanks::AreText);
    m_password = new AppTextField(password, content);
    layout->addWidget(m_password);
    layout->addSpacing(10);

    AppTextFieldOptions repeat;
    repeat.hint = QStringLiteral("再输入一次密码");
    repeat.obscure = true;
    repeat.form = m_form;
    repeat.validator = [this](const QString &text) -> std::optional<QString> {
        if (text.isEmpty())
            return QStringLiteral("请再输入一次密码");
        if (text != m_values.text(QStringLiteral("password")))
            return QStringLiteral("两次输入的密码不一致");
        // No value means the text is accepted. The repeated password is compared but not stored,
        // so it never reaches the request.
        return std::nullopt;
    };
    m_repeat = new AppTextField(repeat, content);
    layout->addWidget(m_repeat);
    layout->addSpacing(10);

    AppTextFieldOptions email;
    email.hint = QStringLiteral("邮箱账号,作为找回密码的依据");
    email.form = m_form;
    email.validator = [this](const QString &text) -> std::optional<QString> {
        if (text.isEmpty())
            return QStringLiteral("请输入邮箱");
        // Just the presence of "@" is tested: "a@b" passes and "ab" is refused.
        if (!text.contains(QLatin1Char('@')))
            return QStringLiteral("请输入正确的邮箱账号");
        m_values.insert(QStringLiteral("email"), text);
        return std::nullopt;
    };
    m_email = new AppTextField(email, content);
    layout->addWidget(m_email);
    layout->addSpacing(10);

    setContent(content);

    addButton(QStringLiteral("取消"), CancelGrey, [this] { close(false); });
    addButton(QStringLiteral("保存"), SaveAccent, [this] { save(); });
}

QCoro::Task<void> SetAdminDialog::save()
{
    // The dialog may be destroyed while the request is pending, so members are touched after the
    // co_await only through this guard.
    QPointer<SetAdminDialog> guard(this);
    // A second press during a pending request ends here, before the fields are validated again, so
    // m_values is not rewritten and no second request is sent.
    if (m_saving || !m_form->validate())
        co_return;
    m_saving = true;
    // Taken before the wait and held weakly, so a navigator destroyed in the meantime is skipped.
    QPointer<Navigator> nav = Navigator::current();
    showLoadingToast(str("设置管理员"));
    const Map reply = co_await addAdmin(m_values.text(str("username")), m_values.text(str("password")),
                                        m_values.text(str("email")));
    // Reset before the reply is judged, so that "保存" works again after an error.
    if (guard)
        guard->m_saving = false;
    if (ServiceReply::code(reply) != 0) {
        // The alert stays open with everything typed.
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    // The setup session ends with the first administrator: drop its token and
    // its key, so the next start-up authentication asks who is signed in.
    appPreferences().remove(str("access_token"));
    setSessionKey(QString());
    if (nav)
        co_await nav->replaceAll(str("/"));
}

QCoro::Task<bool> showSetAdminDialog(QWidget *context)
{
    Q_UNUSED(context);
    showAlert(new SetAdminDialog);
    co_return true;
}
