#pragma once

#include "service/Map.h"

#include <QList>
#include <QMargins>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class Page;
class SideNavigation;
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
// in its layout:  auto *frame = new PageFrame(this, {.body = ..., .title = ...});
class PageFrame : public QWidget
{
    Q_OBJECT
public:
    PageFrame(Page *page, PageFrameOptions options);

    // The page rebuilt its frame with a new configuration.
    void setTitle(const QString &title);
    void setActions(const QList<QWidget *> &actions);
    void setBottomBar(QWidget *bottomBar);
    void setBody(QWidget *body);

    QWidget *body() const;
    QWidget *backButton() const;          // nullptr while it does not show
    SideNavigation *sideNavigation() const;
    WindowTitleBar *titleBar() const;
    QString title() const;

    struct Private;

private:
    std::unique_ptr<Private> d;
};

// The entries of the side navigation (MenuEntry maps: "name", "title", "icon"
// (a named code point, 0 for none), "page", "arg" (optional map), "sub" (list of
// {"name", "page", "arg" optional})), built from the service configuration.
QList<Map> menuTree();

// Asks "退出登录" and logs out when confirmed.
QCoro::Task<void> confirmLogout(QWidget *context);
