/*
 * Lets the user start, watch and stop product imports, from a listed site or a dropped CSV file.
 * Opening loads sites and tasks together, then a timer polls the tasks; while the dialog is shown,
 * a change runs refreshRows, which gives the built rows the task found for their site. m_source
 * selects the panel in rebuild, and m_rowsBuilt tells whether the grid's cells match m_sites. Row
 * buttons hand a site id back to the dialog, which looks the record up at that moment. Methods
 * that use the dialog after a wait check a QPointer and isShown first.
 */
#include "products/import/ProductImportDialog.h"

#include "controls/list/ListPageBody.h"
#include "content/import/ArticleImportDialog.h"
#include "controls/BusyRing.h"
#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "products/ProductTaskApi.h"
#include "products/ProductTaskWidgets.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "sites/LazyTileGrid.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int AreaWidth = 630;
constexpr int AreaHeight = 570;
constexpr int PanelGap = 20;
constexpr int SourceCardHeight = 60;
constexpr int RowSpacing = 10;
constexpr uint ImportIcon = 0xE2C4;

// The sources offered, in order: (type, name, desc).
struct Source
{
    // Compared with m_source; "csv" selects the drop zone in rebuild, another value leads to the
    // sites.
    QString type;
    QString name;
    QString desc;
};

// The order matters to the dialog: entry 0 is selected at each opening and entry 1 supplies the
// drop zone's text. The list is built at the first call and then shared.
const QList<Source> &sources()
{
    static const QList<Source> list{{QStringLiteral("web"), QStringLiteral("从网站导入"), QString()},
                                    {QStringLiteral("csv"), QStringLiteral("从CSV文件导入"),
                                     QStringLiteral("请将CSV文件拖到此处")}};
    return list;
}

// "product.cron.log.search" with its "log_list" (a map from site id to the
// site's task) turned into a list of the tasks, each with its site's id as
// "web_id"; a key that is no site id is left out.
QCoro::Task<Map> searchImportTasks()
{
    Map reply = co_await searchProductCronLogs();
    if (!ServiceReply::ok(reply))
        co_return reply;
    QVariantList tasks;
    for (const Map::Entry &entry : toMap(reply.value(str("log_list")))) {
        bool isId = false;
        const qint64 siteId = entry.first.toLongLong(&isId);
        // Converting back rejects other spellings of a number: "7" is kept, while "007" parses as
        // 7 but reads back as "7" and is skipped. A second spelling of an id thus adds no second
        // task for its site.
        if (!isId || QString::number(siteId) != entry.first)
            continue;
        Map task = toMap(entry.second);
        // The task's own "id" stays beside it; stopping the import needs that one.
        task.insert(str("web_id"), siteId);
        tasks.append(QVariant::fromValue(task));
    }
    // Only this field changes form, from map to list, because the task list reads its records from
    // "log_list".
    reply.insert(str("log_list"), tasks);
    co_return reply;
}

QString domainsOf(const Map &site)
{
    QStringList domains;
    for (const QVariant &domain : site.list(QStringLiteral("domain")))
        domains.append(plainText(domain));
    return domains.join(QLatin1Char(' '));
}

// The dark layer of a running task.
class TaskLayer : public QWidget
{
public:
    explicit TaskLayer(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("productImportTaskLayer")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Dark enough that the message on it reads cleanly over the row.
        painter.setBrush(Theme::Black87);
        painter.drawRoundedRect(rect(), 4, 4);
    }
};

} // namespace

QCoro::Task<void> showProductImportDialog(QWidget *context)
{
    Q_UNUSED(context);
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return;
    auto *dialog = new ProductImportDialog;
    co_await nav->openDialog(dialog);
}

// ---- ProductImportSiteRow

ProductImportSiteRow::ProductImportSiteRow(const Map &site, std::function<void(qint64)> onImport,
                                           std::function<void(qint64)> onStop, QWidget *parent)
    : QWidget(parent)
    , m_siteId(site.integer(QStringLiteral("id")))
    , m_onStop(std::move(onStop))
{
    setObjectName(QStringLiteral("productImportRow_%1").arg(m_siteId));
    setFixedHeight(Height);
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    const QString title = site.text(QStringLiteral("title"));
    m_title = qobject_cast<ElidedLabel *>(boldText(title));
    texts->addWidget(m_title);
    TextOptions twoLines;
    twoLines.maxLines = 2;
    m_domains = qobject_cast<ElidedLabel *>(smallText(QStringLiteral("域名:") + domainsOf(site), twoLines));
    texts->addWidget(m_domains);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    IconSpec icon;
    icon.code = ImportIcon;
    icon.color = Theme::Grey;
    IconButtonOptions options;
    options.tooltip = QStringLiteral("导入所有商品");
    const qint64 id = m_siteId;
    m_import = iconActionButton(icon, [onImport = std::move(onImport), id] {
        if (onImport)
            onImport(id);
    }, options);
    m_import->setAccessibleName(options.tooltip);
    row->addWidget(m_import, 0, Qt::AlignVCenter);

    CardOptions card;
    card.padding = QMargins(15, 12, 15, 12);
    auto *frame = new BorderedCard(content, card, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    setAccessibleName(title);
}

bool ProductImportSiteRow::showsTask() const
{
    // isHidden looks at the layer's own flag, so a layer on a row that is not on screen still
    // counts, which isVisible would deny.
    return m_layer && !m_layer->isHidden();
}

void ProductImportSiteRow::setTask(const std::optional<Map> &task)
{
    // refreshRows repeats this call for each built row, so an equal task is ignored. The m_fills
    // test lets the first call through even when the values already match.
    if (m_task == task && m_fills > 0)
        return;
    m_task = task;
    ++m_fills;
    if (!task) {
        if (m_layer)
            m_layer->hide();
        return;
    }
    // Built at the first task, so rows that never get one carry no extra widgets.
    if (!m_layer) {
        m_layer = new TaskLayer(this);
        auto *column = new QVBoxLayout(m_layer);
        column->setContentsMargins(30, 8, 30, 8);
        column->setSpacing(6);
        column->addStretch(1);
        column->addWidget(new BusyRing(18, Theme::Surface, m_layer), 0, Qt::AlignHCenter);
        TextOptions white;
        white.color = Theme::Surface;
        white.maxLines = 2;
        m_taskText = qobject_cast<ElidedLabel *>(smallText(QString(), white));
        m_taskText->setParent(m_layer);
        m_taskText->setAlignment(Qt::AlignHCenter);
        column->addWidget(m_taskText);
        column->addStretch(1);
        const qint64 id = m_siteId;
        // Passes the site's id; the dialog finds the task that is current when the button is
        // pressed.
        m_stop = taskCloseButton(QStringLiteral("停止导入"), [this, id] {
            if (m_onStop)
                m_onStop(id);
        }, m_layer);
    }
    m_taskText->setText(withBreakOpportunities(task->text(QStringLiteral("msg"))));
    // The layer is in no layout, so it is sized by hand here and again in resizeEvent.
    m_layer->setGeometry(rect());
    // Keeps 5 pixels to the right and top edges: a layer 400 wide and a button 18 wide give x =
    // 377.
    m_stop->move(m_layer->width() - m_stop->width() - 5, 5);
    // On top of the row's content the layer also covers the import button, so clicks do not reach
    // it while a task shows.
    m_layer->raise();
    m_layer->show();
}

void ProductImportSiteRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_layer) {
        m_layer->setGeometry(rect());
        m_stop->move(m_layer->width() - m_stop->width() - 5, 5);
    }
}

// ---- ProductImportDialog

ProductImportDialog::ProductImportDialog(QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("productImportDialog"));
    // Loaded once, whole; the tasks are polled. A failure is told only while
    // the dialog is open.
    const auto report = [this](const QString &message) {
        if (isShown())
            showErrorToast(message);
    };
    m_sites = new PagedList(QStringLiteral("web_list"), 0, this);
    m_sites->setFetch([](int) {
        QList<qint64> status;
        status.append(1);
        status.append(2);
        return searchSitesByStatus(status);
    });
    m_sites->setFailureReport(report);
    // Only marks the cells stale; the next rebuild fills the grid again.
    connect(m_sites, &PagedList::changed, this, [this] { m_rowsBuilt = false; });
    m_tasks = new PagedList(QStringLiteral("log_list"), 0, this);
    // Tasks are looked up by site, so the key is the added "web_id" and not the task's own "id".
    m_tasks->setIdKey(QStringLiteral("web_id"));
    m_tasks->setTotalKey(QString());
    m_tasks->setFetch([](int) { return searchImportTasks(); });
    m_tasks->setReportPollFailures(true);
    m_tasks->setFailureReport(report);
    connect(m_tasks, &PagedList::changed, this, [this] {
        if (isShown())
            refreshRows();
    });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(dialogTitleRow(this, QStringLiteral("批量导入商品"), QStringLiteral("productImportTitle"),
                                    &m_closeButton));

    auto *body = new QWidget(this);
    body->setFixedSize(AreaWidth + dialogContentPadding.left() + dialogContentPadding.right(),
                       AreaHeight + dialogContentPadding.bottom());
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(dialogContentPadding);
    row->setSpacing(PanelGap);
    outer->addWidget(body);

    auto *left = new QWidget(body);
    left->setObjectName(QStringLiteral("productImportSources"));
    left->setAttribute(Qt::WA_StyledBackground);
    left->setStyleSheet(QStringLiteral("#productImportSources { background-color: #F5F5F5; border-radius: 5px; }"));
    // Integer division gives (630 - 20) / 3 = 203; the right panel gets the remaining 630 - 203 -
    // 20 = 407.
    left->setFixedWidth((AreaWidth - PanelGap) / 3);
    m_sourceColumn = new QVBoxLayout(left);
    m_sourceColumn->setContentsMargins(10, 10, 10, 10);
    m_sourceColumn->setSpacing(10);
    m_sourceColumn->addStretch(1);
    row->addWidget(left);

    m_panels = new QStackedWidget(body);
    row->addWidget(m_panels, 1);

    // The handler holds a weak pointer, so a drop that arrives after the dialog is gone does
    // nothing.
    const QPointer<ProductImportDialog> guard(this);
    m_dropZone = new ArticleDropZone(sources().at(1).desc, [guard](const QStringList &files) {
        if (guard && guard->isShown())
            guard->onProductCsvDropped(files);
    });
    m_dropZone->setObjectName(QStringLiteral("productCsvDropZone"));
    m_panels->addWidget(m_dropZone);

    m_emptyView = new EmptyStateView(QStringLiteral("暂无网站，请先添加网站。"));
    m_emptyHolder = emptyStateHolder(m_emptyView);
    m_panels->addWidget(m_emptyHolder);

    auto *content = new QWidget;
    auto *gridColumn = new QVBoxLayout(content);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    m_grid = new LazyTileGrid(100000, RowSpacing, 1.0);
    m_grid->setObjectName(QStringLiteral("productImportSites"));
    m_grid->setFixedCellHeight(ProductImportSiteRow::Height);
    gridColumn->addWidget(m_grid);
    gridColumn->addStretch(1);
    m_scroll = verticalScrollArea(content, QStringLiteral("productImportScroll"));
    m_grid->watch(m_scroll);
    m_panels->addWidget(m_scroll);

    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(PollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, [this] {
        // The first tick that finds the dialog no longer shown ends the polling, so closing needs
        // no hook of its own.
        if (!isShown()) {
            m_pollTimer->stop();
            m_tasks->invalidate();
            return;
        }
        m_tasks->pollFirstPage(PagedList::Merge::Replace);
    });

    buildSourceCards();
    rebuild();
}

ProductImportDialog::~ProductImportDialog()
{
    // The timer is a child object, deleted only in the base class destructor; stopping it here
    // ends the ticks first.
    m_pollTimer->stop();
}

void ProductImportDialog::opened()
{
    openDialog();
}

QCoro::Task<void> ProductImportDialog::openDialog()
{
    const QPointer<ProductImportDialog> guard(this);
    // Each opening starts on the site list, whatever was chosen before.
    m_source = sources().at(0).type;
    showLoadingToast();
    // Side by side: the sites and the import tasks.
    QCoro::Task<PagedList::Outcome> sites = m_sites->reload();
    QCoro::Task<PagedList::Outcome> tasks = m_tasks->reload();
    // Both requests are already running, so replies after 2 and 3 seconds let this continue after
    // 3, not 5.
    const PagedList::Outcome sitesLoaded = co_await std::move(sites);
    const PagedList::Outcome tasksLoaded = co_await std::move(tasks);
    if (!guard || !guard->isShown())
        co_return;
    guard->buildSourceCards();
    guard->rebuild();
    // A failure's toast stays.
    if (sitesLoaded == PagedList::Outcome::Done && tasksLoaded == PagedList::Outcome::Done)
        dismissLoadingToast();
    // Started only now, so no poll runs beside the first load. It also starts after a failed load,
    // and a later poll can then bring the tasks.
    guard->m_pollTimer->start();
}

void ProductImportDialog::buildSourceCards()
{
    // The old cards go later: a card's own tap may be what is running now.
    for (QWidget *card : std::as_const(m_sourceCards)) {
        card->hide();
        // Taken out at once because deletion comes later; otherwise the old cards would still
        // count in the insert positions below.
        m_sourceColumn->removeWidget(card);
        card->deleteLater();
    }
    m_sourceCards.clear();
    const QPointer<ProductImportDialog> guard(this);
    for (int i = 0; i < sources().size(); ++i) {
        const Source &source = sources().at(i);
        const bool current = source.type == m_source;
        CardOptions options;
        options.borderWidth = current ? 1.8 : 0.5;
        options.highlighted = current;
        options.padding = QMargins(15, 0, 15, 0);
        auto *label = boldText(source.name);
        auto *card = new BorderedCard(label, options);
        const QString type = source.type;
        auto *tap = new TapArea(card, [guard, type] {
            if (guard && guard->isShown())
                guard->setSource(type);
        });
        tap->setObjectName(QStringLiteral("productImportSource_") + type);
        tap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tap->setFixedHeight(SourceCardHeight);
        m_sourceColumn->insertWidget(i, tap);
        tap->show();
        m_sourceCards.append(tap);
    }
}

void ProductImportDialog::setSource(const QString &type)
{
    if (type == m_source)
        return;
    m_source = type;
    buildSourceCards();
    rebuild();
}

void ProductImportDialog::rebuild()
{
    if (m_source == QStringLiteral("csv")) {
        m_panels->setCurrentWidget(m_dropZone);
        return;
    }
    if (m_sites->isEmpty()) {
        m_panels->setCurrentWidget(m_emptyHolder);
        return;
    }
    m_panels->setCurrentWidget(m_scroll);
    if (!m_rowsBuilt) {
        // The cells are set once per change of m_sites; going to the CSV source and back keeps the
        // built rows.
        m_rowsBuilt = true;
        m_grid->setCells(m_sites->size(), [this](int index) { return buildRow(index); });
    }
    refreshRows();
}

QWidget *ProductImportDialog::buildRow(int index)
{
    const QPointer<ProductImportDialog> guard(this);
    auto *row = new ProductImportSiteRow(
        m_sites->at(index),
        [guard](qint64 id) {
            if (guard && guard->isShown())
                guard->confirmImport(id);
        },
        [guard](qint64 id) {
            if (guard && guard->isShown())
                guard->stopProductImport(id);
        });
    // Needed here because refreshRows reaches only cells that exist; a row built later would
    // otherwise lack its layer until the tasks change.
    row->setTask(taskOf(row->siteId()));
    return row;
}

std::optional<Map> ProductImportDialog::taskOf(qint64 siteId) const
{
    const Map *task = m_tasks->find(siteId);
    if (!task)
        return std::nullopt;
    // A copy, as a later poll may replace the record the pointer refers to.
    return *task;
}

void ProductImportDialog::refreshRows()
{
    for (ProductImportSiteRow *shown : rows())
        shown->setTask(taskOf(shown->siteId()));
}

ProductImportSiteRow *ProductImportDialog::row(qint64 siteId) const
{
    const int index = m_sites->indexOf(siteId);
    return index < 0 ? nullptr : qobject_cast<ProductImportSiteRow *>(m_grid->cellAt(index));
}

QList<ProductImportSiteRow *> ProductImportDialog::rows() const
{
    return builtCellsOf<ProductImportSiteRow>(m_grid);
}

void ProductImportDialog::confirmImport(qint64 siteId)
{
    const Map *site = m_sites->find(siteId);
    if (!site)
        return;
    const QString title = site->text(QStringLiteral("title"));
    ConfirmDialogOptions options;
    options.desc = QStringLiteral("即将从") + title + QStringLiteral("导入商品。");
    const QPointer<ProductImportDialog> guard(this);
    // The handler keeps the id, not the record's pointer, because the list can change while the
    // question is open.
    showConfirmDialog(
        this,
        [guard, siteId](Alert *alert) {
            // Closed before the check, so the question goes away even when the dialog has.
            alert->close();
            if (guard && guard->isShown())
                guard->importProductsFromSite(siteId);
        },
        QStringLiteral("导入商品"), options);
}

QCoro::Task<void> ProductImportDialog::importProductsFromSite(qint64 siteId)
{
    const QPointer<ProductImportDialog> guard(this);
    showLoadingToast();
    // The other fields keep their defaults: category and tag 0, no product ids, and no price list,
    // which goes out as an empty map.
    ProductCron cron;
    cron.type = str("import");
    cron.webList.append(siteId);
    const Map reply = co_await addProductCron(cron);
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    // No task is fetched here; the row gets its layer once a poll brings the new task.
    guard->rebuild();
    showSuccessToast(str("已成功加入计划任务"));
}

QCoro::Task<void> ProductImportDialog::stopProductImport(qint64 siteId)
{
    // The request needs the task's id, not the site's: for site 7 with a task whose id is 42,
    // "cron_id" is 42. Without a task for the site nothing is sent.
    const std::optional<Map> task = taskOf(siteId);
    if (!task)
        co_return;
    showLoadingToast();
    // Nothing below uses the dialog, so it may be destroyed during the wait and no guard is
    // needed.
    const Map reply = co_await closeProductCron(task->integer(str("id")));
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    // The next poll shows the task gone.
    dismissLoadingToast();
}

// The list is taken by value, so the coroutine owns its copy. The checks run before the wait:
// several files are refused as a whole, an empty drop is ignored, and a file is read completely
// into memory before it is sent.
QCoro::Task<void> ProductImportDialog::onProductCsvDropped(QStringList files)
{
    if (files.size() > 1) {
        showErrorToast(str("每次最多只能导入一个文件"));
        co_return;
    }
    if (files.isEmpty())
        co_return;
    showLoadingToast();
    const QString path = files.first();
    // A folder is no CSV file, whatever its name.
    if (!path.contains(str(".csv")) || QFileInfo(path).isDir()) {
        showErrorToast(str("文件格式不正确，请确定文件后缀为.csv。"));
        co_return;
    }
    FilePart part;
    // Only the name is sent: "D:\in\goods.csv" becomes "goods.csv".
    part.fileName = droppedFileName(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showErrorToast(str("读取文件失败：") + part.fileName);
        co_return;
    }
    part.content = file.readAll();
    // readAll returns the bytes it got even when reading breaks off, so a cut file shows only in
    // error().
    if (file.error() != QFileDevice::NoError) {
        showErrorToast(str("读取文件失败：") + part.fileName);
        co_return;
    }
    // Closed before the wait, so the file is not held open during the upload.
    file.close();
    const QPointer<ProductImportDialog> guard(this);
    const Map reply = co_await importProductCsv(part);
    if (!guard || !guard->isShown())
        co_return;
    if (ServiceReply::ok(reply))
        showSuccessToast(ServiceReply::message(reply));
    else
        showInfoToast(ServiceReply::message(reply));
}
