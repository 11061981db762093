/*
 * Turns the sites queued on the install page into service requests, sent one at a time.
 * installSites checks the plan and the package path, gets the options through askInstallOptions,
 * then awaits one addSite per row and leaves just the refused rows queued when there were
 * refusals. askSiteAdminAccount gathers the administrator account in one map shared by its form
 * validators, tick box and buttons, and applies checkAdminPassword before its dialog may close. An
 * empty map means that the operator backed out, for both dialogs. The page can go away during a
 * co_await, so installSites holds it in a QPointer.
 */
#include "sites/install/InstallSites.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/SecretStore.h"
#include "service/ServiceReply.h"
#include "service/Session.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "sites/install/InstallApi.h"
#include "sites/install/InstallConfirmDialog.h"
#include "sites/install/InstallPage.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int AccountFormWidth = 370;
constexpr int AccountLabelWidth = 50;
constexpr int SslRowLimit = 10;

// The characters of which a password needs one, in the order the message lists them.
const QString SpecialCharacters = QStringLiteral("-_!@#$%^&*(),.?\":{}|<>");

QString preference(const char *key)
{
    return QString::fromLatin1(key);
}

// The HTTPS choice to start from: the last one confirmed, ZeroSSL (-2) at first.
qint64 storedSslChoice()
{
    // Missing text and text that is not an integer end alike: ok stays or becomes false and -2 is
    // returned. A stored "0" is a valid choice and is kept.
    const std::optional<QString> stored = appPreferences().text(preference(InstallPreferences::SslChoice));
    bool ok = false;
    const qint64 choice = stored ? stored->toLongLong(&ok) : 0;
    return ok ? choice : -2;
}

// One labelled field of the account form.
QWidget *accountRow(const QString &label, AppTextField *field)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *text = new QLabel(label);
    text->setFont(Theme::uiFont(15));
    text->setFixedWidth(AccountLabelWidth);
    text->setAccessibleName(label);
    layout->addWidget(text);
    layout->addWidget(field, 1);
    return row;
}

// The check of an account field: blanks alone count as empty; the trimmed
// text goes into the account.
TextValidator trimmedInto(std::shared_ptr<Map> account, const QString &key, const QString &message,
                          bool blanksCount)
{
    // The lambda holds its own reference to the account, so the map lives as long as the field
    // that validates into it. The map is written just when the check passes; a refused text leaves
    // the earlier value in place.
    return [account, key, message, blanksCount](const QString &text) -> std::optional<QString> {
        const QString trimmed = text.trimmed();
        // With blanksCount, a text of three blanks passes here and is stored as "".
        // checkAdminPassword then refuses it for its length.
        if (text.isEmpty() || (!blanksCount && trimmed.isEmpty()))
            return message;
        account->insert(key, trimmed);
        return std::nullopt;
    };
}

} // namespace

// The tests run from the hard conditions to the score, and the first one that fails decides the
// message. The caller passes the trimmed password, so outer blanks do not count towards the
// length.
QString checkAdminPassword(const QString &password)
{
    if (password.size() < 8)
        return QStringLiteral("密码长度过短，请设置成 8 位以上");
    // Static, so the expression is built once. The range covers U+4E00 to U+9FFF; characters
    // outside it are not refused here.
    static const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    if (password.contains(chinese))
        return QStringLiteral("密码不能包含中文");
    bool special = false;
    bool upper = false;
    bool lower = false;
    bool digit = false;
    for (const QChar c : password) {
        special = special || SpecialCharacters.contains(c);
        upper = upper || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        lower = lower || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
        digit = digit || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    }
    if (!special)
        return QStringLiteral("密码必须包含特殊字符：\n") + SpecialCharacters + QStringLiteral(" 中任何一个");
    // The 2 stands for the length of 8 and the special character, both certain by now. "abcdefg-"
    // scores 2 + 1 (lower case) = 3 and is refused; "abcdef-1" scores 2 + 1 + 1 = 4 and passes.
    // Twelve characters earn a point too, so "abcdefghijk-" passes without a digit or a capital.
    const int score = 2 + (password.size() >= 12) + upper + lower + digit;
    if (score < 4)
        return QStringLiteral("密码过于简单，请加入大小写、特殊字符。");
    return {};
}

QCoro::Task<Map> askSiteAdminAccount(QWidget *context)
{
    // Shared, because the validators and button callbacks write into it while this coroutine is
    // suspended in the dialog. The defaults below stay for each key that the stored account lacks.
    auto account = std::make_shared<Map>();
    account->insert(str("a_user"), str(""));
    account->insert(str("a_pwd"), str(""));
    account->insert(str("a_email"), str(""));
    account->insert(str("a_cache"), true);
    const QString key = preference(InstallPreferences::AdminAccount);
    const std::optional<QString> stored = co_await appSecrets().read(key);
    if (stored && !stored->isEmpty()) {
        const std::optional<Map> decoded = Json::parseObject(*stored);
        if (decoded && !decoded->isEmpty()) {
            for (const auto &[name, value] : *decoded)
                account->insert(name, value);
        }
    }
    // Read before the form is built: when the stored flag is false, the fields start empty
    // whatever else was stored.
    const bool prefill = account->flag(str("a_cache"), true);

    auto *body = new QWidget;
    body->setObjectName(str("siteAdminForm"));
    body->setFixedWidth(AccountFormWidth);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *form = new Form(body);
    auto field = [&](const char *hint, const char *name, bool obscure, TextValidator validator) {
        AppTextFieldOptions options;
        options.hint = str(hint);
        options.value = prefill ? account->text(str(name)) : QString();
        options.obscure = obscure;
        options.validator = std::move(validator);
        options.form = form;
        return new AppTextField(options);
    };
    // The account and the e-mail address must hold more than blanks; the
    // password is tested as typed and then by the password rule.
    column->addWidget(accountRow(str("账号"), field("输入网站后台管理员账号", "a_user", false,
                                                      trimmedInto(account, str("a_user"), str("请输入管理员账号"), false))));
    column->addWidget(accountRow(str("密码"), field("输入网站后台管理员密码", "a_pwd", true,
                                                      trimmedInto(account, str("a_pwd"), str("请输入管理员密码"), true))));
    column->addWidget(accountRow(str("邮箱"), field("管理员邮箱", "a_email", false,
                                                      trimmedInto(account, str("a_email"), str("请输入管理员邮箱"), false))));
    CheckboxOptions keep;
    keep.value = account->flag(str("a_cache"), true);
    keep.size = 18;
    keep.label = boldText(str("保留账号，下次自动填写。"));
    keep.onChanged = [account](bool on) { account->insert(str("a_cache"), on); };
    auto *keepBox = new LabeledCheckbox(keep);
    keepBox->setObjectName(str("siteAdminKeep"));
    column->addWidget(keepBox, 0, Qt::AlignLeft);

    ConfirmDialogOptions options;
    options.content = body;
    options.desc = str("请设置网站后台管理员账号密码及邮箱");
    options.confirmLabel = str("保存");
    options.cancelLabel = str("取消");
    // The emptied map is the sign of cancelling. It must be cleared before the alert closes,
    // because the coroutine copies the account when the dialog ends. Nothing is then written, so
    // an account stored earlier stays.
    options.onCancel = [account](Alert *alert) {
        account->clear();
        alert->close();
    };
    const QPointer<Form> formGuard(form);
    // Each early return leaves the alert open for a correction. validate() has to come first: it
    // runs the validators that put the trimmed texts into the account, which the two tests after
    // it read.
    std::function<void(Alert *)> onConfirm = [account, formGuard](Alert *alert) {
        if (!formGuard || !formGuard->validate())
            return;
        if (account->text(str("a_user")) == account->text(str("a_pwd"))) {
            showInfoToast(str("账号密码不要设置成一样的，不安全！"));
            return;
        }
        const QString refusal = checkAdminPassword(account->text(str("a_pwd")));
        if (!refusal.isEmpty()) {
            showInfoToast(refusal);
            return;
        }
        alert->close();
    };
    const QString title = str("设置网站后台账号");
    co_await showConfirmDialog(context, std::move(onConfirm), title, std::move(options));

    const Map result = *account;
    if (!result.isEmpty()) {
        // A password the operator chose not to keep is not stored.
        Map kept = result;
        // Writing the flag alone also overwrites an account kept from an earlier install. The
        // result still carries the full account, so the current install can use it.
        if (!result.flag(str("a_cache"), true)) {
            kept.clear();
            kept.insert(str("a_cache"), false);
        }
        const QString text = Json::stringify(kept);
        if (!co_await appSecrets().write(key, text)) {
            // The install goes on; only the remembered account is lost.
            QTimer::singleShot(0, qApp, [] { showErrorToast(str("账号未能保存：系统密钥环不可用")); });
        }
    }
    co_return result;
}

QCoro::Task<Map> askInstallOptions(InstallPage *page)
{
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return Map();
    // The dialog and this coroutine share the map, and what it holds when openDialog completes is
    // the answer. Without a navigator the caller gets the same empty map as for a refusal.
    auto options = std::make_shared<Map>();
    auto *dialog = new InstallConfirmDialog(page, storedSslChoice(), options);
    co_await nav->openDialog(dialog);
    co_return *options;
}

QCoro::Task<void> installSites(InstallPage *page)
{
    QPointer<InstallPage> guard(page);
    // The plan is copied before the first co_await, so later changes of the queue or the choice do
    // not alter what this run sends.
    const QList<std::pair<qint64, QList<Map>>> plan = page->plannedSites();
    // Without a site to build there is nothing to confirm.
    if (page->plannedSiteCount() == 0) {
        showInfoToast(str("请选择服务器"));
        co_return;
    }
    const Map pack = page->sitePack();
    if (pack.text(str("path")).isEmpty()) {
        showErrorToast(str("站包文件不存在，请重新上传。"));
        co_return;
    }
    appPreferences().setText(preference(InstallPreferences::HintSeen), str("true"));
    const Map options = co_await askInstallOptions(page);
    // The dialog may outlast the page. Nothing has been sent yet, so leaving here has no effect on
    // the service or the queue.
    if (options.isEmpty() || !guard || !guard->isShown())
        co_return;

    showLoadingToast();
    QString errors;
    QList<std::pair<qint64, QList<Map>>> refused;
    for (const auto &[hostId, rows] : plan) {
        QList<Map> refusedRows;
        for (const Map &row : rows) {
            NewSite site;
            site.gid = row.integer(str("gid"), 1);
            site.hostId = row.integer(str("host_id"));
            site.domain = row.text(str("domain"));
            site.appBase = pack.text(str("base"));
            site.appPack = pack.text(str("path"));
            site.title = row.text(str("title"));
            site.image = pack.text(str("image"));
            site.adminUser = options.text(str("a_user"));
            site.adminPassword = options.text(str("a_pwd"));
            site.adminEmail = options.text(str("a_email"));
            // The flag follows the number of rows planned for the server, not the options: 10 rows
            // give false, 11 give true for each of them.
            site.ssl = rows.size() > SslRowLimit;
            site.sslAuto = options.integer(str("ssl_auto"), 0);
            const Map reply = co_await addSite(site);
            if (!ServiceReply::ok(reply)) {
                // The added "\r" separates the messages and also keeps errors non-empty when a
                // refusal has no text, which the test after the loop relies on.
                errors += ServiceReply::message(reply) + str("\r");
                refusedRows.append(row);
            }
        }
        // Added even when no row was refused: the empty list is what later clears the server's
        // queue and its choice. Of three rows with one refused, that one row stays and the server
        // remains chosen.
        refused.append({hostId, refusedRows});
    }
    dismissLoadingToast();
    if (!guard || !guard->isShown())
        co_return;

    if (!errors.isEmpty()) {
        // The accepted sites leave the queue, so that another "安装" does not
        // build them again; a server left without sites is no longer chosen.
        for (const auto &[hostId, rows] : std::as_const(refused)) {
            page->setQueuedRows(hostId, rows);
            if (rows.isEmpty())
                page->setChosen(hostId, false);
        }
        showErrorToast(errors);
        co_return;
    }
    // The menu highlight is set here, apart from the navigation, so that it matches the site list
    // opened below.
    setSelectedMenuIndex(1);
    setSelectedSubMenuIndex(0);
    Map argument;
    argument.insert(str("title"), str("全部网站"));
    argument.insert(str("hide_back_button"), true);
    argument.insert(str("tap"), str("task"));
    if (Navigator *nav = Navigator::current())
        co_await nav->replaceAll(str("/site/web"), argument);
}
