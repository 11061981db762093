/*
 * Shows the sign-in form and turns a successful login into the session of the run. The validators
 * write the two fields into m_values, so submitLogin() validates first, then sends loginAdmin,
 * hands the result to takeSignIn and has the navigator open "/". The forgot-password link is built
 * apart from the rest because its target depends on the service configuration: it leads either to
 * a web page or to openForgotPassword(), which asks for the user with getAdmin before it opens the
 * reset dialog.
 */
#include "shell/LoginPage.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/Decryption.h"
#include "service/Preferences.h"
#include "service/ServiceConfig.h"
#include "service/ServiceReply.h"
#include "service/Session.h"
#include "service/Utf8.h"
#include "shell/AdminApi.h"
#include "shell/ForgotPasswordDialog.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Shared by the form box and the login button, so their edges line up.
constexpr int ColumnWidth = 300;
constexpr int SpaceAbove = 200;
constexpr int SpaceRight = 70;

} // namespace

LoginPage::LoginPage(QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("loginPage"));
    m_values.insert(QStringLiteral("username"), QString());
    m_values.insert(QStringLiteral("password"), QString());

    // A column centred across the page, with room at its right.
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("loginBody"));
    auto *row = new QHBoxLayout(body);
    // The margin shifts the column left of the middle: in a body 1000 pixels wide, 930 remain
    // between the two equal stretches, so the column's centre lies at 465 instead of 500.
    row->setContentsMargins(0, 0, SpaceRight, 0);
    row->setSpacing(0);
    row->addStretch(1);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    row->addLayout(column);
    row->addStretch(1);

    column->addSpacing(SpaceAbove);
    column->addWidget(sectionHeading(QStringLiteral("登 录")), 0, Qt::AlignHCenter);

    auto *formBox = new QWidget(body);
    formBox->setObjectName(QStringLiteral("loginForm"));
    formBox->setFixedWidth(ColumnWidth);
    m_form = new Form(formBox);
    auto *formLayout = new QVBoxLayout(formBox);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);
    formLayout->addSpacing(15);

    AppTextFieldOptions username;
    username.hint = QStringLiteral("用户名");
    username.value = m_values.text(QStringLiteral("username"));
    username.form = m_form;
    username.validator = requiredInto(&m_values, QStringLiteral("username"), QStringLiteral("请输入用户名"));
    m_username = new AppTextField(username, formBox);
    formLayout->addWidget(m_username);
    formLayout->addSpacing(10);

    AppTextFieldOptions password;
    password.hint = QStringLiteral("密码");
    password.value = m_values.text(QStringLiteral("password"));
    password.obscure = true;
    password.form = m_form;
    password.validator = requiredInto(&m_values, QStringLiteral("password"), QStringLiteral("请输入密码"), Blanks::AreText);
    m_password = new AppTextField(password, formBox);
    formLayout->addWidget(m_password);
    formLayout->addSpacing(10);

    // A lasting place for the link: buildForgotLink() can replace the link inside it without
    // disturbing the order of the form's layout.
    m_linkSlot = new QWidget(formBox);
    m_linkSlot->setObjectName(QStringLiteral("forgotLinkSlot"));
    auto *linkRow = new QHBoxLayout(m_linkSlot);
    linkRow->setContentsMargins(0, 0, 0, 0);
    linkRow->setSpacing(0);
    linkRow->addStretch(1);
    formLayout->addWidget(m_linkSlot);
    column->addWidget(formBox, 0, Qt::AlignHCenter);

    column->addSpacing(15);
    m_loginButton = new QPushButton(QStringLiteral("登 录"), body);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setAccessibleName(m_loginButton->text());
    m_loginButton->setAutoDefault(false);
    m_loginButton->setFixedWidth(ColumnWidth);
    // The style sheet's sizes win over the widget's: the bar is 300 wide and
    // as high as its label with 10 pixels above and below.
    m_loginButton->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: #FFFFFF; font-size: 14px; border: none;"
                       " border-radius: 4px; padding: 10px 0px; min-width: %4px; max-width: %4px;"
                       " min-height: 0px; }"
                       " QPushButton:hover { background-color: %2; }"
                       " QPushButton:pressed { background-color: %3; }")
            .arg(Theme::Accent.name(), Theme::Accent.lighter(110).name(), Theme::Accent.darker(115).name())
            .arg(ColumnWidth));
    connect(m_loginButton, &QPushButton::clicked, this, [this] { submitLogin(); });
    column->addWidget(m_loginButton, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // Needs m_linkSlot and its layout, so it comes after the form. The direct call builds the
    // first link, since the signal reports only later changes.
    buildForgotLink();
    connect(&sessionEvents(), &SessionEvents::serviceConfigChanged, this, &LoginPage::buildForgotLink);

    PageFrameOptions options;
    options.body = body;
    m_frame = PageFrame::fill(this, std::move(options));
}

void LoginPage::buildForgotLink()
{
    if (m_forgotLink) {
        // deleteLater() acts only once control is back in the event loop; hiding the old link at
        // once keeps it from standing beside the new one until then.
        m_forgotLink->hide();
        m_forgotLink->deleteLater();
        // Cleared here because the function may return below without building a new link, and
        // forgotLink() must then give nullptr.
        m_forgotLink = nullptr;
    }
    const Map &config = serviceConfig();
    TextOptions options;
    if (config.flag(QStringLiteral("open_user_api"), false)) {
        // Passwords are reset on the maker's website.
        const QString site = config.text(QStringLiteral("site_url"));
        if (site.isEmpty())
            return;
        const QString address = site + QStringLiteral("?pwd=forget");
        // The address is captured by value, so a tap does not depend on the configuration object;
        // a changed configuration brings a new link.
        options.onTap = [address] { openInBrowser(address); };
    } else {
        options.onTap = [this] { openForgotPassword(); };
    }
    m_forgotLink = boldText(QStringLiteral("忘记密码?"), options);
    m_forgotLink->setObjectName(QStringLiteral("forgotPasswordLink"));
    m_forgotLink->setParent(m_linkSlot);
    m_linkSlot->layout()->addWidget(m_forgotLink);
    // Changing a widget's parent hides it, so the link is shown explicitly; this covers a rebuild
    // while the page is already on screen.
    m_forgotLink->show();
}

QCoro::Task<void> LoginPage::submitLogin()
{
    if (!m_form->validate())
        co_return;
    // Taken before the wait and held weakly, as the navigator may be gone when the reply arrives.
    // The code after the wait uses only this pointer and the result, no member of the page, so the
    // page needs no guard of its own.
    QPointer<Navigator> nav = Navigator::current();
    showLoadingToast(str("登录"));
    const Map result =
        co_await loginAdmin(m_values.text(str("username")), m_values.text(str("password")));
    if (ServiceReply::code(result) != 0) {
        // The page stays as it is, both fields keep their text.
        showInfoToast(ServiceReply::message(result));
        co_return;
    }
    // No message follows a successful login, so the loading toast is taken away explicitly.
    dismissLoadingToast();
    // Must come before the home route is opened, so that its pages find the session key and the
    // user in place.
    if (!takeSignIn(result)) {
        showErrorToast(str("系统初始化错误02"));
        co_return;
    }
    if (nav)
        co_await nav->replaceAll(str("/"));
}

QCoro::Task<void> LoginPage::openForgotPassword()
{
    // The page can close while getAdmin is pending; the dialog is then not opened, even though the
    // reply was good.
    QPointer<LoginPage> guard(this);
    showLoadingToast();
    const Map reply = co_await getAdmin();
    if (ServiceReply::code(reply) != 0) {
        showInfoToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    if (!guard || !guard->isShown())
        co_return;
    // The dialog fills its user name field from this "admin" map.
    co_await showForgotPasswordDialog(guard, reply.map(str("admin")));
}
