/*
 * Lets the user choose how a site, or a batch of sites, gets HTTPS, and sends that choice to the
 * service. The choice travels as one integer: zero and the negative values are fixed options, and
 * a positive value is an account id, so the dialog, its result and the requests share one
 * encoding. Both flows at the end await the dialog, check that the list page is still there and
 * shown, and then apply the choice. The single-site flow first reads the current state, which
 * decides the dialog's wording and its marked button.
 */
#include "sites/list/dialogs/SslChoice.h"

#include "controls/ElidedLabel.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "sites/SiteBatchSelection.h"
#include "sites/cdn/CdnAccountPicker.h"
#include "sites/list/SiteBatchActions.h"
#include "sites/list/SiteListApi.h"
#include "sites/list/SiteListPage.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int ContentWidth = 420;
constexpr int NoteTextSize = 11;
constexpr int NoteIconSize = 12;
constexpr int ButtonSpacing = 10;
// The button of the choice last used.
const QColor LastUsedColor{0x4C, 0xAF, 0x50};
constexpr qint64 CloudflareChoice = 1; // stands for any account id
const char *const ChoiceProperty = "sslChoice";
const char *const LastUsedMark = "（上次使用）";
const char *const PendingMessage = "即将申请或续签SSL证书";

struct Note
{
    // The code point of the icon glyph; the text beside it is UTF-8 and is decoded in noteRow().
    uint icon;
    const char *text;
};

const Note Notes[] = {
    {0xE32A, "注意：请勿将SSL证书用于非法网站"},
    {Icon::InfoOutline, "申请之前，请确保域名已解析，如未解析会导致审核失败"},
    {Icon::InfoOutline, "证书由服务在后台申请或续签，进度可在“任务”中查看"},
};

// A grey note in small text behind a small grey icon.
QWidget *noteRow(const Note &note, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(5);
    const QString text = QString::fromUtf8(note.text);
    auto *label = new ElidedLabel(text, row);
    label->setFont(Theme::uiFont(NoteTextSize));
    label->setTextColor(Theme::TextGrey);
    label->setMaxLines(0);
    // The icon stands level with the middle of the first line.
    auto *iconColumn = new QVBoxLayout;
    // With a font height of 16 the top margin is (16 - 12) / 2 = 2. The lower bound of 0 keeps the
    // margin from going negative when the font is less tall than the icon.
    iconColumn->setContentsMargins(0, std::max(0, (QFontMetrics(label->font()).height() - NoteIconSize) / 2), 0, 0);
    iconColumn->addWidget(new IconGlyph(note.icon, NoteIconSize, Theme::TextGrey, row));
    iconColumn->addStretch(1);
    line->addLayout(iconColumn);
    line->addWidget(label, 1);
    return row;
}

// The choices in the order of the dialog's buttons.
QList<qint64> choicesOffered(bool renew)
{
    // The constructor builds the buttons from this list, so its order is the order on screen. Off
    // comes last, and just for a site that has HTTPS to turn off.
    QList<qint64> choices{SslChoices::Automatic, CloudflareChoice, SslChoices::ZeroSsl, SslChoices::LetsEncrypt};
    if (renew)
        choices.append(SslChoices::Off);
    return choices;
}

} // namespace

// ---------------------------------------------------------------- SslDialog

SslDialog::SslDialog(SiteListPage *page, bool renew, qint64 last, QWidget *parent)
    : Page(parent), m_page(page), m_renew(renew), m_last(last)
{
    setObjectName(QStringLiteral("sslDialog"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(dialogTitleRow(this, title(), QStringLiteral("sslDialogTitle"), &m_closeButton));

    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("sslDialogBody"));
    body->setFixedWidth(ContentWidth);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(dialogContentPadding);
    column->setSpacing(4);
    for (const Note &note : Notes)
        column->addWidget(noteRow(note, body));
    column->addSpacing(15);

    for (const qint64 choice : choicesOffered(renew)) {
        // Off is tested first, so its red wins over the colour of the last used choice.
        QColor color = Theme::Primary;
        if (choice == SslChoices::Off)
            color = Theme::Red;
        else if (isLastUsed(choice, last))
            color = LastUsedColor;
        QPushButton *button = filledButton(labelOf(choice, renew) + (isLastUsed(choice, last) ? str(LastUsedMark) : QString()),
                                           color, body);
        // The choice is kept on the button itself, where choiceOf() and buttonFor() read it back.
        button->setProperty(ChoiceProperty, choice);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QPushButton::clicked, this, [this, choice] {
            // The Cloudflare value is a placeholder and must not become the result. An account has
            // to be picked first, and its id is what the dialog closes with.
            if (choice == CloudflareChoice)
                chooseCloudflare();
            else
                close(choice);
        });
        m_buttons.append(button);
        column->addWidget(button);
        // The layout already puts 4 pixels between widgets, so 10 - 4 = 6 more give the wanted gap
        // of 10.
        column->addSpacing(ButtonSpacing - column->spacing());
    }
    outer->addWidget(body);
}

QString SslDialog::title() const
{
    return m_renew ? QStringLiteral("续签SSL") : QStringLiteral("申请SSL证书");
}

qint64 SslDialog::choiceOf(QPushButton *button)
{
    // A null button gives Off, and so does one without the property, since an invalid QVariant
    // converts to 0.
    return button ? button->property(ChoiceProperty).toLongLong() : SslChoices::Off;
}

QPushButton *SslDialog::buttonFor(qint64 choice) const
{
    // Account ids fold into the one Cloudflare button: 57 becomes 1, while -2 stays -2. Off finds
    // no button unless the dialog is renewing.
    const qint64 wanted = choice > 0 ? CloudflareChoice : choice;
    for (QPushButton *button : m_buttons) {
        if (choiceOf(button) == wanted)
            return button;
    }
    return nullptr;
}

QString SslDialog::labelOf(qint64 choice, bool renew)
{
    const QString verb = renew ? QStringLiteral("续签") : QStringLiteral("申请");
    // Account ids are open-ended, so they are handled before the switch over the fixed values. The
    // default branch takes Off and any other value of 0 or below.
    if (choice > 0)
        return (renew ? QStringLiteral("继续使用") : QStringLiteral("使用")) + QStringLiteral("Cloudflare");
    switch (choice) {
    case SslChoices::Automatic:
        return QStringLiteral("自动") + verb + QStringLiteral("，如果zerossl申请失败则申请let's");
    case SslChoices::ZeroSsl:
        return verb + QStringLiteral("ZeroSSL");
    case SslChoices::LetsEncrypt:
        return verb + QStringLiteral("Let's Encrypt");
    default:
        return QStringLiteral("关闭SSL");
    }
}

bool SslDialog::isLastUsed(qint64 choice, qint64 last)
{
    // A last value of 0 means that nothing was used before, so it must not mark the Off button.
    if (choice == SslChoices::Off)
        return false;
    // Any account matches the Cloudflare button: choice 1 with last 42 is true. Fixed choices need
    // equality: -2 with last -3 is false.
    return choice > 0 ? last > 0 : choice == last;
}

QCoro::Task<void> SslDialog::chooseCloudflare()
{
    // Further clicks do nothing while an account is being picked, so two pickers cannot be started
    // from this dialog.
    if (m_picking)
        co_return;
    m_picking = true;
    QPointer<SslDialog> guard(this);
    Page *page = m_page.data();
    const CdnAccountPick pick = co_await pickCdnAccount(this, page, m_last);
    // The dialog may have been destroyed during the wait, so this check must come before any
    // member is used.
    if (!guard)
        co_return;
    m_picking = false;
    // Failed: the picker has shown why. Nothing picked: the dialog stays for another choice.
    if (pick.outcome != CdnAccountPick::Picked || !isShown())
        co_return;
    // The id must be above 0, because 0 and the negative values would be read as one of the fixed
    // choices.
    const qint64 id = pick.account.integer(str("id"));
    if (id > 0 && m_page && m_page->isShown())
        close(id);
}

QCoro::Task<std::optional<qint64>> showSslDialog(SiteListPage *page, bool renew, qint64 last)
{
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return std::nullopt;
    auto *dialog = new SslDialog(page, renew, last);
    const QVariant result = co_await nav->openDialog(dialog);
    // Off is 0 and a real answer, so the test is for a missing result and not for a zero one.
    if (!result.isValid() || isNullValue(result))
        co_return std::nullopt;
    co_return result.toLongLong();
}

// ---------------------------------------------------------------- flows

QCoro::Task<void> changeSiteSsl(SiteListPage *page, qint64 siteId)
{
    if (!page || !page->row(siteId))
        co_return;
    // The page can be destroyed during each of the waits below. The raw pointer is not used after
    // this line; the guard is tested again after each wait before the page is touched.
    QPointer<SiteListPage> guard(page);
    showLoadingToast(str("同步获取最新状态"));
    const Map state = co_await getSiteSsl(siteId);
    if (!ServiceReply::ok(state)) {
        showInfoToast(ServiceReply::message(state));
        co_return;
    }
    dismissLoadingToast();
    if (!guard || !guard->isShown() || !guard->row(siteId))
        co_return;
    // Just these two keys go into the row. The dialog is then opened from the same values, so the
    // row and the dialog agree.
    Map read;
    read.insert(str("ssl"), state.flag(str("ssl")));
    read.insert(str("ssl_auto"), state.integer(str("ssl_auto")));
    guard->updateRow(siteId, read);

    const bool renew = read.flag(str("ssl"));
    const qint64 last = read.integer(str("ssl_auto"));
    const std::optional<qint64> choice = co_await showSslDialog(guard.data(), renew, last);
    if (!choice || !guard || !guard->isShown())
        co_return;

    showLoadingToast();
    Map changes;
    if (*choice != SslChoices::Off) {
        // The apply request takes a selection, so the single site is wrapped in one. The batch
        // flow below goes through the same call.
        SiteBatchSelection one;
        one.tick(siteId);
        const Map reply = co_await applySiteSsl(one, *choice);
        if (!ServiceReply::ok(reply)) {
            showErrorToast(ServiceReply::message(reply));
            co_return;
        }
        // The certificate is merely requested at this point, so the row gets a message and its
        // "ssl" value is left alone. Turning HTTPS off takes the other branch and sets "ssl" to
        // false at once.
        changes.insert(str("msg"), str(PendingMessage));
    } else {
        const Map reply = co_await closeSiteSsl(siteId);
        if (!ServiceReply::ok(reply)) {
            showErrorToast(ServiceReply::message(reply));
            co_return;
        }
        changes.insert(str("ssl"), false);
    }
    // The loading toast is dismissed before the page is checked, so it also goes away when the
    // page or the row has gone.
    dismissLoadingToast();
    // The service has taken the change: the poll follows the site while it is listed.
    if (!guard || !guard->isShown() || !guard->row(siteId))
        co_return;
    guard->updateRow(siteId, changes);
    guard->watchSite(siteId);
}

QCoro::Task<void> applySslToSelection(SiteListPage *page)
{
    if (!page)
        co_return;
    if (page->batchSelection().isEmpty()) {
        showInfoToast(str("请勾选需要开启或续签HTTPS的站点"));
        co_return;
    }
    QPointer<SiteListPage> guard(page);
    // Off as the last choice leaves each button unmarked, because isLastUsed() matches neither an
    // account nor a negative choice against 0.
    const std::optional<qint64> choice = co_await showSslDialog(page, false, SslChoices::Off);
    if (!choice || !guard || !guard->isShown())
        co_return;
    showLoadingToast();
    // The selection as it stands once the choice is made.
    const SiteBatchSelection selection = guard->batchSelection();
    // The selection was copied before this wait, so ticks changed meanwhile do not alter what is
    // sent. The guard reads as null if the page was destroyed in the meantime.
    const Map reply = co_await applySiteSsl(selection, *choice);
    finishSiteBatch(guard, reply, str("task"), BatchFailureToast::Error);
}
