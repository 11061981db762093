#include "writing/instructions/GptInstructionDialog.h"

#include "content/categories/CategoryApi.h"
#include "content/categories/CategoryPicker.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "shell/Theme.h"
#include "writing/accounts/AccountApi.h"
#include "writing/accounts/ApiAccountDialog.h"
#include "writing/accounts/ApiAccountRecords.h"
#include "writing/instructions/WritingApi.h"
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
constexpr int ChipSpacing = 6;
constexpr int InstructionBoxHeight = 100;
constexpr uint DeleteIcon = 0xF697;
constexpr uint AddIcon = 0xF537;

const QString IdKey = QStringLiteral("id");
const QString NameKey = QStringLiteral("name");
const QString StatusKey = QStringLiteral("status");
const QString TitleKey = QStringLiteral("title");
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

// An account as the "模型" drop-down lists it: the record as the service sent
// it ("name" included), with its label in "title".
Map entryOf(const Map &record)
{
    Map entry = record;
    entry.insert(TitleKey, ApiAccounts::accountTitle(record));
    return entry;
}

QVariantList variants(const QList<Map> &maps)
{
    QVariantList list;
    for (const Map &map : maps)
        list.append(QVariant::fromValue(map));
    return list;
}

void replaceWidget(QHBoxLayout *row, QWidget *old, QWidget *fresh)
{
    const int at = old ? row->indexOf(old) : -1;
    if (old) {
        row->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    row->insertWidget(at >= 0 ? at : row->count(), fresh, 1);
    fresh->show();
}

QString outlinedStyle(const QColor &color)
{
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1;"
                          " border-radius: 4px; padding: 6px 14px; }"
                          " QPushButton:hover { background: rgba(0,0,0,0.04); }")
        .arg(color.name());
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
    QStringList parts;
    for (const QVariant &name : category.list(QStringLiteral("path"))) {
        if (!isNullValue(name))
            parts.append(plainText(name));
    }
    parts.append(category.text(NameKey));
    return parts.join(QStringLiteral(" > "));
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

    QHBoxLayout *modeRow = addRow(QStringLiteral("模式"), column);
    CheckboxOptions simple;
    simple.value = m_lines[ModeLine] == SimpleMode;
    simple.labelText = QStringLiteral("简单");
    simple.onChanged = [this](bool ticked) { setMode(ticked ? SimpleMode : ProfessionalMode); };
    m_simple = new LabeledCheckbox(std::move(simple), m_content);
    CheckboxOptions professional;
    professional.value = m_lines[ModeLine] == ProfessionalMode;
    professional.labelText = QStringLiteral("专业");
    professional.onChanged = [this](bool ticked) { setMode(ticked ? ProfessionalMode : SimpleMode); };
    m_professional = new LabeledCheckbox(std::move(professional), m_content);
    modeRow->addWidget(m_simple);
    modeRow->addSpacing(20);
    modeRow->addWidget(m_professional);
    modeRow->addStretch(1);

    m_languageRow = addRow(QStringLiteral("语种"), column);

    // The role, style and instruction fields never refuse their text: their
    // checks read it into the script lines.
    AppTextFieldOptions role;
    role.hint = QStringLiteral("你非常善于写推广文案");
    role.value = m_lines[RoleLine];
    role.form = m_form;
    role.validator = [this](const QString &text) -> std::optional<QString> {
        m_lines[RoleLine] = singleLine(text);
        return std::nullopt;
    };
    m_role = new AppTextField(std::move(role), m_content);
    m_role->setAccessibleName(QStringLiteral("角色"));
    m_role->setAccessibleDescription(QStringLiteral("你非常善于写推广文案"));
    addRow(QStringLiteral("角色"), column)->addWidget(m_role, 1);

    AppTextFieldOptions style;
    style.hint = QStringLiteral("轻松、平易近人");
    style.value = m_lines[StyleLine];
    style.form = m_form;
    style.validator = [this](const QString &text) -> std::optional<QString> {
        m_lines[StyleLine] = singleLine(text);
        return std::nullopt;
    };
    m_style = new AppTextField(std::move(style), m_content);
    m_style->setAccessibleName(QStringLiteral("风格"));
    m_style->setAccessibleDescription(QStringLiteral("轻松、平易近人"));
    addRow(QStringLiteral("风格"), column)->addWidget(m_style, 1);

    AppTextFieldOptions instructions;
    instructions.hint = QStringLiteral("自定义GPT指令：\n多条指令请换行。");
    instructions.value = m_lines.mid(FirstInstructionLine).join(QLatin1Char('\n'));
    instructions.multiLine = true;
    instructions.boxHeight = InstructionBoxHeight;
    instructions.form = m_form;
    instructions.validator = [this](const QString &text) -> std::optional<QString> {
        m_lines = m_lines.mid(0, FirstInstructionLine) + instructionLines(text);
        return std::nullopt;
    };
    m_instructions = new AppTextField(std::move(instructions), m_content);
    m_instructions->setAccessibleName(QStringLiteral("指令"));
    m_instructions->setAccessibleDescription(QStringLiteral("自定义GPT指令：\n多条指令请换行。"));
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
        m_chipLines->setSpacing(ChipSpacing);
        row->addWidget(m_chipArea, 1);
    }

    if (m_layout.publish) {
        QHBoxLayout *row = addRow(QStringLiteral("发布"), column);
        m_publishButton = new QPushButton(QStringLiteral("写完后自动发布到网站"), m_content);
        m_publishButton->setObjectName(QStringLiteral("gptInstructionPublish"));
        m_publishButton->setCursor(Qt::PointingHandCursor);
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
    m_chosen = noModelEntry();
    for (const Map &account : mapsOf(reply.list(str("account_list")))) {
        const Map entry = entryOf(account);
        m_accounts.append(entry);
        if (account.integer(IdKey) == sought)
            m_chosen = account.integer(StatusKey) == 1 ? entry : noModelEntry();
    }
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
    const QString remembered = m_lines[LanguageLine];
    m_lines[LanguageLine] = QString();
    m_languageId = 0;
    for (const Map &language : std::as_const(m_languages)) {
        if (language.text(NameKey) == remembered) {
            m_lines[LanguageLine] = remembered;
            m_languageId = language.integer(IdKey);
            break;
        }
    }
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
    SelectFieldOptions options;
    options.hint = QStringLiteral("请选择模型");
    options.value = QString::number(m_chosen.integer(IdKey));
    options.items = variants(m_accounts);
    options.form = m_form;
    options.onChanged = [this](const QString &id) { chooseAccount(id); };
    auto *select = new SelectField(std::move(options), m_content);
    select->setObjectName(QStringLiteral("gptInstructionModel"));
    select->setAccessibleName(QStringLiteral("模型"));
    select->setAccessibleDescription(QStringLiteral("请选择模型"));
    replaceWidget(m_modelRow, m_modelSelect, select);
    m_modelSelect = select;
}

void GptInstructionDialog::redrawLanguage()
{
    const QString hint = QStringLiteral("指定语种 ") + m_lines[LanguageLine];
    SelectFieldOptions options;
    options.hint = hint;
    options.value = m_languageId == 0 ? QString() : QString::number(m_languageId);
    options.items = variants(m_languages);
    options.form = m_form;
    options.onChanged = [this](const QString &id) {
        for (const Map &language : std::as_const(m_languages)) {
            if (plainText(language.value(IdKey)) == id) {
                m_lines[LanguageLine] = language.text(NameKey);
                m_languageId = language.integer(IdKey);
                break;
            }
        }
        redraw();
    };
    auto *select = new SelectField(std::move(options), m_content);
    select->setObjectName(QStringLiteral("gptInstructionLanguage"));
    select->setAccessibleName(QStringLiteral("语种"));
    select->setAccessibleDescription(hint);
    replaceWidget(m_languageRow, m_languageSelect, select);
    m_languageSelect = select;
}

void GptInstructionDialog::redrawChips()
{
    m_chips.clear();
    m_chipDeletes.clear();
    m_addCategory = nullptr;
    while (QLayoutItem *line = m_chipLines->takeAt(0)) {
        if (QWidget *widget = line->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete line;
    }

    QList<QWidget *> pieces;
    const QList<Map> categories = mapsOf(m_settings.list(CateListKey));
    for (int i = 0; i < categories.size(); ++i) {
        const QString text = categoryChipText(categories[i]);
        auto *chip = new QFrame;
        chip->setObjectName(QStringLiteral("gptInstructionChip"));
        chip->setStyleSheet(QStringLiteral("QFrame#gptInstructionChip { border: 1px solid %1; border-radius: 4px; }")
                                .arg(Theme::LightGrey.name()));
        auto *layout = new QHBoxLayout(chip);
        layout->setContentsMargins(6, 2, 2, 2);
        layout->setSpacing(2);
        TextOptions textOptions;
        textOptions.color = Theme::Black87;
        QWidget *label = smallText(text, textOptions);
        label->setAccessibleName(text);
        layout->addWidget(label, 0, Qt::AlignVCenter);
        IconButtonOptions deleteOptions;
        deleteOptions.tooltip = QStringLiteral("删除");
        QToolButton *remove = iconActionButton({DeleteIcon, 14, Theme::TextGrey}, [this, i] { removeCategory(i); },
                                               deleteOptions);
        layout->addWidget(remove, 0, Qt::AlignVCenter);
        chip->setAccessibleName(text);
        m_chips.append(chip);
        m_chipDeletes.append(remove);
        pieces.append(chip);
    }
    TextOptions linkText;
    linkText.color = Theme::Accent;
    IconLinkOptions linkOptions;
    linkOptions.gap = 2;
    linkOptions.tooltip = QStringLiteral("添加文章分类");
    linkOptions.padding = QMargins(2, 4, 2, 4);
    m_addCategory = iconLabelLink({AddIcon, 16, Theme::Accent}, [this] { addCategory(); },
                                  greyText(QStringLiteral("添加分类"), linkText), linkOptions);
    m_addCategory->setObjectName(QStringLiteral("gptInstructionAddCategory"));
    pieces.append(m_addCategory);

    // The chips wrap onto as many lines as they need.
    const int width = ContentWidth - LabelWidth;
    QWidget *line = nullptr;
    QHBoxLayout *lineLayout = nullptr;
    int used = 0;
    for (QWidget *piece : std::as_const(pieces)) {
        const int pieceWidth = piece->sizeHint().width();
        if (!line || (used > 0 && used + ChipSpacing + pieceWidth > width)) {
            if (lineLayout)
                lineLayout->addStretch(1);
            line = new QWidget(m_chipArea);
            lineLayout = new QHBoxLayout(line);
            lineLayout->setContentsMargins(0, 0, 0, 0);
            lineLayout->setSpacing(ChipSpacing);
            m_chipLines->addWidget(line);
            used = 0;
        }
        lineLayout->addWidget(piece, 0, Qt::AlignVCenter);
        used += (used > 0 ? ChipSpacing : 0) + pieceWidth;
    }
    lineLayout->addStretch(1);
    for (int i = 0; i < m_chipLines->count(); ++i)
        m_chipLines->itemAt(i)->widget()->show();
}

void GptInstructionDialog::redrawPublish()
{
    const bool held = !m_publish.isEmpty();
    m_publishButton->setProperty("held", held);
    m_publishButton->setStyleSheet(outlinedStyle(held ? Theme::Accent : Theme::TextGrey));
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
    const qint64 id = idText.toLongLong();
    int index = -1;
    for (int i = 0; i < m_accounts.size() && index < 0; ++i) {
        if (m_accounts[i].integer(IdKey) == id)
            index = i;
    }
    if (index < 0) {
        redraw();
        co_return;
    }
    Map entry = m_accounts[index];
    if (id > 0 && entry.integer(StatusKey) != 1) {
        Map record = entry;
        record.remove(TitleKey);
        const QVariant result = co_await showApiAccountDialog(this, record);
        if (!guard || !guard->isShown())
            co_return;
        if (!result.isValid()) {
            redraw();
            co_return;
        }
        const Map saved = toMap(result);
        if (saved.flag(str("is_del"))) {
            // Deleted from its dialog: the entry goes; a choice of it goes too.
            m_accounts.removeAt(index);
            if (m_chosen.integer(IdKey) == id)
                m_chosen = noModelEntry();
            redraw();
            co_return;
        }
        entry = entryOf(saved);
        m_accounts[index] = entry;
    }
    m_chosen = entry;
    if (entry.integer(StatusKey) == 1 && !m_preset.apiId)
        storeTextModel(entry);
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
    const QString key = record.text(UniKey);
    QVariantList keys = m_settings.list(CateKeysKey);
    if (keys.contains(key)) {
        showErrorToast(QStringLiteral("当前分类已存在"));
        return;
    }
    QVariantList list = m_settings.list(CateListKey);
    keys.append(key);
    list.append(QVariant::fromValue(record));
    m_settings.insert(CateKeysKey, keys);
    m_settings.insert(CateListKey, list);
    redraw();
}

void GptInstructionDialog::removeCategory(int index)
{
    QVariantList keys = m_settings.list(CateKeysKey);
    QVariantList list = m_settings.list(CateListKey);
    if (index < 0 || index >= list.size())
        return;
    keys.removeAll(toMap(list[index]).text(UniKey));
    list.removeAt(index);
    m_settings.insert(CateKeysKey, keys);
    m_settings.insert(CateListKey, list);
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
