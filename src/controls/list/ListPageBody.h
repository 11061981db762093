#pragma once

#include <QHash>
#include <QMargins>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class AppTextField;
class EmptyStateView;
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

// What a list page gives its body.
struct ListPageBodyOptions
{
    // The stem of the parts' object names: "<stem>TabBox", "<stem>Tab<i>",
    // "<stem>Count", "<stem>BottomBar".
    QString stem;
    QStringList tabs;              // no tab row when empty (and no count line unless countLine)
    int tabMinimumWidth = 72;
    bool countLine = true;
    QWidget *list = nullptr;       // the scrolling list (the body takes ownership)
    QString emptyText;
    QMargins margins{15, 10, 15, 5};
    int spacing = 8;
    int bottomBarHeight = 0;       // 0: no bottom bar
    QMargins bottomBarMargins{15, 0, 15, 0};
    int bottomBarSpacing = 14;
};

// The body of the list pages: the tab box with the count line at its right,
// then the list or the empty text; and the white bottom bar with a top rule
// that the page frame lays over the body's foot. The page fills the bottom
// bar's row and connects the tab buttons.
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
};
