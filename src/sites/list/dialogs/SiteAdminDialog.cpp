/*
 * Shows one site's administration address and login in a dialog, copies them as text and sends a
 * changed login to the service. m_form is the shared state: the constructor fills it from the site
 * record, the field checks write accepted text back, and both the copy and the reset read it
 * instead of the fields. A successful reset puts the returned site into m_result, which the
 * closing actions hand to the awaiting showSiteAdminDialog().
 */
#include "sites/list/dialogs/SiteAdminDialog.h"

#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/Decryption.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "sites/list/SiteListApi.h"
#include "sites/list/SiteUrls.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int ContentWidth = 457;
constexpr int ContentHeight = 170;
constexpr int FieldWidth = 150;
constexpr uint ResetIcon = 0xE898;

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(Theme::uiFont(14));
    label->setAccessibleName(text);
    return label;
}

} // namespace

SiteAdminDialog::SiteAdminDialog(const Map &site, QWidget *parent)
    : Page(parent), m_site(site)
{
    setObjectName(QStringLiteral("siteAdminDialog"));
    // Position 2 is the administration address, empty for an "app_base" that siteUrls() does not
    // know.
    m_form.insert(str("url"), siteUrls(site).value(2));
    m_form.insert(str("username"), site.text(str("a_user")));
    // A password that does not decrypt is used as stored.
    m_form.insert(str("password"), decryptText(site.text(str("a_pwd")), true));
    // Must exist before the two text fields, whose options carry this pointer; resetAdmin()
    // validates them through it.
    m_fields = new Form(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The closing action reads m_result when it runs, not now: closing before a reset returns an
    // empty map, closing after one returns the updated site.
    outer->addLayout(dialogTitleRow(this, str("管理后台"), str("siteAdminTitle"), &m_closeButton,
                                    [this] { close(QVariant::fromValue(m_result)); }));

    auto *body = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(dialogContentPadding);
    outer->addWidget(body);
    auto *content = new QWidget(body);
    content->setObjectName(str("siteAdminContent"));
    content->setFixedSize(ContentWidth, ContentHeight);
    bodyLayout->addWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // The address, in the accent colour, at most two lines.
    const QString url = m_form.text(str("url"));
    auto *addressRow = new QHBoxLayout;
    addressRow->setSpacing(6);
    addressRow->addWidget(caption(str("地址:"), content), 0, Qt::AlignTop);
    // Only the displayed text gets the break opportunities; the accessible name and the address
    // that is opened use the plain url.
    auto *address = new ElidedLabel(withBreakOpportunities(url));
    address->setFont(Theme::uiFont(14));
    address->setTextColor(Theme::Accent);
    address->setMaxLines(2);
    m_addressLink = new TapArea(address, [this] { openInBrowser(m_form.text(str("url"))); }, QMargins(), content);
    m_addressLink->setObjectName(str("siteAdminAddress"));
    m_addressLink->setAccessibleName(url);
    m_addressLink->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addressRow->addWidget(m_addressLink, 1, Qt::AlignTop);
    column->addLayout(addressRow);

    // Account, password and the reset link.
    auto *fields = new QHBoxLayout;
    fields->setSpacing(4);
    AppTextFieldOptions account;
    account.hint = str("请输入账号");
    account.value = m_form.text(str("username"));
    account.form = m_fields;
    // The check gets m_form and the key to write to, so accepted text reaches the reset and the
    // copy without either reading the field.
    account.validator = requiredInto(&m_form, str("username"), str("请输入账号"), 3, str("账号长度不能小于3位"));
    m_account = new AppTextField(account, content);
    AppTextFieldOptions password;
    password.hint = str("请输入密码");
    password.value = m_form.text(str("password"));
    password.obscure = true;
    password.form = m_fields;
    password.validator = requiredInto(&m_form, str("password"), str("请输入密码"), 5, str("密码长度不能小于5位"),
                                      Blanks::AreText);
    m_password = new AppTextField(password, content);
    // The password field takes what the account field and the link leave.
    m_account->setFixedWidth(FieldWidth);
    // May narrow to 75 pixels, half of the account's fixed 150, because the captions and the reset
    // link share the same 457-pixel row.
    m_password->setMinimumWidth(FieldWidth / 2);
    fields->addWidget(caption(str("账号:"), content));
    fields->addWidget(m_account);
    fields->addSpacing(6);
    fields->addWidget(caption(str("密码:"), content));
    fields->addWidget(m_password, 1);
    fields->addSpacing(6);
    TextOptions resetText;
    resetText.color = Theme::Accent;
    IconLinkOptions resetOptions;
    resetOptions.tooltip = str("重置账号密码");
    resetOptions.gap = 2;
    // The returned task is dropped. A QCoro task starts at once and goes on without its handle, so
    // resetAdmin() has to watch the dialog's lifetime itself.
    m_resetLink = iconLabelLink({ResetIcon, 16, Theme::Accent}, [this] { resetAdmin(); },
                                boldText(str("重置密码"), resetText), resetOptions);
    m_resetLink->setParent(content);
    fields->addWidget(m_resetLink, 0, Qt::AlignVCenter);
    column->addLayout(fields);
    column->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = filledButton(str("取消"), Theme::TextGrey, content);
    m_copy = filledButton(str("复制到粘贴板"), Theme::Accent, content);
    connect(m_cancel, &QPushButton::clicked, this, [this] { close(QVariant::fromValue(m_result)); });
    connect(m_copy, &QPushButton::clicked, this, [this] { copyAdmin(); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_copy);
    column->addLayout(buttons);
}

QCoro::Task<void> SiteAdminDialog::resetAdmin()
{
    // The flag is tested first, so a second click during a running request does nothing.
    // validate() must come before the request: besides checking, it brings m_form up to date with
    // the fields.
    if (m_resetting || !m_fields->validate())
        co_return;
    // The dialog can be deleted while the reply is awaited. The guard then turns null where "this"
    // would dangle, so after the wait members are reached only through it.
    QPointer<SiteAdminDialog> guard(this);
    m_resetting = true;
    showLoadingToast(str("重置账号密码"));
    const Map reply = co_await resetSiteAdmin(m_site.integer(str("id")), m_form.text(str("username")),
                                              m_form.text(str("password")));
    if (!guard)
        co_return;
    // Cleared before the outcome is looked at, so that a refused reset can be tried again.
    guard->m_resetting = false;
    // A dialog that was closed meanwhile has already handed over its result, so the reply is
    // neither stored nor announced.
    if (!guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showInfoToast(ServiceReply::message(reply));
        co_return;
    }
    // Only the result is replaced. m_site stays the record the dialog was opened with, so a later
    // copy still uses its title.
    guard->m_result = reply.map(str("web"));
    showSuccessToast(str("重置成功"));
}

// Copies what m_form holds without validating first, so text that no check has accepted yet is not
// included. The result is four lines: title, address, account and password.
void SiteAdminDialog::copyAdmin()
{
    const QStringList lines{m_site.text(str("title")), str("后台地址：") + m_form.text(str("url")),
                            str("账号：") + m_form.text(str("username")),
                            str("密码：") + m_form.text(str("password"))};
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(lines.join(QLatin1Char('\n')));
    showSuccessToast(str("已成功复制到粘贴板"));
}

QCoro::Task<Map> showSiteAdminDialog(QWidget *context, const Map &site)
{
    Q_UNUSED(context);
    Navigator *nav = Navigator::current();
    // Without a navigator no dialog is built, and the caller gets the same empty map as when no
    // reset succeeded.
    if (!nav)
        co_return Map();
    const QVariant result = co_await nav->openDialog(new SiteAdminDialog(site));
    // A closing value that is not a map also becomes the empty map, so callers need to test only
    // for emptiness.
    co_return isMapValue(result) ? toMap(result) : Map();
}
