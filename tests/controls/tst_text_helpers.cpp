// The text, button and layout helpers: line limits and ellipsis, break
// opportunities, icon button sizes, tappable areas, the dialog close button,
// the empty-list placeholder and the card.

#include "controls/ElidedLabel.h"
#include "controls/Page.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "shell/Navigator.h"
#include "support/UiHelpers.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <memory>

namespace {

// Widgets made by the helper functions are put into a real window and laid out, then their
// geometry, fonts, colours and shown text are read back. Host does that for single widgets: it
// takes ownership and gives the content a known width, which line breaking depends on. Where a
// test varies its input, a slot ending in _data fills a table and the slot of the same name runs
// once per row. The close button is tested inside a running Navigator instead, with pages from
// buildClosePage and a DialogWaiter that catches the end of a dialog. Taps are counted in local
// variables declared before the Host, so they outlive the widgets that refer to them.
const QChar Zw(0x200B);
const QString Ellipsis(QChar(0x2026));
// Has 46 full-width characters before the latin words. At 14 pixels these alone take about 46 * 14
// = 644 pixels, more than the widths of 150 to 300 that the tests give it.
const QString LongText = QStringLiteral("网站管理系统的一段很长很长的说明文字，用来检查超出宽度的文本如何被截断，"
                                        "以及多行文本怎样换行 and some latin words too");

enum class Helper { Bold, Grey, Small };

// Lets the table-driven tests choose a helper by value. The options are an aggregate filled by
// position: colour, line limit, tap action. An unset member leaves the choice to the helper.
QWidget *build(Helper helper, const QString &text, const TextOptions &options = {})
{
    switch (helper) {
    case Helper::Bold:
        return boldText(text, options);
    case Helper::Grey:
        return greyText(text, options);
    case Helper::Small:
        return smallText(text, options);
    }
    // Reached only with a value outside the enumerators.
    return nullptr;
}

// A helper may return the label itself or a widget around it, for instance a tap area. Both cases
// end here, so the tests need not know which one they got. The result is null if there is no label
// at all.
ElidedLabel *labelOf(QWidget *w)
{
    if (auto *label = qobject_cast<ElidedLabel *>(w))
        return label;
    return w->findChild<ElidedLabel *>();
}

// A shown top-level host of a fixed width holding one widget at the top.
struct Host
{
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();

    // QVERIFY leaves by a plain return, which a constructor allows. Waiting for exposure matters:
    // before the window is shown, the layout may not yet have given the content its final size.
    explicit Host(QWidget *content, int width = 400)
    {
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Adding the content makes it a child of the window, which then deletes it. The alignment
        // keeps a narrow widget at its preferred size instead of stretching it over the full
        // width; a wider one is held to the window's width.
        layout->addWidget(content, 0, Qt::AlignLeft | Qt::AlignTop);
        layout->addStretch(1);
        // The fixed size is set before showing, so text is broken for the same width on every
        // platform.
        window->setFixedSize(width, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
};

// Has the signature of a page factory, so TestApp can call it for each route, and the dialog case
// calls it by hand. The route arguments are not used. The close button is given its page, which
// tells it what to close.
Page *buildClosePage(const QString &route, const std::optional<Map> &)
{
    auto *page = new Page;
    page->setObjectName(route);
    auto *layout = new QVBoxLayout(page);
    QToolButton *close = dialogCloseButton(page);
    // All pages built here use the same name, so the button must be looked up inside a given page,
    // not in the whole window.
    close->setObjectName(QStringLiteral("close"));
    layout->addWidget(close);
    layout->addStretch();
    return page;
}

// Turns the awaited result of a dialog into plain members that a test can poll. The coroutine
// writes them through this object, so it must stay alive until done is true.
struct DialogWaiter
{
    bool done = false;
    QVariant result;
    // A QCoro task starts at once, so the dialog is requested before run() returns to its caller.
    // The caller may drop the returned task: the coroutine still goes on when the dialog ends.
    QCoro::Task<void> run(Navigator *nav, Page *dialog)
    {
        result = co_await nav->openDialog(dialog);
        // Set after the result, so whoever sees done can rely on the result being there.
        done = true;
    }
};

} // namespace

// Test table columns store their values through the meta type system, and the macro has to stand
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Helper)
Q_DECLARE_METATYPE(std::optional<int>)

class TextHelpersTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests, so that fonts and colours are in place when the first widget is
    // built.
    void initTestCase() { Ui::applyTheme(); }

    // With no options, bold text is limited to one line. The text is far wider than the window, so
    // the label takes the full 300 pixels and must cut.
    void boldTextKeepsOneLineAndEndsWithEllipsis()
    {
        QWidget *w = boldText(LongText);
        Host host(w, 300);
        ElidedLabel *label = labelOf(w);
        QVERIFY(label);
        QCOMPARE(label->font().pixelSize(), 14);
        QCOMPARE(label->font().weight(), QFont::Bold);
        QCOMPARE(label->textColor(), Theme::Black87);
        QCOMPARE(label->width(), 300);
        const QStringList lines = label->displayedLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().endsWith(Ellipsis), qPrintable(lines.first()));
        // The ellipsis counts as part of the line: the letters have to make room for it instead of
        // pushing it over the edge.
        QVERIFY(QFontMetricsF(label->font()).horizontalAdvance(lines.first()) <= 300);
        // Only the drawing is cut; a screen reader still gets the full text.
        QCOMPARE(label->accessibleName(), LongText);
        QCOMPARE(label->height(), label->heightForWidth(300));

        // A short text is shown whole.
        QWidget *shortOne = boldText(QStringLiteral("全部网站"));
        Host other(shortOne, 300);
        QCOMPARE(labelOf(shortOne)->displayedText(), QStringLiteral("全部网站"));
        QVERIFY(!labelOf(shortOne)->isElided());
    }

    // For grey and small text an unset limit, zero and a negative number all mean no limit. Bold
    // text has a limit of one line by default, so here it needs an explicit negative number to
    // wrap.
    void unlimitedTextsWrap_data()
    {
        QTest::addColumn<Helper>("helper");
        QTest::addColumn<std::optional<int>>("maxLines");
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("grey default") << Helper::Grey << std::optional<int>() << 14;
        QTest::newRow("grey 0") << Helper::Grey << std::optional<int>(0) << 14;
        QTest::newRow("grey -1") << Helper::Grey << std::optional<int>(-1) << 14;
        QTest::newRow("small default") << Helper::Small << std::optional<int>() << 12;
        QTest::newRow("small 0") << Helper::Small << std::optional<int>(0) << 12;
        QTest::newRow("small -3") << Helper::Small << std::optional<int>(-3) << 12;
        QTest::newRow("bold -1") << Helper::Bold << std::optional<int>(-1) << 14;
    }

    void unlimitedTextsWrap()
    {
        QFETCH(Helper, helper);
        QFETCH(std::optional<int>, maxLines);
        QFETCH(int, pixelSize);
        // Three copies make sure of many lines even in the smaller font: 3 * 46 full-width
        // characters of 12 pixels take about 1656 pixels, more than eight lines of 200.
        const QString text = LongText + LongText + LongText;
        QWidget *w = build(helper, text, {std::nullopt, maxLines, {}});
        Host host(w, 200);
        ElidedLabel *label = labelOf(w);
        QCOMPARE(label->font().pixelSize(), pixelSize);
        const QStringList lines = label->displayedLines();
        QVERIFY2(lines.size() >= 6, qPrintable(QString::number(lines.size())));
        for (const QString &line : lines)
            QVERIFY(!line.endsWith(Ellipsis));
        // Joining the lines must give back the input, so wrapping may lose nothing, not even the
        // space at which a line was broken. Break marks are taken out first, since small text
        // carries them and the input does not.
        QString joined = lines.join(QString());
        joined.remove(Zw);
        QCOMPARE(joined, text);
        // The layout gives the label the height of all its lines.
        const qreal lineHeight = QFontMetricsF(label->font()).lineSpacing();
        // The height is a whole number while the line spacing may be a fraction, hence the
        // tolerance of one pixel.
        QVERIFY(label->height() >= lines.size() * lineHeight - 1);
        // A wider label needs fewer lines. Equal heights would mean that the width is ignored.
        QVERIFY(label->heightForWidth(200) > label->heightForWidth(1000));
    }

    // The height has to be worked out for the 150 pixels the label really gets, not for the 400 of
    // its cell. At 14 pixels the full-width characters alone take about 644 pixels, so 150 gives
    // more than four lines; a height for 400 would cut off the lower ones.
    void narrowedLabelGetsTheHeightOfItsLines()
    {
        // A label narrower than its layout cell (maximum width) still gets
        // all its lines; the widget under it moves down.
        auto *holder = new QWidget;
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        QWidget *text = greyText(LongText);
        text->setMaximumWidth(150);
        auto *below = new QWidget;
        below->setFixedHeight(10);
        layout->addWidget(text);
        layout->addWidget(below);
        layout->addStretch(1);
        Host host(holder, 400);
        ElidedLabel *label = labelOf(text);
        const int lines = int(label->displayedLines().size());
        QVERIFY(lines >= 4);
        QVERIFY(label->height() >= lines * QFontMetricsF(label->font()).lineSpacing() - 1);
        // QRect::bottom() is the last row inside the label, so the next widget starts one pixel
        // lower. With spacing and margins at zero, both a gap and an overlap would show here.
        QCOMPARE(below->y(), label->geometry().bottom() + 1);
    }

    void limitedTextsEndWithEllipsis_data()
    {
        QTest::addColumn<Helper>("helper");
        QTest::newRow("grey") << Helper::Grey;
        QTest::newRow("small") << Helper::Small;
        QTest::newRow("bold") << Helper::Bold;
    }

    // The same limit of two lines must act alike in all three helpers, whatever their default is.
    // Only the last visible line carries the ellipsis; the first one is a normal wrapped line.
    void limitedTextsEndWithEllipsis()
    {
        QFETCH(Helper, helper);
        QWidget *w = build(helper, LongText + LongText, {std::nullopt, 2, {}});
        Host host(w, 200);
        ElidedLabel *label = labelOf(w);
        const QStringList lines = label->displayedLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(!lines.first().endsWith(Ellipsis));
        QVERIFY2(lines.last().endsWith(Ellipsis), qPrintable(lines.last()));
        const qreal lineHeight = QFontMetricsF(label->font()).lineSpacing();
        // Together with the next check this pins the height to two lines, give or take a pixel of
        // rounding: hidden lines must not reserve space.
        QVERIFY(label->height() <= 2 * lineHeight + 1);
        QVERIFY(label->height() >= 2 * lineHeight - 1);
    }

    void hardLineBreakBeyondTheLimitIsElided()
    {
        // The first line fits, but a second one is hidden: the reader must see that.
        QWidget *w = boldText(QStringLiteral("第一行\n第二行"));
        Host host(w, 300);
        QCOMPARE(labelOf(w)->displayedLines(), QStringList{QStringLiteral("第一行") + Ellipsis});
    }

    // The expected strings have a zero-width space before, between and after the characters, so n
    // characters get n + 1 marks: "abc" gets four. An empty text is the exception and stays empty
    // instead of becoming a single mark.
    void breakOpportunities_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Starting with a QString makes each + join text.
        QTest::newRow("abc") << QStringLiteral("abc") << QString(Zw) + 'a' + Zw + 'b' + Zw + 'c' + Zw;
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("chinese") << QStringLiteral("网站") << QString(Zw) + QStringLiteral("网") + Zw + QStringLiteral("站") + Zw;
        // A character outside the basic plane and a letter with its accent stay whole.
        QTest::newRow("surrogate pair") << QStringLiteral("a\U0001F600") << QString(Zw) + 'a' + Zw + QStringLiteral("\U0001F600") + Zw;
        // The letter and its accent are two code units but one character to the reader. With the x
        // that makes two characters and three marks; a mark inside the pair would tear the accent
        // from its letter.
        QTest::newRow("combining mark") << QStringLiteral("e\u0301x") << QString(Zw) + QStringLiteral("e\u0301") + Zw + 'x' + Zw;
    }

    void breakOpportunities()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(withBreakOpportunities(text), expected);
    }

    // Small text stores the marked string in its label so that it can break anywhere. This test
    // keeps the marks from leaking out: they must not change the accessible name, the width or the
    // search by text.
    void smallTextShowsTheSameLetters()
    {
        QWidget *w = smallText(QStringLiteral("abc"));
        Host host(w);
        ElidedLabel *label = labelOf(w);
        QCOMPARE(label->text(), withBreakOpportunities(QStringLiteral("abc")));
        // A copy that is not const, because remove() changes the string it is called on.
        QString shown = label->displayedText();
        QCOMPARE(shown.remove(Zw), QStringLiteral("abc"));
        QCOMPARE(label->accessibleName(), QStringLiteral("abc"));
        QCOMPARE(label->textColor(), Theme::TextGrey);
        // The zero-width spaces take no room.
        const QFontMetricsF metrics(label->font());
        QCOMPARE(metrics.horizontalAdvance(label->text()), metrics.horizontalAdvance(QStringLiteral("abc")));
        QVERIFY(Ui::findByText(QStringLiteral("abc"), host.window.get()));
    }

    // The colour is known without showing or laying out the widget, so no Host is used and the
    // unique_ptrs own the widgets.
    void colourOption()
    {
        const QColor accent = Theme::Accent;
        const std::unique_ptr<QWidget> bold(boldText(QStringLiteral("链接"), {accent, {}, {}}));
        const std::unique_ptr<QWidget> grey(greyText(QStringLiteral("说明")));
        QCOMPARE(labelOf(bold.get())->textColor(), accent);
        QCOMPARE(labelOf(grey.get())->textColor(), QColor(0x9E, 0x9E, 0x9E));
    }

    void tapAreasRunOnTap_data()
    {
        QTest::addColumn<Helper>("helper");
        QTest::addColumn<int>("how"); // 0 click, 1 Space, 2 Enter
        // The pairs turn the names into plain char pointers, so names of different lengths still
        // give one element type for the list. Three helpers times three ways to tap make nine
        // rows.
        for (auto [name, helper] : {std::pair{"bold", Helper::Bold}, std::pair{"grey", Helper::Grey},
                                    std::pair{"small", Helper::Small}}) {
            QTest::addRow("%s click", name) << helper << 0;
            QTest::addRow("%s space", name) << helper << 1;
            QTest::addRow("%s enter", name) << helper << 2;
        }
    }

    void tapAreasRunOnTap()
    {
        QFETCH(Helper, helper);
        QFETCH(int, how);
        int taps = 0;
        // Giving a tap action makes the helper return a TapArea around the label; the cast below
        // checks this for all three.
        QWidget *w = build(helper, QStringLiteral("打开网站"), {std::nullopt, std::nullopt, [&taps] { ++taps; }});
        Host host(w);
        auto *area = qobject_cast<TapArea *>(w);
        QVERIFY(area);
        QCOMPARE(area->accessibleName(), QStringLiteral("打开网站"));
        QCOMPARE(area->cursor().shape(), Qt::ArrowCursor);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(area);
        QVERIFY(iface);
        // The area must report itself as a button with the text as its name, since the label alone
        // would tell a screen reader nothing about the tap.
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("打开网站"));
        QVERIFY(area->focusPolicy() & Qt::TabFocus);

        // The operator finds the area by its text and clicks the text.
        QCOMPARE(Ui::findByText(QStringLiteral("打开网站"), host.window.get()), area);
        if (how == 0) {
            // A click on the text itself reaches the area around it.
            ElidedLabel *label = labelOf(w);
            QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
        } else {
            area->setFocus(Qt::TabFocusReason);
            QTest::keyClick(area, how == 1 ? Qt::Key_Space : Qt::Key_Return);
        }
        // Exactly one tap: press and release, or the label and its area, must not both count.
        QCOMPARE(taps, 1);
    }

    void smallTextTapAreaHasItsSpace()
    {
        // The action is empty but set, and that is enough to get a tap area.
        QWidget *w = smallText(QStringLiteral("复制"), {std::nullopt, std::nullopt, [] {}});
        Host host(w);
        ElidedLabel *label = labelOf(w);
        // The space is 5 pixels left and right and 2 above and below. An area of 40 by 20, for
        // example, leaves the label 30 by 16 at (5, 2).
        QCOMPARE(label->geometry(), w->rect().marginsRemoved(QMargins(5, 2, 5, 2)));
        // Bold and grey texts have none.
        QWidget *bold = boldText(QStringLiteral("复制"), {std::nullopt, std::nullopt, [] {}});
        Host other(bold);
        QCOMPARE(labelOf(bold)->geometry(), bold->rect());
    }

    // The link takes a ready label widget and puts the icon before it. Gap and padding differ from
    // each other, so that a mix-up of the two shows in the positions.
    void iconLabelLinkLaysOutIconGapAndLabel()
    {
        int taps = 0;
        IconLinkOptions options;
        options.gap = 6;
        options.tooltip = QStringLiteral("添加用户");
        options.padding = QMargins(4, 3, 4, 3);
        QWidget *w = iconLabelLink({0xF537, 18, {}}, [&taps] { ++taps; }, boldText(QStringLiteral("添加")), options);
        Host host(w);
        auto *icon = w->findChild<IconGlyph *>();
        ElidedLabel *label = labelOf(w);
        QVERIFY(icon && label);
        QCOMPARE(icon->iconSize(), 18);
        QCOMPARE(icon->mapTo(w, QPoint(0, 0)).x(), 4);
        // Left padding 4, icon 18 and gap 6 put the label at x = 28. Mapping to the link's
        // coordinates keeps this true even if the label sits in a nested widget.
        QCOMPARE(label->mapTo(w, QPoint(0, 0)).x(), 4 + 18 + 6);
        QCOMPARE(w->toolTip(), QStringLiteral("添加用户"));
        // The name comes from the label's text although a tooltip is set as well.
        QCOMPARE(w->accessibleName(), QStringLiteral("添加"));
        // Vertically centred on each other.
        QVERIFY(qAbs(icon->mapTo(w, icon->rect().center()).y() - label->mapTo(w, label->rect().center()).y()) <= 1);
        QVERIFY(Ui::click(w));
        QCOMPARE(taps, 1);
    }

    void plainLabelInsideATapAreaDrawsInTheTextColour()
    {
        // A tap area is a button: without care, a plain label inside it would
        // take the (white) text colour of filled buttons.
        auto *text = new QLabel(QStringLiteral("全部重试"));
        text->setFont(Theme::uiFont(14));
        QWidget *w = iconLabelLink({0xF2F7, 18, Theme::Surface}, [] {}, text, IconLinkOptions{});
        Host host(w);
        QCOMPARE(text->palette().color(text->foregroundRole()), Theme::Text);
        // Only the label is grabbed, so the icon's pixels are not counted.
        const QImage image = text->grab().toImage();
        int dark = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // A fully transparent pixel reads as black, so the alpha test is needed to count
                // drawn text only. White text would leave the count at zero.
                if (qAlpha(pixel) > 128 && qGray(pixel) < 100)
                    ++dark;
            }
        }
        // Checks the pixels in addition to the palette, since a style sheet can paint with another
        // colour than the palette reports.
        QVERIFY2(dark > 20, qPrintable(QString::number(dark)));
    }

    // An explicit size wins over the icon's own size. Without one, the icon size grows by one
    // pixel, 18 to 19, and with neither given the button falls back to 25.
    void iconActionButtonSizes_data()
    {
        QTest::addColumn<std::optional<int>>("iconSize");
        QTest::addColumn<std::optional<int>>("size");
        QTest::addColumn<int>("expected");
        QTest::newRow("icon 18, no size") << std::optional<int>(18) << std::optional<int>() << 19;
        QTest::newRow("icon 18, size 16") << std::optional<int>(18) << std::optional<int>(16) << 16;
        QTest::newRow("no icon size") << std::optional<int>() << std::optional<int>() << 25;
        QTest::newRow("no icon size, size 30") << std::optional<int>() << std::optional<int>(30) << 30;
    }

    void iconActionButtonSizes()
    {
        QFETCH(std::optional<int>, iconSize);
        QFETCH(std::optional<int>, size);
        QFETCH(int, expected);
        IconButtonOptions options;
        options.size = size;
        options.tooltip = QStringLiteral("删除");
        QToolButton *button = iconActionButton({0xF697, iconSize, {}}, [] {}, options);
        Host host(button);
        QCOMPARE(button->iconSize(), QSize(expected, expected));
        // No padding: the button is the icon's square.
        QCOMPARE(button->size(), QSize(expected, expected));
        // The button shows no text, so its accessible name has to come from the tooltip.
        QCOMPARE(button->accessibleName(), QStringLiteral("删除"));
    }

    // An empty action is allowed and must not grey the button out.
    void iconActionButtonWithoutActionLooksEnabled()
    {
        QToolButton *button = iconActionButton({0xF697, {}, {}}, {});
        Host host(button);
        QVERIFY(button->isEnabled());
        QVERIFY(Ui::click(button)); // nothing happens, nothing breaks
    }

    void primaryButtonSizes()
    {
        int presses = 0;
        QPushButton *small = primaryButton(QStringLiteral("确定"), [&presses] { ++presses; });
        const QString longLabel = QStringLiteral("保存并继续安装这个网站的程序");
        QPushButton *wide = primaryButton(longLabel, {});
        auto *holder = new QWidget;
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        // Without the alignment the vertical layout would stretch both buttons to the holder's
        // width, and the sizes below would say nothing about the buttons.
        layout->addWidget(small, 0, Qt::AlignLeft);
        layout->addWidget(wide, 0, Qt::AlignLeft);
        Host host(holder, 600);
        // Two characters need far less than 88 pixels, so this is the minimum size. The long label
        // goes past it and gets its text width plus 20 pixels of padding in total.
        QCOMPARE(small->size(), QSize(88, 36));
        const int text = QFontMetrics(wide->font()).horizontalAdvance(longLabel);
        QVERIFY2(qAbs(wide->width() - (text + 20)) <= 2,
                 qPrintable(QStringLiteral("%1 vs %2").arg(wide->width()).arg(text)));
        QVERIFY(Ui::click(small));
        QCOMPARE(presses, 1);
    }

    void sectionHeadingSpacing()
    {
        QWidget *heading = sectionHeading(QStringLiteral("服务器"));
        Host host(heading);
        ElidedLabel *label = labelOf(heading);
        QCOMPARE(label->font().pixelSize(), 24);
        QCOMPARE(label->y(), 25);
        // The space belongs to the heading itself, 25 above the text and 5 below, so a page that
        // adds a heading needs no spacers around it.
        QCOMPARE(heading->height(), 25 + label->height() + 5);
    }

    // The button closes its own page or dialog only while that is on top and something is left
    // underneath. The sole page stays open, and so does a page covered by another one.
    void dialogCloseButton_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("closes");
        QTest::newRow("dialog") << QStringLiteral("dialog") << true;
        QTest::newRow("only page") << QStringLiteral("only page") << false;
        QTest::newRow("top of two pages") << QStringLiteral("top page") << true;
        QTest::newRow("covered page") << QStringLiteral("covered page") << false;
    }

    void dialogCloseButton()
    {
        QFETCH(QString, where);
        QFETCH(bool, closes);
        Ui::TestApp app(buildClosePage);
        app.open(QStringLiteral("/"));
        QTRY_VERIFY(app.topPage());
        Navigator *nav = app.navigator();
        // Closing may delete the page, so it is held by a QPointer, which then turns null instead
        // of dangling.
        QPointer<Page> target = app.topPage();
        DialogWaiter waiter;
        if (where == QLatin1String("dialog")) {
            target = buildClosePage(QStringLiteral("dialog"), std::nullopt);
            // Opens the dialog over the first page; the waiter fills in its members when it
            // closes.
            waiter.run(nav, target);
        } else if (where != QLatin1String("only page")) {
            nav->push(QStringLiteral("/second"));
            // The new page must be on the stack before the top page is read, or the target would
            // still be the first page. In the covered case the target is left as the first page on
            // purpose.
            QTRY_COMPARE(nav->pages().size(), 2);
            if (where == QLatin1String("top page"))
                target = app.topPage();
        }
        auto *button = target->findChild<QToolButton *>(QStringLiteral("close"));
        QVERIFY(button);
        QCOMPARE(button->toolTip(), QStringLiteral("关闭"));
        QCOMPARE(button->iconSize(), QSize(25, 25));
        QCOMPARE(button->size(), QSize(25, 25));
        if (where == QLatin1String("covered page"))
            button->click(); // hidden under the top page: as if pressed anyway
        else
            QVERIFY(Ui::click(button));
        // Counts a deleted page as not shown, so closing passes whether the page is already gone
        // or just hidden.
        QTRY_COMPARE(target && target->isShown(), !closes);
        if (where == QLatin1String("dialog")) {
            // The awaiting coroutine may resume later than the dialog disappears, so this is
            // waited for separately.
            QTRY_VERIFY(waiter.done);
            QVERIFY(!waiter.result.isValid()); // closed with no result
        }
        // Also rules out that the press closed the page on top instead.
        if (where == QLatin1String("covered page"))
            QCOMPARE(nav->pages().size(), 2);
    }

    void dialogCloseButtonRunsItsOwnAction()
    {
        int presses = 0;
        // The leading :: is needed because the test slot of the same name hides the helper inside
        // this class. With its own action the button needs no page, so null is passed.
        QToolButton *button = ::dialogCloseButton(nullptr, [&presses] { ++presses; });
        Host host(button);
        QVERIFY(Ui::click(button));
        QCOMPARE(presses, 1);
    }

    void emptyStateView_data()
    {
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("title only") << QString();
        QTest::newRow("with subtitle") << QStringLiteral("点击右上角添加");
    }

    // Checks the column from top to bottom: 70 pixels of space, the icon of 69, a gap of 10 and
    // then the title at y = 149. The subtitle, if there is one, follows directly under the title.
    void emptyStateView()
    {
        QFETCH(QString, subtitle);
        auto *view = new EmptyStateView(QStringLiteral("暂无分类"), subtitle);
        Host host(view);
        IconGlyph *icon = view->icon();
        QCOMPARE(icon->code(), 0xF02Eu);
        QCOMPARE(icon->size(), QSize(69, 69));
        QCOMPARE(icon->color(), Theme::TextGrey);
        QCOMPARE(icon->y(), 70);
        // Centres are rounded to whole pixels, so an odd width inside an even one can be off by
        // one.
        QVERIFY(qAbs(icon->geometry().center().x() - view->rect().center().x()) <= 1);
        ElidedLabel *title = view->titleLabel();
        QCOMPARE(title->text(), QStringLiteral("暂无分类"));
        QCOMPARE(title->y(), 70 + 69 + 10);
        QCOMPARE(title->font().pixelSize(), 14);
        QCOMPARE(title->textColor(), Theme::TextGrey);
        if (subtitle.isEmpty()) {
            // An empty subtitle makes no label at all, so callers must expect null here.
            QVERIFY(!view->subtitleLabel());
            QCOMPARE(view->findChildren<QLabel *>().size(), 1);
        } else {
            ElidedLabel *sub = view->subtitleLabel();
            QVERIFY(sub);
            QCOMPARE(sub->text(), subtitle);
            QCOMPARE(sub->font().pixelSize(), 12);
            QCOMPARE(sub->textColor(), Theme::TextGrey);
            QCOMPARE(sub->y(), title->geometry().bottom() + 1);
        }
        // A tap does nothing: nothing in it takes focus or clicks.
        QVERIFY(view->findChildren<QAbstractButton *>().isEmpty());
    }

    void emptyStateIconIsMirroredRightToLeft()
    {
        auto *view = new EmptyStateView(QStringLiteral("暂无数据"));
        Host host(view);
        const QImage ltr = view->icon()->grab().toImage();
        view->setLayoutDirection(Qt::RightToLeft);
        const QImage rtl = view->icon()->grab().toImage();
        // Rasterising mirrored glyphs may shift edges by a fraction of a pixel:
        // compare how far the pictures are apart.
        auto distance = [](const QImage &a, const QImage &b) {
            qint64 sum = 0;
            for (int y = 0; y < a.height(); ++y) {
                for (int x = 0; x < a.width(); ++x) {
                    const QRgb p = a.pixel(x, y);
                    const QRgb q = b.pixel(x, y);
                    sum += qAbs(qGray(p) - qGray(q)) + qAbs(qAlpha(p) - qAlpha(q));
                }
            }
            return sum;
        };
        const qint64 toMirror = distance(rtl, ltr.mirrored(true, false));
        const qint64 toSame = distance(rtl, ltr);
        // The mirrored picture must be more than ten times closer than the unmirrored one: 400
        // against 5000 passes, 600 against 5000 does not. An icon that was not mirrored gives a
        // toSame of 0 and fails, since nothing is less than 0.
        QVERIFY2(toMirror * 10 < toSame, qPrintable(QStringLiteral("%1 vs %2").arg(toMirror).arg(toSame)));
    }

    void borderedCard_data()
    {
        QTest::addColumn<bool>("highlighted");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("plain") << false << 0.5 << QColor(0x42, 0x42, 0x42, 0x28);
        QTest::newRow("chosen") << true << 1.8 << QColor(0x53, 0x6D, 0xFE);
    }

    // Follows one card through its states: first look, flipped highlight, back again, then a new
    // size. Colours are read from grabbed pixels as well as from borderColor(), because a stale
    // background would only show in the pixels.
    void borderedCard()
    {
        QFETCH(bool, highlighted);
        QFETCH(qreal, width);
        QFETCH(QColor, colour);
        auto *child = new QWidget;
        child->setFixedSize(100, 40);
        CardOptions options;
        options.borderWidth = width;
        options.highlighted = highlighted;
        options.padding = QMargins(10, 8, 10, 8);
        auto *card = new BorderedCard(child, options);
        Host host(card);
        QCOMPARE(card->borderColor(), colour);
        QCOMPARE(child->geometry().topLeft(), QPoint(10, 8));
        // The child's 100 by 40 plus the padding, 10 + 10 across and 8 + 8 down. The border adds
        // nothing, so highlighting a card does not move its neighbours.
        QCOMPARE(card->size(), QSize(120, 56));
        const QImage image = card->grab().toImage();
        // Halfway down the left side, away from the corners.
        const QColor edge = image.pixelColor(0, image.height() / 2);
        // Past the widest border of 1.8 pixels and before the child, which starts at x = 10, so
        // this is the card's own background.
        const QColor inside = image.pixelColor(5, image.height() / 2);
        QCOMPARE(inside, QColor(Qt::white));
        if (highlighted) {
            QCOMPARE(edge, colour); // the 1.8-pixel accent line covers the first pixel
        } else {
            // A faint grey line, lighter than #424242 and darker than white.
            QVERIFY(edge.red() < 255 && edge.red() > 0x42);
            QCOMPARE(edge.red(), edge.green());
        }
        card->setHighlighted(!highlighted);
        QCOMPARE(card->borderColor(), highlighted ? Theme::CardOutline : Theme::Accent);
        QCOMPARE(CardOptions().borderWidth, 0.5);
        // The backgrounds are drawn once per size and state and reused: a
        // changed state and a changed size are drawn again, not taken from
        // the card's earlier look.
        const QImage flipped = card->grab().toImage();
        QVERIFY(flipped.pixelColor(0, flipped.height() / 2) != edge);
        card->setHighlighted(highlighted);
        // Going back to the first state must give the very same picture, pixel for pixel.
        QCOMPARE(card->grab().toImage(), image);
        child->setFixedSize(140, 70);
        // The card follows its child through the layout, which may need a pass of the event loop.
        // 140 + 20 by 70 + 16 gives 160 by 86.
        QTRY_COMPARE(card->size(), QSize(160, 86));
        const QImage larger = card->grab().toImage();
        // The right edge of the larger card has the colour the left edge had before, so the border
        // was drawn for the new size and not left at x = 119.
        QCOMPARE(larger.pixelColor(larger.width() - 1, larger.height() / 2), edge);
        // The point (154, 80) lies in the padding, right of and below the child, which ends at x =
        // 149 and y = 77.
        QCOMPARE(larger.pixelColor(larger.width() - 6, larger.height() - 6), QColor(Qt::white));
    }
};

// Makes a main() that creates the application object and runs the slots. The moc output is
// included after it because the class with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TextHelpersTest)
#include "tst_text_helpers.moc"
