/*
 * Lets the user pick a CDN account, or add one when there is none yet. pickCdnAccount() loads the
 * accounts and opens a picker that is given an add form alongside the list. When the form has
 * saved an account it closes that picker with it, so both ways end in the same waiting call.
 * Dialogs and pages can vanish during each wait, so they are held in QPointers and tested again
 * afterwards.
 */
#include "sites/cdn/CdnAccountPicker.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/Page.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "sites/cdn/CdnApi.h"
#include "sites/cdn/CloudflareFields.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int RowSpacing = 15;

// The picker's view for an empty account list: a form that adds an account.
// Saved, the account closes the picker as the picked one.
class CdnAccountAddForm : public QWidget
{
public:
    explicit CdnAccountAddForm(Page *page, QWidget *parent = nullptr)
        : QWidget(parent), m_page(page)
    {
        setObjectName(QStringLiteral("cdnAccountAddForm"));
        // Both entries exist from the start, whichever field is edited first; the change handlers
        // below then overwrite them.
        m_values.insert(QStringLiteral("account"), QString());
        m_values.insert(QStringLiteral("key"), QString());

        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(RowSpacing);
        AppTextFieldOptions account;
        account.onChanged = [this](const QString &text) { m_values.insert(QStringLiteral("account"), text); };
        AppTextFieldOptions key;
        key.onChanged = [this](const QString &text) { m_values.insert(QStringLiteral("key"), text); };
        addCloudflareFields(column, this, std::move(account), std::move(key));

        auto *actions = new QHBoxLayout;
        actions->setContentsMargins(0, 0, 0, 0);
        actions->setSpacing(10);
        actions->addStretch(1);
        actions->addWidget(cdnTokenLink(this), 0, Qt::AlignVCenter);
        QPushButton *button = filledButton(QStringLiteral("提交"), Theme::Accent, this);
        button->setObjectName(QStringLiteral("cdnAccountAddSubmit"));
        // The returned task is dropped and the coroutine carries on by itself, so submit() has to
        // check that the form still exists after its wait.
        connect(button, &QPushButton::clicked, this, [this] { submit(); });
        actions->addWidget(button);
        column->addLayout(actions);
        column->addStretch(1);
    }

private:
    QCoro::Task<void> submit();

    QPointer<Page> m_page;
    Map m_values;
    bool m_saving = false;
};

// The picker dialog this form is shown in.
Page *pickerOf(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *picker = qobject_cast<ItemPickerDialog *>(w))
            return picker;
    }
    return nullptr;
}

QCoro::Task<void> CdnAccountAddForm::submit()
{
    // Ignores further clicks while a save is running, which would otherwise add the account twice.
    if (m_saving)
        co_return;
    if (m_values.text(str("account")).isEmpty() || m_values.text(str("key")).isEmpty()) {
        showInfoToast(str("请输入账号和密钥"));
        co_return;
    }
    QPointer<CdnAccountAddForm> guard(this);
    m_saving = true;
    showLoadingToast(str("正在保存令牌"));
    // A copy, so typing during the save does not alter what is being sent.
    const Map api = m_values;
    const QString base = str("Cloudflare");
    const QString name = str("");
    const Map reply = co_await saveCdnAccount(base, name, api, 0);
    // After the wait the form may have been deleted; no member may be touched before this test.
    if (!guard)
        co_return;
    // Reset before the reply is judged, so that after an error the user can correct the fields and
    // submit again.
    guard->m_saving = false;
    if (ServiceReply::code(reply) != 0) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    Page *picker = pickerOf(guard);
    // The account is already saved at this point; if the picker or the page has gone, there is
    // just nothing left to close.
    if (!picker || !picker->isShown() || !guard->m_page || !guard->m_page->isShown())
        co_return;
    // Ends the wait on showItemPicker() in pickCdnAccount(), which receives this map like an
    // account chosen from the list.
    picker->close(QVariant::fromValue(reply.map(str("account"))));
}

} // namespace

QCoro::Task<CdnAccountPick> pickCdnAccount(Page *askingDialog, Page *page, qint64 current)
{
    QPointer<Page> asking(askingDialog);
    QPointer<Page> under(page);
    CdnAccountPick pick;
    showLoadingToast();
    const Map reply = co_await searchCdnAccounts();
    if (ServiceReply::code(reply) != 0) {
        // The caller keeps its choice.
        showInfoToast(ServiceReply::message(reply));
        pick.outcome = CdnAccountPick::Failed;
        co_return pick;
    }
    dismissLoadingToast();
    // The page has gone, so no picker is opened and the caller gets the pick with its initial
    // outcome.
    if (!under || !under->isShown())
        co_return pick;

    const QVariantList accounts = reply.list(str("account_list"));
    const QString title = accounts.isEmpty() ? str("设置Cloudflare") : str("选择Cloudflare");
    // Created whether or not there are accounts. It gets the page so that submit() can check that
    // it is still shown.
    auto *addForm = new CdnAccountAddForm(under);
    const std::optional<QVariant> value = QVariant(current);
    // Read only after the wait: it is null if the asking dialog was deleted meanwhile.
    QWidget *context = asking.data();
    const std::optional<Map> picked = co_await showItemPicker(context, title, addForm, accounts, value);
    // A dismissed picker and an empty account both leave the initial outcome in place.
    if (picked && !picked->isEmpty()) {
        pick.outcome = CdnAccountPick::Picked;
        pick.account = *picked;
    }
    co_return pick;
}
