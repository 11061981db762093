#include "servers/KeyPairPage.h"

#include "controls/Dialogs.h"
#include "controls/ExtentGrid.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "servers/KeyPairApi.h"
#include "servers/KeyPairDialog.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/PageFrame.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int CardMaxWidth = 300;
constexpr int CardHeight = 80;
constexpr int CardSpacing = 10;
constexpr int GridMargin = 10;
constexpr uint AddIcon = 0xF537;
constexpr uint MoreIcon = 0xE5D4;
constexpr int MoreIconSize = 20;

} // namespace

KeyPairPage::KeyPairPage(QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("keyPairPage"));

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("keyPairBody"));
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);

    m_empty = new EmptyStateView(QStringLiteral("您还没有添加密钥对"), QStringLiteral("点击右上角的\"+\""), body);
    m_empty->setObjectName(QStringLiteral("keyPairEmpty"));
    bodyLayout->addWidget(m_empty);

    m_scroll = new QScrollArea(body);
    m_scroll->setObjectName(QStringLiteral("keyPairScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("keyPairGridContent"));
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(GridMargin, GridMargin, GridMargin, GridMargin);
    contentLayout->setSpacing(0);
    // Cards at most 300 wide, each exactly 80 high whatever its width.
    m_grid = new ExtentGrid(CardMaxWidth, CardSpacing, 1.0, content);
    m_grid->setObjectName(QStringLiteral("keyPairGrid"));
    m_grid->setFixedCellHeight(CardHeight);
    contentLayout->addWidget(m_grid);
    contentLayout->addStretch(1);
    m_scroll->setWidget(content);
    m_scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    bodyLayout->addWidget(m_scroll);

    IconSpec addIcon;
    addIcon.code = AddIcon;
    IconButtonOptions addOptions;
    addOptions.tooltip = QStringLiteral("添加密钥对");
    m_add = iconActionButton(addIcon, [this] { addKeyPair(); }, addOptions);

    PageFrameOptions options;
    options.body = body;
    options.title = QStringLiteral("RSA密钥对");
    options.actions = {m_add};
    m_frame = PageFrame::fill(this, std::move(options));

    rebuild();
}

void KeyPairPage::opened()
{
    loadUnderOverlay(this, [this] { return loadKeyPairs(); }, [this] { rebuild(); });
}

QCoro::Task<bool> KeyPairPage::loadKeyPairs()
{
    QPointer<KeyPairPage> guard(this);
    const Map reply = co_await searchKeyPairs();
    if (!guard || !guard->isShown())
        co_return false;
    if (ServiceReply::code(reply) != 0) {
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    guard->m_keyPairs = mapsOf(reply.list(str("ssh_list")));
    co_return true;
}

QCoro::Task<void> KeyPairPage::addKeyPair()
{
    QPointer<KeyPairPage> guard(this);
    const std::optional<Map> saved = co_await showKeyPairDialog(this);
    if (!saved || !guard || !guard->isShown())
        co_return;
    guard->m_keyPairs.append(*saved);
    guard->rebuild();
}

QCoro::Task<void> KeyPairPage::editKeyPair(Map record)
{
    QPointer<KeyPairPage> guard(this);
    const qint64 id = record.integer(str("id"));
    // The dialog edits its own copy: only a saved rename reaches the list.
    const std::optional<Map> values = record;
    const std::optional<Map> saved = co_await showKeyPairDialog(this, values);
    if (!saved || !guard || !guard->isShown())
        co_return;
    for (Map &pair : guard->m_keyPairs) {
        if (pair.integer(str("id")) == id)
            pair = *saved;
    }
    guard->rebuild();
}

QCoro::Task<void> KeyPairPage::confirmDeleteKeyPair(Map record)
{
    QPointer<KeyPairPage> guard(this);
    const qint64 id = record.integer(str("id"));
    std::function<void()> onConfirmed = [guard, id] {
        if (guard && guard->isShown())
            guard->deleteKeyPairById(id);
    };
    const QString what = str("密钥「") + record.text(str("name")) + str("」");
    co_await showPermanentDeleteDialog(this, onConfirmed, what);
}

QCoro::Task<void> KeyPairPage::deleteKeyPairById(qint64 id)
{
    QPointer<KeyPairPage> guard(this);
    showLoadingToast();
    const Map reply = co_await deleteKeyPair(id);
    if (!guard || !guard->isShown())
        co_return;
    if (ServiceReply::code(reply) != 0) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    // By id, not by position: the list may have changed while the call ran.
    guard->m_keyPairs.removeIf([id](const Map &pair) { return pair.integer(QStringLiteral("id")) == id; });
    guard->rebuild();
}

QList<QWidget *> KeyPairPage::cards() const
{
    return m_grid->cells();
}

QWidget *KeyPairPage::buildCard(const Map &record)
{
    const QString name = record.text(QStringLiteral("name"));
    const QString created = QStringLiteral("创建于 ") + plainText(record.value(QStringLiteral("create_time")));

    auto *texts = new QWidget;
    auto *textColumn = new QVBoxLayout(texts);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(4);
    textColumn->addStretch(1);
    QWidget *nameText = boldText(name);
    nameText->setAccessibleName(name);
    textColumn->addWidget(nameText);
    TextOptions oneLine;
    oneLine.maxLines = 1;
    QWidget *createdText = smallText(created, oneLine);
    createdText->setAccessibleName(created);
    textColumn->addWidget(createdText);
    textColumn->addStretch(1);

    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 8, 0);
    rowLayout->setSpacing(0);
    // The card's text side opens the edit dialog; the menu button stands apart.
    auto *tap = new TapArea(texts, [this, record] { editKeyPair(record); }, QMargins(15, 0, 8, 0));
    tap->setObjectName(QStringLiteral("keyPairCardTap"));
    tap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    tap->setAccessibleName(name);
    tap->setAccessibleDescription(created);
    rowLayout->addWidget(tap, 1);

    IconSpec moreIcon;
    moreIcon.code = MoreIcon;
    moreIcon.size = MoreIconSize;
    moreIcon.color = Theme::Grey;
    IconButtonOptions moreOptions;
    moreOptions.tooltip = QStringLiteral("更多");
    QToolButton *more = iconActionButton(moreIcon, {}, moreOptions);
    more->setObjectName(QStringLiteral("keyPairCardMenuButton"));
    auto *menu = new QMenu(more);
    menu->setObjectName(QStringLiteral("keyPairCardMenu"));
    QAction *remove = menu->addAction(QStringLiteral("删除"));
    connect(remove, &QAction::triggered, this, [this, record] { confirmDeleteKeyPair(record); });
    connect(more, &QToolButton::clicked, menu, [more, menu] {
        menu->popup(more->mapToGlobal(QPoint(0, more->height())));
    });
    rowLayout->addWidget(more, 0, Qt::AlignVCenter);

    CardOptions cardOptions;
    cardOptions.borderWidth = 0.5;
    auto *card = new BorderedCard(row, cardOptions);
    card->setObjectName(QStringLiteral("keyPairCard"));
    card->setAccessibleName(name);
    return card;
}

void KeyPairPage::rebuild()
{
    QList<QWidget *> cells;
    for (const Map &record : std::as_const(m_keyPairs))
        cells.append(buildCard(record));
    m_grid->setCells(cells);
    const bool empty = m_keyPairs.isEmpty();
    m_empty->setVisible(empty);
    m_scroll->setVisible(!empty);
}
