/*
 * Shows the planned sites server by server, takes one HTTPS choice and leaves the outcome in an
 * options map shared with the creator, not in a close result. The value m_choice alone decides
 * which box is ticked; setChoice() changes it and has the boxes rebuilt from the event loop.
 * Confirming looks up a chosen Cloudflare account, asks for the admin account, fills the map,
 * remembers the choice and closes after a short pause. The coroutines check after their waits that
 * the dialog is still shown.
 */
#include "sites/install/InstallConfirmDialog.h"

#include "controls/ElidedLabel.h"
#include "controls/ExtentGrid.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "sites/cdn/CdnAccountPicker.h"
#include "sites/cdn/CdnApi.h"
#include "sites/install/InstallPage.h"
#include "sites/install/InstallSites.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

#include <qcoro/qcorotimer.h>

namespace {

// One value for the whole process: setCloseDelay() affects every dialog of this type, including
// one already open.
int s_closeDelayMs = 200;

constexpr int CardSpacing = 8;
constexpr int HeadingMarkSize = 8;
constexpr int HeadingPixelSize = 16;
constexpr int BoxGap = 15;

// One HTTPS box: its label, the tooltip around it, and the choice it stands for.
struct HttpsOption
{
    const char *label;
    const char *tooltip;
    qint64 choice; // 1 for Cloudflare: any account id
};

// The boxes appear in the order of this table, and rebuildChoice() relies on that order to give
// the focus back by index.
const HttpsOption HttpsOptions[] = {
    {"Cloudflare", "使用Cloudflare加速", 1},
    {"ZeroSSL", "申请ZeroSSL证书", -2},
    {"Let's Encrypt", "申请Let's Encrypt证书", -3},
    {"自动", "先申请ZeroSSL证书，若失败则申请Let's Encrypt证书", -1},
};

// Any positive choice is an account id and belongs to Cloudflare: 7 ticks that box alone, -2 ticks
// ZeroSSL alone, and 0 ticks none.
bool ticks(const HttpsOption &option, qint64 choice)
{
    return option.choice > 0 ? choice > 0 : choice == option.choice;
}

QWidget *siteCard(const Map &row)
{
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    const QString title = row.text(QStringLiteral("title"));
    // The placeholder is only shown; the row keeps its empty title.
    QWidget *titleText = boldText(title.isEmpty() ? QStringLiteral("默认标题") : title);
    titleText->setObjectName(QStringLiteral("installSiteTitle"));
    column->addWidget(titleText);
    TextOptions domainOptions;
    // The cards have a fixed height, so a long list of domains is held to two lines.
    domainOptions.maxLines = 2;
    QWidget *domain = smallText(row.text(QStringLiteral("domain")), domainOptions);
    domain->setObjectName(QStringLiteral("installSiteDomain"));
    column->addWidget(domain);
    column->addStretch(1);
    CardOptions options;
    options.borderWidth = 0.5;
    options.padding = QMargins(10, 10, 10, 10);
    auto *card = new BorderedCard(inner, options);
    card->setObjectName(QStringLiteral("installSiteCard"));
    return card;
}

QWidget *serverHeading(const QString &name)
{
    auto *heading = new QWidget;
    heading->setObjectName(QStringLiteral("installServerHeading"));
    auto *row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 10, 0, 5);
    row->setSpacing(8);
    auto *mark = new QWidget;
    mark->setFixedSize(HeadingMarkSize, HeadingMarkSize);
    // Has the widget paint the background of its style sheet, which is all this mark consists of.
    mark->setAttribute(Qt::WA_StyledBackground, true);
    mark->setStyleSheet(QStringLiteral("background: #536DFE;"));
    row->addWidget(mark, 0, Qt::AlignVCenter);
    auto *label = new QLabel(name);
    label->setFont(Theme::uiFont(HeadingPixelSize, true));
    label->setAccessibleName(name);
    row->addWidget(label, 1);
    heading->setAccessibleName(name);
    return heading;
}

} // namespace

void InstallConfirmDialog::setCloseDelay(int ms)
{
    s_closeDelayMs = std::max(0, ms);
}

// A null page gives an empty plan, and null options are replaced by a map of the dialog's own, so
// m_options can be dereferenced everywhere without a check.
InstallConfirmDialog::InstallConfirmDialog(InstallPage *page, qint64 choice, std::shared_ptr<Map> options,
                                           QWidget *parent)
    : Page(parent), m_page(page), m_plan(page ? page->plannedSites() : decltype(m_plan){}), m_choice(choice),
      m_options(options ? std::move(options) : std::make_shared<Map>())
{
    setObjectName(QStringLiteral("installConfirmDialog"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(dialogTitleRow(this, QStringLiteral("确认是否安装以下网站"), QStringLiteral("installConfirmTitle"),
                                    &m_closeButton));

    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(dialogContentPadding);
    column->setSpacing(10);
    outer->addWidget(body);

    auto *content = new QWidget(body);
    content->setObjectName(QStringLiteral("installConfirmContent"));
    content->setFixedSize(ContentWidth, ContentHeight);
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(10);

    // The sites, server by server.
    auto *scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("installConfirmList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget;
    auto *listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    // With a single server the heading would tell nothing apart, so it is left out.
    const bool headings = m_plan.size() > 1;
    for (const auto &[hostId, rows] : std::as_const(m_plan)) {
        // The name is taken from the first row, hence the check for an empty list.
        if (headings && !rows.isEmpty())
            listColumn->addWidget(serverHeading(rows.first().text(QStringLiteral("host_name"))));
        auto *grid = new ExtentGrid(CardMaxWidth, CardSpacing, 1.0);
        grid->setObjectName(QStringLiteral("installSiteGrid"));
        grid->setFixedCellHeight(CardHeight);
        for (const Map &row : rows)
            grid->addCell(siteCard(row));
        listColumn->addWidget(grid);
    }
    listColumn->addStretch(1);
    scroll->setWidget(list);
    // Follows setWidget(), which turns the background fill of the list on; switched off earlier,
    // it would come back.
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    contentColumn->addWidget(scroll, 1);

    // "开启HTTPS：" and the four boxes.
    m_choiceRow = new QHBoxLayout;
    m_choiceRow->setSpacing(BoxGap);
    QWidget *lead = boldText(QStringLiteral("开启HTTPS："));
    lead->setParent(content);
    m_choiceRow->addWidget(lead);
    contentColumn->addLayout(m_choiceRow);
    column->addWidget(content);
    rebuildChoice();

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = filledButton(QStringLiteral("取消"), CancelGrey, body);
    m_confirm = filledButton(QStringLiteral("确认安装"), Theme::Accent, body);
    // Emptying the shared map is how a cancel reaches its other holders, as close() carries no
    // result here.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_options->clear();
        close();
    });
    connect(m_confirm, &QPushButton::clicked, this, [this] { confirmInstall(); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);
}

// Look a box up again after every change of choice: rebuildChoice() replaces them all, and a
// pointer kept from before leads to a deleted box.
LabeledCheckbox *InstallConfirmDialog::httpsBox(const QString &label) const
{
    for (LabeledCheckbox *box : m_boxes) {
        if (box->box()->accessibleName() == label)
            return box;
    }
    return nullptr;
}

void InstallConfirmDialog::rebuildChoice()
{
    // Built anew, not rebuilt in place: a box keeps its own tick when the
    // value given to it does not change, and here the choice alone decides.
    int focused = -1;
    // Remembers which box has the keyboard focus, as the focus would be lost with the old box.
    for (int i = 0; i < m_boxes.size(); ++i) {
        if (m_boxes.at(i)->box()->hasFocus())
            focused = i;
        // Each box sits alone in a holder that carries the tooltip, so the holder is what leaves
        // the row.
        QWidget *holder = m_boxes.at(i)->parentWidget();
        m_choiceRow->removeWidget(holder);
        // Deletion comes later from the event loop; hiding keeps the old boxes from showing beside
        // the new ones.
        holder->hide();
        holder->deleteLater();
    }
    m_boxes.clear();
    for (const HttpsOption &option : HttpsOptions) {
        const QString label = QString::fromUtf8(option.label);
        const bool ticked = ticks(option, m_choice);
        auto *holder = new QWidget;
        holder->setToolTip(QString::fromUtf8(option.tooltip));
        auto *holderLayout = new QHBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        CheckboxOptions boxOptions;
        boxOptions.value = ticked;
        boxOptions.size = 18;
        auto *text = new QLabel(label);
        text->setStyleSheet(ticked ? QStringLiteral("color: #536DFE;") : QStringLiteral("color: #000000;"));
        boxOptions.label = text;
        // The new tick state is ignored for Cloudflare: ticking and unticking both open the
        // account picker, and its outcome decides.
        if (option.choice > 0) {
            boxOptions.onChanged = [this](bool) { chooseCloudflare(); };
        } else {
            const qint64 choice = option.choice;
            // The choices exclude one another because there is one value: with -2 chosen, ticking
            // the automatic box sets -1, and the rebuild shows ZeroSSL unticked. Unticking sets 0,
            // no HTTPS.
            boxOptions.onChanged = [this, choice](bool on) { setChoice(on ? choice : 0); };
        }
        auto *box = new LabeledCheckbox(boxOptions, holder);
        box->box()->setAccessibleDescription(holder->toolTip());
        holderLayout->addWidget(box);
        m_choiceRow->insertWidget(m_choiceRow->count(), holder);
        m_boxes.append(box);
    }
    // The index still fits, since every rebuild makes the same boxes in the same order.
    if (focused >= 0)
        m_boxes.at(focused)->box()->setFocus(Qt::OtherFocusReason);
}

void InstallConfirmDialog::setChoice(qint64 choice)
{
    // The value changes at once and only the boxes follow later, so a confirm in between already
    // uses the new choice.
    m_choice = choice;
    // From the event loop: the box that changed is still in its handler.
    QMetaObject::invokeMethod(this, [this] { rebuildChoice(); }, Qt::QueuedConnection);
}

QCoro::Task<void> InstallConfirmDialog::chooseCloudflare()
{
    QPointer<InstallConfirmDialog> guard(this);
    // The current choice goes along even when it is a certificate choice or 0 and names no
    // account.
    const CdnAccountPick pick = co_await pickCdnAccount(this, m_page.data(), m_choice);
    if (!guard || !guard->isShown())
        co_return;
    // The click has already flipped the box's own tick; setting the unchanged choice again
    // rebuilds the boxes and puts the tick right.
    if (pick.outcome == CdnAccountPick::Failed) {
        // The picker has shown why; the choice stays, and so do the boxes.
        setChoice(m_choice);
        co_return;
    }
    if (!m_page || !m_page->isShown())
        co_return;
    // An outcome that is neither a failure nor a pick ends as 0 and so switches HTTPS off.
    const qint64 id = pick.outcome == CdnAccountPick::Picked ? pick.account.integer(str("id")) : 0;
    // A negative id must not get through: -2, for example, would be read as the ZeroSSL choice.
    setChoice(id > 0 ? id : 0);
}

QCoro::Task<void> InstallConfirmDialog::confirmInstall()
{
    if (m_confirming)
        co_return;
    QPointer<InstallConfirmDialog> guard(this);
    // Stays set across all waits, so a second press cannot start another round. It is released
    // where the dialog remains open for a new try, but not on the way to closing.
    m_confirming = true;
    // Copied before the first wait, so that the account looked up and the choice stored are the
    // same even if a box is changed meanwhile.
    const qint64 choice = m_choice;
    // Only a positive choice names an account that may have been deleted since it was picked; the
    // others need no lookup.
    if (choice > 0) {
        showLoadingToast();
        const Map reply = co_await getCdnAccount(choice);
        if (!guard || !guard->isShown())
            co_return;
        if (!ServiceReply::ok(reply)) {
            showInfoToast(str("所选的cloudflare账号不存在或已被删除，请重新选择。"));
            m_confirming = false;
            co_return;
        }
        dismissLoadingToast();
    }
    const Map account = co_await askSiteAdminAccount(this);
    if (!guard || !guard->isShown())
        co_return;
    *m_options = account;
    // An empty answer has just overwritten the shared map, so it holds nothing when the user backs
    // out of the account step.
    if (account.isEmpty() || !m_page || !m_page->isShown()) {
        m_confirming = false;
        co_return;
    }
    // Has to follow the assignment of the account, which replaces the whole map and would drop
    // this key.
    m_options->insert(str("ssl_auto"), choice);
    // Stored as decimal text, such as "-2" or "7", and only once the install is confirmed.
    appPreferences().setText(QString::fromLatin1(InstallPreferences::SslChoice), QString::number(choice));
    co_await QCoro::sleepFor(std::chrono::milliseconds(s_closeDelayMs));
    // The dialog can have been closed during the pause, and close() must not run on one that is
    // gone.
    if (guard && guard->isShown())
        close();
}
