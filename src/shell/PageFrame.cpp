/*
 * Builds the frame around a page's content and keeps it in step with the navigation stack and the
 * side menu. A layout splits the side navigation from the content area; inside that area the
 * column, title bar, back button and bottom bar overlap, so place() positions and stacks them by
 * hand. The constructor and the widget setters share the install functions, which compare new
 * widgets with those recorded in options and delete the ones dropped. Stack and menu signals lead
 * to updateBack, which creates or removes the back button and has updateHeader move the title to
 * suit.
 */
#include "shell/PageFrame.h"

#include "controls/ElidedLabel.h"
#include "controls/Icons.h"
#include "controls/Page.h"
#include "controls/Theme.h"
#include "service/Session.h"
#include "shell/Navigator.h"
#include "shell/SideNavigation.h"
#include "shell/WindowTitleBar.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

const QColor DarkBackColor{0x2B, 0x2B, 0x2B};
constexpr int HeaderLeftMargin = 10;   // before the back button's space
constexpr int TitleLeftMargin = 20;    // before the title when no back button shows
constexpr int HeaderRightMargin = 20;
constexpr int ActionSpacing = 10;
constexpr int DarkBackIconSize = 24;
constexpr int PlainBackIconSize = 24;

// The back button: a dark circle with a white arrow, or a plain round icon button.
class BackButton final : public QAbstractButton
{
public:
    explicit BackButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("pageBackButton"));
        // Takes focus by Tab only, so a mouse click does not leave the focus shade behind.
        setFocusPolicy(Qt::TabFocus);
        // Makes Qt repaint on enter and leave, which the hover shade in paintEvent depends on.
        setAttribute(Qt::WA_Hover);
        setToolTip(QStringLiteral("返回"));
        setAccessibleName(QStringLiteral("返回"));
        setDark(false);
    }

    void setDark(bool dark)
    {
        m_dark = dark;
        const int size = dark ? PageFrame::DarkBackSize : PageFrame::PlainBackSize;
        setFixedSize(size, size);
        update();
    }
    bool isDark() const { return m_dark; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        if (m_dark) {
            p.setBrush(DarkBackColor);
            p.drawEllipse(circle);
        }
        // Stays invalid, and so paints nothing, when none of the states holds. Pressed wins over
        // focus, and focus over hover.
        QColor feedback;
        if (isDown())
            feedback = m_dark ? QColor(0xFF, 0xFF, 0xFF, 0x30) : Theme::PressedOverlay;
        else if (hasFocus())
            feedback = m_dark ? QColor(0xFF, 0xFF, 0xFF, 0x20) : Theme::FocusOverlay;
        else if (underMouse())
            feedback = m_dark ? QColor(0xFF, 0xFF, 0xFF, 0x14) : Theme::HoverOverlay;
        if (feedback.isValid()) {
            p.setBrush(feedback);
            p.drawEllipse(circle);
        }
        p.setPen(m_dark ? QColor(Qt::white) : Theme::Black87);
        p.setFont(Icons::font(m_dark ? DarkBackIconSize : PlainBackIconSize));
        p.drawText(rect(), Qt::AlignCenter, Icons::glyph(PageFrame::BackIcon));
    }

private:
    bool m_dark = false;
};

// The content area: a white stack of the content column, the title bar over
// its top, the back button and the bottom bar.
class ContentArea final : public QWidget
{
public:
    explicit ContentArea(std::function<void()> onResize)
        : m_onResize(std::move(onResize))
    {
        setObjectName(QStringLiteral("pageContentArea"));
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Theme::Surface);
        setPalette(pal);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_onResize();
    }

private:
    std::function<void()> m_onResize;
};

} // namespace

struct PageFrame::Private
{
    PageFrame *q = nullptr;
    QPointer<Page> page;
    QPointer<Navigator> navigator;
    PageFrameOptions options;

    SideNavigation *sideNavigation = nullptr;
    QWidget *content = nullptr;
    QWidget *column = nullptr;
    QWidget *gap = nullptr;
    WindowDragArea *header = nullptr;
    QHBoxLayout *headerLayout = nullptr;
    ElidedLabel *titleLabel = nullptr;
    QHBoxLayout *actionsLayout = nullptr;
    QWidget *divider = nullptr;
    QWidget *bodyHolder = nullptr;
    QVBoxLayout *bodyLayout = nullptr;
    WindowTitleBar *titleBar = nullptr;
    BackButton *back = nullptr;
    bool backShown = false;

    bool hasHeader() const { return !options.title.isEmpty() || !options.actions.isEmpty(); }

    // True while a page lies below this page on the stack.
    bool canClose() const
    {
        if (!page || !navigator || !page->isShown())
            return false;
        // Index 0 is the bottom page and -1 a page not on the stack, such as one still under
        // construction; neither can be closed.
        return navigator->pages().indexOf(page.data()) > 0;
    }

    void updateHeader()
    {
        const bool shown = hasHeader();
        // Without a header the gap goes as well, and the body starts at the top edge, underneath
        // the title bar.
        gap->setVisible(shown);
        header->setVisible(shown);
        divider->setVisible(shown);
        // With the back button the title starts at 10 + 60 = 70 pixels, without it at 20.
        headerLayout->setContentsMargins(backShown ? HeaderLeftMargin + BackSpaceWidth : TitleLeftMargin, 0,
                                         HeaderRightMargin, 0);
        titleLabel->setText(options.title);
        // The back button is placed at once: the title makes room for it at
        // once too, not an event-loop turn later, so no frame shows it under
        // the button.
        headerLayout->activate();
    }

    void updateBack()
    {
        const bool shows = !options.hideBackButton && canClose();
        if (shows != backShown) {
            backShown = shows;
            updateHeader();
        }
        if (!shows) {
            if (back) {
                back->hide();
                // Deferred, because this can run inside the button's own click: close() marks the
                // page as not shown and emits pagesChanged, which leads back here.
                back->deleteLater();
                back = nullptr;
            }
            return;
        }
        if (!back) {
            back = new BackButton(content);
            // canClose() and popResult are both evaluated at the click, so setPopResult takes
            // effect without a refresh.
            QObject::connect(back, &QAbstractButton::clicked, q, [this] {
                if (canClose())
                    navigator->close(page.data(), options.popResult);
            });
        }
        // With no selected entry the index is negative and the button is plain, whether or not
        // there is a sub panel. The button's size may change here, so place() has to follow.
        back->setDark(selectedMenuIndex() >= 0 && !selectionHasSubPanel(sideNavigation->menu()));
        back->show();
        place();
    }

    void place()
    {
        // content is null early in the constructor. Once it is set, column, titleBar and
        // sideNavigation are used unchecked and must exist before the first call.
        if (!content)
            return;
        const QRect area = content->rect();
        column->setGeometry(area);
        titleBar->setGeometry(0, 0, area.width(), WindowTitleBar::Height);
        titleBar->raise();
        if (back) {
            // The centre is (10 + 30, 25 + 25) = (40, 50). The dark button of 47 pixels lands at
            // (17, 27), the plain one of 60 at (10, 20). The plain one reaches into the strip of
            // the title bar, so the button is raised after it.
            const QPoint centre(HeaderLeftMargin + BackSpaceWidth / 2, TitleBarGap + HeaderHeight / 2);
            back->move(centre.x() - back->width() / 2, centre.y() - back->height() / 2);
            back->raise();
        }
        if (QWidget *bar = options.bottomBar) {
            const int navigationWidth = selectionHasSubPanel(sideNavigation->menu())
                                            ? SideNavigation::RailWidth + SideNavigation::SubPanelWidth
                                            : SideNavigation::RailWidth;
            // The width comes from the window and the menu state, not from content, so it has to
            // be worked out again when the sub panel comes or goes.
            const int width = std::max(0, q->window()->width() - navigationWidth);
            int height = bar->hasHeightForWidth() ? bar->heightForWidth(width) : bar->sizeHint().height();
            height = std::max(height, bar->minimumSizeHint().height());
            height = std::clamp(height, bar->minimumHeight(), bar->maximumHeight());
            bar->setGeometry(0, area.height() - height, width, height);
            bar->raise();
        }
    }

    void installBody(QWidget *body)
    {
        // Passing the current body again keeps it; passing null removes it and leaves the area
        // empty.
        if (options.body && options.body != body) {
            bodyLayout->removeWidget(options.body);
            options.body->hide();
            options.body->deleteLater();
        }
        options.body = body;
        if (body && body->parentWidget() != bodyHolder)
            bodyLayout->addWidget(body, 1);
        // Qt keeps a child added to an already visible parent hidden until it is shown.
        if (body)
            body->show();
    }

    // Example: with A and B installed and B and C passed, A is deleted, B is taken out and added
    // again, and C follows, so the row takes the order of the new list.
    void installActions(const QList<QWidget *> &actions)
    {
        for (QWidget *old : std::as_const(options.actions)) {
            if (!old || actions.contains(old))
                continue;
            actionsLayout->removeWidget(old);
            old->hide();
            old->deleteLater();
        }
        for (QWidget *action : actions) {
            if (!action)
                continue;
            actionsLayout->removeWidget(action);
            actionsLayout->addWidget(action, 0, Qt::AlignVCenter);
            action->show();
        }
        // Null entries are dropped, so a list of nulls does not make hasHeader() true.
        options.actions.clear();
        for (QWidget *action : actions) {
            if (action)
                options.actions.append(action);
        }
        updateHeader();
    }

    void installBottomBar(QWidget *bar)
    {
        if (options.bottomBar && options.bottomBar != bar) {
            options.bottomBar->hide();
            options.bottomBar->deleteLater();
        }
        options.bottomBar = bar;
        if (bar) {
            // setParent hides the widget, so it has to be shown afterwards. The bar joins no
            // layout; place() gives it its geometry.
            bar->setParent(content);
            bar->show();
        }
        place();
    }
};

PageFrame::PageFrame(Page *page, PageFrameOptions options)
    : QWidget(page)
    , d(std::make_unique<Private>())
{
    setObjectName(QStringLiteral("pageFrame"));
    d->q = this;
    d->page = page;
    d->navigator = Navigator::current();
    // The widgets are taken out before options is stored, since the install functions treat what
    // is recorded there as already installed.
    const QList<QWidget *> actions = options.actions;
    QWidget *body = options.body;
    QWidget *bottomBar = options.bottomBar;
    options.actions.clear();
    options.body = nullptr;
    options.bottomBar = nullptr;
    d->options = std::move(options);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    d->sideNavigation = new SideNavigation(menuTree());
    row->addWidget(d->sideNavigation);
    d->content = new ContentArea([this] { d->place(); });
    row->addWidget(d->content, 1);

    // The content column: gap under the title bar, header row, divider, body.
    d->column = new QWidget(d->content);
    d->column->setObjectName(QStringLiteral("pageContentColumn"));
    auto *column = new QVBoxLayout(d->column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    d->gap = new QWidget;
    d->gap->setFixedHeight(TitleBarGap);
    column->addWidget(d->gap);

    auto *headerInner = new QWidget;
    d->headerLayout = new QHBoxLayout(headerInner);
    d->headerLayout->setSpacing(ActionSpacing);
    d->titleLabel = new ElidedLabel;
    d->titleLabel->setObjectName(QStringLiteral("pageTitle"));
    d->titleLabel->setFont(Theme::uiFont(18));
    d->titleLabel->setMaxLines(1);
    d->titleLabel->setTextColor(Theme::Black87);
    // Ignoring the width hint lets a long title shrink and be elided instead of forcing the row
    // wider.
    d->titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    d->headerLayout->addWidget(d->titleLabel, 1, Qt::AlignVCenter);
    d->actionsLayout = new QHBoxLayout;
    d->actionsLayout->setContentsMargins(0, 0, 0, 0);
    d->actionsLayout->setSpacing(ActionSpacing);
    d->headerLayout->addLayout(d->actionsLayout);
    d->header = new WindowDragArea(headerInner);
    d->header->setObjectName(QStringLiteral("pageHeader"));
    d->header->setFixedHeight(HeaderHeight);
    column->addWidget(d->header);

    d->divider = new QWidget;
    d->divider->setObjectName(QStringLiteral("pageHeaderDivider"));
    d->divider->setFixedHeight(1);
    d->divider->setAutoFillBackground(true);
    QPalette dividerPalette = d->divider->palette();
    dividerPalette.setColor(QPalette::Window, Theme::LightGrey);
    d->divider->setPalette(dividerPalette);
    column->addWidget(d->divider);

    d->bodyHolder = new QWidget;
    d->bodyHolder->setObjectName(QStringLiteral("pageBodyHolder"));
    d->bodyLayout = new QVBoxLayout(d->bodyHolder);
    d->bodyLayout->setContentsMargins(d->options.bodyPadding.value_or(QMargins()));
    d->bodyLayout->setSpacing(0);
    column->addWidget(d->bodyHolder, 1);

    // Kept out of the column's layout because it lies over the column. It must exist before
    // installBottomBar, which calls place().
    d->titleBar = new WindowTitleBar(d->content);

    d->installBody(body);
    d->installActions(actions);
    d->installBottomBar(bottomBar);
    d->updateHeader();

    // A page is built before it joins the stack, so the updateBack() at the end of the constructor
    // shows no button for it yet. With A open, pushing B puts B at index 1 and emits pagesChanged,
    // and only then does B's button appear.
    if (d->navigator) {
        connect(d->navigator, &Navigator::pagesChanged, this, [this] { d->updateBack(); });
    }
    connect(d->sideNavigation, &SideNavigation::menuChanged, this, [this] {
        d->updateBack();
        // updateBack() returns early when no button shows, but the bottom bar still needs its new
        // width.
        d->place();
    });
    d->updateBack();
}

PageFrame::~PageFrame() = default;

void PageFrame::setTitle(const QString &title)
{
    d->options.title = title;
    d->updateHeader();
}

void PageFrame::setActions(const QList<QWidget *> &actions)
{
    d->installActions(actions);
}

PageFrame *PageFrame::fill(Page *page, PageFrameOptions options)
{
    auto *frame = new PageFrame(page, std::move(options));
    // The page must not have a layout yet, as Qt does not install a second one.
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(frame);
    return frame;
}

void PageFrame::setBottomBar(QWidget *bottomBar)
{
    d->installBottomBar(bottomBar);
}

void PageFrame::setBody(QWidget *body)
{
    d->installBody(body);
}

// Goes through updateBack(), so the title's left margin changes together with the button.
void PageFrame::setHideBackButton(bool hide)
{
    d->options.hideBackButton = hide;
    d->updateBack();
}

void PageFrame::setPopResult(const QVariant &result)
{
    d->options.popResult = result;
}

Page *PageFrame::page() const
{
    return d->page;
}

QWidget *PageFrame::body() const
{
    return d->options.body;
}

QWidget *PageFrame::backButton() const
{
    return d->backShown ? d->back : nullptr;
}

bool PageFrame::isDarkBackButton() const
{
    return d->backShown && d->back && d->back->isDark();
}

SideNavigation *PageFrame::sideNavigation() const
{
    return d->sideNavigation;
}

WindowTitleBar *PageFrame::titleBar() const
{
    return d->titleBar;
}

QString PageFrame::title() const
{
    return d->options.title;
}

QList<QWidget *> PageFrame::actions() const
{
    return d->options.actions;
}

QWidget *PageFrame::bottomBar() const
{
    return d->options.bottomBar;
}

// The row widget exists in either case; without title and actions it is hidden and callers get
// null.
WindowDragArea *PageFrame::headerRow() const
{
    return d->hasHeader() ? d->header : nullptr;
}

QWidget *PageFrame::contentArea() const
{
    return d->content;
}
