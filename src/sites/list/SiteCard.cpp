/*
 * Shows one site record as a card whose controls are made once and then refilled for whichever
 * record the card is given next, and ends the list with a small loading tile. The constructor runs
 * build() and then apply(); setSite() runs apply() again only when the record or the group name
 * changed. apply() compares before it writes, and it also makes the two parts build() leaves out:
 * the SSL link, on the first active record, and the task overlay, on the first record with a
 * message. Presses leave through SiteCardActions with the site id read at that moment, which is
 * what lets a card change its site.
 */
#include "sites/list/SiteCard.h"

#include "controls/BusyRing.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/ImageLoader.h"
#include "controls/PictureBox.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/AppSettings.h"
#include "sites/list/SiteUrls.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// EditIcon and PanelIcon each serve two controls, so a new code changes both: EditIcon the group
// button and the "编辑" link, PanelIcon the "面板" link and the overlay's panel button.
constexpr uint DetailIcon = 0xE89E;   // open_in_new
constexpr uint EditIcon = 0xE3C9;
constexpr uint TipIcon = 0xE238;      // error_outline
constexpr uint HomeIcon = 0xE88A;
constexpr uint AdminIcon = 0xE8B8;    // settings
constexpr uint SslIcon = 0xE88D;      // https
constexpr uint PackIcon = 0xE149;     // archive
constexpr uint PanelIcon = 0xE871;    // dashboard
constexpr uint CloseIcon = 0xE16A;

// The preview's width follows from its height: int(74 * 1.33) = int(98.42) = 98 pixels. The logo
// is placed from that result, so it moves along when either number changes.
constexpr int PreviewHeight = 74;
constexpr qreal PreviewAspect = 1.33;
constexpr int LogoSize = 20;
constexpr int LinkIconSize = 14;
constexpr int TaskButtonSize = 24;


ElidedLabel *smallLabel(const QString &text, int maxLines, QWidget *parent)
{
    auto *label = new ElidedLabel(text, parent);
    label->setFont(Theme::uiFont(12));
    label->setTextColor(Theme::Grey);
    label->setMaxLines(maxLines);
    return label;
}

// A label's colour and size without a style sheet (cards are built often).
void styleLabel(QLabel *label, const QColor &color, int pixelSize)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setFont(Theme::uiFont(pixelSize));
}

// Keeps the record's order and any repeats. The order matters because titleOf() takes the first
// entry as the site's main domain.
QStringList domainsOf(const Map &site)
{
    QStringList domains;
    for (const QVariant &d : site.list(QStringLiteral("domain")))
        domains.append(d.toString());
    return domains;
}

// The dark translucent layer of a running task.
class TaskOverlay : public QWidget
{
public:
    explicit TaskOverlay(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("siteTaskOverlay"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Without this the painter's default pen would draw an outline around the layer.
        p.setPen(Qt::NoPen);
        // Dark enough that the message on it reads cleanly over the card's texts.
        p.setBrush(Theme::Black87);
        p.drawRoundedRect(rect(), 4, 4);
    }
};

// A small white icon on a dark circle.
QToolButton *roundButton(uint code, const QString &tooltip, std::function<void()> onPressed, QWidget *parent)
{
    IconSpec icon;
    icon.code = code;
    icon.size = 16;
    icon.color = Theme::Surface;
    IconButtonOptions options;
    options.size = TaskButtonSize;
    options.tooltip = tooltip;
    QToolButton *button = iconActionButton(icon, std::move(onPressed), options);
    button->setParent(parent);
    button->setIconSize(QSize(16, 16));
    button->setAccessibleName(tooltip);
    // The radius is half the button's side, 24 / 2 = 12, which turns the square into a circle.
    // Focus gets the same lighter fill as hover, so keyboard users see where they are.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; border-radius: %1px;"
                                         " background-color: rgba(255, 255, 255, 40); }"
                                         " QToolButton:hover, QToolButton:focus { background-color: rgba(255, 255, 255, 90); }")
                              .arg(TaskButtonSize / 2));
    return button;
}

} // namespace

SiteCard::SiteCard(const Map &site, const QString &groupName, bool selected, const SiteCardActions &actions,
                   QWidget *parent)
    : QWidget(parent), m_site(site), m_groupName(groupName), m_selected(selected), m_actions(actions)
{
    setObjectName(QStringLiteral("siteCard"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // build() has to come first, since apply() writes to its controls without checking them. Both
    // rely on the members set in the initialiser list: build() copies handlers out of m_actions
    // and reads m_selected.
    build();
    apply();
}

void SiteCard::setSite(const Map &site, const QString &groupName, bool selected)
{
    // An unchanged record costs only the tick: apply() is skipped, so buildCount() stays as it
    // was. The tick is still passed on because the selection can change while the record does not.
    if (site.sameOrder(m_site) && groupName == m_groupName) {
        setSelected(selected);
        return;
    }
    m_site = site;
    m_groupName = groupName;
    m_selected = selected;
    apply();
}

void SiteCard::setSelected(bool selected)
{
    m_selected = selected;
    m_checkbox->rebuild(selected);
}

void SiteCard::setParked(bool parked)
{
    // Remembered even while there is no spinner: an overlay first made on a parked card reads this
    // flag, so its spinner starts hidden.
    m_parked = parked;
    if (m_spinner)
        m_spinner->setVisible(!parked); // a hidden spinner's timer stops
}

QList<QWidget *> SiteCard::links() const
{
    QList<QWidget *> shown;
    // A hidden row does not change the hidden flags of the links in it, so the row is asked first.
    // The return also protects the loop: slot 3 of m_links is null until the first active record,
    // and until then the row is hidden.
    if (m_linkRow->isHidden())
        return shown;
    for (QWidget *w : m_links) {
        // isHidden() reads the link's own flag, whereas isVisible() would be false for every link
        // of a card that is not on screen.
        if (!w->isHidden())
            shown.append(w);
    }
    return shown;
}

QWidget *SiteCard::link(const QString &tooltip) const
{
    for (QWidget *w : links()) {
        if (w->toolTip() == tooltip)
            return w;
    }
    return nullptr;
}

QWidget *SiteCard::taskOverlay() const
{
    // The overlay is kept for the next task once made, so a hidden one has to count as none.
    return m_overlay && !m_overlay->isHidden() ? m_overlay : nullptr;
}

QString SiteCard::titleOf(const Map &site)
{
    const QString title = site.text(QStringLiteral("title"));
    const QStringList domains = domainsOf(site);
    // A site without domains counts as having an empty first one, which keeps first() off an empty
    // list. For the domains "a.com" and "b.com", the title "Shop" gives "a.com - Shop" and the
    // title "a.com" stays "a.com".
    const QString first = domains.isEmpty() ? QString() : domains.first();
    return title == first ? title : first + QStringLiteral(" - ") + title;
}

QColor SiteCard::sslColorOf(const Map &site)
{
    if (site.flag(QStringLiteral("ssl")))
        return Theme::Accent;
    // Reached only while "ssl" is false, so "ssl_auto" has no say once HTTPS is on. For example,
    // false with 0 is grey and false with 1 is red.
    return site.integer(QStringLiteral("ssl_auto")) == 0 ? Theme::TextGrey : Theme::Red;
}

std::function<void()> SiteCard::call(const std::function<void(qint64)> &handler)
{
    // The id is read when the control is pressed, not when it is made, so after setSite() the same
    // button acts on the new site. The handler itself is copied here, so a later change to
    // m_actions would not reach controls already made. An unset handler makes the press do
    // nothing.
    return [this, handler] {
        if (handler)
            handler(siteId());
    };
}

// Makes a link as a child of m_linkRow, which must exist by then, but does not add it to the
// layout: build() and apply() do that, as the position depends on the caller. With an empty text
// the link is a lone icon, drawn at 16 instead of 14 pixels.
QWidget *SiteCard::makeLink(uint code, const QString &text, const QString &tooltip, const QColor &color,
                            const std::function<void(qint64)> &handler)
{
    IconSpec icon;
    icon.code = code;
    icon.size = text.isEmpty() ? 16 : LinkIconSize;
    icon.color = color;
    QLabel *label = nullptr;
    if (!text.isEmpty()) {
        label = new QLabel(text);
        label->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(color.name()));
    }
    IconLinkOptions options;
    options.gap = 2;
    options.tooltip = tooltip;
    QWidget *link = iconLabelLink(icon, call(handler), label, options);
    link->setParent(m_linkRow);
    // A lone icon has no text to be announced, so its tooltip becomes its accessible name. The tip
    // link starts with both empty, and apply() fills them from the record.
    if (text.isEmpty())
        link->setAccessibleName(tooltip);
    return link;
}

void SiteCard::build()
{
    // The card first, its content then built in place: moving a built tree
    // to another parent styles every widget of it again.
    auto *inner = new QWidget;
    m_inner = inner;
    CardOptions cardOptions;
    cardOptions.borderWidth = 0.5;
    cardOptions.padding = QMargins(0, 0, 0, 0);
    auto *card = new BorderedCard(inner, cardOptions, this);
    m_content = card;
    layout()->addWidget(card);
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(8, 8, 10, 8);
    row->setSpacing(8);

    CheckboxOptions box;
    box.value = m_selected;
    // Reads m_actions and the id at the moment of the tick, so it also follows the card to another
    // site.
    box.onChanged = [this](bool ticked) {
        if (m_actions.onTicked)
            m_actions.onTicked(siteId(), ticked);
    };
    m_checkbox = new LabeledCheckbox(box, inner);
    row->addWidget(m_checkbox, 0, Qt::AlignVCenter);

    // The preview with the program logo over its corner.
    auto *preview = new QWidget(inner);
    preview->setFixedSize(int(PreviewHeight * PreviewAspect), PreviewHeight);
    preview->setObjectName(QStringLiteral("sitePreview"));
    QPalette previewPalette = preview->palette();
    previewPalette.setColor(QPalette::Window, Theme::Background);
    preview->setPalette(previewPalette);
    preview->setAutoFillBackground(true);
    m_preview = new PictureBox(preview);
    m_preview->setGeometry(preview->rect());
    m_preview->setCornerRadius(3);
    m_noPreview = new QLabel(QStringLiteral("(>_<)"), preview);
    m_noPreview->setAlignment(Qt::AlignCenter);
    m_noPreview->setGeometry(preview->rect());
    styleLabel(m_noPreview, Theme::TextGrey, 14);
    // Created after the picture and the placeholder, so it is stacked above both. With a 98 by 74
    // preview it sits at x = 98 - 20 - 2 = 76 and y = 74 - 20 - 2 = 52, two pixels off the right
    // and bottom edges.
    m_logo = new PictureBox(preview);
    m_logo->setGeometry(preview->width() - LogoSize - 2, preview->height() - LogoSize - 2, LogoSize, LogoSize);
    row->addWidget(preview, 0, Qt::AlignVCenter);

    // The text column.
    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    // Depends on boldText() returning an ElidedLabel: for another type the cast gives null, and
    // the next line uses the pointer at once.
    m_title = qobject_cast<ElidedLabel *>(boldText(QString()));
    m_title->setParent(inner);
    titleRow->addWidget(m_title, 0);
    IconSpec detailIcon;
    detailIcon.code = DetailIcon;
    detailIcon.size = 14;
    detailIcon.color = Theme::TextGrey;
    IconButtonOptions detailOptions;
    detailOptions.tooltip = QStringLiteral("网站详情");
    m_detail = iconActionButton(detailIcon, call(m_actions.onDetail), detailOptions);
    m_detail->setParent(inner);
    m_detail->setAccessibleName(detailOptions.tooltip);
    titleRow->addWidget(m_detail, 0, Qt::AlignVCenter);
    // The stretch takes up the spare width, so the detail icon stays right beside the title
    // instead of drifting to the far edge.
    titleRow->addStretch(1);
    column->addLayout(titleRow);

    auto *groupRow = new QHBoxLayout;
    groupRow->setSpacing(4);
    m_group = smallLabel(QString(), 1, inner);
    groupRow->addWidget(m_group, 0);
    IconSpec editIcon;
    editIcon.code = EditIcon;
    editIcon.size = 13;
    editIcon.color = Theme::TextGrey;
    IconButtonOptions groupOptions;
    groupOptions.tooltip = QStringLiteral("修改分组");
    m_groupEdit = iconActionButton(editIcon, call(m_actions.onGroup), groupOptions);
    m_groupEdit->setParent(inner);
    m_groupEdit->setAccessibleName(groupOptions.tooltip);
    groupRow->addWidget(m_groupEdit, 0, Qt::AlignVCenter);
    groupRow->addSpacing(10);
    m_server = smallLabel(QString(), 1, inner);
    groupRow->addWidget(m_server, 1);
    column->addLayout(groupRow);
    m_domains = smallLabel(QString(), 2, inner);
    column->addWidget(m_domains);
    column->addStretch(1);
    row->addLayout(column, 1);

    // The action links at the bottom right; shown by apply().
    m_linkRow = new QWidget(inner);
    m_linkLayout = new QHBoxLayout(m_linkRow);
    m_linkLayout->setContentsMargins(0, 0, 0, 0);
    m_linkLayout->setSpacing(10);
    m_tipLink = makeLink(TipIcon, QString(), QString(), Theme::Red, m_actions.onTip);
    // The positions are fixed, as apply() reaches links by index: 2 is "后台" and 3 is the SSL link.
    // The null holds the SSL link's place until apply() knows its colour and tooltip. A link added
    // before these two shifts both indices.
    m_links = {m_tipLink,
               makeLink(HomeIcon, QStringLiteral("首页"), QStringLiteral("打开首页"), Theme::Grey, m_actions.onHome),
               makeLink(AdminIcon, QStringLiteral("后台"), QStringLiteral("管理后台"), Theme::Grey, m_actions.onAdmin),
               nullptr,
               makeLink(PackIcon, QStringLiteral("站包"), QStringLiteral("生成站包"), Theme::Grey, m_actions.onPack),
               makeLink(PanelIcon, QStringLiteral("面板"), QStringLiteral("访问宝塔面板"), Theme::Grey, m_actions.onPanel),
               makeLink(EditIcon, QStringLiteral("编辑"), QStringLiteral("修改网站基本信息"), Theme::Grey,
                        m_actions.onEdit)};
    for (QWidget *link : std::as_const(m_links)) {
        if (link)
            m_linkLayout->addWidget(link);
    }
    auto *right = new QVBoxLayout;
    right->addStretch(1);
    right->addWidget(m_linkRow);
    row->addLayout(right, 0);
}

void SiteCard::apply()
{
    ++m_builds;
    // Only what differs from what the card shows is set: a card taken up for
    // another site keeps what the two have in common, and the card is laid
    // out again only when a text or a link changed.
    bool relayout = false;
    // The label's present text is the record of what is shown, so no second copy has to be kept in
    // step.
    const auto put = [&relayout](ElidedLabel *label, const QString &text) {
        if (label->text() != text) {
            label->setText(text);
            relayout = true;
        }
    };
    // Accessible names and tooltips take no room on the card, so this helper and the next leave
    // relayout alone.
    const auto name = [](QWidget *widget, const QString &text) {
        if (widget->accessibleName() != text)
            widget->setAccessibleName(text);
    };
    const auto tip = [](QWidget *widget, const QString &text) {
        if (widget->toolTip() != text)
            widget->setToolTip(text);
    };
    const auto show = [&relayout](QWidget *widget, bool shown) {
        // Equal values mean a mismatch, since one side says hidden and the other shown: a hidden
        // widget that should show, or a shown one that should hide.
        if (widget->isHidden() == shown) {
            widget->setVisible(shown);
            relayout = true;
        }
    };
    const Map &site = m_site;
    const QString title = titleOf(site);
    m_checkbox->rebuild(m_selected);
    name(m_checkbox->box(), title);

    const QString image = site.text(QStringLiteral("image"));
    m_noPreview->setVisible(image.isEmpty());
    m_preview->setSource(image.isEmpty() ? QUrl() : ImageLoader::resolve(image));
    const QString appBase = site.text(QStringLiteral("app_base"));
    // The first run has to be let through by its count: m_logoBase starts empty, so a site with an
    // empty "app_base" would look unchanged and its logo would never be set.
    if (m_builds == 1 || appBase != m_logoBase) {
        m_logo->setSource(siteLogoUrl(site));
        m_logoBase = appBase;
    }

    put(m_title, title);
    put(m_group, m_groupName);
    put(m_server, QStringLiteral("服务器: ") + site.text(QStringLiteral("host_name")));
    const QStringList domains = domainsOf(site);
    put(m_domains, QStringLiteral("域名: ") + domains.join(QLatin1Char(' ')));
    tip(m_domains, domains.join(QLatin1Char('\n')));

    const bool active = site.integer(QStringLiteral("status")) > 0;
    show(m_linkRow, active);
    // An inactive site leaves the links with their old tips and colours. Nobody sees them while
    // the row is hidden, and the next active record brings them up to date here.
    if (active) {
        const QString tipText = site.text(QStringLiteral("tip"));
        show(m_tipLink, !tipText.isEmpty());
        tip(m_tipLink, tipText);
        name(m_tipLink, tipText);
        show(m_links.at(2), !siteUrls(site).value(2).isEmpty());
        // The SSL link in its colour, made again only when that changed.
        const bool ssl = site.flag(QStringLiteral("ssl"));
        const QColor color = sslColorOf(site);
        const QString tooltip = ssl ? QStringLiteral("关闭HTTPS") : QStringLiteral("开启HTTPS");
        QWidget *sslLink = m_links.at(3);
        // The tooltip alone is not enough: when "ssl_auto" goes from 0 to 1 with "ssl" still
        // false, it stays "开启HTTPS" while the colour turns from grey to red.
        if (!sslLink || sslLink->toolTip() != tooltip || m_sslColor != color) {
            QWidget *fresh = makeLink(SslIcon, QStringLiteral("SSL"), tooltip, color, m_actions.onSsl);
            if (sslLink) {
                // replaceWidget() keeps the link's position and hands back the old layout item,
                // which the caller owns and must delete. The widget itself is not deleted with it.
                delete m_linkLayout->replaceWidget(sslLink, fresh);
                // Out of the layout the old link would stay painted where it was, so it is hidden
                // at once. Its deletion waits for the event loop, because this code may be running
                // inside that very link's press.
                sslLink->hide();
                sslLink->deleteLater();
            } else {
                // Index 3 falls behind the tip, "首页" and "后台" links, matching the slot in m_links.
                // Hidden links count too, as they stay in the layout.
                m_linkLayout->insertWidget(3, fresh);
            }
            // A child added to a parent already on screen starts hidden, and links() would leave
            // it out.
            fresh->show();
            m_links[3] = fresh;
            m_sslColor = color;
            relayout = true;
        }
    }

    // The running task over everything, the links included.
    const QString msg = site.text(QStringLiteral("msg"));
    if (!msg.isEmpty()) {
        if (!m_overlay) {
            m_overlay = new TaskOverlay(m_content);
            auto *overlayRow = new QHBoxLayout(m_overlay);
            overlayRow->setContentsMargins(16, 6, 10, 6);
            overlayRow->setSpacing(10);
            m_spinner = new BusyRing(22, Theme::Surface, m_overlay);
            m_spinner->setVisible(!m_parked);
            overlayRow->addWidget(m_spinner, 0, Qt::AlignVCenter);
            m_taskText = new ElidedLabel(QString(), m_overlay);
            m_taskText->setFont(Theme::uiFont(13));
            m_taskText->setTextColor(Theme::Surface);
            m_taskText->setMaxLines(4);
            overlayRow->addWidget(m_taskText, 1, Qt::AlignVCenter);
            m_stop = roundButton(CloseIcon, QStringLiteral("停止任务"), call(m_actions.onStop), m_overlay);
            m_taskPanel = roundButton(PanelIcon, QStringLiteral("打开宝塔面板"), call(m_actions.onTaskPanel), m_overlay);
            overlayRow->addWidget(m_stop, 0, Qt::AlignVCenter);
            overlayRow->addWidget(m_taskPanel, 0, Qt::AlignVCenter);
        }
        // Set directly rather than through put(): the overlay has a layout of its own, so a new
        // message needs no new layout of the card beneath.
        m_taskText->setText(msg);
        // No layout manages the overlay, so it is sized here and in resizeEvent(). It is a child
        // of m_content but uses the card's rect(); the two agree because the card's layout has no
        // margins.
        m_overlay->setGeometry(rect());
        m_overlay->raise();
        m_overlay->show();
    } else if (m_overlay) {
        m_overlay->hide();
    }
    name(this, title);
    // New texts take their room at once (a reused card is already laid out).
    if (relayout) {
        // activate() does nothing on a layout that counts as up to date, so it has to be
        // invalidated first.
        m_inner->layout()->invalidate();
        m_inner->layout()->activate();
    }
}

void SiteCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A hidden overlay is resized as well; one that was never made is skipped.
    if (m_overlay)
        m_overlay->setGeometry(rect());
}

SiteLoadMoreTile::SiteLoadMoreTile(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("siteLoadMore"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(QStringLiteral("正在努力加载中..."), this);
    m_label->setAlignment(Qt::AlignCenter);
    styleLabel(m_label, Theme::TextGrey, 12);
    layout->addWidget(m_label);
    // An explicit hide() keeps the label hidden when the tile itself is shown, so a new tile
    // starts as not loading.
    m_label->hide();
}

void SiteLoadMoreTile::setLoading(bool loading)
{
    m_label->setVisible(loading);
}

bool SiteLoadMoreTile::isLoading() const
{
    // Tests the label's own flag, so the answer also holds while the tile is off screen.
    return !m_label->isHidden();
}

QUrl siteLogoUrl(const Map &site)
{
    const QString host = AppSettings::siteLogoHost();
    if (host.isEmpty())
        return {};
    // Encoding also covers "/", so the name stays a single path segment: "Blog 2" becomes
    // "blog%202" and the path "/logo/blog%202-60.png". The result is plain ASCII, so fromLatin1()
    // loses nothing.
    const QByteArray base = QUrl::toPercentEncoding(site.text(QStringLiteral("app_base")).toLower());
    return QUrl(QStringLiteral("https://") + host + QStringLiteral("/logo/") + QString::fromLatin1(base)
                    + QStringLiteral("-60.png"),
                QUrl::StrictMode);
}
