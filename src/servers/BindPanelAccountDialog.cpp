/*
 * Asks for a panel account, has the service accept and keep it, then remembers it for the next
 * time. showBindPanelAccountDialog reads the stored account and hands it to the alert; the field
 * validators copy the typed text into m_values, and bindPanelAccount sends it from there in two
 * calls. The alert closes with m_values only after both calls succeed, and the free function then
 * writes that map to the secret store. Prefilling, sending and storing therefore all go through
 * the one map.
 */
#include "servers/BindPanelAccountDialog.h"

#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "servers/PanelApi.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/SecretStore.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

constexpr int PhoneNumberLength = 11;
const char *const AccountPreference = "bt_account";

} // namespace

BindPanelAccountAlert::BindPanelAccountAlert(const Map &values, qint64 hostId, QWidget *parent)
    : Alert(AlertStyle::Plain, parent), m_hostId(hostId)
{
    setObjectName(QStringLiteral("bindPanelAccountAlert"));
    // Defaults go in first and the stored account overwrites them, so the three keys exist even
    // when values is empty. Other keys found in values are carried along and leave again in the
    // map the alert closes with.
    m_values.insert(QStringLiteral("username"), QString());
    m_values.insert(QStringLiteral("password"), QString());
    m_values.insert(QStringLiteral("cache"), true);
    for (const auto &[key, value] : values)
        m_values.insert(key, value);
    // Read with true as the fallback and written back as a bool, so the prefilling, the checkbox
    // and the closing map start from the same value.
    const bool cache = m_values.flag(QStringLiteral("cache"), true);
    m_values.insert(QStringLiteral("cache"), cache);

    setTitle(QStringLiteral("绑定宝塔账号"));
    m_form = new Form(this);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("bindPanelAccountContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    const QString noteText = QStringLiteral("宝塔官方规定中文版宝塔面板必须绑定账号");
    auto *note = new QLabel(noteText, content);
    note->setObjectName(QStringLiteral("bindPanelAccountNote"));
    note->setFont(Theme::uiFont(12));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setAccessibleName(noteText);
    column->addWidget(note);

    AppTextFieldOptions username;
    username.hint = QStringLiteral("手机号");
    // With cache false the field starts empty although m_values still holds the stored name; a
    // passing validation replaces that name before anything is sent.
    username.value = cache ? m_values.text(QStringLiteral("username")) : QString();
    username.form = m_form;
    // Only the length is tested: 11 characters pass, 10 or 12 are refused. The text enters
    // m_values only when it passes, and nullopt means there is no error to show.
    username.validator = [this](const QString &text) -> std::optional<QString> {
        if (text.size() != PhoneNumberLength)
            return QStringLiteral("请输入正确的手机号");
        m_values.insert(QStringLiteral("username"), text);
        return std::nullopt;
    };
    m_username = new AppTextField(username, content);
    column->addWidget(m_username);

    AppTextFieldOptions password;
    password.hint = QStringLiteral("密码");
    password.value = cache ? m_values.text(QStringLiteral("password")) : QString();
    password.obscure = true;
    password.form = m_form;
    password.validator = requiredInto(&m_values, QStringLiteral("password"), QStringLiteral("请输入密码"), Blanks::AreText);
    m_password = new AppTextField(password, content);
    column->addWidget(m_password);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    CheckboxOptions box;
    box.value = cache;
    box.labelText = QStringLiteral("下次自动使用该账号");
    box.onChanged = [this](bool on) { m_values.insert(QStringLiteral("cache"), on); };
    m_cache = new LabeledCheckbox(box, content);
    m_cache->setAccessibleName(box.labelText);
    row->addWidget(m_cache, 0, Qt::AlignLeft | Qt::AlignVCenter);
    row->addStretch(1);
    auto *linkText = new QLabel(QStringLiteral("注册宝塔账号"));
    linkText->setFont(Theme::uiFont(12));
    linkText->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::Primary.name()));
    auto *link = new TapArea(linkText, [this] { openPanelRegistration(); }, QMargins(), content);
    link->setObjectName(QStringLiteral("bindPanelAccountRegister"));
    link->setCursor(Qt::PointingHandCursor);
    m_registration = link;
    row->addWidget(link, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(row);

    setContent(content, 15, 10);
    // The order of these two calls matters: cancelButton() and bindButton() find their buttons by
    // index 0 and 1.
    addButton(QStringLiteral("取消"), CancelGrey, [this] { close(QVariant::fromValue(Map())); });
    addButton(QStringLiteral("绑定"), Theme::Accent, [this] { bindPanelAccount(); });
}

QPushButton *BindPanelAccountAlert::cancelButton() const
{
    return buttons().value(0);
}

QPushButton *BindPanelAccountAlert::bindButton() const
{
    return buttons().value(1);
}

QCoro::Task<void> BindPanelAccountAlert::bindPanelAccount()
{
    // m_binding is tested first, so a press during a running bind does not run the validators and
    // change m_values. Validation has to come before the reads below, because it is what fills the
    // map.
    if (m_binding || !m_form->validate())
        co_return;
    m_binding = true;
    QPointer<BindPanelAccountAlert> guard(this);
    showLoadingToast(str("正在绑定宝塔账号"));
    const QString username = m_values.text(str("username"));
    const QString password = m_values.text(str("password"));
    Map reply;
    // Host ids start at 1: 0 only checks the account, while 7, say, binds it to server 7.
    if (m_hostId < 1)
        reply = co_await checkPanelAccount(username, password);
    else
        reply = co_await bindHostPanelAccount(m_hostId, username, password);
    // The alert may be closed or destroyed during any co_await, so it is tested after each one
    // before a member is touched.
    if (!guard || !guard->isShown())
        co_return;
    if (ServiceReply::ok(reply)) {
        // The second reply replaces the first, so the one error branch below reports whichever
        // call was refused. A new press after a refused save runs both calls again.
        reply = co_await savePanelAccount(username, password);
        if (!guard || !guard->isShown())
            co_return;
    }
    // Cleared before the reply is judged, so the alert stays usable after a refusal.
    guard->m_binding = false;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    // The map is read only now, so a checkbox toggled while the calls ran is still included.
    guard->close(QVariant::fromValue(guard->m_values));
}

QString BindPanelAccountAlert::registrationUrl()
{
    QUrl url(AppSettings::panelRegistrationPage());
    // Path and query are both replaced: a configured page with the path /a/b and a query of its
    // own keeps neither, just "/" and invite_code.
    url.setPath(QStringLiteral("/"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("invite_code"), AppSettings::panelReferralCode());
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

QCoro::Task<void> BindPanelAccountAlert::openPanelRegistration()
{
    const QString url = registrationUrl();
    co_await openInBrowser(url);
}

QCoro::Task<Map> showBindPanelAccountDialog(QWidget *context, qint64 hostId)
{
    Q_UNUSED(context);
    const std::optional<QString> stored = co_await appSecrets().read(QString::fromLatin1(AccountPreference));
    Map values;
    if (stored && !stored->isEmpty()) {
        // A missing, empty or unparsable entry leaves values empty, and the dialog opens with
        // blank fields instead of failing.
        if (const std::optional<Map> parsed = Json::parseObject(*stored))
            values = *parsed;
    }
    const QVariant result = co_await showAlert(new BindPanelAccountAlert(values, hostId));
    // A result that is not a map counts as a cancel, so the caller has only an empty map to test
    // for.
    const Map account = isMapValue(result) ? toMap(result) : Map();
    // Kept whatever "cache" says: a false "cache" only stops the prefilling.
    if (!account.isEmpty()) {
        const QString text = Json::stringify(account);
        if (!co_await appSecrets().write(QString::fromLatin1(AccountPreference), text)) {
            // The binding stands; only the remembered account is lost. Shown
            // from the event loop, after the caller has acted on the result,
            // so that the caller's own toast does not hide it.
            QTimer::singleShot(0, qApp, [] { showErrorToast(str("账号未能保存：系统密钥环不可用")); });
        }
    }
    co_return account;
}
