#pragma once

#include "controls/FileDropArea.h"
#include "controls/Page.h"
#include "controls/list/PagedList.h"
#include "service/Map.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

#include <qcoro/qcorotask.h>

class Alert;
class AppTextField;
class SearchBox;
class ElidedLabel;
class EmptyStateView;
class IconGlyph;
class LabeledCheckbox;
class LazyTileGrid;
class PageFrame;
class PictureBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// An ad picture's drop zone of the site code editor: while no picture is
// set, a light grey box with an image icon above its text (accent while
// files are dragged over it); with a picture, the picture at 100 by 75. It
// takes drops either way and hands the dropped paths on.
class SiteCodeImageZone : public FileDropArea
{
    Q_OBJECT
public:
    // text: what the empty zone says; pictureName: the zone's accessible
    // name while it shows a picture.
    SiteCodeImageZone(const QString &text, const QString &pictureName,
                      std::function<void(const QStringList &)> onDropped, std::function<void(bool)> onHover,
                      QWidget *parent = nullptr);

    static constexpr int EmptyHeight = 55;
    static constexpr int PictureWidth = 100;
    static constexpr int PictureHeight = 75;

    // Shows the picture of an http(s) address, or the empty box for "".
    void showImage(const QString &url);
    // The icon and text in the accent colour (files dragged over it) or grey.
    void showHover(bool hover);
    QString text() const { return m_text; }
    QString imageUrl() const { return m_url; }
    bool showsHover() const { return m_hover; }
    PictureBox *picture() const { return m_picture; }
    // Hands files to the zone as a drop would (tools).
    void dropFiles(const QStringList &files);

protected:
    void hoveringChanged() override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QString m_pictureName;
    QString m_url;
    bool m_shown = false;
    bool m_hover = false;
    std::function<void(const QStringList &)> m_onDropped;
    std::function<void(bool)> m_onHover;
    QStackedWidget *m_stack = nullptr;
    IconGlyph *m_icon = nullptr;
    QLabel *m_label = nullptr;
    PictureBox *m_picture = nullptr;
};

// The page of route "/code/web_detail": one site code and the sites that
// carry it (id 0: a new code). Its route argument is {"code_id": id}.
//
// The form edits the record in place; the script of the ad types is built
// by buildAdScript whenever the type, an ad text, a link or a picture
// changes. The relation panel at the right pages through the carrying sites
// (tiles built only near sight, appended page by page, found by id); the
// sites, their paging and the loading state are a PagedList's.
// Whether saving and deleting ask first follows how many sites carried the
// code at the last relation load without a keyword (lowered by each removal;
// unknown after a failed load, which counts as carried).
class SiteCodeDetailPage : public Page
{
    Q_OBJECT
public:
    explicit SiteCodeDetailPage(qint64 codeId, QWidget *parent = nullptr);

    static constexpr int LabelWidth = 70;
    static constexpr int RelationTileWidth = 200;
    static constexpr int RelationTileHeight = 70;

    // The id the editor works on: the route's, or the one a first save gave.
    qint64 codeId() const { return m_codeId; }

    void opened() override;

    // The relation panel's load: the given page (else the next one) with the
    // relation keyword; answers true at once without a request while one runs.
    QCoro::Task<bool> loadSiteCodeRelations(std::optional<qint64> page = std::nullopt);
    // "保存".
    QCoro::Task<void> submitSiteCode();
    // The delete button.
    QCoro::Task<void> deleteSiteCodeWithConfirm();
    // The relation panel's search icon.
    QCoro::Task<void> searchRelations();
    // A site tile's remove button.
    QCoro::Task<void> removeFromSite(qint64 siteId);
    // A drop on image zone index (0 or 1).
    QCoro::Task<void> dropImage(int index, const QStringList &files);

    // The first check of the save button that the record fails, or none.
    static std::optional<QString> saveCheck(const Map &record);

    const Map &record() const { return m_record; }
    const QList<Map> &relations() const { return m_relations->rows(); }
    qint64 relationTotal() const { return m_relations->total(); }
    qint64 relationNextPage() const { return m_relations->nextPage(); }
    QString relationKeyword() const { return m_relationKeyword; }
    bool isRelationLoading() const { return m_relations->isLoading(); }
    bool isHovering(int index) const { return m_hover.at(index); }
    // Sites carrying the code at the last relation load without a keyword
    // (none known: the load failed or none ran).
    std::optional<qint64> carryingSites() const { return m_carried; }

    PageFrame *frame() const { return m_frame; }
    QPushButton *saveButton() const { return m_save; }
    QToolButton *deleteButton() const { return m_delete; } // nullptr for a new code
    // The type boxes: "左侧栏广告", "右侧栏广告", "对联广告", "自定义", "替换文件".
    LabeledCheckbox *typeBox(const QString &type) const;
    // The types offered now, in order.
    QStringList offeredTypes() const;
    QWidget *adRows() const { return m_adRows; }     // nullptr while no ad type is ticked
    SiteCodeImageZone *imageZone(int index) const;    // nullptr when not shown
    AppTextField *adTextField(int index) const;       // nullptr when not shown
    AppTextField *linkField(int index) const;         // nullptr when not shown
    AppTextField *fileField() const { return m_file; }
    QWidget *fileRow() const { return m_fileRow; }
    AppTextField *scriptField() const { return m_script; }
    QStackedWidget *relationPanel() const { return m_panel; }
    EmptyStateView *relationEmptyView() const { return m_relationEmpty; }
    ElidedLabel *relationCountLine() const { return m_relationCount; }
    SearchBox *relationSearchBox() const { return m_relationSearch; }
    LazyTileGrid *relationGrid() const { return m_relationGrid; }
    QScrollArea *relationScroll() const { return m_relationScroll; }
    // The built tile of a site, nullptr when it is not built.
    QWidget *relationTileOf(qint64 siteId) const;
    int relationRowOf(qint64 siteId) const { return m_relations->indexOf(siteId); }

private:
    QCoro::Task<bool> loadRecord();
    QCoro::Task<void> openExisting();
    QCoro::Task<void> saveRecord(QPointer<Alert> confirmation);
    QCoro::Task<void> deleteRecord(QPointer<Alert> confirmation, bool toSiteList);
    // Closes the editor without a result and opens the site list on its task tab.
    void closeToSiteList();

    void buildForm(QVBoxLayout *form);
    QWidget *buildRelationPanel();
    void buildAdRows(int layout);
    QWidget *buildRelationTile(const Map &site);
    QWidget *buildRelationMoreTile();

    // The record's "script" from buildAdScript, then a rebuild.
    void buildScript();
    void setSetupText(const QString &key, int index, const QString &text);
    void setHover(int index, bool hover);
    bool isCarried() const { return !m_carried || *m_carried > 0; }
    void syncBackResult();
    void rebuild();
    void rebuildHeader();
    void rebuildRelations();

    qint64 m_codeId;
    Map m_record;
    std::array<bool, 2> m_hover{false, false};
    // The text of a failed record load: the form holds no code then.
    std::optional<QString> m_recordFailure;
    QString m_relationKeyword;
    PagedList *m_relations = nullptr;
    std::optional<qint64> m_carried;
    bool m_headerForExisting = false;
    int m_adLayout = -1;

    PageFrame *m_frame = nullptr;
    QPushButton *m_save = nullptr;
    QToolButton *m_delete = nullptr;
    QList<std::pair<QString, LabeledCheckbox *>> m_types;
    QVBoxLayout *m_adHolder = nullptr;
    QWidget *m_adRows = nullptr;
    std::array<SiteCodeImageZone *, 2> m_zones{nullptr, nullptr};
    std::array<AppTextField *, 2> m_texts{nullptr, nullptr};
    std::array<AppTextField *, 2> m_links{nullptr, nullptr};
    QWidget *m_fileRow = nullptr;
    AppTextField *m_file = nullptr;
    AppTextField *m_script = nullptr;
    QStackedWidget *m_panel = nullptr;
    EmptyStateView *m_relationEmpty = nullptr;
    ElidedLabel *m_relationCount = nullptr;
    SearchBox *m_relationSearch = nullptr;
    LazyTileGrid *m_relationGrid = nullptr;
    QScrollArea *m_relationScroll = nullptr;
};
