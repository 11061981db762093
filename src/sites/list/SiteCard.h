#pragma once

#include "service/Map.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class ElidedLabel;
class QHBoxLayout;
class LabeledCheckbox;
class PictureBox;
class QLabel;
class QToolButton;

// What a site card's controls do; each receives the card's site id.
struct SiteCardActions
{
    std::function<void(qint64, bool)> onTicked;
    std::function<void(qint64)> onDetail;     // the icon beside the title
    std::function<void(qint64)> onGroup;      // "修改分组"
    std::function<void(qint64)> onTip;        // the red tip icon
    std::function<void(qint64)> onHome;       // "首页"
    std::function<void(qint64)> onAdmin;      // "后台"
    std::function<void(qint64)> onSsl;        // "SSL"
    std::function<void(qint64)> onPack;       // "站包"
    std::function<void(qint64)> onPanel;      // "面板"
    std::function<void(qint64)> onEdit;       // "编辑"
    std::function<void(qint64)> onStop;       // the overlay's "停止任务"
    std::function<void(qint64)> onTaskPanel;  // the overlay's "打开宝塔面板"
};

// One site of the site list, 90 pixels high: the tick box, the preview with
// the program logo, the title with the detail icon, the group with its edit
// icon, the server and the domains; the action links at the bottom right
// while "status" is above 0; and, while "msg" is not "", the running-task
// overlay over the whole card (a spinner, the task text, "停止任务" and
// "打开宝塔面板").
class SiteCard : public QWidget
{
    Q_OBJECT
public:
    SiteCard(const Map &site, const QString &groupName, bool selected, const SiteCardActions &actions,
             QWidget *parent = nullptr);

    // The row of this card changed: the card is drawn again only when the
    // site or its group's name differ from what it shows.
    void setSite(const Map &site, const QString &groupName, bool selected);
    void setSelected(bool selected);
    // A parked card waits out of sight for a row to show: its task spinner
    // stands still until it is taken up again.
    void setParked(bool parked);
    bool isParked() const { return m_parked; }

    const Map &site() const { return m_site; }
    qint64 siteId() const { return m_site.integer(QStringLiteral("id")); }
    // How often the card's content was drawn from a record (tests: only
    // changed cards are drawn again).
    int buildCount() const { return m_builds; }

    LabeledCheckbox *checkbox() const { return m_checkbox; }
    ElidedLabel *titleLabel() const { return m_title; }
    ElidedLabel *groupLabel() const { return m_group; }
    ElidedLabel *serverLabel() const { return m_server; }
    ElidedLabel *domainLabel() const { return m_domains; }
    PictureBox *preview() const { return m_preview; }
    QLabel *noPreviewLabel() const { return m_noPreview; }
    PictureBox *logo() const { return m_logo; }
    // The action links shown, in order, by their tooltips ("打开首页",
    // "管理后台", ...; the tip icon's tooltip is the tip); empty while "status"
    // is 0 or less.
    QList<QWidget *> links() const;
    QWidget *link(const QString &tooltip) const;
    // The colour the "SSL" link is drawn in.
    QColor sslColor() const { return sslColorOf(m_site); }
    // The running-task overlay (nullptr while "msg" is "") and its parts.
    QWidget *taskOverlay() const;
    QWidget *taskSpinner() const { return m_spinner; }
    ElidedLabel *taskText() const { return m_taskText; }
    QToolButton *stopButton() const { return m_stop; }
    QToolButton *taskPanelButton() const { return m_taskPanel; }
    QToolButton *detailButton() const { return m_detail; }
    QToolButton *groupButton() const { return m_groupEdit; }

    // "title" when it equals the first domain, else the first domain, " - "
    // and "title".
    static QString titleOf(const Map &site);
    // The accent colour when "ssl" is true; grey when it is false and
    // "ssl_auto" is 0; red otherwise.
    static QColor sslColorOf(const Map &site);

    static constexpr int Height = 90;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Builds the controls once; apply() shows the record in them.
    void build();
    void apply();
    std::function<void()> call(const std::function<void(qint64)> &handler);
    QWidget *makeLink(uint code, const QString &text, const QString &tooltip, const QColor &color,
                      const std::function<void(qint64)> &handler);

    Map m_site;
    QString m_groupName;
    bool m_selected = false;
    SiteCardActions m_actions;
    int m_builds = 0;
    bool m_parked = false;

    QWidget *m_content = nullptr;
    QWidget *m_inner = nullptr;
    LabeledCheckbox *m_checkbox = nullptr;
    ElidedLabel *m_title = nullptr;
    ElidedLabel *m_group = nullptr;
    ElidedLabel *m_server = nullptr;
    ElidedLabel *m_domains = nullptr;
    PictureBox *m_preview = nullptr;
    QLabel *m_noPreview = nullptr;
    PictureBox *m_logo = nullptr;
    QToolButton *m_detail = nullptr;
    QToolButton *m_groupEdit = nullptr;
    QWidget *m_linkRow = nullptr;
    QHBoxLayout *m_linkLayout = nullptr;
    QWidget *m_tipLink = nullptr;
    QList<QWidget *> m_links;      // tip, 首页, 后台, SSL, 站包, 面板, 编辑
    QColor m_sslColor;
    QString m_logoBase;            // the "app_base" the logo was asked for
    QWidget *m_overlay = nullptr;
    QWidget *m_spinner = nullptr;
    ElidedLabel *m_taskText = nullptr;
    QToolButton *m_stop = nullptr;
    QToolButton *m_taskPanel = nullptr;
};

// The last tile of the site list: "正在努力加载中..." while more sites are to
// come, else empty.
class SiteLoadMoreTile : public QWidget
{
    Q_OBJECT
public:
    explicit SiteLoadMoreTile(QWidget *parent = nullptr);
    void setLoading(bool loading);
    bool isLoading() const;
    QLabel *label() const { return m_label; }

private:
    QLabel *m_label = nullptr;
};

// The program logo of a site: "https://" + the logo host (AppSettings) +
// "/logo/" + "app_base" in lower case (percent-encoded) + "-60.png"; an empty
// address while no logo host is set.
QUrl siteLogoUrl(const Map &site);
