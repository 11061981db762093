/*
 * Shows one site package and lets an administrator choose the servers it goes to and the sites to
 * create on each. The constructor draws the page from the package alone; opened() then starts
 * three requests side by side, and rebuild() redraws once they have all answered. Ticking or
 * tapping a server runs the bind-domains dialog, whose rows are queued under the server's id and
 * counted beside "安装". Queue and choice are kept apart: an unticked server keeps its rows but
 * drops out of plannedSites(). Coroutines here hold a QPointer to the page and test it after a
 * wait before they touch a member.
 */
#include "sites/install/InstallPage.h"

#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/ExtentGrid.h"
#include "controls/FormControls.h"
#include "controls/Icons.h"
#include "controls/ImageLoader.h"
#include "controls/Overlay.h"
#include "controls/PictureBox.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "servers/HostApi.h"
#include "servers/ServerFormDialog.h"
#include "servers/ServerListPage.h"
#include "service/AppSettings.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "service/Session.h"
#include "service/Utf8.h"
#include "shell/PageFrame.h"
#include "shell/WindowTitleBar.h"
#include "sites/LazyTileGrid.h"
#include "sites/install/BindDomainsDialog.h"
#include "sites/install/InstallApi.h"
#include "sites/install/InstallSites.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

#include <qcoro/qcorotimer.h>

namespace {

// One opener shared by all pages. It is a function-local static, so it is built on first use, and
// the reference lets setBindDomainsOpener replace it in place. While it is empty,
// bindDomainsForServer falls back to showBindDomainsDialog.
InstallPage::BindDomainsOpener &bindDomainsOpener()
{
    static InstallPage::BindDomainsOpener opener;
    return opener;
}

const QMargins ContentMargins{10, InstallPage::TopGap, 10, InstallPage::BottomSpace};
const QMargins GridPadding{10, 10, 10, 10};
// Black at alpha 13 of 255, about 5 %, so the card is a light grey on a white page.
const QColor FaintFill{0, 0, 0, 0x0D};
const QColor LinkBlue{0x21, 0x96, 0xF3};
const QColor Black45{0, 0, 0, 115};
const QColor AddTileFill{0xFF, 0xFF, 0xFF, 178}; // white at 70 %
constexpr int CardRadius = 4;
constexpr int PackCardRadius = 8;
constexpr int PackCardPadding = 10;
constexpr int DetailsGap = 15;
constexpr int PairGap = 50;
constexpr int PlaceholderPixelSize = 24;
constexpr int NamePixelSize = 18;
constexpr int CellTextPixelSize = 13;
constexpr int CellPadding = 15;
constexpr int CheckboxSize = 18;
constexpr int AddIconSize = 28;
constexpr int AddTextPixelSize = 16;
constexpr int InstallButtonLeft = 25;
constexpr int CountGap = 15;
constexpr uint AddIcon = 0xF537;

// A box that paints its rounded fill under its children.
class FilledBox final : public QWidget
{
public:
    FilledBox(const QColor &fill, int radius, QWidget *parent = nullptr)
        : QWidget(parent), m_fill(fill), m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without a pen the fill has no outline; the default pen would draw a black line around
        // the box.
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    QColor m_fill;
    int m_radius;
};

// A cell of the grids: the grid places cells 8 pixels apart both ways; the
// cell's content keeps one pixel above and below, so rows stand 10 apart.
QWidget *gridCell(QWidget *content)
{
    auto *cell = new QWidget;
    auto *layout = new QVBoxLayout(cell);
    layout->setContentsMargins(0, (InstallPage::RowSpacing - InstallPage::ColumnSpacing) / 2, 0,
                               (InstallPage::RowSpacing - InstallPage::ColumnSpacing) / 2);
    layout->addWidget(content);
    // The name is copied once, here. A later change to the content's accessible name does not
    // reach the cell.
    cell->setAccessibleName(content->accessibleName());
    return cell;
}

// Returned without a parent: the layout it is added to gives it one. The text is held to one line,
// so a long value cannot make its card taller.
QWidget *plainText(const QString &text, int pixelSize = 14, const QColor &color = Theme::Black87)
{
    auto *label = new ElidedLabel(text);
    label->setFont(Theme::uiFont(pixelSize));
    label->setTextColor(color);
    label->setMaxLines(1);
    return label;
}

QWidget *link(const QString &text, std::function<void()> onTap)
{
    TextOptions options;
    options.color = LinkBlue;
    options.maxLines = 1;
    options.onTap = std::move(onTap);
    return greyText(text, options);
}

// The cover of the package: white, the picture stretched to fill or
// "(>_<)", and the "预览" label in its bottom right corner.
class PackCover final : public QWidget
{
public:
    explicit PackCover(const Map &pack, QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(str("installPackCover"));
        // The children below are placed by hand from rect(), not by a layout. setFixedSize resizes
        // the widget at once, so it has to run before them. The height is rounded to the nearest
        // pixel, not cut off.
        setFixedSize(InstallPage::CoverWidth,
                     int(std::lround(InstallPage::CoverWidth / InstallPage::CoverAspectRatio)));
        const QString image = pack.text(str("image"));
        if (image.isEmpty()) {
            auto *placeholder = new QLabel(str("(>_<)"), this);
            placeholder->setObjectName(str("installPackPlaceholder"));
            placeholder->setAlignment(Qt::AlignCenter);
            placeholder->setFont(Theme::uiFont(PlaceholderPixelSize));
            placeholder->setStyleSheet(str("color: #9E9E9E;"));
            placeholder->setAccessibleName(placeholder->text());
            placeholder->setGeometry(rect());
        } else {
            auto *picture = new PictureBox(this);
            picture->setObjectName(str("installPackPicture"));
            picture->setSource(ImageLoader::resolve(image));
            picture->setGeometry(rect());
        }
        const QString preview = pack.text(str("preview"));
        if (!preview.isEmpty()) {
            auto *label = new QLabel(str("预览"));
            label->setFont(Theme::uiFont(13, true));
            label->setStyleSheet(str("color: #FFFFFF; background: #536DFE; padding: 2px 8px;"));
            // The address is captured by value because the tap comes long after the constructor's
            // local has gone.
            auto *button = new TapArea(label, [preview] { openInBrowser(preview); }, {}, this);
            button->setObjectName(str("installPackPreview"));
            button->setToolTip(preview);
            const QSize size = label->sizeHint();
            // Puts the button's bottom right corner on the cover's: with a hint of 50 by 22 it
            // starts at width() - 50 and height() - 22. The cover has a fixed size, so this never
            // has to be done again.
            button->setGeometry(width() - size.width(), height() - size.height(), size.width(), size.height());
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // A parent paints before its children, so the white stays visible around the placeholder
        // text and wherever the picture leaves pixels unpainted.
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
    }
};

// "添加服务器": a card of white at 70 % with the add icon and the text in the
// accent colour.
QWidget *addServerTile(std::function<void()> onTap)
{
    auto *box = new FilledBox(AddTileFill, CardRadius);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(CellPadding, CellPadding, CellPadding, CellPadding);
    column->setSpacing(5);
    // This stretch and its twin after the label share the spare height equally and so keep icon
    // and text in the middle of the tile.
    column->addStretch(1);
    auto *icon = new IconGlyph(AddIcon, AddIconSize, Theme::Accent);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    const QString text = str("添加服务器");
    auto *label = new QLabel(text);
    label->setFont(Theme::uiFont(AddTextPixelSize, true));
    label->setStyleSheet(str("color: #536DFE;"));
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch(1);
    box->setAccessibleName(text);
    auto *tap = new TapArea(box, std::move(onTap));
    tap->setObjectName(str("installAddServer"));
    // Preferred lets the layout stretch the tile beyond its size hint, so that the card fills its
    // grid cell.
    tap->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return tap;
}

// A section: a heading over its content.
QWidget *section(const QString &heading, QWidget *content, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(sectionHeading(heading));
    column->addWidget(content);
    return widget;
}

// Stands in for toggleInstallServer when the page is gone: both arms of the conditional in
// buildServerCell must yield a QCoro::Task. The invalid QVariant is the same answer that lets a
// box keep its toggle.
QCoro::Task<QVariant> noAnswer()
{
    co_return QVariant();
}

// For a count of 3 this gives "(即将安装 3 个网站)".
QString countText(int count)
{
    return str("(即将安装 ") + QString::number(count) + str(" 个网站)");
}

} // namespace

// ------------------------------------------------------------ InstallServerCell

InstallServerCell::InstallServerCell(const Map &server, bool chosen,
                                     std::function<QCoro::Task<QVariant>(bool)> onToggle,
                                     std::function<void()> onTap, QWidget *parent)
    : TappableWidget(parent), m_server(server), m_onTap(std::move(onTap))
{
    setObjectName(str("installServerCell"));
    // The widget's own tap goes through tap(), which tolerates an empty m_onTap.
    setOnTap([this] { tap(); });
    setSpaceTaps(false);

    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto *top = new QHBoxLayout;
    top->setSpacing(5);
    CheckboxOptions box;
    box.value = chosen;
    box.size = CheckboxSize;
    // The guard is asked about a toggle and answers asynchronously, since ticking opens a dialog
    // first. An invalid QVariant keeps the toggle, a valid one takes it back; see the end of
    // InstallPage::toggleInstallServer.
    box.guard = std::move(onToggle);
    m_checkbox = new LabeledCheckbox(box, inner);
    top->addWidget(m_checkbox);
    QWidget *titleText = boldText(title());
    titleText->setParent(inner);
    titleText->setObjectName(str("installServerTitle"));
    top->addWidget(titleText, 1);
    column->addLayout(top);

    const QString host = str("主机：") + server.text(str("name")) + str(":") + server.text(str("port"));
    QWidget *hostText = plainText(host, CellTextPixelSize);
    hostText->setObjectName(str("installServerHost"));
    column->addWidget(hostText);
    auto *load = new QHBoxLayout;
    load->setSpacing(20);
    QWidget *cpu = plainText(str("CPU：") + server.text(str("cpu")) + str("核"), CellTextPixelSize);
    cpu->setObjectName(str("installServerCpu"));
    QWidget *mem = plainText(str("内存：") + server.text(str("mem")) + str("G"), CellTextPixelSize);
    mem->setObjectName(str("installServerMem"));
    load->addWidget(cpu);
    load->addWidget(mem);
    load->addStretch(1);
    column->addLayout(load);
    // Takes the spare height, so the three rows stay together at the top of the card.
    column->addStretch(1);

    CardOptions cardOptions;
    cardOptions.borderWidth = 0.5;
    // Border highlight and tick start from the same flag; setChosen later changes them together.
    cardOptions.highlighted = chosen;
    cardOptions.padding = QMargins(CellPadding, CellPadding, CellPadding, CellPadding);
    m_card = new BorderedCard(inner, cardOptions, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_card);
    // The checkbox options carry no text, so the box is given the server's title as its accessible
    // name.
    m_checkbox->box()->setAccessibleName(title());
    setAccessibleName(title());
}

QString InstallServerCell::title() const
{
    return ServerListPage::titleOf(m_server);
}

// Only shows a choice, it does not make one: the page's list of selected ids is the truth, and
// InstallPage::setChosen and rebuildServerGrid bring the cell in line with it.
void InstallServerCell::setChosen(bool chosen)
{
    m_card->setHighlighted(chosen);
    m_checkbox->rebuild(chosen);
}

bool InstallServerCell::isHighlighted() const
{
    return m_card->isHighlighted();
}

void InstallServerCell::tap()
{
    if (m_onTap)
        m_onTap();
}

// ------------------------------------------------------------------ InstallPage

InstallPage::InstallPage(Map sitePack, QWidget *parent)
    : Page(parent), m_sitePack(std::move(sitePack))
{
    setObjectName(str("installPage"));
    setRouteArgument(m_sitePack);
    PageFrameOptions options;
    if (m_sitePack.isEmpty()) {
        // Without a package the page is an empty frame: no scroll area, grid, button or count
        // label is built. rebuild, serverCell, lastCell and updateCount test their pointers for
        // this case, and opened() loads nothing.
        options.body = new QWidget;
        m_frame = PageFrame::fill(this, std::move(options));
        return;
    }
    // Has to come before the frame takes m_scroll and before rebuild(), which fills the layouts
    // and grids made here.
    buildBody();
    options.body = m_scroll;

    auto *bar = new QWidget;
    bar->setObjectName(str("installBottomBar"));
    bar->setFixedHeight(BottomBarHeight);
    // Has Qt paint the style sheet's background and border for this plain QWidget. The rule names
    // the bar's object name so that the button and label inside do not get the border too.
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(str("#installBottomBar { background: #FFFFFF; border-top: 1px solid #E0E0E0; }"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(InstallButtonLeft, 0, 0, 0);
    row->setSpacing(CountGap);
    m_installButton = primaryButton(str("安装"), [this] { installSites(this); });
    m_installButton->setObjectName(str("installButton"));
    row->addWidget(m_installButton, 0, Qt::AlignVCenter);
    m_countLabel = new QLabel(countText(0));
    m_countLabel->setObjectName(str("installCount"));
    m_countLabel->setFont(Theme::uiFont(14));
    m_countLabel->setStyleSheet(str("color: rgba(0, 0, 0, 115);"));
    m_countLabel->setAccessibleName(m_countLabel->text());
    row->addWidget(m_countLabel, 0, Qt::AlignVCenter);
    row->addStretch(1);
    options.bottomBar = bar;
    m_frame = PageFrame::fill(this, std::move(options));
    // Shows the package before any request is sent. With no servers or banners yet, the server
    // grid has just its last cell and the banner section is hidden.
    rebuild();
}

InstallPage::~InstallPage() = default;

// Applies to all pages from their next bindDomainsForServer on; a dialog already open is not
// affected. An empty function brings back the built-in dialog.
void InstallPage::setBindDomainsOpener(BindDomainsOpener opener)
{
    bindDomainsOpener() = std::move(opener);
}

void InstallPage::buildBody()
{
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(str("installScroll"));
    // The content follows the viewport's width, which is why the horizontal scroll bar can stay
    // off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setObjectName(str("installContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(ContentMargins);
    column->setSpacing(0);

    // "开始安装": the package.
    m_packCard = new FilledBox(FaintFill, PackCardRadius);
    m_packCard->setObjectName(str("installPackCard"));
    m_packLayout = new QVBoxLayout(m_packCard);
    m_packLayout->setContentsMargins(PackCardPadding, PackCardPadding, PackCardPadding, PackCardPadding);
    m_packSection = section(str("开始安装"), m_packCard, content);
    m_packSection->setObjectName(str("installPackSection"));
    column->addWidget(m_packSection);

    // "选择服务器": one cell per server and a last cell.
    auto *gridBox = new QWidget;
    auto *gridLayout = new QVBoxLayout(gridBox);
    gridLayout->setContentsMargins(GridPadding);
    // Cells come from buildServerCell through a callback, so a server may have no widget yet. Code
    // that looks for a cell must expect null.
    m_serverGrid = new LazyTileGrid(ServerCellMaxWidth, ColumnSpacing, ServerCellAspectRatio);
    m_serverGrid->setObjectName(str("installServerGrid"));
    gridLayout->addWidget(m_serverGrid);
    QWidget *servers = section(str("选择服务器"), gridBox, content);
    servers->setObjectName(str("installServerSection"));
    column->addWidget(servers);

    // "服务器推荐": the banners, only when there are any.
    auto *bannerBox = new QWidget;
    auto *bannerLayout = new QVBoxLayout(bannerBox);
    bannerLayout->setContentsMargins(GridPadding);
    m_bannerGrid = new ExtentGrid(BannerCellMaxWidth, ColumnSpacing, BannerCellAspectRatio);
    m_bannerGrid->setObjectName(str("installBannerGrid"));
    bannerLayout->addWidget(m_bannerGrid);
    m_bannerSection = section(str("服务器推荐"), bannerBox, content);
    m_bannerSection->setObjectName(str("installBannerSection"));
    column->addWidget(m_bannerSection);
    // Keeps the sections at their natural height at the top when the window is taller than the
    // content.
    column->addStretch(1);

    m_scroll->setWidget(content);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Must follow setWidget, which switches the content's autoFillBackground on. Set earlier it
    // would be undone, and the content would cover what lies behind the scroll area.
    content->setAutoFillBackground(false);
    m_serverGrid->watch(m_scroll);
    // The content runs up under the window's title bar, the scroll bar starts
    // below it: it would lie under the bar's buttons.
    auto *barGap = new QWidget;
    barGap->setFixedHeight(WindowTitleBar::Height);
    m_scroll->addScrollBarWidget(barGap, Qt::AlignTop);
}

// The returned task is dropped on purpose: a QCoro task starts at the call and runs to its end
// without an owner.
void InstallPage::opened()
{
    if (!m_sitePack.isEmpty())
        loadInstallPage();
}

// Returns true once the list is replaced. A failed reply shows its message and leaves the old
// list; a page that was closed or destroyed meanwhile gets neither list nor toast.
QCoro::Task<bool> InstallPage::loadServers()
{
    // Lives in the coroutine's frame, not in the page, so it can still be read after the page has
    // been destroyed. It must be tested before isShown(), which needs a living page.
    QPointer<InstallPage> guard(this);
    const Map reply = co_await searchHosts(str(""));
    if (!guard || !guard->isShown())
        co_return false;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    m_servers = mapsOf(reply.list(str("host_list")));
    // The id index still describes the old list; serverRow builds it anew at its next call.
    m_serverRowsReady = false;
    co_return true;
}

// Stores the package's path on the server side of the install in m_sitePack under "path". Unlike
// the other two loaders it also writes on failure, so that an earlier path does not survive a
// failed reload.
QCoro::Task<bool> InstallPage::loadPackPath()
{
    QPointer<InstallPage> guard(this);
    const Map reply = co_await getPackPath(m_sitePack);
    if (!guard || !guard->isShown())
        co_return false;
    if (!ServiceReply::ok(reply)) {
        // "安装" refuses without a path until the page is opened again.
        m_sitePack.insert(str("path"), str(""));
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    m_sitePack.insert(str("path"), reply.text(str("pack_path")));
    co_return true;
}

// Follows loadServers: the banners are replaced on success only, and a failed reply leaves those
// already held.
QCoro::Task<bool> InstallPage::loadBanners()
{
    QPointer<InstallPage> guard(this);
    const Map reply = co_await searchAds();
    if (!guard || !guard->isShown())
        co_return false;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    m_banners = mapsOf(reply.list(str("ad_list")));
    co_return true;
}

QCoro::Task<bool> InstallPage::loadInstallPage()
{
    QPointer<InstallPage> guard(this);
    showLoadingToast();
    // All three at once, in this order; each writes only its own part.
    QCoro::Task<bool> servers = loadServers();
    QCoro::Task<bool> path = loadPackPath();
    QCoro::Task<bool> banners = loadBanners();
    // The tasks are already running, so waiting for them one after another takes as long as the
    // slowest, not the sum. One that finished early keeps its result until it is awaited.
    const bool serversOk = co_await std::move(servers);
    const bool pathOk = co_await std::move(path);
    const bool bannersOk = co_await std::move(banners);
    if (!guard || !guard->isShown())
        co_return false;
    // Runs after a partial failure too, so what did load is shown. If only the banners fail, the
    // new servers still appear and the result is false.
    rebuild();
    const bool allOk = serversOk && pathOk && bannersOk;
    // After a failure its error toast has replaced the overlay and stays.
    if (allOk)
        dismissLoadingToast();
    co_return allOk;
}

// Tells two cases apart: nullopt means the server was never queued, an empty list means its dialog
// was confirmed without sites.
std::optional<QList<Map>> InstallPage::queuedRows(qint64 hostId) const
{
    const auto it = m_rowsByHost.constFind(hostId);
    if (it == m_rowsByHost.cend())
        return std::nullopt;
    return *it;
}

// Servers come in the order they were first queued, not in grid order or in the order they were
// ticked. With 5, 3 and 8 queued and 3 unticked, the plan is 5, 8; once 3 is chosen again it
// returns to its place between them.
QList<std::pair<qint64, QList<Map>>> InstallPage::plannedSites() const
{
    QList<std::pair<qint64, QList<Map>>> plan;
    for (qint64 hostId : m_queueOrder) {
        if (isChosen(hostId))
            plan.append({hostId, m_rowsByHost.value(hostId)});
    }
    return plan;
}

// Counts sites, not servers: two rows on one chosen server and three on another give 5. Queued
// rows of servers that are not chosen are left out.
int InstallPage::plannedSiteCount() const
{
    int count = 0;
    for (const auto &entry : plannedSites())
        count += int(entry.second.size());
    return count;
}

void InstallPage::setQueuedRows(qint64 hostId, const QList<Map> &rows)
{
    // Must be tested before the insert below, or the id would never enter m_queueOrder and
    // plannedSites would miss the server. Queueing again replaces the rows but keeps the server's
    // place.
    if (!m_rowsByHost.contains(hostId))
        m_queueOrder.append(hostId);
    m_rowsByHost.insert(hostId, rows);
    updateCount();
}

// Keeps m_selectedHostIds free of duplicates, so choosing a server twice changes nothing.
// Unticking leaves its queued rows alone.
void InstallPage::setChosen(qint64 hostId, bool chosen)
{
    if (chosen && !isChosen(hostId))
        m_selectedHostIds.append(hostId);
    else if (!chosen)
        m_selectedHostIds.removeAll(hostId);
    // A server whose cell is not built has nothing to update: buildServerCell reads isChosen when
    // it makes the cell.
    if (InstallServerCell *cell = serverCell(hostId))
        cell->setChosen(chosen);
    updateCount();
}

// Edits the sites of one server, starting from the rows already queued for it. Returns false, with
// queue and choice unchanged, when the id is not listed, the dialog gives no result or the page is
// no longer shown.
QCoro::Task<bool> InstallPage::bindDomainsForServer(qint64 hostId)
{
    const int row = serverRow(hostId);
    if (row < 0)
        co_return false;
    QPointer<InstallPage> guard(this);
    // Server and rows are copied, not referenced: while the dialog is open, a reload or
    // addInstallServer can change m_servers.
    const Map server = m_servers.at(row);
    const QList<Map> rows = m_rowsByHost.value(hostId);
    std::optional<QList<Map>> result;
    // Also a copy, so that the function being awaited stays alive even if setBindDomainsOpener
    // replaces the shared one meanwhile.
    if (const BindDomainsOpener opener = bindDomainsOpener())
        result = co_await opener(this, server, rows);
    else
        result = co_await showBindDomainsDialog(this, server, rows);
    if (!guard || !guard->isShown() || !result)
        co_return false;
    if (!appPreferences().text(QString::fromLatin1(InstallPreferences::HintSeen)))
        showInfoToast(str("操作成功，点击左下角安装按钮！"));
    setQueuedRows(hostId, *result);
    // A server without sites is not chosen: "安装" would build nothing on it.
    setChosen(hostId, !result->isEmpty());
    co_return true;
}

// Answers the checkbox's guard. Ticking asks for the sites first, unticking takes effect at once.
// Both then compare the real choice with the wanted tick: if the dialog is cancelled on an
// unchosen server, isChosen is false, ticked is true, and the box is told to go back.
QCoro::Task<QVariant> InstallPage::toggleInstallServer(qint64 hostId, bool ticked)
{
    QPointer<InstallPage> guard(this);
    if (ticked)
        co_await bindDomainsForServer(hostId);
    if (!guard || !guard->isShown())
        co_return QVariant();
    if (!ticked)
        setChosen(hostId, false);
    // The box shows the choice: it keeps its toggle when that is the choice,
    // else takes it back.
    co_return isChosen(hostId) == ticked ? QVariant() : QVariant(str(""));
}

QCoro::Task<void> InstallPage::addInstallServer()
{
    QPointer<InstallPage> guard(this);
    const std::optional<Map> saved = co_await showServerFormDialog(this);
    if (!guard || !guard->isShown() || !saved)
        co_return;
    // The new server goes first, which moves every other row down by one. The index therefore has
    // to be marked stale before rebuildServerGrid looks rows up.
    m_servers.prepend(*saved);
    m_serverRowsReady = false;
    rebuildServerGrid();
}

// Maps an id to its row, or -1 when it is not listed. The index is built on demand, so whoever
// changes m_servers must clear m_serverRowsReady. For ids 7, 4, 7 the loop stores 7 at 2, 4 at 1,
// then 7 at 0, and a lookup of 7 gives 0.
int InstallPage::serverRow(qint64 hostId) const
{
    if (!m_serverRowsReady) {
        m_serverRows.clear();
        m_serverRows.reserve(m_servers.size());
        // From the end, so a repeated id keeps its first row.
        for (int row = int(m_servers.size()) - 1; row >= 0; --row)
            m_serverRows.insert(m_servers.at(row).integer(str("id")), row);
        m_serverRowsReady = true;
    }
    return m_serverRows.value(hostId, -1);
}

// Null when the page has no grid, the id is not listed or the cell is not built. The grid holds
// the wrapper made by gridCell, so the server cell has to be searched for inside it.
InstallServerCell *InstallPage::serverCell(qint64 hostId) const
{
    if (!m_serverGrid)
        return nullptr;
    const int row = serverRow(hostId);
    QWidget *cell = row >= 0 ? m_serverGrid->cellAt(row) : nullptr;
    return cell ? cell->findChild<InstallServerCell *>() : nullptr;
}

// Server cells take the indexes 0 to size - 1, so the cell after them has the list's size as its
// index: 4 when there are four servers.
QWidget *InstallPage::lastCell() const
{
    return m_serverGrid ? m_serverGrid->cellAt(int(m_servers.size())) : nullptr;
}

void InstallPage::rebuild()
{
    if (!m_scroll)
        return;
    rebuildPackSection();
    rebuildServerGrid();
    rebuildBanners();
    updateCount();
}

void InstallPage::rebuildPackSection()
{
    // takeAt hands over the layout item but not its widget, so both have to be disposed of.
    // deleteLater leaves the widget alive until control is back in the event loop.
    while (QLayoutItem *item = m_packLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    // Everything goes into one holder widget: the loop above removes widgets only and does not
    // descend into nested layouts, so the next rebuild has a single widget to drop and the rest
    // goes with it.
    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(DetailsGap);
    row->addWidget(new PackCover(m_sitePack), 0, Qt::AlignTop);

    auto *details = new QVBoxLayout;
    details->setSpacing(10);
    const QString name = m_sitePack.text(str("name"));
    auto *nameLabel = qobject_cast<ElidedLabel *>(boldText(name));
    nameLabel->setObjectName(str("installPackName"));
    nameLabel->setFont(Theme::uiFont(NamePixelSize, true));
    details->addWidget(nameLabel);

    auto *pairs = new QHBoxLayout;
    pairs->setSpacing(0);
    const QString version = m_sitePack.text(str("version"));
    // Each optional pair brings its own gap, so a missing version or developer leaves no hole in
    // the row.
    if (!version.isEmpty()) {
        QWidget *versionText = plainText(str("版本：v") + version);
        versionText->setObjectName(str("installPackVersion"));
        pairs->addWidget(versionText);
        pairs->addSpacing(PairGap);
    }
    const QString depName = m_sitePack.text(str("dep_name"));
    if (!depName.isEmpty()) {
        pairs->addWidget(plainText(str("技术支持：")));
        const QString depSite = m_sitePack.text(str("dep_site"));
        QWidget *dep = link(depName, [depSite] { openInBrowser(depSite); });
        dep->setObjectName(str("installPackDeveloper"));
        pairs->addWidget(dep);
        pairs->addSpacing(PairGap);
    }
    pairs->addWidget(plainText(str("建站系统：")));
    const QString base = m_sitePack.text(str("base"));
    QWidget *baseLink = link(base, [base] {
        // Only the known systems have a home page; any other base is inert.
        const QString home = AppSettings::cmsHomePage(base);
        if (!home.isEmpty())
            openInBrowser(home);
    });
    baseLink->setObjectName(str("installPackBase"));
    pairs->addWidget(baseLink);
    pairs->addSpacing(PairGap);
    pairs->addStretch(1);
    details->addLayout(pairs);

    const QString desc = m_sitePack.text(str("desc"));
    if (!desc.isEmpty()) {
        auto *descRow = new QHBoxLayout;
        descRow->setSpacing(0);
        descRow->addWidget(plainText(str("简介：")), 0, Qt::AlignTop);
        TextOptions descOptions;
        // A long description is held to four lines; its heading is aligned to the top and so stays
        // beside the first of them.
        descOptions.maxLines = 4;
        QWidget *descText = greyText(desc, descOptions);
        descText->setObjectName(str("installPackDesc"));
        descRow->addWidget(descText, 1);
        details->addLayout(descRow);
    }
    details->addStretch(1);
    row->addLayout(details, 1);
    m_packLayout->addWidget(holder);
}

// Refreshes the grid after m_servers has changed, reusing the cells that still fit. The index must
// already be marked stale, since the relocation asks serverRow for the new rows.
void InstallPage::rebuildServerGrid()
{
    // A built cell moves with its server while the server is listed
    // unchanged; the last cell is built anew.
    LazyTileGrid::Relocation relocate = [this](QWidget *cell, int) {
        auto *serverCell = cell->findChild<InstallServerCell *>();
        if (!serverCell)
            return -1;
        const int row = serverRow(serverCell->hostId());
        // Compares the whole server, not just its id: if its name or memory changed, -1 has the
        // cell built anew with the new text. After one server is prepended, an unchanged one from
        // row 0 is found at row 1.
        return row >= 0 && m_servers.at(row) == serverCell->server() ? row : -1;
    };
    // One cell more than there are servers, for the add tile or the empty cell.
    m_serverGrid->setCells(int(m_servers.size()) + 1, [this](int index) { return buildServerCell(index); },
                           std::move(relocate));
    // Cells that moved keep their widgets: bring their choice up to date.
    for (QWidget *cell : m_serverGrid->builtCells()) {
        if (auto *serverCell = cell->findChild<InstallServerCell *>())
            serverCell->setChosen(isChosen(serverCell->hostId()));
    }
}

// Builds the cell for an index from 0 to m_servers.size(), the last being the cell after the
// servers. The choice is read here, so a cell built late still shows the right state.
QWidget *InstallPage::buildServerCell(int index)
{
    QWidget *content = nullptr;
    if (index < m_servers.size()) {
        const Map &server = m_servers.at(index);
        const qint64 hostId = server.integer(str("id"));
        QPointer<InstallPage> page(this);
        // This lambda is not a coroutine itself: it passes hostId by value to toggleInstallServer,
        // so nothing that is suspended refers to its captures. The QPointer covers a toggle that
        // arrives after the page has gone.
        auto onToggle = [page, hostId](bool ticked) -> QCoro::Task<QVariant> {
            return page ? page->toggleInstallServer(hostId, ticked) : noAnswer();
        };
        content = new InstallServerCell(server, isChosen(hostId), onToggle,
                                        [page, hostId] {
                                            if (page)
                                                page->bindDomainsForServer(hostId);
                                        });
    } else if (currentAdmin().integer(str("id"), 0) <= 1) {
        // Decided by the signed-in administrator's id: 0 or 1 gets the tile, 2 and above the empty
        // cell. Either way the grid has the same number of cells, so lastCell() holds for both.
        content = addServerTile([this] { addInstallServer(); });
    } else {
        content = new QWidget;
        content->setObjectName(str("installEmptyCell"));
    }
    auto *cell = gridCell(content);
    cell->setObjectName(str("installGridCell"));
    return cell;
}

void InstallPage::rebuildBanners()
{
    QList<QWidget *> cells;
    for (const Map &banner : std::as_const(m_banners)) {
        auto *picture = new PictureBox;
        picture->setObjectName(str("installBannerPicture"));
        picture->setSource(ImageLoader::resolve(banner.text(str("img_url"))));
        const QString target = banner.text(str("click_url"));
        picture->setAccessibleName(str("服务器推荐"));
        auto *tap = new TapArea(picture, [target] { openInBrowser(target); });
        tap->setObjectName(str("installBanner"));
        tap->setToolTip(target);
        tap->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        cells.append(gridCell(tap));
    }
    m_bannerGrid->setCells(cells);
    // Hides the heading along with the grid, so no empty section is left when there are no
    // banners.
    m_bannerSection->setVisible(!m_banners.isEmpty());
}

// Has to run after each change to queue or choice, as setQueuedRows and setChosen do. The
// accessible name is set again too, since it does not follow the label's text.
void InstallPage::updateCount()
{
    if (!m_countLabel)
        return;
    m_countLabel->setText(countText(plannedSiteCount()));
    m_countLabel->setAccessibleName(m_countLabel->text());
}
