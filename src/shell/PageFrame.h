#pragma once

#include "service/Map.h"

#include <QList>
#include <QMargins>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Page;
class SideNavigation;
class WindowDragArea;
class WindowTitleBar;

// What a page gives its frame.
struct PageFrameOptions
{
    QWidget *body = nullptr;              // the frame takes ownership
    QString title;                        // empty: no title text
    QList<QWidget *> actions;             // header actions at the right (may be empty)
    QWidget *bottomBar = nullptr;         // optional
    bool hideBackButton = false;
    QVariant popResult;                   // what the back button closes the page with
    std::optional<QMargins> bodyPadding;
};

// The frame of every page: the side navigation at the left; at the right the
// 25-high window title bar across the top of the content area, the header row
// (50 high: back button, title, actions; a drag area), a divider, the body,
// and the optional bottom bar. A page builds it in its constructor and puts it
// in its layout, or lets fill() do that:  m_frame = PageFrame::fill(this, options);
//
// The header row shows when a title or actions are given. The back button
// shows while a page lies below this one on the navigation stack and the
// options do not hide it; a tap closes the page with popResult. It is a dark
// 47-pixel circle when the selected menu entry has no sub panel, else a plain
// 60-pixel round icon button. The bottom bar runs along the bottom edge from
// the left, as wide as the window minus the side navigation (250 with a sub
// panel, 70 without); it lies over the body.
class PageFrame : public QWidget
{
    Q_OBJECT
public:
    PageFrame(Page *page, PageFrameOptions options);
    // A frame that fills the page edge to edge as its only widget.
    static PageFrame *fill(Page *page, PageFrameOptions options);
    ~PageFrame() override;

    static constexpr int TitleBarGap = 25;
    static constexpr int HeaderHeight = 50;
    static constexpr int BackSpaceWidth = 60;
    static constexpr int DarkBackSize = 47;
    static constexpr int PlainBackSize = 60;
    static constexpr uint BackIcon = 0xF63A;

    // The page rebuilt its frame with a new configuration. Replaced controls
    // are deleted; controls passed again are kept.
    void setTitle(const QString &title);
    void setActions(const QList<QWidget *> &actions);
    void setBottomBar(QWidget *bottomBar);
    void setBody(QWidget *body);
    void setHideBackButton(bool hide);
    void setPopResult(const QVariant &result);

    Page *page() const;
    QWidget *body() const;
    QWidget *backButton() const;          // nullptr while it does not show
    // True when the back button shows as the dark 47-pixel circle.
    bool isDarkBackButton() const;
    SideNavigation *sideNavigation() const;
    WindowTitleBar *titleBar() const;
    QString title() const;
    QList<QWidget *> actions() const;
    QWidget *bottomBar() const;
    // The header row (nullptr while neither a title nor actions are given).
    WindowDragArea *headerRow() const;
    // The content area right of the side navigation.
    QWidget *contentArea() const;

    struct Private;

private:
    std::unique_ptr<Private> d;
};

// The entries of the side navigation (MenuEntry maps: "name", "title", "icon"
// (a named code point, 0 for none), "page", "arg" (optional map), "sub" (list of
// {"name", "page", "arg" optional})), built from the service configuration.
// Declared with the side navigation's helpers in shell/SideNavigation.h.
QList<Map> menuTree();

// Asks "退出登录" and logs out when confirmed.
QCoro::Task<void> confirmLogout(QWidget *context);
