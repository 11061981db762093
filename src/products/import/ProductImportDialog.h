#pragma once

#include "controls/Page.h"
#include "controls/list/PagedList.h"
#include "service/Map.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

class ArticleDropZone;
class ElidedLabel;
class EmptyStateView;
class LazyTileGrid;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

// The product import dialog: products from a managed website (an import task
// per site, followed every second and stoppable) or from one dropped CSV file.
// Completes when the dialog closes.
QCoro::Task<void> showProductImportDialog(QWidget *context);

// One site of the import dialog, 90 pixels high inside a bordered card: its
// title, "域名:" with its domains, and the import button at the right; while
// the site has an import task, a dark layer over the whole row with a spinner,
// the task's message and a close button. Filled in place.
class ProductImportSiteRow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Height = 90;

    ProductImportSiteRow(const Map &site, std::function<void(qint64)> onImport, std::function<void(qint64)> onStop,
                         QWidget *parent = nullptr);

    // The site's import task ({"id", "msg"}), or none; redraws only a change.
    void setTask(const std::optional<Map> &task);

    qint64 siteId() const { return m_siteId; }
    ElidedLabel *titleLabel() const { return m_title; }
    ElidedLabel *domainLabel() const { return m_domains; }
    QToolButton *importButton() const { return m_import; }
    // The task layer (nullptr until a task was first shown) and its parts.
    QWidget *taskLayer() const { return m_layer; }
    bool showsTask() const;
    ElidedLabel *taskText() const { return m_taskText; }
    QToolButton *stopButton() const { return m_stop; }
    int fillCount() const { return m_fills; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    qint64 m_siteId = 0;
    std::function<void(qint64)> m_onStop;
    std::optional<Map> m_task;
    int m_fills = 0;
    ElidedLabel *m_title = nullptr;
    ElidedLabel *m_domains = nullptr;
    QToolButton *m_import = nullptr;
    QWidget *m_layer = nullptr;
    ElidedLabel *m_taskText = nullptr;
    QToolButton *m_stop = nullptr;
};

// "批量导入商品": the two sources at the left, the sites (or the CSV drop zone)
// at the right. The import tasks are polled every second while it is open (a
// tick is skipped while the previous one runs), and each answer replaces the
// tasks shown. The sites and the tasks are each kept by a PagedList; a task
// is found by its site's id.
class ProductImportDialog : public Page
{
    Q_OBJECT
public:
    static constexpr int PollIntervalMs = 1000;

    explicit ProductImportDialog(QWidget *parent = nullptr);
    ~ProductImportDialog() override;

    void opened() override;

    // "web" or "csv".
    QString source() const { return m_source; }
    void setSource(const QString &type);

    // The steps of the dialog, as the operator's taps run them.
    void confirmImport(qint64 siteId);
    QCoro::Task<void> importProductsFromSite(qint64 siteId);
    QCoro::Task<void> stopProductImport(qint64 siteId);
    QCoro::Task<void> onProductCsvDropped(QStringList files);

    // State. The tasks are the reply's "log_list" (a map from site id to
    // task; anything but a map: none), each with its site's id as "web_id".
    const QList<Map> &sites() const { return m_sites->rows(); }
    const QList<Map> &importTasks() const { return m_tasks->rows(); }
    PagedList *taskList() const { return m_tasks; }

    // Widgets, for tests.
    QToolButton *closeButton() const { return m_closeButton; }
    QWidget *sourceCard(int index) const { return m_sourceCards.value(index); }
    ArticleDropZone *dropZone() const { return m_dropZone; }
    EmptyStateView *emptyView() const { return m_emptyView; }
    QScrollArea *scrollArea() const { return m_scroll; }
    LazyTileGrid *grid() const { return m_grid; }
    QTimer *pollTimer() const { return m_pollTimer; }
    // The built row of a site (nullptr when not built), and every built row.
    ProductImportSiteRow *row(qint64 siteId) const;
    QList<ProductImportSiteRow *> rows() const;

private:
    QCoro::Task<void> openDialog();
    void buildSourceCards();
    // Shows the panel of the current source and lays out the rows.
    void rebuild();
    // Puts the tasks on the built rows.
    void refreshRows();
    QWidget *buildRow(int index);
    std::optional<Map> taskOf(qint64 siteId) const;

    QString m_source = QStringLiteral("web");
    PagedList *m_sites = nullptr;
    PagedList *m_tasks = nullptr;
    bool m_rowsBuilt = false;

    QToolButton *m_closeButton = nullptr;
    QVBoxLayout *m_sourceColumn = nullptr;
    QList<QWidget *> m_sourceCards;
    QStackedWidget *m_panels = nullptr;
    ArticleDropZone *m_dropZone = nullptr;
    QWidget *m_emptyHolder = nullptr;
    EmptyStateView *m_emptyView = nullptr;
    QScrollArea *m_scroll = nullptr;
    LazyTileGrid *m_grid = nullptr;
    QTimer *m_pollTimer = nullptr;
};
