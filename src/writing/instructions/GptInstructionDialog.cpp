/*
 * Collects the settings for one writing job on a page whose title decides which optional rows
 * appear. The constructor fills the settings map with defaults, builds the rows and draws them;
 * opening then loads accounts through the base class and preset categories through loadMore.
 * Clicks change the state (m_settings here, script lines and publish settings in the base) and
 * redraw draws the controls from it. submit validates the form, which also moves typed text into
 * the script lines, and closes the page with a copy of the map.
 */
#include "writing/instructions/GptInstructionDialog.h"

#include "content/categories/CategoryApi.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/PageHost.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "writing/instructions/WritingControls.h"
#include "writing/instructions/WritingSettings.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace WritingSettings;

namespace {

constexpr int LabelWidth = 70;
constexpr int RowSpacing = 8;
constexpr int InstructionBoxHeight = 100;

const QString IdKey = QStringLiteral("id");
const QString RewriteKey = QStringLiteral("rewrite");
const QString CateKeysKey = QStringLiteral("cate_keys");
const QString CateListKey = QStringLiteral("cate_list");
const QString UniKey = QStringLiteral("uni_key");

// The rewrite boxes: label and field key.
const QList<std::pair<QString, QString>> &rewriteFields()
{
    // The position counts: redraw matches box i with entry i here, so the boxes must be made in
    // this order. The second string of a pair is what goes into "rewrite".
    static const QList<std::pair<QString, QString>> fields{{QStringLiteral("标题"), QStringLiteral("title")},
                                                           {QStringLiteral("关键词"), QStringLiteral("keywords")},
                                                           {QStringLiteral("摘要"), QStringLiteral("description")},
                                                           {QStringLiteral("内容"), QStringLiteral("content")}};
    return fields;
}

} // namespace

GptInstructionDialog::Layout GptInstructionDialog::layoutFor(const QString &title)
{
    // The braces fill rewrite, categories, publish and height in that order: {false, true, true,
    // 520} shows the category and publish rows on a content area 520 high.
    if (title == QStringLiteral("智能改写"))
        return {true, false, false, 480};
    if (title == QStringLiteral("智能辅写"))
        return {false, false, false, 450};
    if (title == QStringLiteral("写作设置"))
        return {false, true, false, 480};
    if (title == QStringLiteral("关键词写文章"))
        return {false, true, true, 520};
    return {false, true, false, 520};
}

QString GptInstructionDialog::categoryChipText(const Map &category)
{
    // The leading :: picks the free function; without it the name would find this static method,
    // which would call itself without end.
    return ::categoryChipText(category);
}

namespace {

// The result is needed before the dialog's own fields exist, so the height comes from the static
// layoutFor and not from m_layout.
WritingDialogSetup instructionSetup(const QString &title, const GptInstructionPreset &preset)
{
    WritingDialogSetup setup;
    setup.namePrefix = QStringLiteral("gptInstruction");
    setup.title = title;
    setup.contentSize = QSize(GptInstructionDialog::ContentWidth, GptInstructionDialog::layoutFor(title).height);
    setup.rowSpacing = RowSpacing;
    setup.modelHint = QStringLiteral("请选择模型");
    setup.lines = startingLines(preset.script);
    setup.publish = storedPublishSettings();
    setup.presetAccount = preset.apiId;
    return setup;
}

} // namespace

// The base is built first, so preset is read for the setup before it is moved into m_preset. The
// draw comes last because redraw uses the rows that buildRows makes and the lists put into
// m_settings.
GptInstructionDialog::GptInstructionDialog(const QString &title, GptInstructionPreset preset, QWidget *parent)
    : WritingDialog(instructionSetup(title, preset), parent)
    , m_title(title)
    , m_preset(std::move(preset))
    , m_layout(layoutFor(title))
{
    // The keys go in even when the title has no rewrite row: submit refuses an empty list, and
    // without the row the operator could not fill it.
    QVariantList rewrite;
    for (const auto &field : rewriteFields())
        rewrite.append(field.second);
    m_settings.insert(RewriteKey, rewrite);
    m_settings.insert(CateKeysKey, QVariantList());
    m_settings.insert(CateListKey, QVariantList());

    QVBoxLayout *column = contentColumn();
    buildRows(column);
    column->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_submit = filledButton(QStringLiteral("提交"), Theme::Accent, contentArea());
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
    buttons->addWidget(m_submit);
    column->addLayout(buttons);
    redraw();
}

void GptInstructionDialog::buildRows(QVBoxLayout *column)
{
    addModelRow(column, LabelWidth);
    addScriptRows(contentArea(), column, LabelWidth, 20, InstructionBoxHeight);

    if (m_layout.rewrite) {
        QHBoxLayout *row = addLabelRow(column, QStringLiteral("改写项"), LabelWidth);
        for (const auto &[label, key] : rewriteFields()) {
            CheckboxOptions options;
            options.value = true;
            options.labelText = label;
            options.onChanged = [this, key = key](bool) { toggleRewrite(key); };
            auto *box = new LabeledCheckbox(std::move(options), contentArea());
            m_rewriteBoxes.append(box);
            row->addWidget(box);
            row->addSpacing(16);
        }
        row->addStretch(1);
    }

    if (m_layout.categories) {
        QHBoxLayout *row = addLabelRow(column, QStringLiteral("分类"), LabelWidth);
        m_chipArea = new QWidget(contentArea());
        m_chipArea->setObjectName(QStringLiteral("gptInstructionCategories"));
        m_chipLines = new QVBoxLayout(m_chipArea);
        m_chipLines->setContentsMargins(0, 0, 0, 0);
        row->addWidget(m_chipArea, 1);
    }

    if (m_layout.publish)
        addPublishRow(column, LabelWidth, false);
}

// ------------------------------------------------------------ loading

QCoro::Task<bool> GptInstructionDialog::loadMore()
{
    // With no preset keys there is nothing to match, so the request is skipped and counts as a
    // success, which lets load dismiss its overlay.
    if (!m_preset.cateKeys || m_preset.cateKeys->isEmpty())
        co_return true;
    const QStringList keys = *m_preset.cateKeys;
    co_return co_await loadCategories(keys);
}

QCoro::Task<bool> GptInstructionDialog::loadCategories(QStringList keys)
{
    // The dialog can be destroyed while the reply is awaited. The guard lives in the coroutine,
    // not in the dialog, so it can still be asked afterwards; no member may be touched before
    // that.
    QPointer<GptInstructionDialog> guard(this);
    const Map reply = co_await searchCategories();
    if (!guard || !guard->isShown())
        co_return false;
    if (!ServiceReply::ok(reply)) {
        // No category is chosen; the keys handed in are not kept.
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    // Keys and records are added together, so index i of one list belongs to index i of the other.
    // The order is that of the reply, and a repeated key counts once: keys {b, a} against a reply
    // of a, b, b, c give {a, b}.
    QVariantList chosenKeys;
    QVariantList chosen;
    for (const Map &category : mapsOf(reply.list(str("cate_list")))) {
        const QString key = category.text(UniKey);
        if (keys.contains(key) && !chosenKeys.contains(key)) {
            chosenKeys.append(key);
            chosen.append(QVariant::fromValue(category));
        }
    }
    m_settings.insert(CateKeysKey, chosenKeys);
    m_settings.insert(CateListKey, chosen);
    co_return true;
}

// ------------------------------------------------------------ drawing

void GptInstructionDialog::redraw()
{
    redrawScript();
    const QVariantList rewrite = m_settings.list(RewriteKey);
    for (int i = 0; i < m_rewriteBoxes.size(); ++i)
        m_rewriteBoxes[i]->rebuild(rewrite.contains(rewriteFields()[i].second));
    // redrawChips uses m_chipLines, which stays null for titles without the category row.
    if (m_layout.categories)
        redrawChips();
    redrawPublish();
}

void GptInstructionDialog::redrawChips()
{
    // takeAt hands the item over, so it is deleted here. The widget waits for deleteLater because
    // this redraw can be running inside a click on one of its own buttons; hiding it first keeps
    // old and new chips from showing together.
    while (QLayoutItem *item = m_chipLines->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    CategoryChips chips = buildCategoryChips(
        mapsOf(m_settings.list(CateListKey)), [this](int index) { removeCategory(index); }, [this] { addCategory(); },
        writingChipOptions());
    chips.addLink->setObjectName(QStringLiteral("gptInstructionAddCategory"));
    m_chips = chips.chips;
    m_chipDeletes = chips.deletes;
    m_addCategory = chips.addLink;
    m_chipLines->addWidget(chips.area);
    chips.area->show();
}

// ------------------------------------------------------------ operator actions

void GptInstructionDialog::toggleRewrite(const QString &key)
{
    QVariantList rewrite = m_settings.list(RewriteKey);
    // A key ticked again goes to the end: unticking and reticking "title" turns title, keywords,
    // description, content into keywords, description, content, title.
    if (rewrite.contains(key))
        rewrite.removeAll(key);
    else
        rewrite.append(key);
    m_settings.insert(RewriteKey, rewrite);
    redraw();
}

Map &GptInstructionDialog::categoryHolder()
{
    // The base class adds and removes categories in this map, so they are in place when submit
    // copies it.
    return m_settings;
}

void GptInstructionDialog::submit()
{
    // Must come first: the fields' checks copy role, style and instructions into m_lines, and the
    // script below would otherwise be joined from old text.
    if (!m_fields->validate())
        return;
    if (chosenAccount().integer(IdKey) == 0) {
        showInfoToast(QStringLiteral("请选择GPT模型"));
        return;
    }
    if (m_settings.list(RewriteKey).isEmpty()) {
        showInfoToast(QStringLiteral("改写项请至少选择一项"));
        return;
    }
    Map result = m_settings;
    const QString script = m_lines.join(QLatin1Char('\n'));
    result.insert(QStringLiteral("api_id"), chosenAccount().integer(IdKey));
    result.insert(QStringLiteral("script"), script);
    result.insert(QStringLiteral("publish"), Json::stringify(m_publish));
    if (!m_preset.script)
        appPreferences().setText(ScriptKey, script);
    if (m_publish.isEmpty())
        appPreferences().remove(PublishSetupKey);
    close(QVariant::fromValue(result));
}

QCoro::Task<std::optional<Map>> showGptInstructionDialog(QWidget *context, const QString &title,
                                                         GptInstructionPreset preset)
{
    Q_UNUSED(context);
    auto *dialog = new GptInstructionDialog(title, std::move(preset));
    const QVariant result = co_await PageHost::openInCurrent(dialog);
    // submit closes with a map, so an invalid value means the page was closed some other way.
    if (!result.isValid())
        co_return std::nullopt;
    co_return toMap(result);
}
