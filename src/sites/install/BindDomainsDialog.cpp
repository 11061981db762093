/*
 * Runs the dialog in which the new sites for one server are typed in, and returns the checked rows
 * through a coroutine. The rows in m_rows are the one source of truth: the fields write their text
 * into them by index, and adding, removing, choosing a group or taking over a batch changes m_rows
 * and then calls rebuild(), which makes all row widgets anew. Submitting first checks the rows
 * locally, then asks the service about them one by one, and closes with the list. The member
 * coroutines keep a QPointer to the dialog and look at it after each wait, because the dialog can
 * be closed or deleted meanwhile.
 */
#include "sites/install/BindDomainsDialog.h"

#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "sites/SiteApi.h"
#include "sites/SiteDomains.h"
#include "sites/install/BatchSiteInputDialog.h"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int ContentWidth = 420;
constexpr int ContentHeight = 470;
// Also the left inset of the last item and, with the 5 pixel gap added, of a row's second line:
// the domain field and the title field both start at 70 + 5 = 75.
constexpr int LabelWidth = 70;
constexpr int TitleWidth = 200;
constexpr int FieldPadding = 12;
constexpr int ScrollDurationMs = 1000;
// The wait between taking over a batch and the scroll towards its end.
constexpr int BatchScrollDelayMs = 500;
// After a batch, the list stops this far above its end.
constexpr int BatchScrollMargin = 80;

constexpr uint BatchIcon = 0xE3C9;  // edit
constexpr uint RemoveIcon = 0xF697; // delete

// The two control points and the end point of one cubic segment; it starts at (0, 0) and has to
// end at (1, 1), or the animation would not arrive at its end value.
QEasingCurve scrollEase()
{
    QEasingCurve ease(QEasingCurve::BezierSpline);
    ease.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
    return ease;
}

// Plain text format keeps a text with angle brackets from being read as markup; this matters for
// the summary, which shows the server's name.
QLabel *plainLabel(const QString &text, int pixelSize, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::uiFont(pixelSize));
    // The form with alpha, so that a translucent colour keeps its transparency in the style sheet.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    label->setAccessibleName(text);
    return label;
}

} // namespace

BindDomainsDialog::BindDomainsDialog(const Map &server, const QList<Map> &rows, QWidget *parent)
    : Page(parent), m_server(server), m_rows(rows)
{
    setObjectName(QStringLiteral("bindDomainsDialog"));
    // newRow() reads m_server and m_defaultGroupId, so it is called from the body, when all
    // members have their values.
    if (m_rows.isEmpty())
        m_rows.append(newRow());

    QVBoxLayout *column = installDialogBody(this, QStringLiteral("绑定域名"), QStringLiteral("bindDomainsTitle"),
                                            QSize(ContentWidth, ContentHeight), &m_closeButton);
    column->setSpacing(10);
    QWidget *body = column->parentWidget();

    // The list sizes its content itself (one fixed item a row), so that its
    // scroll range is right at once after a rebuild.
    m_list = new QScrollArea(body);
    m_list->setObjectName(QStringLiteral("bindDomainsList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With this off the scroll area leaves the content's size alone, so fitListContent() has to
    // set both its width and its height.
    m_list->setWidgetResizable(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_listContent = new QWidget;
    m_listContent->setObjectName(QStringLiteral("bindDomainsListContent"));
    auto *items = new QVBoxLayout(m_listContent);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(0);
    // The scroll area becomes the owner of the content. This call also turns the content's
    // background fill on, which is why the fill is switched off after it and not before.
    m_list->setWidget(m_listContent);
    m_listContent->setAutoFillBackground(false);
    // The viewport also changes its width without the dialog being resized, for instance when the
    // vertical scroll bar appears; eventFilter() then refits the content.
    m_list->viewport()->installEventFilter(this);
    column->addWidget(m_list, 1);

    // The last item: batch input and one more row, under the fields.
    m_lastItem = new QWidget(m_listContent);
    // As high as a row, because fitListContent() counts this item as one more row.
    m_lastItem->setFixedHeight(RowHeight);
    auto *last = new QHBoxLayout(m_lastItem);
    last->setContentsMargins(LabelWidth, 10, 0, 0);
    last->setSpacing(20);
    // The returned task is dropped here: a QCoro task starts at once and runs on without its Task
    // object.
    m_batchButton = iconLabelLink({BatchIcon, 16, Theme::Primary}, [this] { openBatchInput(); },
                                  boldText(QStringLiteral("批量输入"), {Theme::Primary, 1, {}}),
                                  {4, QString(), QMargins(0, 5, 5, 5)});
    m_batchButton->setParent(m_lastItem);
    m_batchButton->setObjectName(QStringLiteral("bindDomainsBatch"));
    m_batchButton->setCursor(Qt::PointingHandCursor);
    last->addWidget(m_batchButton, 0, Qt::AlignTop);
    const QString addText = QStringLiteral("+ 继续增加站点");
    auto *add = new TapArea(plainLabel(addText, 14, Theme::Primary, nullptr), [this] { addSiteRow(); },
                            QMargins(5, 5, 5, 5), m_lastItem);
    add->setObjectName(QStringLiteral("bindDomainsAdd"));
    add->setCursor(Qt::PointingHandCursor);
    m_addButton = add;
    last->addWidget(add, 0, Qt::AlignTop);
    last->addStretch(1);
    items->addWidget(m_lastItem);

    m_summary = plainLabel(QString(), 13, Theme::Black87, body);
    m_summary->setObjectName(QStringLiteral("bindDomainsSummary"));
    column->addWidget(m_summary);

    addCancelSubmitRow(this, column, [this] { validateNewSites(); }, &m_cancel, &m_submit);

    // Comes last because it fills the list content and writes the summary, which both have to
    // exist.
    rebuild();
}

// The QPointer turns null by itself once the stopped animation has been deleted.
QPropertyAnimation *BindDomainsDialog::scrollAnimation() const
{
    return m_scrollAnimation;
}

void BindDomainsDialog::opened()
{
    // The constructor built the group fields while m_groups was empty; the rebuild gives them the
    // loaded groups. Text typed before that survives, since it is already in m_rows.
    loadUnderOverlay(this, [this] { return loadGroups(); }, [this] { rebuild(); });
}

QCoro::Task<bool> BindDomainsDialog::loadGroups()
{
    // Lives in the coroutine's own frame, so it can still be read after the wait when the dialog
    // has been deleted.
    QPointer<BindDomainsDialog> guard(this);
    const Map reply = co_await searchSiteGroups();
    if (!guard || !guard->isShown())
        co_return false;
    // Set before the reply is judged, so a refused load counts as answered too; m_groups then
    // stays empty.
    guard->m_groupsLoaded = true;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    guard->m_groups = reply.list(str("group_list"));
    co_return true;
}

// The group is the one chosen last in any row, or 1 before any choice: after group 5 is picked in
// the second row, the next added row starts with 5.
Map BindDomainsDialog::newRow() const
{
    Map row;
    row.insert(QStringLiteral("domain"), QString());
    row.insert(QStringLiteral("title"), QString());
    row.insert(QStringLiteral("gid"), m_defaultGroupId);
    row.insert(QStringLiteral("host_id"), m_server.integer(QStringLiteral("id")));
    row.insert(QStringLiteral("host_name"), m_server.text(QStringLiteral("name")));
    return row;
}

AppTextField *BindDomainsDialog::domainField(int index) const
{
    return index >= 0 && index < m_rowControls.size() ? m_rowControls.at(index).domain : nullptr;
}

AppTextField *BindDomainsDialog::titleField(int index) const
{
    return index >= 0 && index < m_rowControls.size() ? m_rowControls.at(index).title : nullptr;
}

SelectField *BindDomainsDialog::groupField(int index) const
{
    return index >= 0 && index < m_rowControls.size() ? m_rowControls.at(index).group : nullptr;
}

QToolButton *BindDomainsDialog::removeButton(int index) const
{
    return index >= 0 && index < m_rowControls.size() ? m_rowControls.at(index).remove : nullptr;
}

QWidget *BindDomainsDialog::rowItem(int index) const
{
    return index >= 0 && index < m_rowControls.size() ? m_rowControls.at(index).item : nullptr;
}

// Builds every row item again from the rows: the fields show the rows'
// current values, so a removed row never leaves its text in another's field.
void BindDomainsDialog::rebuild()
{
    // The cast holds because the constructor gives the content a QVBoxLayout.
    auto *items = static_cast<QVBoxLayout *>(m_listContent->layout());
    for (const RowControls &controls : std::as_const(m_rowControls)) {
        // A control of an old item may be the one whose signal runs this.
        items->removeWidget(controls.item);
        // The deletion waits for the event loop; without hiding, the old item would stay visible
        // among the new ones until then.
        controls.item->hide();
        controls.item->deleteLater();
    }
    // These pointers lead to items about to be deleted, so they go before the new ones are
    // collected.
    m_rowControls.clear();
    for (int i = 0; i < m_rows.size(); ++i) {
        RowControls controls;
        controls.item = buildRowItem(i, &controls);
        // Inserting at i pushes the last item back by one each time: with 3 rows the rows take
        // places 0 to 2 and the last item ends at 3.
        items->insertWidget(i, controls.item);
        // Shown now rather than from the event loop, so that the layout
        // places it at once.
        controls.item->show();
        m_rowControls.append(controls);
    }
    m_summary->setText(QStringLiteral("*将在服务器 ") + m_server.text(QStringLiteral("name"))
                       + QStringLiteral(" 上安装 ") + QString::number(m_rows.size()) + QStringLiteral(" 个网站"));
    m_summary->setAccessibleName(m_summary->text());
    // Needs the new items in the layout, so it follows the loop.
    fitListContent();
}

// A text field of row index over its key: it shows the row's value again at
// every rebuild and writes every change into the row.
AppTextField *BindDomainsDialog::rowTextField(int index, const QString &key, const QString &hint, QWidget *parent)
{
    AppTextFieldOptions options;
    options.hint = hint;
    options.value = m_rows.at(index).text(key);
    options.keepText = false;
    options.contentPadding = QMargins(FieldPadding, FieldPadding, FieldPadding, FieldPadding);
    // Captures the index rather than a reference to the row, which would dangle when the list
    // reallocates. The index stays right because each change to the number or order of rows is
    // followed by rebuild(), which makes new fields with new indexes.
    options.onChanged = [this, index, key](const QString &text) { m_rows[index].insert(key, text); };
    return new AppTextField(options, parent);
}

// Returns the finished item and leaves pointers to its fields in controls; the remove pointer
// stays null when there is a single row. The row count decides about the button, so a change from
// one row to two needs all items rebuilt, not just the new one.
QWidget *BindDomainsDialog::buildRowItem(int index, RowControls *controls)
{
    const Map &row = m_rows.at(index);
    auto *item = new QWidget(m_listContent);
    // The scroll offsets are computed as index * RowHeight, so an item may not grow or shrink with
    // its fields.
    item->setFixedHeight(RowHeight);
    auto *lines = new QVBoxLayout(item);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(5);

    auto *first = new QHBoxLayout;
    first->setSpacing(5);
    QWidget *label = boldText(QStringLiteral("网站") + QString::number(index + 1));
    label->setParent(item);
    label->setFixedWidth(LabelWidth);
    first->addWidget(label);
    controls->domain = rowTextField(index, QStringLiteral("domain"), QStringLiteral("输入网站域名,多个域名用;隔开"), item);
    first->addWidget(controls->domain, 1);
    if (m_rows.size() > 1) {
        const QString name = QStringLiteral("删除网站") + QString::number(index + 1);
        controls->remove = iconActionButton({RemoveIcon, 22, Theme::TextGrey}, [this, index] { removeSiteRow(index); },
                                            {std::nullopt, QStringLiteral("删除")});
        controls->remove->setParent(item);
        controls->remove->setAccessibleName(name);
        first->addWidget(controls->remove, 0, Qt::AlignVCenter);
    }
    lines->addLayout(first);

    auto *second = new QHBoxLayout;
    second->setContentsMargins(LabelWidth + 5, 0, 0, 0);
    second->setSpacing(10);
    controls->title = rowTextField(index, QStringLiteral("title"), QStringLiteral("网站标题-副标题，用-隔开"), item);
    controls->title->setFixedWidth(TitleWidth);
    second->addWidget(controls->title);
    SelectFieldOptions group;
    group.hint = QStringLiteral("默认分组");
    group.items = m_groups;
    // The group id passes through the select field as text: 3 goes in as "3" and toLongLong()
    // makes it 3 again; a text that is no number gives 0.
    group.value = plainText(row.value(QStringLiteral("gid")));
    group.onChanged = [this, index](const QString &value) { chooseGroup(index, value.toLongLong()); };
    controls->group = new SelectField(group, item);
    second->addWidget(controls->group, 1);
    lines->addLayout(second);
    // Takes up the height left over, so that both lines stay at the top of the fixed item.
    lines->addStretch(1);
    return item;
}

// The content is exactly one item a row plus the last one, as wide as the
// list shows; resizing it updates the scroll range at once.
void BindDomainsDialog::fitListContent()
{
    // Carries out the pending layout now instead of from the event loop, so that items just
    // inserted or removed are counted.
    m_listContent->layout()->activate();
    // Three rows give 105 * 4 = 420 pixels; in a viewport 400 high the scroll bar's maximum is
    // then 20.
    m_listContent->resize(m_list->viewport()->width(), RowHeight * int(m_rows.size() + 1));
}

bool BindDomainsDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        fitListContent();
    // The resize is only observed, not consumed: the viewport still has to handle it.
    return Page::eventFilter(watched, event);
}

void BindDomainsDialog::addSiteRow()
{
    QScrollBar *bar = m_list->verticalScrollBar();
    // Read before the rebuild, because it tells whether the list could scroll without the new row.
    // At 0 everything was in view, and the new row takes the place where the last item was, so no
    // jump is needed.
    const int maximum = bar->maximum();
    m_rows.append(newRow());
    rebuild();
    if (maximum > 0) {
        // A running animation would go on setting the bar and undo the jump.
        if (m_scrollAnimation)
            m_scrollAnimation->stop();
        // One row makes the content exactly RowHeight higher, so this is the new end: a maximum of
        // 20 becomes 125. The bar itself limits a value that is too large.
        bar->setValue(maximum + RowHeight);
    }
}

// Removing the only row, or an index outside the list, does nothing. The rows behind the removed
// one move up, and the rebuild gives their fields and buttons the new numbers and indexes.
void BindDomainsDialog::removeSiteRow(int index)
{
    if (m_rows.size() <= 1 || index < 0 || index >= m_rows.size())
        return;
    m_rows.removeAt(index);
    rebuild();
}

// The other existing rows keep their groups; only rows made later by newRow() take over the
// choice.
void BindDomainsDialog::chooseGroup(int index, qint64 groupId)
{
    if (index < 0 || index >= m_rows.size())
        return;
    m_rows[index].insert(QStringLiteral("gid"), groupId);
    m_defaultGroupId = groupId;
    rebuild();
}

void BindDomainsDialog::animateScrollTo(int offset)
{
    QScrollBar *bar = m_list->verticalScrollBar();
    // Two animations on the same bar would pull it to different places.
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
    auto *animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(ScrollDurationMs);
    animation->setStartValue(bar->value());
    // Callers may pass offsets outside the range: with a maximum of 300, row 5 asks for 525 and
    // gets 300; a negative offset becomes the minimum.
    animation->setEndValue(std::clamp(offset, bar->minimum(), bar->maximum()));
    animation->setEasingCurve(scrollEase());
    m_scrollAnimation = animation;
    // The animation deletes itself at its end, which also clears m_scrollAnimation.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Rows are all equally high, so row 3 starts at 3 * 105 = 315. A list that shows everything is
// left alone.
void BindDomainsDialog::scrollToRow(int index)
{
    if (m_list->verticalScrollBar()->maximum() > 0)
        animateScrollTo(index * RowHeight);
}

QCoro::Task<void> BindDomainsDialog::openBatchInput()
{
    QPointer<BindDomainsDialog> guard(this);
    // Rows without a domain have no line in this text, so submitting the batch drops them.
    const QString text = batchSiteText(m_rows, m_groups);
    const std::optional<QList<Map>> rows = co_await showBatchSiteInputDialog(this, text, m_groups, m_server);
    // A batch dialog closed without a result leaves the rows as they are.
    if (!guard || !guard->isShown() || !rows)
        co_return;
    // Replaces the whole list rather than merging: titles and groups also come from the text.
    guard->m_rows = *rows;
    guard->rebuild();
    // With the dialog as context the timer is cancelled when the dialog is deleted; the check
    // inside covers one that is closed but still exists.
    QTimer::singleShot(BatchScrollDelayMs, guard, [guard] {
        if (!guard || !guard->isShown())
            return;
        // Read when the timer fires, since rows can be added or removed during the delay. With a
        // maximum of 50 the target is -30, which animateScrollTo() raises to the bar's minimum.
        const int maximum = guard->m_list->verticalScrollBar()->maximum();
        if (maximum > 0)
            guard->animateScrollTo(maximum - BatchScrollMargin);
    });
}

std::optional<QString> BindDomainsDialog::checkRow(int index, QSet<QString> *earlier)
{
    Map &row = m_rows[index];
    const QString number = QStringLiteral("网站") + QString::number(index + 1);
    const QString text = row.text(QStringLiteral("domain"));
    const SiteDomainCheck check = checkSiteDomains(text);
    // A text of nothing but separators names no domain either.
    if (QString(text).remove(QLatin1Char(' ')).isEmpty() || check.problem == SiteDomainCheck::NoDomain)
        return QStringLiteral("请输入网站域名");
    if (check.problem == SiteDomainCheck::BadDomain)
        return number + QStringLiteral("：域名 ") + check.domain + QStringLiteral(" 格式不正确");
    if (check.problem == SiteDomainCheck::WildcardFirst)
        return number + QStringLiteral("：主域名不能为泛解析，请将") + check.domain + QStringLiteral("域名置后");
    // Domains are compared one by one and without regard to letter case:
    // "Shop.com" names the same site as "shop.com".
    for (const QString &domain : check.domains) {
        // After a first row "a.com;b.com", a second row "B.com" is found as "b.com" and refused;
        // the message shows the spelling in check.domains.
        if (earlier->contains(domain.toLower()))
            return QStringLiteral("域名「") + domain + QStringLiteral("」重复输入。");
    }
    // Added only after the whole row has passed, so the loop above compares with earlier rows and
    // not with the row itself.
    for (const QString &domain : check.domains)
        earlier->insert(domain.toLower());
    // Reached only by a row that passes; one that fails keeps the text as it was typed.
    row.insert(QStringLiteral("domain"), check.joined());
    return std::nullopt;
}

QCoro::Task<void> BindDomainsDialog::validateNewSites()
{
    if (m_validating)
        co_return;
    // The local checks go over all rows before the first call to the service. They return before
    // m_validating is set, so the next press starts over.
    QSet<QString> earlier;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (const std::optional<QString> message = checkRow(i, &earlier)) {
            showInfoToast(*message);
            scrollToRow(i);
            co_return;
        }
    }
    // Blocks further presses across the waits below; each way out with the dialog still shown sets
    // it back.
    m_validating = true;
    QPointer<BindDomainsDialog> guard(this);
    showLoadingToast();
    const qint64 hostId = m_server.integer(str("id"));
    const int count = int(m_rows.size());
    for (int i = 0; i < count; ++i) {
        SiteLookup lookup;
        lookup.webId = 0;
        lookup.hostId = hostId;
        // The row's whole joined text in one lookup, already normalised by checkRow().
        lookup.domain = m_rows.at(i).text(str("domain")).toLower();
        const Map reply = co_await getSite(lookup);
        if (!guard || !guard->isShown())
            co_return;
        // Code 0 means a site with that domain exists; any other answer,
        // a failed call included, counts as free.
        if (ServiceReply::code(reply) == 0) {
            // Released before leaving, so that the corrected rows can be submitted again.
            guard->m_validating = false;
            showInfoToast(str("域名「") + lookup.domain + str("」已存在，请不要重复绑定。"));
            guard->scrollToRow(i);
            co_return;
        }
    }
    guard->m_validating = false;
    dismissLoadingToast();
    QVariantList rows;
    // Each Map is wrapped in a QVariant because a dialog result is a single QVariant;
    // showBindDomainsDialog() turns the list back into maps.
    for (const Map &row : std::as_const(guard->m_rows))
        rows.append(QVariant::fromValue(row));
    guard->close(rows);
}

QCoro::Task<std::optional<QList<Map>>> showBindDomainsDialog(QWidget *context, const Map &server,
                                                            const QList<Map> &rows)
{
    Q_UNUSED(context);
    Navigator *nav = Navigator::current();
    // Without a navigator nothing can be opened, and the caller gets the same answer as for a
    // closed dialog.
    if (!nav)
        co_return std::nullopt;
    const QVariant result = co_await nav->openDialog(new BindDomainsDialog(server, rows));
    // Only the submit path closes with a list, so the type of the result tells a submit from other
    // ways of closing.
    if (!isListValue(result))
        co_return std::nullopt;
    co_return mapsOf(result.toList());
}
