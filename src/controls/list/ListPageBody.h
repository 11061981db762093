#pragma once

#include <QHash>
#include <QMargins>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class AppTextField;
class EmptyStateView;
class PagedList;
class LabeledCheckbox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

// The header's search field: a one-line field with the search icon button
// inside its right edge, or beside it. onChanged gets the text at every
// change, onSearch runs on the icon.
class SearchBox : public QWidget
{
    Q_OBJECT
public:
    enum class IconPlace { Inside, Beside };

    SearchBox(const QString &hint, const QString &value, std::function<void(const QString &)> onChanged,
              std::function<void()> onSearch, QWidget *parent = nullptr, IconPlace place = IconPlace::Inside,
              int width = 220);

    AppTextField *field() const { return m_field; }
    QToolButton *searchButton() const { return m_button; }

private:
    AppTextField *m_field = nullptr;
    QToolButton *m_button = nullptr;
};

// The empty state of a page's body, at the top and centred.
QWidget *emptyStateHolder(EmptyStateView *view);

// A frameless scroll area that scrolls content only up and down.
QScrollArea *verticalScrollArea(QWidget *content, const QString &objectName);

// The content of a scrolling list, painted in the page's surface colour
// wherever its cells leave room. Being opaque, it lets its scroll area move
// what is already drawn when it scrolls and paint only the strip that comes
// into sight; over a content that lets the page show through, the scroll area
// paints the whole viewport again at every step.
class ListContent : public QWidget
{
    Q_OBJECT
public:
    explicit ListContent(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The cell after the last row of a list whose cells are built as they come
// into sight: while the list has more, a bordered card "正在努力加载中..."
// ("<stem>More") whose building asks for the next page through loadMore,
// from the event loop while context lives; otherwise an empty cell ("<stem>End").
QWidget *listMoreCell(const PagedList &list, const QString &stem, QObject *context, std::function<void()> loadMore);

// What a list page gives its body.
struct ListPageBodyOptions
{
    // The stem of the parts' object names: "<stem>TabBox", "<stem>Tab<i>",
    // "<stem>Count", "<stem>BottomBar".
    QString stem;
    QStringList tabs;              // no tab row when empty (and no count line unless countLine)
    int tabMinimumWidth = 72;
    bool countLine = true;
    // Where the count line sits in its row: at the right (beside the tabs) or
    // at the left.
    Qt::Alignment countAlignment = Qt::AlignRight;
    QWidget *list = nullptr;       // the scrolling list (the body takes ownership)
    QString emptyText;
    QMargins margins{15, 10, 15, 5};
    int spacing = 8;
    int bottomBarHeight = 0;       // 0: no bottom bar
    QMargins bottomBarMargins{15, 0, 15, 0};
    int bottomBarSpacing = 14;
};

// One link of the bottom bar: an icon with its label, run on a tap.
struct BottomBarLink
{
    uint icon = 0;
    QString label;
    std::function<void()> run;
    QString tooltip;
};

// The body of the list pages: the tab box with the count line at its right,
// then the list or the empty text; and the white bottom bar with a top rule
// that the page frame lays over the body's foot. The page fills the bottom
// bar's row (setBottomLinks, or a row of its own) and connects the tab buttons.
class ListPageBody : public QWidget
{
    Q_OBJECT
public:
    explicit ListPageBody(ListPageBodyOptions options, QWidget *parent = nullptr);

    const QHash<int, QPushButton *> &tabButtons() const { return m_tabs; }
    QPushButton *tabButton(int index) const { return m_tabs.value(index); }
    QFrame *tabBox() const { return m_tabBox; }
    void markTab(int index);
    QLabel *countLabel() const { return m_countLabel; }
    void setCountText(const QString &text);

    EmptyStateView *emptyView() const { return m_emptyView; }
    QWidget *list() const { return m_list; }
    // Shows the empty text instead of the list.
    void showEmpty(bool empty);
    bool showsEmpty() const;
    QStackedWidget *stack() const { return m_stack; }

    // The bottom bar (nullptr without one) and its row.
    QWidget *bottomBar() const { return m_bottom; }
    QHBoxLayout *bottomRow() const { return m_bottomRow; }

    // Fills the bottom bar's row anew: the select-all box "全选" (named
    // selectAllName; onSelectAll gets the state a tap gave it), `gap` pixels,
    // the links, then the stretch.
    void setBottomLinks(const QString &selectAllName, std::function<void(bool)> onSelectAll,
                        const QList<BottomBarLink> &links, int gap = 0);
    LabeledCheckbox *selectAllBox() const { return m_selectAll; }
    QLabel *selectAllLabel() const { return m_selectAllLabel; }
    // A link by its label (nullptr when not shown), and the labels in order.
    QWidget *bottomLink(const QString &label) const { return m_links.value(label); }
    const QStringList &bottomLinkLabels() const { return m_linkLabels; }
    // Draws the select-all box ticked (its label then says "取消全选") or
    // not, also when a tap on it was refused.
    void showAllTicked(bool ticked);

signals:
    void tabClicked(int index);

private:
    QHash<int, QPushButton *> m_tabs;
    QFrame *m_tabBox = nullptr;
    QLabel *m_countLabel = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_list = nullptr;
    QWidget *m_emptyHolder = nullptr;
    EmptyStateView *m_emptyView = nullptr;
    QWidget *m_bottom = nullptr;
    QHBoxLayout *m_bottomRow = nullptr;
    LabeledCheckbox *m_selectAll = nullptr;
    QLabel *m_selectAllLabel = nullptr;
    QHash<QString, QWidget *> m_links;
    QStringList m_linkLabels;
};
