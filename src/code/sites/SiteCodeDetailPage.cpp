/*
 * Edits one site code and lists the sites that carry it. The shared state is m_record: the form's
 * callbacks write into it, and rebuild() writes it back into the widgets, touching a field only
 * where its text differs. Changes to the type or to an ad value go through buildScript(), which
 * replaces the script, while the file and script fields only store their text. opened() either
 * builds the first script of a new code or loads the record and the sites side by side. Coroutines
 * that go on using the page after a co_await test a QPointer first, because the page may be gone
 * by then.
 */
#include "code/sites/SiteCodeDetailPage.h"

#include "controls/list/ListPageBody.h"
#include "controls/list/PagedList.h"
#include "code/sites/AdScript.h"
#include "code/sites/SiteCodeApi.h"
#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/ImageLoader.h"
#include "controls/Overlay.h"
#include "controls/PictureBox.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"
#include "sites/LazyTileGrid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int RowSpacing = 15;
constexpr int TypeSpacing = 15;
constexpr int PairGap = 15;
constexpr int ZoneIconSize = 24;
constexpr int RelationSpacing = 10;
constexpr uint ImageIcon = 0xE3F4;
constexpr uint SaveIcon = 0xE161;
constexpr uint DeleteIcon = 0xF697;
constexpr uint UnlinkIcon = 0xE16F;
const QColor ZoneBackground{0xF0, 0xF0, 0xF0};
const char *const SiteIdProperty = "siteId";

// These texts are both the labels of the checkboxes and the values stored under "base" and sent to
// the service, and they are compared by equality or by substring. Rewording one would cut it off
// from records already saved.
const QString LeftAd = QStringLiteral("左侧栏广告");
const QString RightAd = QStringLiteral("右侧栏广告");
const QString CoupletAd = QStringLiteral("对联广告");
const QString CustomScript = QStringLiteral("自定义");
const QString FileReplace = QStringLiteral("替换文件");

const QString IdKey = QStringLiteral("id");
const QString BaseKey = QStringLiteral("base");
const QString SetupKey = QStringLiteral("setup");
const QString ScriptKey = QStringLiteral("script");

// What the ad rows show: none, one ad, or the two ads of a couplet.
enum AdLayout { NoAd = 0, SingleAd = 1, CoupletAds = 2 };

// Gives rows to every base that contains "广告", but two ads only to the exact couplet text: "左侧栏广告"
// gives 1, "对联广告" gives 2, "自定义" and "" give 0.
int adLayoutOf(const QString &base)
{
    if (!base.contains(QStringLiteral("广告")))
        return NoAd;
    return base == CoupletAd ? CoupletAds : SingleAd;
}

// A list that is missing or too short reads as "". The index must not be negative, as only the
// upper end is tested.
QString setupText(const Map &record, const QString &key, int index)
{
    const QVariantList list = record.map(SetupKey).list(key);
    return index < list.size() ? plainText(list.at(index)) : QString();
}

// Puts the record's value into a field whose text differs (the follow-value
// rule), so that a field being typed in keeps its cursor.
void follow(AppTextField *field, const QString &value)
{
    // The null test lets rebuild() pass both ad slots whatever the layout, since a slot that is
    // not built holds null.
    if (field && field->text() != value)
        field->rebuild(value);
}

AppTextField *oneLineField(const QString &name, const QString &hint, const QString &value,
                           std::function<void(const QString &)> onChanged)
{
    AppTextFieldOptions options;
    options.hint = hint;
    options.value = value;
    options.keepText = false;
    options.contentPadding = QMargins(10, 8, 10, 8);
    options.onChanged = std::move(onChanged);
    auto *field = new AppTextField(options);
    field->editor()->setAccessibleName(name);
    field->editor()->setAccessibleDescription(hint);
    return field;
}

// A form row: the 70-pixel label, then the content.
QWidget *labelledRow(const QString &label, QWidget *content, Qt::Alignment labelAlignment = Qt::AlignVCenter)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *text = new QLabel(label);
    text->setFixedWidth(SiteCodeDetailPage::LabelWidth);
    text->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(Theme::Text.name()));
    layout->addWidget(text, 0, labelAlignment);
    layout->addWidget(content, 1);
    return row;
}

// Two controls side by side, 15 pixels apart (the couplet's left and right ad).
QWidget *pairRow(QWidget *first, QWidget *second)
{
    // A single ad leaves the second slot null; its control then goes into the row directly,
    // without a wrapper, and takes the full width.
    if (!second)
        return first;
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(PairGap);
    layout->addWidget(first, 1);
    layout->addWidget(second, 1);
    return row;
}

// A site may have one domain or a list of them: ["a", "b"] becomes "a;b", a single value is used
// as it is.
QString domainText(const QVariant &domain)
{
    if (isListValue(domain)) {
        QStringList parts;
        for (const QVariant &entry : domain.toList())
            parts.append(plainText(entry));
        return parts.join(QLatin1Char(';'));
    }
    return plainText(domain);
}

QString countText(qint64 total)
{
    return QStringLiteral("当前代码已插入") + QString::number(total) + QStringLiteral("个网站");
}

} // namespace

// ---------------------------------------------------------------- SiteCodeImageZone

SiteCodeImageZone::SiteCodeImageZone(const QString &text, const QString &pictureName,
                                     std::function<void(const QStringList &)> onDropped,
                                     std::function<void(bool)> onHover, QWidget *parent)
    : FileDropArea(onDropped, parent)
    , m_text(text)
    , m_pictureName(pictureName)
    , m_onDropped(std::move(onDropped))
    , m_onHover(std::move(onHover))
{
    setObjectName(QStringLiteral("siteCodeImageZone"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    // The stack's order matters: page 0 is the empty hint, page 1 the picture, and showImage()
    // picks them by number.
    auto *empty = new QWidget;
    auto *column = new QVBoxLayout(empty);
    column->setContentsMargins(5, 4, 5, 4);
    column->setSpacing(2);
    m_icon = new IconGlyph(ImageIcon, ZoneIconSize, Theme::TextGrey, empty);
    column->addWidget(m_icon, 0, Qt::AlignHCenter);
    m_label = new QLabel(text, empty);
    m_label->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_label);
    m_stack->addWidget(empty);

    m_picture = new PictureBox;
    m_picture->setObjectName(QStringLiteral("siteCodeImage"));
    m_picture->setCornerRadius(5);
    m_picture->setFixedSize(PictureWidth, PictureHeight);
    auto *pictureHolder = new QWidget;
    auto *pictureLayout = new QHBoxLayout(pictureHolder);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    pictureLayout->addWidget(m_picture, 0, Qt::AlignLeft | Qt::AlignTop);
    pictureLayout->addStretch(1);
    m_stack->addWidget(pictureHolder);

    // Both calls set the starting state. The glyph was made in the grey that showHover(false)
    // wants, so only the label is styled here; showImage("") sets the height and the accessible
    // name.
    showHover(false);
    showImage(QString());
}

void SiteCodeImageZone::showImage(const QString &url)
{
    // m_shown tells "nothing shown yet" from "shown with an empty address". Without it the
    // constructor's showImage("") would match the still empty m_url and return before the height
    // and the names are set.
    if (m_shown && url == m_url)
        return;
    m_shown = true;
    m_url = url;
    if (url.isEmpty()) {
        m_picture->setSource(QUrl());
        m_stack->setCurrentIndex(0);
        setFixedHeight(EmptyHeight);
        setAccessibleName(m_text);
        setAccessibleDescription(QString());
    } else {
        // Only http(s) pictures are fetched; any other address shows no picture.
        const QUrl address(url);
        m_picture->setSource(ImageLoader::isLoadable(address) ? address : QUrl());
        // The zone switches to the picture page even when the address cannot be loaded, so a slot
        // that holds a value does not look empty; the address stays readable as the accessible
        // description.
        m_stack->setCurrentIndex(1);
        setFixedHeight(PictureHeight);
        setAccessibleName(m_pictureName);
        setAccessibleDescription(url);
    }
    // paintEvent() decides by m_url whether to draw the background, so a changed address needs a
    // repaint.
    update();
}

void SiteCodeImageZone::showHover(bool hover)
{
    m_hover = hover;
    const QColor color = hover ? Theme::Accent : Theme::TextGrey;
    if (m_icon->color() != color) {
        // The cast relies on the glyph's parent having the QVBoxLayout that the constructor gave
        // it.
        auto *column = static_cast<QVBoxLayout *>(m_icon->parentWidget()->layout());
        auto *icon = new IconGlyph(ImageIcon, ZoneIconSize, color, m_icon->parentWidget());
        // replaceWidget() returns the old layout item, which then belongs to the caller. Deleting
        // the item does not delete the widget in it, so the old glyph is deleted separately on the
        // next line.
        delete column->replaceWidget(m_icon, icon);
        delete m_icon;
        m_icon = icon;
        column->setAlignment(m_icon, Qt::AlignHCenter);
        // A layout shows a child added to a visible parent only from the event loop; this call
        // puts the new glyph on screen at once.
        m_icon->show();
    }
    m_label->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(color.name()));
}

// Feeds files to the same callback that the base class was given in the constructor. An empty list
// is ignored.
void SiteCodeImageZone::dropFiles(const QStringList &files)
{
    if (!files.isEmpty() && m_onDropped)
        m_onDropped(files);
}

void SiteCodeImageZone::hoveringChanged()
{
    if (m_onHover)
        m_onHover(isHovering());
}

void SiteCodeImageZone::paintEvent(QPaintEvent *)
{
    // The rounded grey background belongs to the empty state only; once an address is set, the
    // zone itself paints nothing.
    if (!m_url.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ZoneBackground);
    painter.drawRoundedRect(QRectF(rect()), 5, 5);
}

// ---------------------------------------------------------------- SiteCodeDetailPage

SiteCodeDetailPage::SiteCodeDetailPage(qint64 codeId, QWidget *parent)
    : Page(parent)
    , m_codeId(codeId)
    , m_record(newSiteCodeRecord())
{
    setObjectName(QStringLiteral("siteCodeDetailPage"));
    setRouteArgument(Map{{QStringLiteral("code_id"), codeId}});
    // A code that is not saved yet is on no site, so its count is known without asking. For an
    // existing code the count comes from loadSiteCodeRelations(), once a load without a keyword is
    // done.
    if (m_codeId < 1)
        m_carried = 0;

    // The service chooses the page size; page 1 replaces the sites shown when it comes.
    m_relations = new PagedList(QStringLiteral("web_list"), 0, this);
    m_relations->setKeepRowsUntilReply(true);
    // The id and the keyword are read when a page is asked for, not when the list is made. A new
    // code's first save can change m_codeId, and later requests must carry the new id.
    m_relations->setFetch(
        [this](int page) { return searchSiteCodeRelations(m_codeId, m_relationKeyword, page); });
    // A failure that arrives while the page is not shown is dropped, so no message appears over
    // another page.
    m_relations->setFailureReport([this](const QString &message) {
        if (isShown())
            showInfoToast(message);
    });
    connect(m_relations, &PagedList::changed, this, &SiteCodeDetailPage::rebuildRelations);

    m_save = primaryButton(QStringLiteral("保存"), [this] { submitSiteCode(); });
    m_save->setObjectName(QStringLiteral("siteCodeSave"));
    m_save->setToolTip(QStringLiteral("保存代码"));
    IconSpec saveIcon;
    saveIcon.code = SaveIcon;
    saveIcon.color = Theme::Surface;
    m_save->setIcon(glyphIcon(saveIcon));
    m_save->setIconSize(QSize(18, 18));

    auto *body = new QWidget;
    auto *columns = new QHBoxLayout(body);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(RowSpacing);

    auto *formContent = new QWidget;
    auto *form = new QVBoxLayout(formContent);
    form->setContentsMargins(15, 5, 15, 15);
    form->setSpacing(RowSpacing);
    buildForm(form);
    form->addStretch(1);
    QScrollArea *formScroll = verticalScrollArea(formContent, QStringLiteral("siteCodeFormScroll"));
    columns->addWidget(formScroll, 3);
    columns->addWidget(buildRelationPanel(), 1);

    PageFrameOptions options;
    options.body = body;
    options.title = QStringLiteral("增加代码");
    options.actions = {m_save};
    m_frame = PageFrame::fill(this, std::move(options));
    // This has to come last: rebuild() uses the frame, the checkboxes, the fields and the relation
    // panel, all of which are made above.
    rebuild();
}

void SiteCodeDetailPage::buildForm(QVBoxLayout *form)
{
    auto *types = new QWidget;
    auto *typeRow = new QHBoxLayout(types);
    typeRow->setContentsMargins(0, 0, 0, 0);
    typeRow->setSpacing(TypeSpacing);
    for (const QString &type : {LeftAd, RightAd, CoupletAd, CustomScript, FileReplace}) {
        CheckboxOptions options;
        options.value = m_record.text(BaseKey) == type;
        options.label = boldText(type);
        options.labelText = type;
        // The checkboxes work as one choice, although each is a separate box. Ticking "对联广告" while
        // "左侧栏广告" is set stores the new base, and the rebuild() inside buildScript() then unticks
        // the old box. Unticking the current box leaves the base "", so no type is chosen.
        options.onChanged = [this, type](bool ticked) {
            m_record.insert(BaseKey, ticked ? type : QString());
            buildScript();
        };
        auto *box = new LabeledCheckbox(options);
        box->setObjectName(QStringLiteral("siteCodeType"));
        box->setAccessibleName(type);
        typeRow->addWidget(box);
        m_types.append({type, box});
    }
    typeRow->addStretch(1);
    form->addWidget(labelledRow(QStringLiteral("类型"), types));

    // Keeps the place between the type row and the file row, so that buildAdRows() can exchange
    // the ad rows without touching the rest of the form.
    m_adHolder = new QVBoxLayout;
    m_adHolder->setContentsMargins(0, 0, 0, 0);
    m_adHolder->setSpacing(0);
    form->addLayout(m_adHolder);

    m_file = oneLineField(QStringLiteral("文件路径"), QStringLiteral("相对于网站根目录的文件路径，以/开头。比如：/index.php"),
                          QString(), [this](const QString &text) {
                              // The setup is taken out as a copy, changed and put back; without
                              // the second insert the edit would not reach the record.
                              // buildScript() must not be called here: for a file replacement it
                              // gives "", which would wipe the code typed below.
                              Map setup = m_record.map(SetupKey);
                              setup.insert(QStringLiteral("file"), text);
                              m_record.insert(SetupKey, QVariant::fromValue(setup));
                              syncBackResult();
                          });
    m_file->setObjectName(QStringLiteral("siteCodeFile"));
    m_fileRow = labelledRow(QStringLiteral("文件路径"), m_file);
    form->addWidget(m_fileRow);

    AppTextFieldOptions scriptOptions;
    scriptOptions.hint = QStringLiteral("输入javascript代码");
    scriptOptions.maxLines = 15;
    scriptOptions.keepText = false;
    scriptOptions.onChanged = [this](const QString &text) {
        // A hand edit stays until the next build.
        m_record.insert(ScriptKey, text);
        syncBackResult();
    };
    m_script = new AppTextField(scriptOptions);
    m_script->setObjectName(QStringLiteral("siteCodeScript"));
    m_script->editor()->setAccessibleName(QStringLiteral("代码"));
    m_script->editor()->setAccessibleDescription(scriptOptions.hint);
    form->addWidget(labelledRow(QStringLiteral("代码"), m_script, Qt::AlignTop));
}

// Replaces the ad rows by those for the given layout. The fields start with the texts the record
// holds, so a change from one ad to a couplet keeps the first ad in slot 0 and fills slot 1 from
// the second list entry. The pictures are not set here; rebuild() does that right after the call.
void SiteCodeDetailPage::buildAdRows(int layout)
{
    if (m_adRows) {
        m_adHolder->removeWidget(m_adRows);
        m_adRows->hide();
        // deleteLater() keeps the old rows alive until control is back in the event loop, which is
        // why they are taken out of the layout and hidden first.
        m_adRows->deleteLater();
    }
    m_adRows = nullptr;
    // Cleared before the early return below: null slots are how rebuild(), setHover() and the
    // accessors learn that an ad is not there, and the old widgets must not be reached through
    // them any more.
    m_zones = {nullptr, nullptr};
    m_texts = {nullptr, nullptr};
    m_links = {nullptr, nullptr};
    m_hover = {false, false};
    // rebuild() compares this with the layout it needs, and calls here again only when the two
    // differ.
    m_adLayout = layout;
    if (layout == NoAd)
        return;

    const bool couplet = layout == CoupletAds;
    const int count = couplet ? 2 : 1;
    QPointer<SiteCodeDetailPage> page(this);
    for (int i = 0; i < count; ++i) {
        const QString zoneText = i == 1 ? QStringLiteral("将右侧广告图拖拽到这里")
                                        : (couplet ? QStringLiteral("将左侧广告图拖拽到这里")
                                                   : QStringLiteral("将广告图拖拽到这里"));
        const QString pictureName = i == 1 ? QStringLiteral("右侧广告图")
                                           : (couplet ? QStringLiteral("左侧广告图") : QStringLiteral("广告图"));
        // The zone reports only the slot number and the files; the page does the upload and the
        // hover state. The task that dropImage() returns is not kept, as the coroutine runs on
        // without it.
        m_zones[i] = new SiteCodeImageZone(
            zoneText, pictureName,
            [page, i](const QStringList &files) {
                if (page)
                    page->dropImage(i, files);
            },
            [page, i](bool hover) {
                if (page)
                    page->setHover(i, hover);
            });

        const QString textHint = !couplet ? QStringLiteral("广告语")
                                          : (i == 0 ? QStringLiteral("左侧广告语") : QStringLiteral("右侧广告语"));
        m_texts[i] = oneLineField(QStringLiteral("广告语"), textHint, setupText(m_record, QStringLiteral("text"), i),
                                  [this, i](const QString &text) { setSetupText(QStringLiteral("text"), i, text); });
        m_texts[i]->setObjectName(QStringLiteral("siteCodeAdText"));

        const QString linkHint = !couplet ? QStringLiteral("跳转链接")
                                          : (i == 0 ? QStringLiteral("左侧跳转链接") : QStringLiteral("右侧跳转链接"));
        m_links[i] = oneLineField(QStringLiteral("链接"), linkHint, setupText(m_record, QStringLiteral("link"), i),
                                  [this, i](const QString &text) { setSetupText(QStringLiteral("link"), i, text); });
        m_links[i]->setObjectName(QStringLiteral("siteCodeLink"));
    }

    m_adRows = new QWidget;
    m_adRows->setObjectName(QStringLiteral("siteCodeAdRows"));
    auto *rows = new QVBoxLayout(m_adRows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(RowSpacing);
    rows->addWidget(labelledRow(QStringLiteral("广告图"), pairRow(m_zones[0], m_zones[1]), Qt::AlignTop));
    rows->addWidget(labelledRow(QStringLiteral("广告语"), pairRow(m_texts[0], m_texts[1])));
    rows->addWidget(labelledRow(QStringLiteral("链接"), pairRow(m_links[0], m_links[1])));
    m_adHolder->addWidget(m_adRows);
    // Shown at once, not from the event loop, when the form already shows.
    if (m_adHolder->parentWidget() && m_adHolder->parentWidget()->isVisible())
        m_adRows->show();
}

QWidget *SiteCodeDetailPage::buildRelationPanel()
{
    // Page 0 is the empty state and page 1 the list with its search field; rebuildRelations()
    // selects them by number, so the order in which they are added matters.
    m_panel = new QStackedWidget;
    m_panel->setObjectName(QStringLiteral("siteCodeRelations"));

    m_relationEmpty = new EmptyStateView(QStringLiteral("该代码暂未插入网站"), QStringLiteral("在全部网站底部菜单栏插入代码"));
    m_relationEmpty->setObjectName(QStringLiteral("siteCodeRelationsEmpty"));
    m_panel->addWidget(emptyStateHolder(m_relationEmpty));

    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 5, 10, 0);
    layout->setSpacing(RelationSpacing);
    TextOptions countOptions;
    countOptions.maxLines = 1;
    // The lines below use the label without a null test, so smallText() has to give an ElidedLabel
    // for these options.
    m_relationCount = qobject_cast<ElidedLabel *>(smallText(countText(0), countOptions));
    m_relationCount->setObjectName(QStringLiteral("siteCodeRelationCount"));
    layout->addWidget(m_relationCount);

    // Typing only stores the keyword; a request goes out when the second callback runs.
    m_relationSearch = new SearchBox(
        QStringLiteral("搜索已插入网站"), QString(), [this](const QString &text) { m_relationKeyword = text; },
        [this] { searchRelations(); });
    m_relationSearch->setObjectName(QStringLiteral("siteCodeRelationSearch"));
    // The panel is a quarter of the page: the field takes its width.
    m_relationSearch->field()->setMinimumWidth(0);
    m_relationSearch->field()->setMaximumWidth(QWIDGETSIZE_MAX);
    layout->addWidget(m_relationSearch);

    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 10);
    contentLayout->setSpacing(0);
    // One side is turned into a qreal first, as dividing two ints would cut the ratio to a whole
    // number.
    m_relationGrid = new LazyTileGrid(RelationTileWidth, RelationSpacing,
                                      qreal(RelationTileWidth) / RelationTileHeight, content);
    m_relationGrid->setObjectName(QStringLiteral("siteCodeRelationGrid"));
    m_relationGrid->setFixedCellHeight(RelationTileHeight);
    // Pages grow the grid downwards: what is shown already is not painted again.
    content->setAttribute(Qt::WA_StaticContents);
    m_relationGrid->setAttribute(Qt::WA_StaticContents);
    contentLayout->addWidget(m_relationGrid);
    contentLayout->addStretch(1);
    m_relationScroll = verticalScrollArea(content, QStringLiteral("siteCodeRelationScroll"));
    m_relationGrid->watch(m_relationScroll);
    layout->addWidget(m_relationScroll, 1);
    m_panel->addWidget(column);
    return m_panel;
}

// A new code has nothing to load: its default type gets a script at once, and the rebuild() in
// buildScript() fills the form. For an existing code the task is dropped on purpose, since the
// coroutine keeps running by itself.
void SiteCodeDetailPage::opened()
{
    if (m_codeId < 1) {
        buildScript();
        return;
    }
    openExisting();
}

QCoro::Task<void> SiteCodeDetailPage::openExisting()
{
    QPointer<SiteCodeDetailPage> guard(this);
    showLoadingToast();
    // Both start at once and run side by side.
    QCoro::Task<bool> record = loadRecord();
    QCoro::Task<bool> relations = loadSiteCodeRelations(1);
    const bool recordLoaded = co_await std::move(record);
    const bool relationsLoaded = co_await std::move(relations);
    if (!guard || !guard->isShown())
        co_return;
    // Runs after a failed load too. The form then shows the starting record, while m_recordFailure
    // keeps it from being saved or handed back.
    guard->rebuild();
    // Only a full success takes the loading toast away here; a failed record load has already put
    // up its own message.
    if (recordLoaded && relationsLoaded)
        dismissLoadingToast();
}

QCoro::Task<bool> SiteCodeDetailPage::loadRecord()
{
    QPointer<SiteCodeDetailPage> guard(this);
    const Map reply = co_await getSiteCode(m_codeId);
    if (!guard || !guard->isShown())
        co_return false;
    if (!ServiceReply::ok(reply)) {
        // Keeping the message marks the editor as having no record: submitSiteCode() shows it
        // again and refuses to save, and syncBackResult() hands back nothing. Otherwise the blank
        // starting record could overwrite the real code.
        guard->m_recordFailure = ServiceReply::message(reply);
        showInfoToast(ServiceReply::message(reply));
        // Done here and not left to the rebuild() in openExisting(), which waits for the sites as
        // well; the page may be left before they arrive.
        guard->syncBackResult();
        co_return false;
    }
    Map record = reply.map(str("item"));
    // The reply's setup may be a map or JSON text; from here on the form can count on one shape.
    // Writing "base" and "script" back as texts puts both keys into the record even when the reply
    // lacks them.
    record.insert(SetupKey, QVariant::fromValue(normalizedSiteCodeSetup(record.value(SetupKey))));
    record.insert(BaseKey, record.text(BaseKey));
    record.insert(ScriptKey, record.text(ScriptKey));
    guard->m_record = record;
    guard->m_recordFailure.reset();
    co_return true;
}

// Loads the first page or the next one: page 1 starts over with reload(), while no page or any
// other number goes to loadMore(). Gives false when the load failed or the page is gone.
QCoro::Task<bool> SiteCodeDetailPage::loadSiteCodeRelations(std::optional<qint64> page)
{
    // A load under way answers for this one: nothing more is asked meanwhile.
    if (m_relations->isLoading())
        co_return true;
    QPointer<SiteCodeDetailPage> guard(this);
    // Copied before the wait, because typing can change m_relationKeyword while the request runs.
    // The total has to be judged by the keyword at the start: a search that finds 2 of 9 sites
    // must leave m_carried at 9, or later prompts would go by the filtered count.
    const QString keyword = m_relationKeyword;
    PagedList::Outcome outcome = PagedList::Outcome::Skipped;
    if (page.value_or(0) == 1)
        outcome = co_await m_relations->reload();
    else
        outcome = co_await m_relations->loadMore();
    if (!guard)
        co_return false;
    // Whether saving and deleting ask follows the count without a keyword.
    if (outcome == PagedList::Outcome::Done && keyword.isEmpty())
        guard->m_carried = guard->m_relations->total();
    // A skipped load asked for nothing and so cannot have failed; callers may take their loading
    // toast away.
    co_return outcome == PagedList::Outcome::Done || outcome == PagedList::Outcome::Skipped;
}

// Gives the message for the first thing missing, or nothing when the record may be saved. For a
// couplet the left ad is checked completely before the right one: with images ["a", ""] and links
// ["b", ""] the answer asks for the right image. The ad text is optional and is not checked.
std::optional<QString> SiteCodeDetailPage::saveCheck(const Map &record)
{
    const QString base = record.text(BaseKey);
    auto empty = [&record](const char *key, int index) { return setupText(record, QString::fromLatin1(key), index).isEmpty(); };
    // This part of the text occurs in both sidebar types but not in "对联广告", so one test covers
    // left and right.
    if (base.contains(QStringLiteral("侧栏广告"))) {
        if (empty("image", 0))
            return QStringLiteral("请上传广告图");
        if (empty("link", 0))
            return QStringLiteral("请输入跳转链接");
    }
    if (base.contains(CoupletAd)) {
        if (empty("image", 0))
            return QStringLiteral("请上传左侧广告图");
        if (empty("link", 0))
            return QStringLiteral("请输入左侧跳转链接");
        if (empty("image", 1))
            return QStringLiteral("请上传右侧广告图");
        if (empty("link", 1))
            return QStringLiteral("请输入右侧跳转链接");
    }
    if (base.contains(FileReplace) && record.map(SetupKey).text(QStringLiteral("file")).isEmpty())
        return QStringLiteral("请输入文件路径");
    // Reached by every type, as well as by a record without one: no code is saved with an empty
    // script.
    if (record.text(ScriptKey).isEmpty())
        return QStringLiteral("请输入代码");
    return std::nullopt;
}

QCoro::Task<void> SiteCodeDetailPage::submitSiteCode()
{
    // Without its record the editor has nothing it may save over the code.
    if (m_recordFailure) {
        showInfoToast(*m_recordFailure);
        co_return;
    }
    if (const std::optional<QString> message = saveCheck(m_record)) {
        showInfoToast(*message);
        co_return;
    }
    // Without sites to update there is nothing to confirm. The null alert tells saveRecord() that
    // no dialog was open, which makes it stay on the page afterwards.
    if (m_codeId <= 0 || !isCarried()) {
        co_await saveRecord(nullptr);
        co_return;
    }
    QPointer<SiteCodeDetailPage> guard(this);
    // The dialog stays open while the save runs, so the alert is passed as a QPointer: it may be
    // closed before the reply comes.
    std::function<void(Alert *)> onConfirm = [guard](Alert *alert) {
        if (guard)
            guard->saveRecord(QPointer<Alert>(alert));
    };
    ConfirmDialogOptions options;
    options.desc = str("保存并同步更新已关联网站代码");
    co_await showConfirmDialog(this, onConfirm, str("保存代码"), options);
}

QCoro::Task<void> SiteCodeDetailPage::saveRecord(QPointer<Alert> confirmation)
{
    QPointer<SiteCodeDetailPage> guard(this);
    // Must be read before the wait. If the dialog goes away during the request, the QPointer turns
    // null, and a confirmed save would then look like a direct one and take the wrong path below.
    const bool confirmed = !confirmation.isNull();
    // The id this request was made with is tested again after the reply, to tell a newly created
    // code from an updated one.
    const qint64 id = m_codeId;
    const QString base = m_record.text(BaseKey);
    const Map setup = m_record.map(SetupKey);
    const QString script = m_record.text(ScriptKey);
    showLoadingToast();
    const Map reply = co_await saveSiteCode(base, setup, script, id);
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showInfoToast(ServiceReply::message(reply));
        co_return;
    }
    // A confirmed save also changed the sites that carry the code, so it ends in the site list and
    // not in the editor. On a failure above, dialog and page both stay open for another try.
    if (confirmed) {
        dismissLoadingToast();
        if (confirmation)
            confirmation->close();
        guard->closeToSiteList();
        co_return;
    }
    const Map item = reply.map(str("item"));
    // Only what the reply really contains is taken over. Setup and script are left as they are, so
    // text typed while the request ran is not lost.
    if (item.contains(str("base")))
        guard->m_record.insert(BaseKey, item.text(str("base")));
    if (item.contains(str("name")))
        guard->m_record.insert(str("name"), item.value(str("name")));
    // A new code goes on as the code just created: the next save updates it.
    if (id <= 0) {
        const qint64 savedId = item.integer(str("id"));
        // With an id of 0 before and 42 in the reply, the page goes on as code 42, and the
        // rebuild() below changes the title and adds the delete button. Without a usable id the
        // code still counts as new.
        if (savedId > 0) {
            guard->m_codeId = savedId;
            guard->m_record.insert(IdKey, savedId);
        }
    }
    showSuccessToast(str("保存成功"));
    guard->rebuild();
}

QCoro::Task<void> SiteCodeDetailPage::deleteSiteCodeWithConfirm()
{
    if (m_codeId <= 0)
        co_return;
    // Deleting a file replacement that is on sites leaves the replaced files there, so it gets
    // another warning and ends in the site list. This is settled before the dialog opens, so that
    // the warning shown and the path taken afterwards agree.
    const bool toSiteList = isCarried() && m_record.text(BaseKey) == FileReplace;
    QPointer<SiteCodeDetailPage> guard(this);
    std::function<void(Alert *)> onConfirm = [guard, toSiteList](Alert *alert) {
        if (guard)
            guard->deleteRecord(QPointer<Alert>(alert), toSiteList);
    };
    ConfirmDialogOptions options;
    options.desc = toSiteList ? str("仅删除本地代码不会删除已替换的网站代码！") : str("删除代码并从已插入网站移除当前代码？");
    co_await showConfirmDialog(this, onConfirm, str("删除代码"), options);
}

QCoro::Task<void> SiteCodeDetailPage::deleteRecord(QPointer<Alert> confirmation, bool toSiteList)
{
    QPointer<SiteCodeDetailPage> guard(this);
    showLoadingToast();
    const Map reply = co_await deleteSiteCode(m_codeId);
    if (!guard || !guard->isShown())
        co_return;
    // On a failure the dialog and the page stay open, and the code is still there to try again.
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    if (confirmation)
        confirmation->close();
    if (toSiteList) {
        guard->closeToSiteList();
        co_return;
    }
    // Tells whoever opened the editor that the code is gone, in place of handing back an edited
    // record.
    Map result;
    result.insert(str("is_delete"), true);
    guard->close(QVariant::fromValue(result));
}

// Leaves the editor first and then opens the site list, so the list does not lie on top of the
// editor. The navigator is fetched before close(), and no member is used after it, as the page may
// not last beyond that call.
void SiteCodeDetailPage::closeToSiteList()
{
    Navigator *nav = Navigator::current();
    close();
    if (nav) {
        Map argument;
        argument.insert(QStringLiteral("tap"), QStringLiteral("task"));
        nav->push(QStringLiteral("/site/web"), argument);
    }
}

QCoro::Task<void> SiteCodeDetailPage::searchRelations()
{
    // An empty keyword only brings up the hint; no request is sent.
    if (m_relationKeyword.isEmpty()) {
        showInfoToast(str("请输入网站域名或标题"));
        co_return;
    }
    QPointer<SiteCodeDetailPage> guard(this);
    showLoadingToast();
    const bool loaded = co_await loadSiteCodeRelations(1);
    if (guard && guard->isShown() && loaded)
        dismissLoadingToast();
}

QCoro::Task<void> SiteCodeDetailPage::removeFromSite(qint64 siteId)
{
    QPointer<SiteCodeDetailPage> guard(this);
    std::function<void(Alert *)> onConfirm = [guard, siteId](Alert *alert) {
        // Here the dialog closes before the request, unlike saving and deleting, which close it
        // after a good reply. It closes even when the page is gone.
        alert->close();
        if (!guard)
            return;
        // The page and the id are parameters and not captures. Parameters are copied into the
        // coroutine's frame, whereas captures live in the lambda object, a temporary that is
        // destroyed at the first suspension while the coroutine still needs them.
        [](QPointer<SiteCodeDetailPage> page, qint64 siteId) -> QCoro::Task<void> {
            showLoadingToast();
            const Map reply = co_await removeSiteCodeFromSite(page->m_codeId, siteId);
            if (!page || !page->isShown())
                co_return;
            if (!ServiceReply::ok(reply)) {
                showInfoToast(ServiceReply::message(reply));
                co_return;
            }
            // Two counts drop by one: m_carried covers all sites of the code, the list's total
            // only those of the current search. With a search showing 2 of 9 sites, they become 8
            // and 1. An unknown count stays unknown.
            if (page->m_carried)
                page->m_carried = *page->m_carried - 1;
            dismissLoadingToast();
            // The row is taken out locally, so the sites already loaded need not be asked for
            // again.
            page->m_relations->remove(siteId);
            page->m_relations->setTotal(page->m_relations->total() - 1);
        }(guard, siteId);
    };
    ConfirmDialogOptions options;
    options.desc = str("是否从网站移除当前代码？");
    co_await showConfirmDialog(this, onConfirm, str("移除代码"), options);
}

// Has the service turn one local picture into an address and stores that for the given ad. More
// than one file is refused, since a slot holds a single picture; an empty list does nothing.
QCoro::Task<void> SiteCodeDetailPage::dropImage(int index, const QStringList &files)
{
    if (files.size() > 1) {
        showErrorToast(str("请拖拽单张图片到此处"));
        co_return;
    }
    if (files.isEmpty())
        co_return;
    QPointer<SiteCodeDetailPage> guard(this);
    showLoadingToast();
    const Map reply = co_await getImageUrl(files.first());
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showInfoToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    // The address goes into the record, not into a zone, so it is kept even if another type was
    // chosen during the upload and the zone no longer exists.
    guard->setSetupText(str("image"), index, reply.text(str("url")));
}

// Stores one ad value and builds the script again, so each edit of an ad field replaces changes
// made by hand in the script. Short lists are filled up first: setting index 1 of ["a"] to "b"
// goes through ["a", ""] to ["a", "b"].
void SiteCodeDetailPage::setSetupText(const QString &key, int index, const QString &text)
{
    Map setup = m_record.map(SetupKey);
    QVariantList list = setup.list(key);
    while (list.size() <= index)
        list.append(QString());
    list[index] = text;
    setup.insert(key, list);
    m_record.insert(SetupKey, QVariant::fromValue(setup));
    buildScript();
}

void SiteCodeDetailPage::setHover(int index, bool hover)
{
    if (index < 0 || index > 1)
        return;
    // Kept even when the slot has no zone at the moment; buildAdRows() sets both flags back when
    // it makes new rows.
    m_hover[index] = hover;
    if (m_zones[index])
        m_zones[index]->showHover(hover);
}

// Overwrites the script with a fresh one for the current type and redraws the form. Types other
// than the three ads give "", so choosing "自定义" or "替换文件" empties the script field.
void SiteCodeDetailPage::buildScript()
{
    m_record.insert(ScriptKey, buildAdScript(m_record));
    rebuild();
}

LabeledCheckbox *SiteCodeDetailPage::typeBox(const QString &type) const
{
    for (const auto &[name, box] : m_types) {
        if (name == type)
            return box;
    }
    return nullptr;
}

QStringList SiteCodeDetailPage::offeredTypes() const
{
    QStringList types;
    for (const auto &[name, box] : m_types) {
        // isHidden() is true only for a box hidden by itself, while isVisible() would also be
        // false for every box as long as the page is not on screen.
        if (!box->isHidden())
            types.append(name);
    }
    return types;
}

// This and the next two accessors give null both for an index outside 0 to 1 and for a slot the
// current layout does not have.
SiteCodeImageZone *SiteCodeDetailPage::imageZone(int index) const
{
    return index >= 0 && index < 2 ? m_zones[index] : nullptr;
}

AppTextField *SiteCodeDetailPage::adTextField(int index) const
{
    return index >= 0 && index < 2 ? m_texts[index] : nullptr;
}

AppTextField *SiteCodeDetailPage::linkField(int index) const
{
    return index >= 0 && index < 2 ? m_links[index] : nullptr;
}

QWidget *SiteCodeDetailPage::relationTileOf(qint64 siteId) const
{
    return m_relationGrid->cellOfId(*m_relations, SiteIdProperty, siteId);
}

// The frame receives a copy of the record, so this has to run again after every change, or leaving
// the page would hand back an older state.
void SiteCodeDetailPage::syncBackResult()
{
    // After a failed load the editor holds no code to hand back.
    m_frame->setPopResult(m_recordFailure ? QVariant() : QVariant::fromValue(m_record));
}

void SiteCodeDetailPage::rebuildHeader()
{
    const bool existing = m_codeId > 0;
    m_frame->setTitle(existing ? QStringLiteral("编辑代码") : QStringLiteral("增加代码"));
    // The title is set on every call, but the buttons only when the page changes between a new and
    // an existing code. That happens on the first rebuild of an existing code, or after the first
    // save of a new one.
    if (existing == m_headerForExisting)
        return;
    m_headerForExisting = existing;
    QList<QWidget *> actions;
    if (existing) {
        IconSpec icon;
        icon.code = DeleteIcon;
        icon.color = Theme::Red;
        IconButtonOptions options;
        options.tooltip = QStringLiteral("删除");
        m_delete = iconActionButton(icon, [this] { deleteSiteCodeWithConfirm(); }, options);
        m_delete->setObjectName(QStringLiteral("siteCodeDelete"));
        m_delete->setAccessibleName(QStringLiteral("删除"));
        actions.append(m_delete);
    }
    actions.append(m_save);
    m_frame->setActions(actions);
}

// Brings all widgets in line with m_record and m_codeId, and can be called at any time after
// construction. The ad rows must be settled before the loop that fills them, because a change of
// layout replaces the fields.
void SiteCodeDetailPage::rebuild()
{
    rebuildHeader();

    const QString base = m_record.text(BaseKey);
    const bool existing = m_codeId != 0;
    for (const auto &[type, box] : m_types) {
        // A new code may become any type. An existing one cannot change between file replacement
        // and the rest: with "左侧栏广告" saved, four boxes are offered and "替换文件" is hidden; with
        // "替换文件" saved, it is the only one.
        const bool shown = type == FileReplace ? !(existing && base != FileReplace)
                                               : !(existing && base == FileReplace);
        box->setHidden(!shown);
        box->rebuild(base == type);
    }

    const int layout = adLayoutOf(base);
    // Changing from the left to the right sidebar keeps layout 1, so the same fields stay in use;
    // only a different number of ads makes new rows.
    if (layout != m_adLayout)
        buildAdRows(layout);
    for (int i = 0; i < 2; ++i) {
        if (m_zones[i])
            m_zones[i]->showImage(setupText(m_record, QStringLiteral("image"), i));
        follow(m_texts[i], setupText(m_record, QStringLiteral("text"), i));
        follow(m_links[i], setupText(m_record, QStringLiteral("link"), i));
    }

    // Ad rows and file row do not show together, as the text of this type does not contain "广告"
    // and so has no ad layout.
    m_fileRow->setVisible(base == FileReplace);
    follow(m_file, m_record.map(SetupKey).text(QStringLiteral("file")));

    const QString scriptHint =
        base == FileReplace ? QStringLiteral("请输入指定文件路径的所有代码") : QStringLiteral("输入javascript代码");
    if (QPlainTextEdit *edit = m_script->textEdit(); edit && edit->placeholderText() != scriptHint) {
        edit->setPlaceholderText(scriptHint);
        edit->setAccessibleDescription(scriptHint);
    }
    follow(m_script, m_record.text(ScriptKey));

    rebuildRelations();
    syncBackResult();
}

void SiteCodeDetailPage::rebuildRelations()
{
    // The tiles are removed as well as covered, so none is left over from an earlier list.
    if (m_relations->isEmpty()) {
        m_relationGrid->setCells(0, {});
        m_panel->setCurrentIndex(0);
        return;
    }
    const QString count = countText(m_relations->total());
    // The comparison uses the accessible name, which holds the plain count text. The visible text
    // has break opportunities added and could differ from the count even when nothing changed.
    if (m_relationCount->accessibleName() != count) {
        m_relationCount->setText(withBreakOpportunities(count));
        m_relationCount->setAccessibleName(count);
    }
    m_panel->setCurrentIndex(1);
    // Built tiles stay with their site (found by id); the extra tile is built anew.
    m_relationGrid->setListCells(
        *m_relations, SiteIdProperty, [this](const Map &site) { return buildRelationTile(site); },
        [this] { return buildRelationMoreTile(); }, true);
}

QWidget *SiteCodeDetailPage::buildRelationTile(const Map &site)
{
    const qint64 id = site.integer(IdKey);
    const QString title = site.text(QStringLiteral("title"));
    const QString domains = domainText(site.value(QStringLiteral("domain")));

    auto *inner = new QWidget;
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(10, 5, 5, 5);
    row->setSpacing(5);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addStretch(1);
    QWidget *titleText = boldText(title);
    titleText->setObjectName(QStringLiteral("siteCodeRelationTitle"));
    texts->addWidget(titleText);
    TextOptions domainOptions;
    domainOptions.maxLines = 1;
    QWidget *domainLine = smallText(domains, domainOptions);
    domainLine->setObjectName(QStringLiteral("siteCodeRelationDomain"));
    domainLine->setAccessibleName(domains);
    texts->addWidget(domainLine);
    texts->addStretch(1);
    row->addLayout(texts, 1);

    QPointer<SiteCodeDetailPage> page(this);
    IconSpec icon;
    icon.code = UnlinkIcon;
    icon.size = 20;
    icon.color = Theme::Grey;
    IconButtonOptions options;
    options.tooltip = QStringLiteral("从网站移除当前代码");
    // The button keeps only the site's id and a guarded page pointer, so it depends neither on the
    // list's row nor on the page still being there.
    QToolButton *remove = iconActionButton(icon, [page, id] {
        if (page)
            page->removeFromSite(id);
    }, options);
    remove->setObjectName(QStringLiteral("siteCodeRelationRemove"));
    remove->setAccessibleName(QStringLiteral("从网站移除当前代码"));
    remove->setAccessibleDescription(title);
    row->addWidget(remove, 0, Qt::AlignVCenter);

    auto *card = new BorderedCard(inner);
    card->setObjectName(QStringLiteral("siteCodeRelationTile"));
    card->setAccessibleName(title);
    // The grid finds a built tile again by this property, both when the list is refreshed and in
    // relationTileOf(); without it tiles could not be matched to their sites.
    card->setProperty(SiteIdProperty, id);
    return card;
}

QWidget *SiteCodeDetailPage::buildRelationMoreTile()
{
    return listMoreCell(*m_relations, QStringLiteral("siteCodeRelation"), this, [this] {
        // Keeps a page that is not on display from asking for more sites.
        if (isShown())
            loadSiteCodeRelations();
    });
}
