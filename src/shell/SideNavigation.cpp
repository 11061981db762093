/*
 * Shows the application's navigation: a dark rail of destinations and, next to it, a panel with
 * the sub entries of the selected one. menuTree() derives the menu from the service configuration
 * as a list of maps, and SideNavigation builds its buttons from that list. A tap first stores the
 * selected indexes, which live outside the widget, and then replaces the navigator's stack with
 * the entry's page. The widget remembers the indexes it last drew and compares them with the
 * stored ones in refresh() and when it is shown, rebuilding on a difference. Session signals keep
 * the menu, user button, version and logo current.
 */
#include "shell/SideNavigation.h"

#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/Icons.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/AppSettings.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "service/Utf8.h"
#include "shell/LoginPage.h"
#include "shell/Navigator.h"
#include "shell/SetAdminDialog.h"
#include "shell/StartupAuth.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

// Stays outside the unnamed namespace: Q_INIT_RESOURCE declares an external function, and used
// inside a namespace it would refer to a symbol that does not exist.
static void initLogoResource()
{
    static bool done = false;
    if (!done) {
        done = true;
        Q_INIT_RESOURCE(tarnwick);
    }
}

namespace {

// Colours of the rail and the sub panel.
const QColor RailColor{0x2B, 0x2B, 0x2B};
const QColor RailSelected{0xFF, 0xFF, 0xFF};
const QColor RailDimmed{0xFF, 0xFF, 0xFF, 0x8A};
const QColor SubPanelColor{0xF5, 0xF5, 0xF5};
const QColor SubRowSelected{0xE0, 0xE0, 0xE0};

constexpr int DestinationHeight = 62;
constexpr int DestinationIconSize = 24;
constexpr int SubRowHeight = 40;
constexpr int SubRowIconSize = 14;
const QString BuiltInLogo = QStringLiteral(":/tarnwick/images/logo.png");

// The built-in picture, read once for the run. Read as PNG: a reader left to
// guess the format loads every image format plugin, and the libraries those
// need, before the first paint.
const QPixmap &builtInLogo()
{
    // The pixmap is allocated once and not freed, so its destructor cannot run after the
    // application object has gone. If the read fails, a null pixmap is kept for the run, and
    // LogoButton paints a plain circle instead.
    static const QPixmap *logo = [] {
        initLogoResource();
        QImageReader reader(BuiltInLogo, "png");
        reader.setAutoDetectImageFormat(false);
        return new QPixmap(QPixmap::fromImage(reader.read()));
    }();
    return *logo;
}

// Makes one top-level menu entry. "arg" is left out when there is no argument, which argumentOf()
// relies on, while "sub" is present even when empty.
Map entry(const char *name, const char *title, uint icon, const char *page, std::optional<Map> arg,
          QVariantList sub)
{
    Map m;
    m.insert(QStringLiteral("name"), str(name));
    m.insert(QStringLiteral("title"), str(title));
    // Stored as a 64-bit integer because buildRail() reads it back with integer() and narrows it
    // to uint again.
    m.insert(QStringLiteral("icon"), qint64(icon));
    m.insert(QStringLiteral("page"), str(page));
    if (arg)
        m.insert(QStringLiteral("arg"), QVariant::fromValue(*arg));
    m.insert(QStringLiteral("sub"), sub);
    return m;
}

QVariant subEntry(const char *name, const char *page, std::optional<Map> arg = std::nullopt)
{
    Map m;
    m.insert(QStringLiteral("name"), str(name));
    m.insert(QStringLiteral("page"), str(page));
    if (arg)
        m.insert(QStringLiteral("arg"), QVariant::fromValue(*arg));
    return QVariant::fromValue(m);
}

Map listArgument(const char *title)
{
    return Map{{QStringLiteral("gid"), qint64(0)},
               {QStringLiteral("title"), str(title)},
               {QStringLiteral("hide_back_button"), true}};
}

// "holds key true" / "holds key false": the value must be that boolean.
bool holdsBool(const Map &config, const QString &key, bool value)
{
    const QVariant v = config.value(key);
    // The type is tested because toBool() would also accept 1 or the text "true". Such values,
    // like a missing key, match neither true nor false, so a caller's choice of value decides what
    // happens by default: the article and product menus need an explicit true, and the version
    // hides on an explicit false.
    return v.typeId() == QMetaType::Bool && v.toBool() == value;
}

// Keeps "no argument" apart from an empty map, since generateRoute() treats the two differently
// for pages that have a default argument.
std::optional<Map> argumentOf(const Map &entry)
{
    if (!entry.contains(QStringLiteral("arg")) || isNullValue(entry.value(QStringLiteral("arg"))))
        return std::nullopt;
    return entry.map(QStringLiteral("arg"));
}

void replaceStack(const Map &entry)
{
    if (Navigator *nav = Navigator::current())
        nav->replaceAll(entry.text(QStringLiteral("page")), argumentOf(entry));
}

// ---- the logo's picture ----

// Loads logo pictures once per address over one long-lived manager and keeps
// them for the run; failed addresses are not asked again until the service
// configuration changes.
class LogoLoader final : public QObject
{
    Q_OBJECT
public:
    // The loader is a child of the application object and is deleted with it, so the first call
    // must come after the application has been created.
    static LogoLoader &instance()
    {
        static auto *loader = new LogoLoader;
        return *loader;
    }

    // Returns the picture if it is there, otherwise nothing. Only an address that is neither
    // pending nor failed starts a request, so a paint handler may call this on every repaint
    // without causing more traffic.
    std::optional<QPixmap> picture(const QUrl &url)
    {
        const auto it = m_pictures.constFind(url);
        if (it != m_pictures.cend())
            return *it;
        if (!m_pending.contains(url) && !m_failed.contains(url))
            load(url);
        return std::nullopt;
    }

    // Sends no request itself. A failed address is tried again at the next picture() call for it;
    // loaded pictures and running requests are left alone.
    void forgetFailures() { m_failed.clear(); }

Q_SIGNALS:
    // Emitted after a success only. A failed load stays silent, and the button goes on showing the
    // built-in picture.
    void loaded(const QUrl &url);

private:
    LogoLoader()
        : QObject(QCoreApplication::instance())
    {
        m_manager = new QNetworkAccessManager(this);
        // Logo requests go straight to the host, whatever proxy the system or the application has
        // set.
        m_manager->setProxy(QNetworkProxy::NoProxy);
        // Connected before SideNavigation connects its own handler, because the logo button is
        // created first and brings this object to life. Qt calls slots in connection order, so the
        // failures are already forgotten when updateLogo() asks for the picture again.
        connect(&sessionEvents(), &SessionEvents::serviceConfigChanged, this, &LogoLoader::forgetFailures);
    }

    void load(const QUrl &url)
    {
        // Marked before the request is sent, so a repaint while it runs does not start a second
        // one.
        m_pending.insert(url);
        QNetworkRequest request(url);
        // Setting this header by hand switches off Qt's automatic decompression, so the server is
        // asked for plain bytes that loadFromData() can decode directly.
        request.setRawHeader("Accept-Encoding", "identity");
        // After 15 seconds without progress the transfer is aborted; finished() then arrives with
        // an error and the address counts as failed.
        request.setTransferTimeout(15000);
        QNetworkReply *reply = m_manager->get(request);
        connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
            // The reply is still emitting its signal here, so it must not be deleted directly.
            reply->deleteLater();
            m_pending.remove(url);
            QPixmap pixmap;
            // The body is read only when the request had no error. A reply that arrives properly
            // but is no readable picture also counts as a failure.
            if (reply->error() != QNetworkReply::NoError || !pixmap.loadFromData(reply->readAll())) {
                m_failed.insert(url);
                return;
            }
            // Stored before the signal goes out, so that a receiver calling picture() from its
            // slot already finds it.
            m_pictures.insert(url, pixmap);
            Q_EMIT loaded(url);
        });
    }

    QNetworkAccessManager *m_manager = nullptr;
    QHash<QUrl, QPixmap> m_pictures;
    QSet<QUrl> m_pending;
    QSet<QUrl> m_failed;
};

// The round logo at the top of the rail.
class LogoButton final : public QAbstractButton
{
public:
    explicit LogoButton(QWidget *parent = nullptr)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("sideNavigationLogo"));
        setFixedSize(2 * SideNavigation::LogoRadius, 2 * SideNavigation::LogoRadius);
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(QStringLiteral("Tarnwick"));
        // The loader is shared, so news about other addresses is ignored. This also covers a load
        // that finishes after the source has been changed.
        connect(&LogoLoader::instance(), &LogoLoader::loaded, this, [this](const QUrl &url) {
            if (url == m_url)
                update();
        });
    }

    void setSource(const QUrl &url)
    {
        m_url = url;
        // The result is not needed here, since painting asks again. An empty address is not
        // requested and leaves the built-in picture in place.
        if (!m_url.isEmpty())
            LogoLoader::instance().picture(m_url); // starts loading it
        update();
    }
    QUrl source() const { return m_url; }
    // True while the built-in picture shows.
    bool showsBuiltIn() const { return !loadedPicture(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        p.setClipPath(circle);
        std::optional<QPixmap> picture = loadedPicture();
        if (!picture)
            picture = builtInLogo();
        // Can be null only for the built-in picture, because the loader stores pictures that
        // decoded successfully. A picture that is not square is stretched to fill the button.
        if (picture->isNull())
            p.fillPath(circle, Theme::Primary);
        else
            p.drawPixmap(rect(), *picture);
        if (hasFocus())
            p.fillPath(circle, QColor(0xFF, 0xFF, 0xFF, 0x40));
    }

private:
    // Not a pure query: for an address that is neither loaded, pending nor failed it starts a
    // load. A repaint after the failures were forgotten is therefore enough to try again.
    std::optional<QPixmap> loadedPicture() const
    {
        if (m_url.isEmpty())
            return std::nullopt;
        return LogoLoader::instance().picture(m_url);
    }

    QUrl m_url;
};

// A destination of the rail: the icon over its label.
class RailDestination final : public QAbstractButton
{
public:
    RailDestination(uint icon, const QString &label, QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , m_icon(icon)
    {
        setText(label);
        setAccessibleName(label);
        setFocusPolicy(Qt::TabFocus);
        // Makes Qt repaint the button when the pointer enters or leaves; without it the
        // underMouse() tint in paintEvent() could appear late or stay behind.
        setAttribute(Qt::WA_Hover);
        setFixedSize(SideNavigation::RailWidth, DestinationHeight);
    }

    void setSelected(bool selected)
    {
        if (m_selected == selected)
            return;
        m_selected = selected;
        update();
    }
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown())
            p.fillRect(rect(), QColor(0xFF, 0xFF, 0xFF, 0x24));
        else if (hasFocus() || underMouse())
            p.fillRect(rect(), QColor(0xFF, 0xFF, 0xFF, 0x12));
        const QColor color = m_selected ? RailSelected : RailDimmed;
        p.setPen(color);
        // The pieces must fit DestinationHeight: the icon takes 9 to 33, the label starts at 9 +
        // 24 + 4 = 37 and ends at 55, which leaves 7 of the 62 pixels below it.
        const int top = 9;
        p.setFont(Icons::font(DestinationIconSize));
        p.drawText(QRect(0, top, width(), DestinationIconSize), Qt::AlignCenter, Icons::glyph(m_icon));
        p.setFont(Theme::uiFont(12, m_selected));
        p.drawText(QRect(0, top + DestinationIconSize + 4, width(), 18), Qt::AlignHCenter | Qt::AlignTop, text());
    }

private:
    uint m_icon;
    bool m_selected = false;
};

// A row of the sub panel: the small icon and the sub entry's name.
class SubRow final : public QAbstractButton
{
public:
    // The selection is fixed for the row's lifetime. When it changes, buildSubPanel() makes new
    // rows.
    SubRow(const QString &name, bool selected, QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , m_selected(selected)
    {
        setText(name);
        setAccessibleName(name);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
        setFixedHeight(SubRowHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Painted first, so that the pressed, focus or hover overlay lies over the selection
        // colour. At most one overlay is painted, with pressed before focus before hover.
        if (m_selected)
            p.fillRect(rect(), SubRowSelected);
        if (isDown())
            p.fillRect(rect(), Theme::PressedOverlay);
        else if (hasFocus())
            p.fillRect(rect(), Theme::FocusOverlay);
        else if (underMouse())
            p.fillRect(rect(), Theme::HoverOverlay);
        const QColor iconColor = m_selected ? Theme::Primary : Theme::Grey;
        const QColor textColor = m_selected ? Theme::Primary : Theme::Black87;
        const int left = 20;
        p.setPen(iconColor);
        p.setFont(Icons::font(SubRowIconSize));
        p.drawText(QRect(left, 0, SubRowIconSize, height()), Qt::AlignCenter, Icons::glyph(SideNavigation::SubRowIcon));
        p.setPen(textColor);
        const QFont font = Theme::uiFont(14, m_selected);
        p.setFont(font);
        // The text starts at 20 + 14 + 10 = 44 and its width is the row's less 54, which keeps 10
        // pixels free at the right. In a row 200 wide it runs from 44 to 190.
        const QRect textRect(left + SubRowIconSize + 10, 0, width() - left - SubRowIconSize - 20, height());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(font).elidedText(text(), Qt::ElideRight, textRect.width()));
    }

private:
    bool m_selected;
};

// Gives a plain widget a solid background. Setting the palette alone is not enough: a child widget
// paints its Window colour only with autoFillBackground on. Returns the same widget, so the call
// can wrap a new expression.
QWidget *filled(QWidget *widget, const QColor &color)
{
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    widget->setPalette(pal);
    return widget;
}

// The user button as assistive technology sees it: a button with a menu
// ("用户管理"), its child, and the actions to press it and to show the menu.
class UserButtonAccessible final : public QAccessibleWidget
{
public:
    UserButtonAccessible(QToolButton *button, QMenu *menu)
        : QAccessibleWidget(button, QAccessible::ButtonMenu), m_menu(menu)
    {
    }

    // The menu is held through a QPointer, so once it has been deleted the button reports no
    // child.
    int childCount() const override { return m_menu ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && m_menu ? QAccessible::queryAccessibleInterface(m_menu.data()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && m_menu && child->object() == m_menu ? 0 : -1;
    }
    QStringList actionNames() const override
    {
        if (!widget()->isEnabled())
            return {};
        return {pressAction(), showMenuAction()};
    }
    void doAction(const QString &name) override
    {
        auto *button = static_cast<QToolButton *>(widget());
        if (!button->isEnabled())
            return;
        if (name == pressAction())
            button->click();
        else if (name == showMenuAction())
            Q_EMIT button->customContextMenuRequested(button->rect().center());
    }

private:
    QPointer<QMenu> m_menu;
};

// Qt asks this factory about objects of any kind; nullptr passes the question on to the other
// factories. A button is recognised by its object name and by a SideNavigation among its parents,
// so the answer is nullptr until updateUserButton() has set both.
QAccessibleInterface *userButtonAccessible(const QString &, QObject *object)
{
    auto *button = qobject_cast<QToolButton *>(object);
    if (!button || button->objectName() != QLatin1String("sideNavigationUser"))
        return nullptr;
    for (QWidget *w = button->parentWidget(); w; w = w->parentWidget()) {
        if (auto *nav = qobject_cast<SideNavigation *>(w))
            return new UserButtonAccessible(button, nav->userMenu());
    }
    return nullptr;
}

void installUserButtonAccessible()
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(userButtonAccessible);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The menu

QList<Map> menuTree()
{
    const Map &config = serviceConfig();
    QList<Map> menu;
    menu.append(entry("开始", "开始建站", 0xF4C7, "/", std::nullopt, {}));

    const Map sites = listArgument("全部网站");
    menu.append(entry("网站", "网站管理", 0xF02B3, "/site/web", sites,
                      {subEntry("全部网站", "/site/web", sites), subEntry("网站分组", "/site/web_group"),
                       subEntry("服务器", "/site/host"), subEntry("Cloudflare", "/site/cdn"),
                       subEntry("广告代码", "/code/web")}));

    if (holdsBool(config, QStringLiteral("open_article"), true)) {
        const Map articles = listArgument("全部文章");
        menu.append(entry("文库", "文库管理", 0xF580, "/article", articles,
                          {subEntry("全部文章", "/article", articles), subEntry("关键词库", "/keyword"),
                           subEntry("分类", "/article/cate"), subEntry("图库", "/image"), subEntry("代码库", "/code"),
                           subEntry("接口设置", "/api"), subEntry("发布任务", "/article/publish")}));
    }

    if (holdsBool(config, QStringLiteral("open_product"), true)) {
        const Map allProducts{{QStringLiteral("title"), str("全部商品")}, {QStringLiteral("hide_back_button"), true}};
        menu.append(entry("商品", "商品管理", 0xF01E0, "/product", listArgument("全部商品"),
                          {subEntry("全部商品", "/product", allProducts), subEntry("分类", "/product/cate"),
                           subEntry("标签", "/product/tag"), subEntry("计划任务", "/product/cron")}));
    }

    // The icon is 0 because buildRail() gives this entry no button; it is reached through the
    // version text and the user menu.
    menu.append(entry("设置", "设置", 0, UserManagementRoute, std::nullopt, {subEntry("用户管理", UserManagementRoute)}));
    return menu;
}

std::optional<Map> menuEntryAt(const QList<Map> &menu, int index)
{
    // A negative index counts from the end: with 5 entries, -1 becomes 4. An index still out of
    // range, such as -6, which becomes -1, gives nothing.
    const int i = index < 0 ? int(menu.size()) + index : index;
    if (i < 0 || i >= menu.size())
        return std::nullopt;
    return menu.at(i);
}

QVariantList subEntries(const Map &entry)
{
    return entry.list(QStringLiteral("sub"));
}

bool selectionHasSubPanel(const QList<Map> &menu)
{
    // Asks for the current selection, which may be newer than the panel SideNavigation has drawn.
    const std::optional<Map> selected = menuEntryAt(menu, selectedMenuIndex());
    return selected && !subEntries(*selected).isEmpty();
}

// Turns the configured logo text into an address to load. An empty result stands for "no logo" and
// makes LogoButton show the built-in picture; blank text and addresses that cannot be used end
// that way.
QUrl logoUrl(const QString &logo)
{
    const QString text = logo.trimmed();
    if (text.isEmpty())
        return {};
    if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        const QUrl url(text);
        return url.isValid() && !url.host().isEmpty() ? url : QUrl();
    }
    // A path of the service, after its base address. The path always begins
    // with "/", so that it cannot turn the base address into another host
    // (as "@host/..." would).
    QString base = AppSettings::serviceBaseUrl();
    // Trailing slashes go so that exactly one joins the parts: a base ending in "//" and the text
    // "img/a.png" give "/img/a.png" after the bare base.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + (text.startsWith(QLatin1Char('/')) ? text : QLatin1Char('/') + text));
    return url.isValid() ? url : QUrl();
}

QCoro::Task<void> confirmLogout(QWidget *context)
{
    // The confirmation can outlast the widget that asked for it. logout() then gets a null pointer
    // instead of a dangling one.
    QPointer<QWidget> guard(context);
    ConfirmDialogOptions options;
    options.desc = QString::fromUtf8("是否退出当前账号 ") + currentAdmin().text(QString::fromUtf8("username"))
                   + QString::fromUtf8(" ?");
    options.confirmLabel = QString::fromUtf8("退出");
    // Named, not a temporary: GCC 12 destroys a lambda or braced temporary of a
    // co_await expression twice.
    std::function<void(Alert *)> onConfirm = [guard](Alert *alert) {
        alert->close();
        logout(guard.data());
    };
    co_await showConfirmDialog(context, std::move(onConfirm), QString::fromUtf8("退出登录"), std::move(options));
}

// ---------------------------------------------------------------------------
// SideNavigation

SideNavigation::SideNavigation(QList<Map> menu, QWidget *parent)
    : WindowDragArea(nullptr, parent)
    , m_menu(std::move(menu))
{
    setObjectName(QStringLiteral("sideNavigation"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    m_content = new QWidget;
    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The rail: logo, destinations, then at the bottom the user button and the version.
    m_rail = filled(new QWidget, RailColor);
    m_rail->setObjectName(QStringLiteral("sideNavigationRail"));
    m_rail->setFixedWidth(RailWidth);
    auto *rail = new QVBoxLayout(m_rail);
    rail->setContentsMargins(0, 16, 0, 12);
    rail->setSpacing(0);
    m_logo = new LogoButton;
    // The address is read at the click, so a configuration change needs no reconnect. Without one
    // the click does nothing.
    connect(m_logo, &QAbstractButton::clicked, this, [] {
        const QString site = serviceConfig().text(QStringLiteral("site_url"));
        if (!site.isEmpty())
            openInBrowser(site);
    });
    rail->addWidget(m_logo, 0, Qt::AlignHCenter);
    rail->addSpacing(14);
    m_destinationsLayout = new QVBoxLayout;
    m_destinationsLayout->setContentsMargins(0, 0, 0, 0);
    m_destinationsLayout->setSpacing(4);
    rail->addLayout(m_destinationsLayout);
    rail->addStretch(1);
    // Holds the button's place in the rail, so that updateUserButton() can replace the button
    // without knowing its position.
    m_userHolder = new QWidget;
    auto *userLayout = new QHBoxLayout(m_userHolder);
    userLayout->setContentsMargins(0, 0, 0, 0);
    rail->addWidget(m_userHolder);
    rail->addSpacing(10);

    auto *versionText = new QWidget;
    auto *versionLayout = new QVBoxLayout(versionText);
    versionLayout->setContentsMargins(0, 2, 0, 2);
    versionLayout->setSpacing(1);
    auto *caption = new QLabel(QStringLiteral("版本号"));
    caption->setFont(Theme::uiFont(11));
    auto *number = new QLabel(QStringLiteral("v") + appVersion());
    number->setFont(Theme::uiFont(11));
    for (QLabel *label : {caption, number}) {
        label->setAlignment(Qt::AlignHCenter);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, RailDimmed);
        label->setPalette(pal);
        versionLayout->addWidget(label);
    }
    versionText->setAccessibleName(caption->text() + QLatin1Char(' ') + number->text());
    auto *version = new TapArea(versionText, [this] { openUserManagement(); });
    version->setObjectName(QStringLiteral("sideNavigationVersion"));
    version->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_version = version;
    rail->addWidget(m_version);

    row->addWidget(m_rail);
    // Follows the place of the sub panel, which buildSubPanel() inserts at index 1, between the
    // rail and this stretch.
    row->addStretch(0);
    setChild(m_content);

    // The user button's context menu; kept, so that assistive technology finds
    // its entries under the button (see UserButtonAccessible).
    m_userMenu = new QMenu(this);
    m_userMenu->setObjectName(QStringLiteral("sideNavigationUserMenu"));
    m_userMenu->setAccessibleName(QStringLiteral("用户菜单"));
    QAction *manage = m_userMenu->addAction(QStringLiteral("用户管理"));
    connect(manage, &QAction::triggered, this, &SideNavigation::openUserManagement);
    installUserButtonAccessible();

    buildRail();
    buildSubPanel();
    updateUserButton();
    updateVersion();
    updateLogo();

    // The button's text depends on both the administrator and the session key, so a change of
    // either updates it.
    connect(&sessionEvents(), &SessionEvents::currentAdminChanged, this, &SideNavigation::updateUserButton);
    connect(&sessionEvents(), &SessionEvents::sessionKeyChanged, this, &SideNavigation::updateUserButton);
    connect(&sessionEvents(), &SessionEvents::serviceConfigChanged, this, [this] {
        setMenu(menuTree());
        updateVersion();
        updateLogo();
    });
}

SideNavigation::~SideNavigation() = default;

void SideNavigation::setMenu(const QList<Map> &menu)
{
    // An unchanged menu keeps its buttons and emits nothing. A configuration change that does not
    // touch the menu therefore does not disturb keyboard focus in the rail.
    if (menu.size() == m_menu.size()
        && std::equal(menu.cbegin(), menu.cend(), m_menu.cbegin(),
                      [](const Map &a, const Map &b) { return a.sameOrder(b); }))
        return;
    m_menu = menu;
    buildRail();
    buildSubPanel();
    Q_EMIT menuChanged();
}

void SideNavigation::buildRail()
{
    // The rebuild can be set off by a click on one of these very buttons, so they are deleted
    // later, from the event loop. They are hidden at once because they would otherwise stay
    // visible until then.
    for (QAbstractButton *button : std::as_const(m_destinations)) {
        m_destinationsLayout->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    m_destinations.clear();
    m_destinationIndexes.clear();
    for (int i = 0; i < m_menu.size(); ++i) {
        const Map &e = m_menu.at(i);
        // The entry is recognised by its name, so this text must match the one in menuTree().
        if (e.text(QStringLiteral("name")) == str("设置"))
            continue;
        auto *button = new RailDestination(uint(e.integer(QStringLiteral("icon"))), e.text(QStringLiteral("name")));
        // The position in the rail and the index in the menu are separate numbers, since skipped
        // entries have no button. The click passes the position, and m_destinationIndexes
        // translates it.
        const int position = int(m_destinations.size());
        connect(button, &QAbstractButton::clicked, this, [this, position] { tapDestination(position); });
        m_destinationsLayout->addWidget(button, 0, Qt::AlignHCenter);
        m_destinations.append(button);
        m_destinationIndexes.append(i);
    }
    updateRailSelection();
}

void SideNavigation::updateRailSelection()
{
    const int selected = selectedMenuIndex();
    // A negative selection highlights nothing, although menuEntryAt() resolves -1 to the last
    // entry: user management shows its sub panel while the rail stays dimmed.
    for (int i = 0; i < m_destinations.size(); ++i)
        static_cast<RailDestination *>(m_destinations[i])->setSelected(selected >= 0 && m_destinationIndexes[i] == selected);
}

void SideNavigation::buildSubPanel()
{
    // Recorded before the early return below, so that an entry without a panel also counts as
    // drawn and refresh() does not rebuild it again and again.
    m_shownMenuIndex = selectedMenuIndex();
    m_shownSubIndex = selectedSubMenuIndex();
    if (m_subPanel) {
        m_content->layout()->removeWidget(m_subPanel);
        // As with the rail's buttons, one of the rows may be handling its click right now, hence
        // hiding first and deleting later.
        m_subPanel->hide();
        m_subPanel->deleteLater();
        m_subPanel = nullptr;
    }
    m_subRows.clear();

    const std::optional<Map> selected = menuEntryAt(m_menu, m_shownMenuIndex);
    const QVariantList subs = selected ? subEntries(*selected) : QVariantList();
    if (subs.isEmpty()) {
        // The whole widget shrinks to the rail, so the page beside it gains the panel's width.
        setFixedWidth(RailWidth);
        return;
    }

    m_subPanel = filled(new QWidget, SubPanelColor);
    m_subPanel->setObjectName(QStringLiteral("sideNavigationSubPanel"));
    m_subPanel->setFixedWidth(SubPanelWidth);
    auto *column = new QVBoxLayout(m_subPanel);
    column->setContentsMargins(0, 30, 0, 12);
    column->setSpacing(2);
    auto *heading = new ElidedLabel(selected->text(QStringLiteral("title")));
    heading->setObjectName(QStringLiteral("sideNavigationSubTitle"));
    heading->setFont(Theme::uiFont(18));
    heading->setMaxLines(1);
    heading->setTextColor(Theme::Black87);
    heading->setContentsMargins(20, 0, 20, 0);
    column->addWidget(heading);
    column->addSpacing(14);
    for (int i = 0; i < subs.size(); ++i) {
        const Map sub = toMap(subs.at(i));
        auto *row = new SubRow(sub.text(QStringLiteral("name")), i == m_shownSubIndex);
        // The row passes just its index. tapSubEntry() looks the entry up again under
        // m_shownMenuIndex, the menu entry this panel was built for.
        connect(row, &QAbstractButton::clicked, this, [this, i] { tapSubEntry(i); });
        column->addWidget(row);
        m_subRows.append(row);
    }
    column->addStretch(1);
    static_cast<QHBoxLayout *>(m_content->layout())->insertWidget(1, m_subPanel);
    setFixedWidth(RailWidth + SubPanelWidth);
}

QString SideNavigation::userButtonText()
{
    // An administrator with a non-zero id can sign out. Without one, an open session means the
    // first administrator is still to be created, and no session means signing in. onUserButton()
    // branches in the same way, so the two must be changed together.
    if (currentAdmin().integer(QStringLiteral("id")) != 0)
        return QStringLiteral("退出登录");
    return sessionKey().isEmpty() ? QStringLiteral("登录") : QStringLiteral("设置管理员");
}

void SideNavigation::updateUserButton()
{
    const bool nobody = currentAdmin().integer(QStringLiteral("id")) == 0;
    const uint icon = nobody ? NoAdminIcon : LogoutIcon;
    // The icon tells only whether somebody is signed in. A change from "登录" to "设置管理员" keeps it,
    // so the button stays and gets new texts.
    if (m_userButton && icon == m_userIcon) {
        m_userButton->setToolTip(userButtonText());
        m_userButton->setAccessibleName(userButtonText());
        return;
    }
    if (m_userButton) {
        m_userHolder->layout()->removeWidget(m_userButton);
        // The old button may be the one whose click led here, so it is hidden now and deleted from
        // the event loop.
        m_userButton->hide();
        m_userButton->deleteLater();
    }
    m_userIcon = icon;
    IconButtonOptions options;
    options.tooltip = userButtonText();
    m_userButton = iconActionButton(IconSpec{icon, std::nullopt, RailSelected}, [this] { onUserButton(); }, options);
    m_userButton->setObjectName(QStringLiteral("sideNavigationUser"));
    m_userButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_userButton, &QWidget::customContextMenuRequested, this, &SideNavigation::showUserMenu);
    // Adding it to the layout also makes m_userHolder its parent, which the accessibility factory
    // needs to find the SideNavigation above it. The query below must therefore come after this
    // line and after the object name is set.
    static_cast<QHBoxLayout *>(m_userHolder->layout())->addWidget(m_userButton, 0, Qt::AlignHCenter);
    // An interface made while the button was being built, before it had its
    // name and place, is dropped so that the next query makes the right one.
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(m_userButton);
    if (made && !dynamic_cast<UserButtonAccessible *>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void SideNavigation::onUserButton()
{
    if (currentAdmin().integer(QStringLiteral("id")) == 0) {
        // While no administrator exists: offer to create one, once a session is open.
        if (!sessionKey().isEmpty()) {
            showSetAdminDialog(this);
            return;
        }
        // No session: the login page was left without signing in; this is the way back.
        Navigator *nav = Navigator::current();
        // Pressing the button again while the login page is on top does not stack a second one.
        if (nav && !qobject_cast<LoginPage *>(nav->topPage()))
            nav->push(QStringLiteral("/login"));
        return;
    }
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    confirmLogout(this);
}

void SideNavigation::showUserMenu(const QPoint &pos)
{
    // An open menu is closed first, so that it reappears at the new position.
    m_userMenu->close();
    m_userMenu->popup(m_userButton ? m_userButton->mapToGlobal(pos) : mapToGlobal(pos));
}

void SideNavigation::updateVersion()
{
    // Visible unless the configuration holds an explicit false; a missing key leaves the version
    // in view.
    m_version->setVisible(!holdsBool(serviceConfig(), QStringLiteral("show_version"), false));
}

void SideNavigation::updateLogo()
{
    // The cast is sound because the constructor puts nothing but a LogoButton into m_logo. An
    // unchanged address costs no new download, since the loader keeps its pictures.
    static_cast<LogoButton *>(m_logo)->setSource(logoUrl(serviceConfig().text(QStringLiteral("logo"))));
    const QString site = serviceConfig().text(QStringLiteral("site_url"));
    m_logo->setToolTip(site);
}

QList<int> SideNavigation::railMenuIndexes() const
{
    return m_destinationIndexes;
}

QList<QAbstractButton *> SideNavigation::railButtons() const
{
    return m_destinations;
}

// The answer is a position in the rail, not a menu index; railMenuIndexes() translates it. It is
// read from the buttons, so it tells what is drawn even when the stored selection has moved on. -1
// means that no button is highlighted.
int SideNavigation::railSelection() const
{
    for (int i = 0; i < m_destinations.size(); ++i) {
        if (static_cast<RailDestination *>(m_destinations[i])->isSelected())
            return i;
    }
    return -1;
}

QString SideNavigation::subPanelTitle() const
{
    if (!m_subPanel)
        return {};
    auto *heading = m_subPanel->findChild<ElidedLabel *>(QStringLiteral("sideNavigationSubTitle"));
    return heading ? heading->text() : QString();
}

QList<QAbstractButton *> SideNavigation::subRows() const
{
    return m_subRows;
}

int SideNavigation::highlightedSubRow() const
{
    for (int i = 0; i < m_subRows.size(); ++i) {
        if (static_cast<SubRow *>(m_subRows[i])->isSelected())
            return i;
    }
    return -1;
}

void SideNavigation::tapDestination(int railPosition)
{
    // Without a session there is nothing to open, so the selection stays as it is too.
    if (sessionKey().isEmpty() || railPosition < 0 || railPosition >= m_destinationIndexes.size())
        return;
    const int index = m_destinationIndexes.at(railPosition);
    // The selection is stored before the stack is replaced, so that whatever the new page
    // triggers, such as refresh(), already sees it. Tapping a destination also goes back to its
    // first sub entry.
    setSelectedMenuIndex(index);
    setSelectedSubMenuIndex(0);
    replaceStack(m_menu.at(index));
}

void SideNavigation::tapSubEntry(int row)
{
    // Uses the index the panel was drawn for, not the stored one: the row number has a meaning
    // only within the rows on screen.
    const std::optional<Map> selected = menuEntryAt(m_menu, m_shownMenuIndex);
    if (!selected)
        return;
    const QVariantList subs = subEntries(*selected);
    if (row < 0 || row >= subs.size())
        return;
    setSelectedSubMenuIndex(row);
    replaceStack(toMap(subs.at(row)));
}

void SideNavigation::openUserManagement()
{
    if (sessionKey().isEmpty())
        return;
    // Selects the last menu entry, the settings, whose single sub row is then highlighted as row
    // 0.
    setSelectedMenuIndex(-1);
    setSelectedSubMenuIndex(0);
    if (Navigator *nav = Navigator::current())
        nav->replaceAll(QString::fromLatin1(UserManagementRoute));
}

void SideNavigation::refresh()
{
    // Runs first because a changed menu rebuilds everything and records the current selection. The
    // comparison below then finds no difference, so one refresh() does not build the panel or emit
    // menuChanged() twice.
    setMenu(menuTree());
    if (m_shownMenuIndex != selectedMenuIndex() || m_shownSubIndex != selectedSubMenuIndex()) {
        updateRailSelection();
        buildSubPanel();
        Q_EMIT menuChanged();
    }
    updateUserButton();
    updateVersion();
    updateLogo();
}

bool SideNavigation::event(QEvent *event)
{
    // Shown again (a page above it closed): the selection may have moved meanwhile.
    if (event->type() == QEvent::Show
        && (m_shownMenuIndex != selectedMenuIndex() || m_shownSubIndex != selectedSubMenuIndex())) {
        // Only the highlight and the sub panel follow the selection. The rail's buttons depend on
        // the menu alone and are kept.
        updateRailSelection();
        buildSubPanel();
        Q_EMIT menuChanged();
    }
    return WindowDragArea::event(event);
}

#include "SideNavigation.moc"
