#include "writing/instructions/GptInstructionDialog.h"

#include "content/categories/CategoryApi.h"
#include "content/categories/CategoryPicker.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "writing/accounts/AccountApi.h"
#include "writing/accounts/AccountChoice.h"
#include "writing/accounts/ApiAccountDialog.h"
#include "writing/accounts/ApiAccountRecords.h"
#include "writing/instructions/WritingApi.h"
#include "writing/instructions/WritingControls.h"
#include "writing/instructions/WritingSettings.h"
#include "writing/publish/PublishSetupDialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace WritingSettings;

namespace {

constexpr int LabelWidth = 70;
constexpr int RowSpacing = 8;
constexpr int InstructionBoxHeight = 100;

const QString IdKey = QStringLiteral("id");
const QString NameKey = QStringLiteral("name");
const QString StatusKey = QStringLiteral("status");
const QString RewriteKey = QStringLiteral("rewrite");
const QString CateKeysKey = QStringLiteral("cate_keys");
const QString CateListKey = QStringLiteral("cate_list");
const QString UniKey = QStringLiteral("uni_key");

// The rewrite boxes: label and field key.
const QList<std::pair<QString, QString>> &rewriteFields()
{
    static const QList<std::pair<QString, QString>> fields{{QStringLiteral("标题"), QStringLiteral("title")},
                                                           {QStringLiteral("关键词"), QStringLiteral("keywords")},
                                                           {QStringLiteral("摘要"), QStringLiteral("description")},
                                                           {QStringLiteral("内容"), QStringLiteral("content")}};
    return fields;
}

} // namespace

GptInstructionDialog::Layout GptInstructionDialog::layoutFor(const QString &title)
{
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
    return ::categoryChipText(category);
}

GptInstructionDialog::GptInstructionDialog(const QString &title, GptInstructionPreset preset, QWidget *parent)
    : Page(parent)
    , m_title(title)
    , m_preset(std::move(preset))
    , m_layout(layoutFor(title))
{
    setObjectName(QStringLiteral("gptInstructionDialog"));
    m_lines = startingLines(m_preset.script);
    m_publish = storedPublishSettings();
    m_chosen = noModelEntry();
    m_accounts.append(noModelEntry());
    QVariantList rewrite;
    for (const auto &field : rewriteFields())
        rewrite.append(field.second);
    m_settings.insert(RewriteKey, rewrite);
    m_settings.insert(CateKeysKey, QVariantList());
    m_settings.insert(CateListKey, QVariantList());
    m_form = new Form(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(dialogTitleRow(this, m_title, QStringLiteral("gptInstructionTitle"), &m_closeButton));
    auto *body = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(dialogContentPadding);
    m_content = new QWidget(body);
    m_content->setObjectName(QStringLiteral("gptInstructionContent"));
    m_content->setFixedSize(ContentWidth, m_layout.height);
    bodyLayout->addWidget(m_content);
    outer->addWidget(body);

    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(RowSpacing);
    buildRows(column);
    column->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_submit = filledButton(QStringLiteral("提交"), Theme::Accent, m_content);
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
    buttons->addWidget(m_submit);
    column->addLayout(buttons);
    redraw();
}

QHBoxLayout *GptInstructionDialog::addRow(const QString &label, QVBoxLayout *column)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    QWidget *text = boldText(label);
    text->setParent(m_content);
    text->setFixedWidth(LabelWidth);
    row->addWidget(text, 0, Qt::AlignTop);
    column->addLayout(row);
    m_rowLabels.append(label);
    return row;
}

void GptInstructionDialog::buildRows(QVBoxLayout *column)
{
    m_modelRow = addRow(QStringLiteral("模型"), column);

    const ScriptControls controls = buildScriptControls(m_content, m_form, &m_lines, InstructionBoxHeight,
                                                        [this](const QString &mode) { setMode(mode); });
    m_simple = controls.simple;
    m_professional = controls.professional;
    m_role = controls.role;
    m_style = controls.style;
    m_instructions = controls.instructions;
    QHBoxLayout *modeRow = addRow(QStringLiteral("模式"), column);
    modeRow->addWidget(m_simple);
    modeRow->addSpacing(20);
    modeRow->addWidget(m_professional);
    modeRow->addStretch(1);

    m_languageRow = addRow(QStringLiteral("语种"), column);
    addRow(QStringLiteral("角色"), column)->addWidget(m_role, 1);
    addRow(QStringLiteral("风格"), column)->addWidget(m_style, 1);
    addRow(QStringLiteral("指令"), column)->addWidget(m_instructions, 1);

    if (m_layout.rewrite) {
        QHBoxLayout *row = addRow(QStringLiteral("改写项"), column);
        for (const auto &[label, key] : rewriteFields()) {
            CheckboxOptions options;
            options.value = true;
            options.labelText = label;
            options.onChanged = [this, key = key](bool) { toggleRewrite(key); };
            auto *box = new LabeledCheckbox(std::move(options), m_content);
            m_rewriteBoxes.append(box);
            row->addWidget(box);
            row->addSpacing(16);
        }
        row->addStretch(1);
    }

    if (m_layout.categories) {
        QHBoxLayout *row = addRow(QStringLiteral("分类"), column);
        m_chipArea = new QWidget(m_content);
        m_chipArea->setObjectName(QStringLiteral("gptInstructionCategories"));
        m_chipLines = new QVBoxLayout(m_chipArea);
        m_chipLines->setContentsMargins(0, 0, 0, 0);
        row->addWidget(m_chipArea, 1);
    }

    if (m_layout.publish) {
        QHBoxLayout *row = addRow(QStringLiteral("发布"), column);
        m_publishButton = outlinedButton(QStringLiteral("写完后自动发布到网站"), Theme::TextGrey, m_content);
        m_publishButton->setObjectName(QStringLiteral("gptInstructionPublish"));
        connect(m_publishButton, &QPushButton::clicked, this, [this] { editPublishSettings(); });
        row->addWidget(m_publishButton);
        row->addStretch(1);
    }
}

void GptInstructionDialog::opened()
{
    load();
}

// ------------------------------------------------------------ loading

QCoro::Task<void> GptInstructionDialog::load()
{
    QPointer<GptInstructionDialog> guard(this);
    showLoadingToast();
    bool clean = co_await loadAccounts();
    if (!guard || !guard->isShown())
        co_return;
    if (m_preset.cateKeys && !m_preset.cateKeys->isEmpty()) {
        const QStringList keys = *m_preset.cateKeys;
        const bool loaded = co_await loadCategories(keys);
        if (!guard || !guard->isShown())
            co_return;
        clean = clean && loaded;
    }
    redraw();
    // A toast shown by a failed step stays.
    if (clean)
        dismissLoadingToast();
}

QCoro::Task<bool> GptInstructionDialog::loadAccounts()
{
    QPointer<GptInstructionDialog> guard(this);
    const QString type = str("text");
    const Map reply = co_await searchApiAccounts(type);
    if (!guard || !guard->isShown())
        co_return false;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    qint64 sought = storedTextModel().integer(IdKey);
    if (m_preset.apiId && *m_preset.apiId > 0)
        sought = *m_preset.apiId;
    const TextAccountList list = textAccountsOf(reply, sought);
    m_accounts = list.entries;
    m_chosen = list.chosen;
    if (m_chosen.integer(IdKey) > 0)
        co_return co_await loadLanguages(true);
    co_return true;
}

QCoro::Task<bool> GptInstructionDialog::loadLanguages(bool opening)
{
    QPointer<GptInstructionDialog> guard(this);
    // While the dialog opens, its own overlay stays until every step is done.
    if (!opening)
        showLoadingToast();
    const QString name = m_chosen.text(NameKey);
    const Map reply = co_await searchLanguages(name);
    if (!guard || !guard->isShown())
        co_return false;
    if (!ServiceReply::ok(reply)) {
        showInfoToast(ServiceReply::message(reply));
        co_return false;
    }
    m_languages = mapsOf(reply.list(str("lan_list")));
    m_languageId = takeLanguage(m_languages, &m_lines);
    if (!opening)
        dismissLoadingToast();
    co_return true;
}

QCoro::Task<bool> GptInstructionDialog::loadCategories(QStringList keys)
{
    QPointer<GptInstructionDialog> guard(this);
    const Map reply = co_await searchCategories();
    if (!guard || !guard->isShown())
        co_return false;
    if (!ServiceReply::ok(reply)) {
        // No category is chosen; the keys handed in are not kept.
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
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
    redrawModel();
    m_simple->rebuild(m_lines[ModeLine] == SimpleMode);
    m_professional->rebuild(m_lines[ModeLine] == ProfessionalMode);
    redrawLanguage();
    const QVariantList rewrite = m_settings.list(RewriteKey);
    for (int i = 0; i < m_rewriteBoxes.size(); ++i)
        m_rewriteBoxes[i]->rebuild(rewrite.contains(rewriteFields()[i].second));
    if (m_layout.categories)
        redrawChips();
    if (m_layout.publish)
        redrawPublish();
}

void GptInstructionDialog::redrawModel()
{
    SelectField *select = accountSelect(m_content, m_form, QStringLiteral("请选择模型"), m_accounts, m_chosen,
                                        [this](const QString &id) { chooseAccount(id); });
    select->setObjectName(QStringLiteral("gptInstructionModel"));
    replaceRowWidget(m_modelRow, m_modelSelect, select);
    m_modelSelect = select;
}

void GptInstructionDialog::redrawLanguage()
{
    SelectField *select = languageSelectField(m_content, m_form, m_languages, m_languageId, m_lines[LanguageLine],
                                              [this](const QString &id) {
                                                  m_languageId = chooseLanguage(m_languages, id, &m_lines, m_languageId);
                                                  redraw();
                                              });
    select->setObjectName(QStringLiteral("gptInstructionLanguage"));
    replaceRowWidget(m_languageRow, m_languageSelect, select);
    m_languageSelect = select;
}

void GptInstructionDialog::redrawChips()
{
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

void GptInstructionDialog::redrawPublish()
{
    styleOutlinedToggle(m_publishButton, !m_publish.isEmpty());
}

// ------------------------------------------------------------ operator actions

void GptInstructionDialog::setMode(const QString &mode)
{
    m_lines[ModeLine] = mode;
    redraw();
}

void GptInstructionDialog::toggleRewrite(const QString &key)
{
    QVariantList rewrite = m_settings.list(RewriteKey);
    if (rewrite.contains(key))
        rewrite.removeAll(key);
    else
        rewrite.append(key);
    m_settings.insert(RewriteKey, rewrite);
    redraw();
}

QCoro::Task<void> GptInstructionDialog::chooseAccount(const QString &idText)
{
    QPointer<GptInstructionDialog> guard(this);
    const std::optional<Map> entry = co_await ::chooseAccount(this, &m_accounts, idText);
    if (!guard || !guard->isShown())
        co_return;
    if (!entry) {
        // A choice of an account deleted from its dialog goes with it.
        if (!hasAccountEntry(m_accounts, m_chosen.integer(IdKey)))
            m_chosen = noModelEntry();
        redraw();
        co_return;
    }
    m_chosen = *entry;
    if (entry->integer(StatusKey) == 1 && !m_preset.apiId)
        storeTextModel(*entry);
    if (m_chosen.integer(IdKey) > 0) {
        co_await loadLanguages(false);
        if (!guard || !guard->isShown())
            co_return;
    }
    redraw();
}

QCoro::Task<void> GptInstructionDialog::addCategory()
{
    QPointer<GptInstructionDialog> guard(this);
    const std::optional<Map> record = co_await showCategoryPicker(this);
    if (!guard || !guard->isShown() || !record)
        co_return;
    takeCategory(*record);
}

void GptInstructionDialog::takeCategory(const Map &record)
{
    if (addCategoryTo(&m_settings, record))
        redraw();
}

void GptInstructionDialog::removeCategory(int index)
{
    if (removeCategoryFrom(&m_settings, index))
        redraw();
}

QCoro::Task<void> GptInstructionDialog::editPublishSettings()
{
    QPointer<GptInstructionDialog> guard(this);
    const std::optional<Map> values = m_publish;
    const std::optional<Map> result = co_await showPublishSetupDialog(this, values);
    if (!guard || !guard->isShown())
        co_return;
    takePublishSettings(result);
}

void GptInstructionDialog::takePublishSettings(const std::optional<Map> &settings)
{
    m_publish = settings.value_or(Map());
    redraw();
}

void GptInstructionDialog::submit()
{
    if (!m_form->validate())
        return;
    if (m_chosen.integer(IdKey) == 0) {
        showInfoToast(QStringLiteral("请选择GPT模型"));
        return;
    }
    if (m_settings.list(RewriteKey).isEmpty()) {
        showInfoToast(QStringLiteral("改写项请至少选择一项"));
        return;
    }
    Map result = m_settings;
    const QString script = m_lines.join(QLatin1Char('\n'));
    result.insert(QStringLiteral("api_id"), m_chosen.integer(IdKey));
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
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return std::nullopt;
    auto *dialog = new GptInstructionDialog(title, std::move(preset));
    const QVariant result = co_await nav->openDialog(dialog);
    if (!result.isValid())
        co_return std::nullopt;
    co_return toMap(result);
}
