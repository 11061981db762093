/*
 * Builds the shared parts of list screens: a search box, a scroll area, the cell that ends a paged
 * list, and a body that ties tabs, count, list and bottom bar together. The body keeps the list
 * and the empty placeholder as two pages of one stack, and showEmpty picks between them. Tab
 * clicks leave as the signal tabClicked; the caller answers through markTab, setCountText and
 * showEmpty. The bottom bar exists only with a positive height, and setBottomLinks has to fill it
 * before showAllTicked can be used.
 */
#include "controls/list/ListPageBody.h"

#include "controls/FormControls.h"
#include "controls/HeaderSearch.h"
#include "controls/TabBox.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "controls/list/PagedList.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int SearchIconSize = 22;
constexpr int SearchButtonGap = 6;

} // namespace

SearchBox::SearchBox(const QString &hint, const QString &value, std::function<void(const QString &)> onChanged,
                     std::function<void()> onSearch, QWidget *parent, IconPlace place, int width)
    : QWidget(parent)
{
    const bool inside = place == IconPlace::Inside;
    HeaderSearchOptions options;
    options.hint = hint;
    options.value = value;
    options.width = width;
    options.onChanged = std::move(onChanged);
    options.onSearch = std::move(onSearch);
    // Inside the field, the text has to stop short of the button: 22 pixels of icon and 6 on
    // either side make 34. A button beside the field needs no such room, so 10 is enough.
    options.rightPadding = inside ? SearchIconSize + 2 * SearchButtonGap : 10;
    options.iconSize = SearchIconSize;
    options.iconColor = Theme::Grey;
    const HeaderSearch search = headerSearch(std::move(options));
    m_field = search.field;
    m_button = search.button;
    m_field->setParent(this);
    m_button->setParent(this);

    if (!inside) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addWidget(m_field);
        row->addWidget(m_button);
        return;
    }
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The field and the overlay share cell (0, 0), which is what lays the button over the field
    // instead of next to it.
    layout->addWidget(m_field, 0, 0);
    // The button sits inside the field's right edge.
    auto *overlay = new QHBoxLayout;
    overlay->setContentsMargins(0, 0, SearchButtonGap, 0);
    overlay->addStretch(1);
    overlay->addWidget(m_button, 0, Qt::AlignVCenter);
    layout->addLayout(overlay, 0, 0);
    // Keeps the button in front of the field, which would otherwise cover it and take its clicks.
    m_button->raise();
}

QWidget *emptyStateHolder(EmptyStateView *view)
{
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    // Aligned to the top, the view keeps its own size; the stretch below takes the remaining
    // height.
    layout->addWidget(view, 0, Qt::AlignHCenter | Qt::AlignTop);
    layout->addStretch(1);
    return holder;
}

QScrollArea *verticalScrollArea(QWidget *content, const QString &objectName)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget, which turns the content's background filling on.
    content->setAutoFillBackground(false);
    return scroll;
}

QWidget *listMoreCell(const PagedList &list, const QString &stem, QObject *context, std::function<void()> loadMore)
{
    // A finished list still gets a cell, an empty one with its own name, and no request is made.
    if (!list.hasMore()) {
        auto *blank = new QWidget;
        blank->setObjectName(stem + QStringLiteral("End"));
        return blank;
    }
    // Coming into reach asks for the next page.
    QTimer::singleShot(0, context, std::move(loadMore));
    // The request above runs from the event loop, so the list is not changed while this cell is
    // still being built, and it is dropped if context is destroyed first. Each call made while
    // more pages remain schedules one request.
    const QString loading = QStringLiteral("正在努力加载中...");
    QWidget *text = smallText(loading);
    // smallText puts zero-width spaces between the characters, so the plain wording is set as the
    // accessible name.
    text->setAccessibleName(loading);
    auto *card = new BorderedCard(text);
    card->setObjectName(stem + QStringLiteral("More"));
    return card;
}

ListPageBody::ListPageBody(ListPageBodyOptions options, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(options.margins);
    column->setSpacing(options.spacing);

    if (!options.tabs.isEmpty() || options.countLine) {
        auto *topRow = new QHBoxLayout;
        if (!options.tabs.isEmpty()) {
            m_tabBox = buildTabBox(options.stem + QStringLiteral("TabBox"), options.tabs, options.tabMinimumWidth,
                                   m_tabs, this);
            for (auto it = m_tabs.cbegin(); it != m_tabs.cend(); ++it) {
                // The map's key is the tab's index; it is copied because the iterator is gone when
                // the click arrives.
                const int index = it.key();
                connect(it.value(), &QPushButton::clicked, this, [this, index] { emit tabClicked(index); });
            }
            topRow->addWidget(m_tabBox);
        }
        // Exactly one stretch is added in either case: tabs, count, stretch with the count at the
        // left, or tabs, stretch, count otherwise. Without a count line the stretch alone keeps
        // the tabs at the left.
        const bool countAtLeft = options.countAlignment.testFlag(Qt::AlignLeft);
        if (!countAtLeft)
            topRow->addStretch(1);
        if (options.countLine) {
            m_countLabel = new QLabel(this);
            m_countLabel->setObjectName(options.stem + QStringLiteral("Count"));
            m_countLabel->setFont(Theme::uiFont(12));
            m_countLabel->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::TextGrey.name()));
            topRow->addWidget(m_countLabel);
        }
        if (countAtLeft)
            topRow->addStretch(1);
        column->addLayout(topRow);
    }

    m_stack = new QStackedWidget(this);
    m_list = options.list;
    // The first widget added becomes the current page, so the list shows until showEmpty(true).
    // Without a list the placeholder is the only page.
    if (m_list)
        m_stack->addWidget(m_list);
    m_emptyView = new EmptyStateView(options.emptyText);
    m_emptyHolder = emptyStateHolder(m_emptyView);
    m_stack->addWidget(m_emptyHolder);
    column->addWidget(m_stack, 1);

    if (options.bottomBarHeight > 0) {
        // Handed to the page frame, which lays it over the body's foot.
        m_bottom = new QWidget;
        const QString name = options.stem + QStringLiteral("BottomBar");
        m_bottom->setObjectName(name);
        m_bottom->setFixedHeight(options.bottomBarHeight);
        m_bottom->setAttribute(Qt::WA_StyledBackground);
        // The selector names this one object, so the border and background do not spread to the
        // labels and links inside. It has to match the object name: a stem of "users" gives
        // "#usersBottomBar".
        m_bottom->setStyleSheet(QStringLiteral("#%1 { background-color: #FFFFFF; border-top: 1px solid %2; }")
                                    .arg(name, Theme::LightGrey.name()));
        m_bottomRow = new QHBoxLayout(m_bottom);
        m_bottomRow->setContentsMargins(options.bottomBarMargins);
        m_bottomRow->setSpacing(options.bottomBarSpacing);
    }
}

void ListPageBody::markTab(int index)
{
    markCurrentTab(m_tabs, index);
}

void ListPageBody::setCountText(const QString &text)
{
    // Does nothing when the body was built without a count line or the text is unchanged.
    if (m_countLabel && m_countLabel->text() != text) {
        m_countLabel->setText(text);
        m_countLabel->setAccessibleName(text);
    }
}

void ListPageBody::showEmpty(bool empty)
{
    // A body without a list stays on the placeholder, even for showEmpty(false).
    QWidget *wanted = empty || !m_list ? m_emptyHolder : m_list;
    if (m_stack->currentWidget() != wanted)
        m_stack->setCurrentWidget(wanted);
}

bool ListPageBody::showsEmpty() const
{
    return m_stack->currentWidget() == m_emptyHolder;
}

void ListPageBody::setBottomLinks(const QString &selectAllName, std::function<void(bool)> onSelectAll,
                                  const QList<BottomBarLink> &links, int gap)
{
    // Needs the bottom row, so the body must have been built with a positive bottomBarHeight.
    // takeAt hands over the layout item but not its widget, which is why both are disposed of.
    // Widgets go later, as this may run from a click on one of them; spacings and stretches have
    // no widget.
    while (QLayoutItem *item = m_bottomRow->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_links.clear();
    m_linkLabels.clear();

    m_selectAllLabel = new QLabel(QStringLiteral("全选"));
    m_selectAllLabel->setFont(Theme::uiFont(14));
    CheckboxOptions selectAll;
    selectAll.label = m_selectAllLabel;
    selectAll.onChanged = std::move(onSelectAll);
    m_selectAll = new LabeledCheckbox(selectAll, m_bottom);
    m_selectAll->setObjectName(selectAllName);
    m_bottomRow->addWidget(m_selectAll);
    if (gap > 0)
        m_bottomRow->addSpacing(gap);

    for (const BottomBarLink &link : links) {
        IconSpec icon;
        icon.code = link.icon;
        icon.size = 18;
        icon.color = Theme::Grey;
        auto *text = new QLabel(link.label);
        text->setFont(Theme::uiFont(14));
        IconLinkOptions options;
        options.gap = 3;
        options.tooltip = link.tooltip;
        // The link's action is passed by value, so the caller's list need not outlive this call.
        QWidget *widget = iconLabelLink(icon, link.run, text, options);
        widget->setParent(m_bottom);
        m_bottomRow->addWidget(widget);
        m_links.insert(link.label, widget);
        m_linkLabels.append(link.label);
    }
    m_bottomRow->addStretch(1);
}

void ListPageBody::showAllTicked(bool ticked)
{
    // The box keeps its own state: a refused tap is put back here.
    if (m_selectAll->isChecked() != ticked)
        m_selectAll->rebuild(!ticked);
    m_selectAll->rebuild(ticked);
    // The wording names what the next tap does, so it flips with the state, and the box's
    // accessible name follows it.
    m_selectAllLabel->setText(ticked ? QStringLiteral("取消全选") : QStringLiteral("全选"));
    m_selectAll->box()->setAccessibleName(m_selectAllLabel->text());
}
