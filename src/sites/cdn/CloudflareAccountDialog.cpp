/*
 * Runs the form for one Cloudflare account and carries its outcome back to the page's list. The
 * constructor copies the record and splits off its "api" map as m_api; validating the form is what
 * moves the typed text into that map, and record() joins the two again for saving. Saving and
 * deleting share m_busy and settle(), and after the service replies each checks that the dialog
 * still exists and is shown before touching it. The Map the dialog closes with tells
 * showCloudflareAccountDialog whether to insert, replace or remove.
 */
#include "sites/cdn/CloudflareAccountDialog.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "sites/cdn/CdnApi.h"
#include "sites/cdn/CloudflareFields.h"
#include "sites/cdn/CloudflarePage.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int ContentWidth = 400;
constexpr int ContentHeight = 150;
constexpr int RowSpacing = 15;
constexpr int LinkGap = 15;

const QString IdKey = QStringLiteral("id");
const QString ApiKey = QStringLiteral("api");
const QString AccountKey = QStringLiteral("account");
const QString SecretKey = QStringLiteral("key");

// {"id": 0, "base": "Cloudflare", "name": "", "api": {"account": "", "key": ""}}
Map newRecord()
{
    Map api;
    api.insert(AccountKey, QString());
    api.insert(SecretKey, QString());
    Map record;
    record.insert(IdKey, qint64(0));
    record.insert(QStringLiteral("base"), QStringLiteral("Cloudflare"));
    record.insert(QStringLiteral("name"), QString());
    record.insert(ApiKey, QVariant::fromValue(api));
    return record;
}

} // namespace

// Whether a record was passed, not its id, decides the mode: m_editing picks the title and which
// of the delete and cancel buttons is built, and the pointer of the other one stays null.
CloudflareAccountDialog::CloudflareAccountDialog(std::optional<Map> record, QWidget *parent)
    : Page(parent)
    , m_record(record ? *record : newRecord())
    , m_editing(record.has_value())
{
    setObjectName(QStringLiteral("cloudflareAccountDialog"));
    m_api = m_record.map(ApiKey);
    m_title = m_editing ? QStringLiteral("修改Cloudflare") : QStringLiteral("新增Cloudflare");
    m_form = new Form(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Title, 15 pixels, the token link; the close button at the right.
    QHBoxLayout *titleRow = dialogTitleRow(this, m_title, QStringLiteral("cloudflareAccountTitle"), &m_closeButton);
    // Takes the stretch off the first item so that the link can sit right behind the title. The
    // indexes below count the items already inserted, so the order of the three inserts matters;
    // the stretch at 3 pushes the rest of the row to the right edge.
    titleRow->setStretch(0, 0);
    m_link = cdnTokenLink(this);
    titleRow->insertSpacing(1, LinkGap);
    titleRow->insertWidget(2, m_link, 0, Qt::AlignLeft | Qt::AlignVCenter);
    titleRow->insertStretch(3, 1);
    outer->addLayout(titleRow);

    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("cloudflareAccountBody"));
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(dialogContentPadding);
    bodyLayout->setSpacing(0);
    outer->addWidget(body);

    m_content = new QWidget(body);
    m_content->setObjectName(QStringLiteral("cloudflareAccountContent"));
    m_content->setFixedSize(ContentWidth, ContentHeight);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(RowSpacing);
    bodyLayout->addWidget(m_content);

    AppTextFieldOptions account;
    account.value = m_api.text(AccountKey);
    account.form = m_form;
    // The validator is given the address of the member m_api because it writes there long after
    // the constructor has returned; a local map would be gone by then.
    account.validator = requiredInto(&m_api, AccountKey, QStringLiteral("请输入API令牌"));
    AppTextFieldOptions key;
    key.value = m_api.text(SecretKey);
    key.form = m_form;
    key.validator = requiredInto(&m_api, SecretKey, QStringLiteral("请输入API令牌"));
    const CloudflareFields fields = addCloudflareFields(column, m_content, std::move(account), std::move(key));
    m_account = fields.account;
    m_key = fields.key;
    column->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 10, 0, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    if (m_editing) {
        m_delete = filledButton(QStringLiteral("删除"), Theme::Red, body);
        connect(m_delete, &QPushButton::clicked, this, [this] { confirmDeleteAccount(); });
        buttons->addWidget(m_delete);
    } else {
        m_cancel = filledButton(QStringLiteral("取消"), CancelGrey, body);
        connect(m_cancel, &QPushButton::clicked, this, [this] { close(); });
        buttons->addWidget(m_cancel);
    }
    m_submit = filledButton(QStringLiteral("提交"), Theme::Accent, body);
    connect(m_submit, &QPushButton::clicked, this, [this] { submitAccountForm(); });
    buttons->addWidget(m_submit);
    bodyLayout->addLayout(buttons);
}

// Puts m_api over a copy of m_record, so "id", "base" and "name" pass through as they came. Before
// the first validation the result still holds the initial texts, even if the operator has typed
// others.
Map CloudflareAccountDialog::record() const
{
    Map record = m_record;
    record.insert(ApiKey, QVariant::fromValue(m_api));
    return record;
}

QCoro::Task<void> CloudflareAccountDialog::submitAccountForm()
{
    // m_busy is tested first, so a second press neither validates nor sends. validate() has to run
    // before record(), which would otherwise return the old texts.
    if (m_busy || !m_form->validate())
        co_return;
    QPointer<CloudflareAccountDialog> guard(this);
    m_busy = true;
    showLoadingToast(str("正在保存令牌"));
    const Map saving = record();
    const QString base = saving.text(str("base"));
    const QString name = saving.text(str("name"));
    const Map api = saving.map(str("api"));
    const Map reply = co_await saveCdnAccount(base, name, api, saving.integer(str("id")));
    // The tests run left to right: a destroyed dialog is not touched and a hidden one is not
    // settled. After a refused save the dialog stays open for another try.
    if (!guard || !guard->isShown() || !guard->settle(reply))
        co_return;
    guard->close(QVariant::fromValue(reply.map(str("account"))));
}

// m_busy is cleared for both outcomes, so a refused request can be repeated. A transport failure
// (code 101) takes the same branch as a refusal by the service.
bool CloudflareAccountDialog::settle(const Map &reply)
{
    m_busy = false;
    if (ServiceReply::code(reply) != 0) {
        showErrorToast(ServiceReply::message(reply));
        return false;
    }
    dismissLoadingToast();
    return true;
}

QCoro::Task<void> CloudflareAccountDialog::confirmDeleteAccount()
{
    QPointer<CloudflareAccountDialog> guard(this);
    // Captures the guard instead of a bare this, because the confirmation may be answered when the
    // dialog no longer exists.
    std::function<void()> onConfirmed = [guard] {
        if (guard && guard->isShown())
            guard->deleteAccount();
    };
    const QString what = str("当前Cloudflare账号");
    co_await showPermanentDeleteDialog(this, onConfirmed, what);
}

// Shares m_busy with saving, so a deletion confirmed while a save is under way does nothing.
QCoro::Task<void> CloudflareAccountDialog::deleteAccount()
{
    if (m_busy)
        co_return;
    QPointer<CloudflareAccountDialog> guard(this);
    m_busy = true;
    showLoadingToast();
    const Map reply = co_await deleteCdnAccount(m_record.integer(str("id")));
    if (!guard || !guard->isShown() || !guard->settle(reply))
        co_return;
    // The marker carries no id; showCloudflareAccountDialog takes it from the record it opened the
    // dialog with.
    Map deleted;
    deleted.insert(str("is_del"), true);
    guard->close(QVariant::fromValue(deleted));
}

QCoro::Task<QVariant> openCloudflareAccountDialog(std::optional<Map> record)
{
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return QVariant();
    auto *dialog = new CloudflareAccountDialog(std::move(record));
    co_return co_await nav->openDialog(dialog);
}

QCoro::Task<void> showCloudflareAccountDialog(CloudflarePage *page, std::optional<Map> record)
{
    QPointer<CloudflarePage> guard(page);
    // The record is copied into the dialog, since it is read again after the wait to find the list
    // entry.
    const QVariant result = co_await openCloudflareAccountDialog(record);
    // A dialog closed without a result gives an invalid QVariant, whose type is not Map, so the
    // list stays as it is.
    if (!guard || !guard->isShown() || result.metaType() != QMetaType::fromType<Map>())
        co_return;
    const Map answer = result.value<Map>();
    if (answer.isEmpty())
        co_return;
    // Has to come before the branches below, which would put {"is_del": true} into the list as if
    // it were an account.
    if (answer.contains(str("is_del"))) {
        if (record)
            guard->removeAccount(record->integer(str("id")));
        co_return;
    }
    if (record)
        guard->replaceAccount(record->integer(str("id")), answer);
    else
        guard->insertAccount(answer);
}
