/*
 * Finds, clicks and types into real widgets, reads the overlay, compares and saves pixels, and
 * sets up the application window for a test. The finders filter the visible widgets from findAll()
 * and pass the matches to best(), which prefers one that isReachable() accepts; click() applies
 * the same check again before it sends a mouse event. The waiting helpers run the event loop, so
 * widgets may change or be deleted meanwhile. TestApp replaces process-wide preferences and
 * secrets, so one instance at a time should be alive.
 */
#include "support/UiHelpers.h"

#include "controls/Page.h"
#include "controls/Theme.h"
#include "service/Preferences.h"
#include "service/SecretStore.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>

#include <functional>

namespace {

QString withoutMnemonics(QString text)
{
    // Doubled marks are set aside first, or removing the single ones would take them too: "Save &&
    // &Close" becomes "Save & Close".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

bool hasText(const QWidget *w, const QString &text)
{
    if (auto *label = qobject_cast<const QLabel *>(w); label && label->text() == text)
        return true;
    if (auto *button = qobject_cast<const QAbstractButton *>(w); button && withoutMnemonics(button->text()) == text)
        return true;
    // Without the check for an empty name, a search for an empty text would match each widget that
    // has no accessible name.
    return !w->accessibleName().isEmpty() && w->accessibleName() == text;
}

QString hintOf(const QWidget *w)
{
    if (auto *e = qobject_cast<const QLineEdit *>(w))
        return e->placeholderText();
    if (auto *e = qobject_cast<const QTextEdit *>(w))
        return e->placeholderText();
    if (auto *e = qobject_cast<const QPlainTextEdit *>(w))
        return e->placeholderText();
    if (auto *e = qobject_cast<const QComboBox *>(w))
        return e->placeholderText();
    return {};
}

// The first match that a click could reach, else the first match.
QWidget *best(const QList<QWidget *> &matches)
{
    for (QWidget *w : matches) {
        if (Ui::isReachable(w))
            return w;
    }
    return matches.isEmpty() ? nullptr : matches.first();
}

template<typename Pred>
QList<QWidget *> matching(QWidget *root, Pred pred)
{
    QList<QWidget *> out;
    for (QWidget *w : Ui::findAll<QWidget>(root)) {
        if (pred(w))
            out.append(w);
    }
    return out;
}

void scrollIntoView(QWidget *widget)
{
    // Walks up to the nearest scroll area and stops there, so a scroll area further out is left
    // where it is.
    for (QWidget *p = widget->parentWidget(); p; p = p->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(p)) {
            area->ensureWidgetVisible(widget);
            return;
        }
    }
}

} // namespace

namespace Ui {

QList<QWidget *> findAllByText(const QString &text, QWidget *root)
{
    return matching(root, [&](QWidget *w) { return hasText(w, text); });
}

QWidget *findByText(const QString &text, QWidget *root)
{
    return best(findAllByText(text, root));
}

QWidget *findByHint(const QString &hint, QWidget *root)
{
    // hintOf() gives an empty string for widgets without a placeholder, so the hint searched for
    // must not be empty.
    return best(matching(root, [&](QWidget *w) { return hintOf(w) == hint; }));
}

QWidget *findByToolTip(const QString &toolTip, QWidget *root)
{
    return best(matching(root, [&](QWidget *w) { return w->toolTip() == toolTip; }));
}

QWidget *findByName(const QString &objectName, QWidget *root)
{
    return best(matching(root, [&](QWidget *w) { return w->objectName() == objectName; }));
}

bool isReachable(QWidget *widget)
{
    if (!widget || !widget->isVisible() || !widget->isEnabled())
        return false;
    QWidget *window = widget->window();
    if (widget == window)
        return true;
    const QPoint centre = widget->mapTo(window, widget->rect().center());
    // childAt() returns the topmost visible child at that point, so an overlay or scrim above the
    // widget is found in its place. For a widget scrolled out of view the point belongs to
    // something else or to nothing, and the widget counts as unreachable.
    QWidget *hit = window->childAt(centre);
    return hit && (hit == widget || widget->isAncestorOf(hit));
}

bool click(QWidget *widget, Qt::MouseButton button)
{
    if (!widget)
        return false;
    // Scrolling is tried only for a visible widget that cannot be reached. The second check is
    // still needed, since scrolling does not help against an overlay or a dialog on top.
    if (!isReachable(widget) && widget->isVisible())
        scrollIntoView(widget);
    if (!isReachable(widget))
        return false;
    QTest::mouseClick(widget, button, {}, widget->rect().center());
    return true;
}

QWidget *clickAt(QWidget *area, const QPoint &at)
{
    if (!area || !area->isVisible() || !area->isEnabled() || !area->rect().contains(at))
        return nullptr;
    QWidget *window = area->window();
    const QPoint inWindow = area->mapTo(window, at);
    QWidget *hit = window->childAt(inWindow);
    // childAt() is null where only the window's own background lies. The window then takes the
    // click, which passes the next check only if area is the window itself.
    if (!hit)
        hit = window;
    if (hit != area && !area->isAncestorOf(hit))
        return nullptr;
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window, inWindow));
    return hit;
}

bool clickText(const QString &text, QWidget *root)
{
    return click(findByText(text, root));
}

QLineEdit *lineEditOf(QWidget *field)
{
    if (!field)
        return nullptr;
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        return edit;
    return field->findChild<QLineEdit *>();
}

bool typeText(QWidget *field, const QString &text)
{
    if (!field)
        return false;
    QWidget *target = nullptr;
    std::function<QString()> current;
    // A text edit is matched before lineEditOf(), which would otherwise search inside it for a
    // line edit. Selecting the old content first makes the new text replace it instead of being
    // added to it.
    if (auto *e = qobject_cast<QTextEdit *>(field)) {
        target = e;
        current = [e] { return e->toPlainText(); };
        e->selectAll();
    } else if (auto *e = qobject_cast<QPlainTextEdit *>(field)) {
        target = e;
        current = [e] { return e->toPlainText(); };
        e->selectAll();
    } else if (QLineEdit *e = lineEditOf(field)) {
        target = e;
        current = [e] { return e->text(); };
        e->selectAll();
    }
    if (!target || !target->isVisible() || !target->isEnabled())
        return false;
    target->setFocus(Qt::OtherFocusReason);
    // An empty text leaves nothing to commit, so Backspace removes the selection instead.
    if (text.isEmpty()) {
        QTest::keyClick(target, Qt::Key_Backspace);
    } else {
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(target, &event);
    }
    // Reading the field back catches input that was refused or altered, for example by a read-only
    // field or a maximum length.
    return current() == text;
}

OverlayState overlay()
{
    return overlayState();
}

bool waitForOverlay(OverlayState::Kind kind, const QString &text, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            const OverlayState s = overlayState();
            // A null text, the default, accepts whatever the overlay says, while an empty but
            // non-null string asks for an overlay without text.
            return s.kind == kind && (text.isNull() || s.text == text);
        },
        timeoutMs);
}

bool waitForOverlayGone(int timeoutMs)
{
    return QTest::qWaitFor([] { return !isOverlayShown(); }, timeoutMs);
}

void tapOverlay()
{
    if (OverlayHost *host = OverlayHost::current())
        QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(2, 2));
}

Page *blankPage(const QString &, const std::optional<Map> &)
{
    return new Page;
}

QByteArray pngBytes(const QColor &color, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage shownOnScreen(QWidget *widget)
{
    QWidget *window = widget->window();
    const QPoint at = widget->mapTo(window, QPoint(0, 0));
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

int pixelsUnlikeAFreshPaint(QWidget *widget)
{
    const QImage shown = shownOnScreen(widget);
    // Both images are converted to the same 32-bit format, so that equal colours compare equal
    // pixel by pixel.
    const QImage fresh = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.size() != fresh.size())
        return -1;
    int unlike = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x)
            unlike += shown.pixel(x, y) != fresh.pixel(x, y);
    }
    return unlike;
}

QString saveShot(QWidget *widget, const QString &name)
{
    const QByteArray setting = qgetenv("TARNWICK_SHOTS");
    if (setting.isEmpty() || !widget)
        return {};
    QString folder = QString::fromLocal8Bit(setting);
    // A value without a slash, such as "1", merely switches the shots on and they go to the source
    // tree; "/tmp/shots" is taken as the folder itself.
    if (!folder.contains(QLatin1Char('/')))
        folder = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../shots");
    QDir().mkpath(folder);
    const QString path = QDir(folder).absoluteFilePath(name + QStringLiteral(".png"));
    return widget->grab().save(path) ? QDir::cleanPath(path) : QString();
}

void applyTheme()
{
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        Theme::apply(*app);
}

void flushDeletes()
{
    // Runs the pending deferred deletions at once and leaves other posted events in the queue.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TestApp::TestApp(Navigator::RouteBuilder builder)
{
    applyTheme();
    OverlayHost::setFadeDuration(0);
    Navigator::setDialogAnimationDuration(0);
    // The in-memory stores are set before the window is built, so that whatever the window reads
    // while it is constructed comes from them and not from the user's own settings.
    setAppPreferences(createMemoryPreferenceStore());
    setAppSecrets(createMemorySecretStore());
    m_window = std::make_unique<MainWindow>(std::move(builder));
    m_window->resize(MainWindowWidth, MainWindowHeight);
    m_window->show();
    m_window->activateWindow();
    // A window that is not exposed or active in time gives a warning and the test goes on; a later
    // failure about focus or clicks may have its cause here.
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        qWarning("TestApp: the window was not exposed");
    if (!QTest::qWaitForWindowActive(m_window.get(), 1000))
        qWarning("TestApp: the window did not become active");
}

TestApp::~TestApp()
{
    m_window->allowClose();
    // The window is destroyed here and not with the members, so that deletions it defers can still
    // be flushed before the preferences are replaced with an empty store for the next test.
    m_window.reset();
    flushDeletes();
    setAppPreferences(createMemoryPreferenceStore());
}

void TestApp::open(const QString &route, std::optional<Map> argument)
{
    navigator()->replaceAll(route, std::move(argument));
}

Page *TestApp::topPage() const
{
    return navigator()->topPage();
}

Page *TestApp::topDialog() const
{
    return navigator()->topDialog();
}

} // namespace Ui
