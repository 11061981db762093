/*
 * Builds styled texts, icons, buttons, headings and cards for pages and dialogs. Text helpers make
 * an ElidedLabel and wrap it in a TapArea when an action is given. Icons share drawGlyph, whether
 * shown as an IconGlyph widget or as a QIcon through GlyphIconEngine. A close button without its
 * own action looks up its page and the current PageHost when it is clicked. Helpers that take no
 * parent return a parentless widget, which the caller must place in a layout or give a parent.
 */
#include "controls/TextHelpers.h"

#include "controls/ElidedLabel.h"
#include "controls/Icons.h"
#include "controls/Page.h"
#include "controls/PageHost.h"
#include "controls/Theme.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIconEngine>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QChar ZeroWidthSpace(0x200B);
constexpr int DefaultIconSize = 24;    // an icon without a size of its own
constexpr int UnsizedButtonIcon = 25;  // iconActionButton of such an icon
constexpr uint CloseIcon = 0xE16A;
constexpr uint EmptyListIcon = 0xF02E;

QString rgba(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Saving and restoring the painter keeps the icon font and pen from leaking into whatever the
// caller draws next.
void drawGlyph(QPainter *painter, const QRectF &rect, uint code, const QColor &color, int pixelSize)
{
    painter->save();
    painter->setFont(Icons::font(pixelSize));
    painter->setPen(color);
    painter->drawText(rect, Qt::AlignCenter, Icons::glyph(code));
    painter->restore();
}

// A QIcon drawn from the icon font at whatever size it is asked for.
class GlyphIconEngine final : public QIconEngine
{
public:
    GlyphIconEngine(uint code, const QColor &color)
        : m_code(code)
        , m_color(color)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const QColor color = mode == QIcon::Disabled ? Theme::TextGrey : m_color;
        // The shorter side sets the glyph size, so a 30 x 20 rectangle gets a 20 pixel glyph in
        // its centre.
        drawGlyph(painter, rect, m_code, color, qMin(rect.width(), rect.height()));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new QPixmap has undefined content; without this fill, the area around the glyph could
        // show garbage.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine *clone() const override { return new GlyphIconEngine(m_code, m_color); }

private:
    uint m_code;
    QColor m_color;
};

// Without an action the label itself is returned, so it takes no focus and shows no hover; callers
// can rely only on getting a QWidget.
QWidget *tappable(ElidedLabel *label, const std::function<void()> &onTap, const QMargins &padding = {})
{
    if (!onTap)
        return label;
    return new TapArea(label, onTap, padding);
}

// The localized "Close" of the toolkit (its Chinese translation is loaded by the theme).
QString toolkitCloseText()
{
    // The contexts are tried in order, and a result equal to the source text counts as not
    // translated. When none has a translation, the English word is used.
    const char *contexts[] = {"QPlatformTheme", "QDialogButtonBox", "QMdiSubWindow", "QDockWidget"};
    for (const char *context : contexts) {
        const QString text = QCoreApplication::translate(context, "Close");
        if (text != QLatin1String("Close"))
            return text;
    }
    return QStringLiteral("Close");
}

// Closes the page or dialog that holds `from`, when it may be closed: a dialog
// always, a page only when it is on top and not the last one.
void closeRouteOf(QWidget *from)
{
    Page *page = nullptr;
    // The search starts at the widget itself and stops at the nearest Page above it.
    for (QWidget *w = from; w && !page; w = w->parentWidget())
        page = qobject_cast<Page *>(w);
    PageHost *host = PageHost::current();
    if (!page || !host || !page->isShown())
        return;
    // Dialogs are looked up first because the conditions below, being on top and not the last
    // page, apply to pages only.
    if (host->dialogs().contains(page)) {
        host->close(page);
        return;
    }
    if (host->canPop() && host->topPage() == page)
        host->close(page);
}

} // namespace

ElidedLabel *textLabel(const QString &shown, int pixelSize, bool bold, const QColor &color, int maxLines,
                       QWidget *parent)
{
    auto *label = new ElidedLabel(shown, parent);
    label->setFont(Theme::uiFont(pixelSize, bold));
    label->setTextColor(color);
    label->setMaxLines(maxLines);
    return label;
}

// ---- IconGlyph ----

IconGlyph::IconGlyph(uint code, int size, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_code(code)
    , m_size(size)
    , m_color(color)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void IconGlyph::setMirroredInRtl(bool mirrored)
{
    // The flag only takes effect in a right-to-left layout, which paintEvent checks each time it
    // draws.
    m_mirrored = mirrored;
    update();
}

void IconGlyph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_mirrored && layoutDirection() == Qt::RightToLeft) {
        // The shift has to come before the flip: together they map x to width - x, so in a 24 wide
        // glyph x = 0 lands on 24. The flip alone would draw everything left of the widget.
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    drawGlyph(&painter, rect(), m_code, m_color, m_size);
}

// ---- TapArea ----

TapArea::TapArea(QWidget *content, std::function<void()> onTap, const QMargins &padding, QWidget *parent)
    : QAbstractButton(parent)
    , m_content(content)
{
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    // Children inherit the background role and take their text colour from
    // it: a plain label inside draws in the text colour, not in the (white)
    // text colour of filled buttons.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding);
    layout->setSpacing(0);
    if (content) {
        // Mouse events pass through the content to this button, so even a content widget that
        // handles clicks itself cannot swallow the tap.
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(content);
        // The name is read once, here; if the content's text changes later, the caller has to set
        // the accessible name again.
        setAccessibleName(visibleTextOf(content));
    }
    if (onTap)
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
}

// Finds the text to read out for a widget: its accessible name first, then the text of a label or
// button, then the first non-empty text among the labels inside it. Null gives an empty string.
QString TapArea::visibleTextOf(const QWidget *widget)
{
    if (!widget)
        return {};
    if (!widget->accessibleName().isEmpty())
        return widget->accessibleName();
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    for (const QLabel *label : widget->findChildren<QLabel *>()) {
        const QString text = visibleTextOf(label);
        if (!text.isEmpty())
            return text;
    }
    return {};
}

void TapArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // One overlay is drawn at most: pressed wins over focus, and focus over hover. The children
    // paint after their parent, so the overlay lies behind the content.
    if (isDown())
        painter.fillRect(rect(), Theme::PressedOverlay);
    else if (hasFocus())
        painter.fillRect(rect(), Theme::FocusOverlay);
    else if (underMouse())
        painter.fillRect(rect(), Theme::HoverOverlay);
}

void TapArea::keyPressEvent(QKeyEvent *event)
{
    // QAbstractButton by itself is not sure to click on Return or Enter, so both are handled here.
    // Repeats from a held key are left to the base class, and so is Space.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// ---- texts ----

QWidget *boldText(const QString &text, const TextOptions &options)
{
    ElidedLabel *label =
        textLabel(text, 14, true, options.color.value_or(Theme::Black87), options.maxLines.value_or(1));
    return tappable(label, options.onTap);
}

QWidget *greyText(const QString &text, const TextOptions &options)
{
    ElidedLabel *label =
        textLabel(text, 14, false, options.color.value_or(Theme::TextGrey), options.maxLines.value_or(0));
    return tappable(label, options.onTap);
}

QWidget *smallText(const QString &text, const TextOptions &options)
{
    // The label stores the text with the zero-width spaces in it, so what is read back from it
    // differs from the text passed in.
    ElidedLabel *label = textLabel(withBreakOpportunities(text), 12, false, options.color.value_or(Theme::TextGrey),
                                  options.maxLines.value_or(0));
    return tappable(label, options.onTap, QMargins(5, 2, 5, 2));
}

QString withBreakOpportunities(const QString &text)
{
    if (text.isEmpty())
        return text;
    // Between characters as the reader sees them: a surrogate pair or a base
    // letter with its combining marks is never split.
    QString out;
    // Room for the worst case, one space before the text and one after each code unit: "ab"
    // becomes 5 units. A letter with one combining mark is a single piece and gives 4.
    out.reserve(text.size() * 2 + 1);
    out.append(ZeroWidthSpace);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int from = 0;
    // toNextBoundary returns -1 after the last boundary, which ends the loop.
    for (int to = finder.toNextBoundary(); to > 0; to = finder.toNextBoundary()) {
        out.append(QStringView(text).mid(from, to - from));
        out.append(ZeroWidthSpace);
        from = to;
    }
    return out;
}

// ---- links and buttons ----

QWidget *iconLabelLink(const IconSpec &icon, std::function<void()> onTap, QWidget *label,
                       const IconLinkOptions &options)
{
    // Nothing here gets a parent explicitly: adding the glyph and label to the row's layout, and
    // the row to the TapArea's layout, makes the returned area the owner of them all.
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *glyph = new IconGlyph(icon.code, icon.size.value_or(DefaultIconSize), icon.color.value_or(Theme::Black87));
    layout->addWidget(glyph, 0, Qt::AlignVCenter);
    if (options.gap)
        layout->addSpacing(*options.gap);
    // A null label is allowed and leaves an icon-only link with an empty accessible name; the
    // tooltip is not used in its place.
    if (label)
        layout->addWidget(label, 0, Qt::AlignVCenter);
    // The row reads as its label.
    row->setAccessibleName(TapArea::visibleTextOf(label));
    auto *area = new TapArea(row, std::move(onTap), options.padding.value_or(QMargins()));
    if (!options.tooltip.isEmpty())
        area->setToolTip(options.tooltip);
    return area;
}

QIcon glyphIcon(const IconSpec &icon)
{
    // QIcon takes ownership of the engine and draws the glyph anew for the size asked for, so no
    // size is fixed here.
    return QIcon(new GlyphIconEngine(icon.code, icon.color.value_or(Theme::Black87)));
}

QToolButton *iconActionButton(const IconSpec &icon, std::function<void()> onPressed, const IconButtonOptions &options)
{
    // An explicit button size wins; otherwise an icon of size 20 gives a 21 pixel button, and an
    // icon without a size gets the fixed default. The same number serves as icon size and button
    // size.
    const int size = options.size ? *options.size : (icon.size ? *icon.size + 1 : UnsizedButtonIcon);
    auto *button = new QToolButton;
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIcon(glyphIcon(icon));
    button->setIconSize(QSize(size, size));
    button->setFixedSize(size, size);
    // Half the size as radius makes the background round. The state rules weigh the same, so the
    // later one wins: pressed over hover over focus. The first arg call fills %1, and the second
    // fills the remaining places %2 to %4.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; margin: 0px;"
                                         " background: transparent; border-radius: %1px; }"
                                         " QToolButton:focus { background-color: %2; }"
                                         " QToolButton:hover { background-color: %3; }"
                                         " QToolButton:pressed { background-color: %4; }")
                              .arg(size / 2)
                              .arg(rgba(Theme::FocusOverlay), rgba(Theme::HoverOverlay), rgba(Theme::PressedOverlay)));
    if (!options.tooltip.isEmpty()) {
        button->setToolTip(options.tooltip);
        // The button shows no text, so the tooltip is also what a screen reader gets.
        button->setAccessibleName(options.tooltip);
    }
    // Without an action the button still looks enabled; a press does nothing.
    if (onPressed)
        QObject::connect(button, &QToolButton::clicked, button, [onPressed = std::move(onPressed)] { onPressed(); });
    return button;
}

QPushButton *primaryButton(const QString &label, std::function<void()> onPressed)
{
    // Both spaces are used twice, as padding and taken off the minimum size: a total width of 100
    // would be written as min-width 80 plus 10 on each side.
    constexpr int SideSpace = 10;
    constexpr int EndSpace = 8;
    auto *button = new QPushButton(label);
    // The style sheet's minimum sizes count without the padding.
    button->setStyleSheet(QStringLiteral("QPushButton { padding: %1px %2px; min-width: %3px; min-height: %4px; }")
                              .arg(EndSpace)
                              .arg(SideSpace)
                              .arg(Theme::ButtonMinWidth - 2 * SideSpace)
                              .arg(Theme::ButtonMinHeight - 2 * EndSpace));
    if (onPressed)
        QObject::connect(button, &QPushButton::clicked, button, [onPressed = std::move(onPressed)] { onPressed(); });
    return button;
}

QToolButton *dialogCloseButton(QWidget *context, std::function<void()> onPressed)
{
    IconButtonOptions options;
    options.size = 25;
    options.tooltip = toolkitCloseText();
    QToolButton *button = nullptr;
    if (onPressed) {
        button = iconActionButton({CloseIcon, std::nullopt, Theme::TextGrey}, std::move(onPressed), options);
    } else {
        button = iconActionButton({CloseIcon, std::nullopt, Theme::TextGrey}, {}, options);
        // The context may be destroyed before the button, so it is held weakly. Without a context
        // the search starts at the button, which works because the parents are followed at the
        // click, after the button has been placed.
        QPointer<QWidget> from(context ? context : button);
        QObject::connect(button, &QToolButton::clicked, button, [from] {
            if (from)
                closeRouteOf(from);
        });
    }
    return button;
}

// ---- layout ----

QWidget *sectionHeading(const QString &text)
{
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 25, 0, 5);
    layout->setSpacing(0);
    layout->addWidget(textLabel(text, 24, false, Theme::Black87, 0));
    return holder;
}

EmptyStateView::EmptyStateView(const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent)
{
    // Fixed space goes above the icon and a stretch goes last, so the block stays near the top and
    // extra height collects below it.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(70);
    m_icon = new IconGlyph(EmptyListIcon, 69, Theme::TextGrey);
    m_icon->setMirroredInRtl(true);
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    m_title = textLabel(title, 14, false, Theme::TextGrey, 0);
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(m_title);
    // An empty subtitle creates no label at all, so code using m_subtitle has to allow for that.
    if (!subtitle.isEmpty()) {
        m_subtitle = textLabel(subtitle, 12, false, Theme::TextGrey, 0);
        m_subtitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        layout->addWidget(m_subtitle);
    }
    layout->addStretch(1);
}

BorderedCard::BorderedCard(QWidget *child, const CardOptions &options, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_options(options)
{
    // The child becomes the card's own through this layout; the default margins are zero, so
    // without padding it also covers the border drawn by paintEvent.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(options.padding.value_or(QMargins()));
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
}

void BorderedCard::setHighlighted(bool highlighted)
{
    // An unchanged state causes no repaint, so a list can set it on each of its cards freely.
    if (m_options.highlighted == highlighted)
        return;
    m_options.highlighted = highlighted;
    update();
}

QColor BorderedCard::borderColor() const
{
    return m_options.highlighted ? Theme::Accent : Theme::CardOutline;
}

namespace {

// The card's shadow, body and border, drawn into rect.
void paintCardBackground(QPainter &painter, const QRectF &rect, const QColor &border, qreal borderWidth)
{
    constexpr qreal Radius = 4;
    painter.setRenderHint(QPainter::Antialiasing);
    // The body gives up the last pixel row to the shadow: in a rectangle 50 high it covers 0 to
    // 49, and the shadow, one lower, 1 to 50. Drawn second, the body leaves only that lower edge
    // visible.
    const QRectF body = rect.adjusted(0, 0, 0, -1);
    // Elevation 0.5: a one-pixel, barely visible shadow under the card.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::CardShadow);
    painter.drawRoundedRect(body.translated(0, 1), Radius, Radius);
    painter.setBrush(Theme::Surface);
    painter.drawRoundedRect(body, Radius, Radius);
    if (borderWidth > 0) {
        painter.setPen(QPen(border, borderWidth));
        painter.setBrush(Qt::NoBrush);
        // A pen paints half its width on each side of the path, so the path moves inwards by that
        // half to keep the border within the body. A width of 2 gives an inset of 1 and a radius
        // of 3.
        const qreal half = borderWidth / 2;
        const qreal inner = qMax<qreal>(0, Radius - half);
        painter.drawRoundedRect(body.adjusted(half, half, -half, -half), inner, inner);
    }
}

} // namespace

// Returns the card's drawing from QPixmapCache, or draws and stores it. The key must name
// everything that varies between cards; an input added to the drawing but not to the key would
// give some cards the wrong picture.
QPixmap BorderedCard::background(QSize size, const QColor &border, qreal borderWidth, qreal dpr)
{
    // Cards of a list share their size and state: the antialiased drawing is
    // done once for all of them.
    const QString key = QStringLiteral("BorderedCard/%1x%2/%3/%4/%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(border.rgba(), 0, 16)
                            .arg(borderWidth)
                            .arg(dpr);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // The pixmap is made in device pixels but painted in logical ones: a 100 x 50 card at ratio 2
    // gets 200 x 100 pixels, while the painter still works in 100 x 50.
    pixmap = QPixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is put in the cache and returned.
        QPainter painter(&pixmap);
        paintCardBackground(painter, QRectF(QPointF(0, 0), QSizeF(size)), border, borderWidth);
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void BorderedCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, background(size(), borderColor(), m_options.borderWidth, devicePixelRatioF()));
}

QPushButton *filledButton(const QString &label, const QColor &color, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    button->setAccessibleName(label);
    button->setAutoDefault(false);
    button->setMinimumSize(Theme::ButtonMinWidth, Theme::ButtonMinHeight);
    // The hover and pressed shades are derived from the given colour, 10 percent lighter and
    // somewhat darker, while the text stays white; a pale colour would make it hard to read.
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: #FFFFFF; font-size: 14px;"
                                         " border: none; border-radius: 4px; padding: 0px 16px; }"
                                         " QPushButton:hover { background-color: %2; }"
                                         " QPushButton:pressed { background-color: %3; }")
                              .arg(color.name(), color.lighter(110).name(), color.darker(115).name()));
    return button;
}

QLabel *dialogTitleText(const QString &title, QWidget *parent)
{
    auto *label = new QLabel(title, parent);
    QFont font = Theme::uiFont(18);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #000000;"));
    label->setAccessibleName(title);
    return label;
}

// Lays out a dialog's title and close button in a row that the caller adds to the dialog's layout.
// closeButton may be null; otherwise it receives the button, which the dialog owns.
QHBoxLayout *dialogTitleRow(Page *dialog, const QString &title, const QString &objectName, QToolButton **closeButton,
                            std::function<void()> onClose)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(dialogTitlePadding);
    QLabel *label = dialogTitleText(title, dialog);
    label->setObjectName(objectName);
    row->addWidget(label, 1, Qt::AlignLeft | Qt::AlignVCenter);
    // With this default in place onClose is set, so dialogCloseButton takes its first branch and
    // does not search for a page.
    if (!onClose)
        onClose = [dialog] { dialog->close(); };
    QToolButton *close = dialogCloseButton(dialog, std::move(onClose));
    // The row belongs to no widget yet, so addWidget cannot give the button a parent; it is set
    // here by hand.
    close->setParent(dialog);
    row->addWidget(close, 0, Qt::AlignRight | Qt::AlignVCenter);
    if (closeButton)
        *closeButton = close;
    return row;
}
