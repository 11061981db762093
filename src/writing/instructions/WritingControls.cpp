#include "writing/instructions/WritingControls.h"

#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "service/Utf8.h"
#include "shell/Page.h"
#include "shell/Theme.h"
#include "writing/accounts/ApiAccountDialog.h"
#include "writing/accounts/ApiAccountRecords.h"
#include "writing/instructions/WritingSettings.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace WritingSettings;

namespace {

constexpr int ChipSpacing = 6;
constexpr uint DeleteIcon = 0xF697;
constexpr uint AddIcon = 0xF537;

const QString IdKey = QStringLiteral("id");
const QString NameKey = QStringLiteral("name");
const QString StatusKey = QStringLiteral("status");
const QString TitleKey = QStringLiteral("title");
const QString CateKeysKey = QStringLiteral("cate_keys");
const QString CateListKey = QStringLiteral("cate_list");
const QString UniKey = QStringLiteral("uni_key");

QVariantList variants(const QList<Map> &maps)
{
    QVariantList list;
    for (const Map &map : maps)
        list.append(QVariant::fromValue(map));
    return list;
}

QString outlinedStyle(const QColor &color)
{
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1;"
                          " border-radius: 4px; padding: 6px 14px; min-height: 22px; }"
                          " QPushButton:hover { background: rgba(0,0,0,0.04); }")
        .arg(color.name());
}

} // namespace

Map textAccountEntry(const Map &record)
{
    Map entry = record;
    entry.insert(TitleKey, ApiAccounts::accountTitle(record));
    return entry;
}

TextAccountList textAccountsOf(const Map &reply, qint64 soughtId)
{
    TextAccountList list;
    list.entries.append(noModelEntry());
    list.chosen = noModelEntry();
    for (const Map &account : mapsOf(reply.list(QStringLiteral("account_list")))) {
        const Map entry = textAccountEntry(account);
        list.entries.append(entry);
        if (account.integer(IdKey) == soughtId)
            list.chosen = account.integer(StatusKey) == 1 ? entry : noModelEntry();
    }
    return list;
}

QCoro::Task<std::optional<Map>> pickTextAccount(Page *owner, QList<Map> *entries, QString idText)
{
    QPointer<Page> guard(owner);
    const qint64 id = idText.toLongLong();
    int index = -1;
    for (int i = 0; i < entries->size() && index < 0; ++i) {
        if (entries->at(i).integer(IdKey) == id)
            index = i;
    }
    if (index < 0)
        co_return std::nullopt;
    Map entry = entries->at(index);
    if (id > 0 && entry.integer(StatusKey) != 1) {
        Map record = entry;
        record.remove(TitleKey);
        const QVariant result = co_await showApiAccountDialog(owner, record);
        if (!guard || !guard->isShown() || !result.isValid())
            co_return std::nullopt;
        const Map saved = toMap(result);
        if (saved.flag(str("is_del"))) {
            entries->removeAt(index);
            co_return std::nullopt;
        }
        entry = textAccountEntry(saved);
        (*entries)[index] = entry;
    }
    co_return entry;
}

bool hasEntry(const QList<Map> &entries, qint64 id)
{
    return std::any_of(entries.cbegin(), entries.cend(), [id](const Map &entry) { return entry.integer(IdKey) == id; });
}

qint64 takeLanguage(const QList<Map> &languages, QStringList *lines)
{
    const QString remembered = (*lines)[LanguageLine];
    (*lines)[LanguageLine] = QString();
    for (const Map &language : languages) {
        if (language.text(NameKey) == remembered) {
            (*lines)[LanguageLine] = remembered;
            return language.integer(IdKey);
        }
    }
    return 0;
}

qint64 chooseLanguage(const QList<Map> &languages, const QString &idText, QStringList *lines, qint64 current)
{
    for (const Map &language : languages) {
        if (plainText(language.value(IdKey)) == idText) {
            (*lines)[LanguageLine] = language.text(NameKey);
            return language.integer(IdKey);
        }
    }
    return current;
}

SelectField *accountSelect(QWidget *parent, Form *form, const QString &hint, const QList<Map> &entries,
                           const Map &chosen, std::function<void(const QString &)> onChanged)
{
    SelectFieldOptions options;
    options.hint = hint;
    options.value = QString::number(chosen.integer(IdKey));
    options.items = variants(entries);
    options.form = form;
    options.onChanged = std::move(onChanged);
    auto *select = new SelectField(std::move(options), parent);
    select->setAccessibleName(QStringLiteral("模型"));
    select->setAccessibleDescription(hint);
    return select;
}

SelectField *languageSelectField(QWidget *parent, Form *form, const QList<Map> &languages, qint64 languageId,
                                 const QString &languageLine, std::function<void(const QString &)> onChanged)
{
    const QString hint = QStringLiteral("指定语种 ") + languageLine;
    SelectFieldOptions options;
    options.hint = hint;
    options.value = languageId == 0 ? QString() : QString::number(languageId);
    options.items = variants(languages);
    options.form = form;
    options.onChanged = std::move(onChanged);
    auto *select = new SelectField(std::move(options), parent);
    select->setAccessibleName(QStringLiteral("语种"));
    select->setAccessibleDescription(hint);
    return select;
}

void replaceRowWidget(QHBoxLayout *row, QWidget *old, QWidget *fresh)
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

ScriptControls buildScriptControls(QWidget *parent, Form *form, QStringList *lines, int instructionHeight,
                                   std::function<void(const QString &)> setMode)
{
    ScriptControls controls;
    CheckboxOptions simple;
    simple.value = (*lines)[ModeLine] == SimpleMode;
    simple.labelText = QStringLiteral("简单");
    simple.onChanged = [setMode](bool ticked) { setMode(ticked ? SimpleMode : ProfessionalMode); };
    controls.simple = new LabeledCheckbox(std::move(simple), parent);
    CheckboxOptions professional;
    professional.value = (*lines)[ModeLine] == ProfessionalMode;
    professional.labelText = QStringLiteral("专业");
    professional.onChanged = [setMode](bool ticked) { setMode(ticked ? ProfessionalMode : SimpleMode); };
    controls.professional = new LabeledCheckbox(std::move(professional), parent);

    // The role, style and instruction fields never refuse their text: their
    // checks read it into the script lines.
    AppTextFieldOptions role;
    role.hint = QStringLiteral("你非常善于写推广文案");
    role.value = (*lines)[RoleLine];
    role.form = form;
    role.validator = [lines](const QString &text) -> std::optional<QString> {
        (*lines)[RoleLine] = singleLine(text);
        return std::nullopt;
    };
    controls.role = new AppTextField(std::move(role), parent);
    controls.role->setAccessibleName(QStringLiteral("角色"));
    controls.role->setAccessibleDescription(QStringLiteral("你非常善于写推广文案"));

    AppTextFieldOptions style;
    style.hint = QStringLiteral("轻松、平易近人");
    style.value = (*lines)[StyleLine];
    style.form = form;
    style.validator = [lines](const QString &text) -> std::optional<QString> {
        (*lines)[StyleLine] = singleLine(text);
        return std::nullopt;
    };
    controls.style = new AppTextField(std::move(style), parent);
    controls.style->setAccessibleName(QStringLiteral("风格"));
    controls.style->setAccessibleDescription(QStringLiteral("轻松、平易近人"));

    AppTextFieldOptions instructions;
    instructions.hint = QStringLiteral("自定义GPT指令：\n多条指令请换行。");
    instructions.value = lines->mid(FirstInstructionLine).join(QLatin1Char('\n'));
    instructions.multiLine = true;
    instructions.boxHeight = instructionHeight;
    instructions.form = form;
    instructions.validator = [lines](const QString &text) -> std::optional<QString> {
        *lines = lines->mid(0, FirstInstructionLine) + instructionLines(text);
        return std::nullopt;
    };
    controls.instructions = new AppTextField(std::move(instructions), parent);
    controls.instructions->setAccessibleName(QStringLiteral("指令"));
    controls.instructions->setAccessibleDescription(QStringLiteral("自定义GPT指令：\n多条指令请换行。"));
    return controls;
}

QString categoryChipText(const Map &category)
{
    QStringList parts;
    for (const QVariant &name : category.list(QStringLiteral("path"))) {
        if (!isNullValue(name))
            parts.append(plainText(name));
    }
    parts.append(category.text(NameKey));
    return parts.join(QStringLiteral(" > "));
}

CategoryChips buildCategoryChips(const QList<Map> &categories, int width, std::function<void(int)> onRemove,
                                 std::function<void()> onAdd)
{
    CategoryChips result;
    QList<QWidget *> pieces;
    for (int i = 0; i < categories.size(); ++i) {
        const QString text = categoryChipText(categories[i]);
        auto *chip = new QFrame;
        chip->setObjectName(QStringLiteral("categoryChip"));
        chip->setStyleSheet(QStringLiteral("QFrame#categoryChip { border: 1px solid %1; border-radius: 4px; }")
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
        QToolButton *remove = iconActionButton({DeleteIcon, 14, Theme::TextGrey}, [onRemove, i] { onRemove(i); },
                                               deleteOptions);
        layout->addWidget(remove, 0, Qt::AlignVCenter);
        chip->setAccessibleName(text);
        result.chips.append(chip);
        result.deletes.append(remove);
        pieces.append(chip);
    }
    TextOptions linkText;
    linkText.color = Theme::Accent;
    IconLinkOptions linkOptions;
    linkOptions.gap = 2;
    linkOptions.tooltip = QStringLiteral("添加文章分类");
    linkOptions.padding = QMargins(2, 4, 2, 4);
    result.addLink = iconLabelLink({AddIcon, 16, Theme::Accent}, std::move(onAdd),
                                   greyText(QStringLiteral("添加分类"), linkText), linkOptions);
    pieces.append(result.addLink);

    result.area = new QWidget;
    auto *lines = new QVBoxLayout(result.area);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(ChipSpacing);
    QHBoxLayout *lineLayout = nullptr;
    int used = 0;
    for (QWidget *piece : std::as_const(pieces)) {
        const int pieceWidth = piece->sizeHint().width();
        if (!lineLayout || (used > 0 && used + ChipSpacing + pieceWidth > width)) {
            if (lineLayout)
                lineLayout->addStretch(1);
            auto *line = new QWidget(result.area);
            lineLayout = new QHBoxLayout(line);
            lineLayout->setContentsMargins(0, 0, 0, 0);
            lineLayout->setSpacing(ChipSpacing);
            lines->addWidget(line);
            used = 0;
        }
        lineLayout->addWidget(piece, 0, Qt::AlignVCenter);
        used += (used > 0 ? ChipSpacing : 0) + pieceWidth;
    }
    lineLayout->addStretch(1);
    return result;
}

bool addCategoryTo(Map *settings, const Map &record)
{
    const QString key = record.text(UniKey);
    QVariantList keys = settings->list(CateKeysKey);
    if (keys.contains(key)) {
        showErrorToast(QStringLiteral("当前分类已存在"));
        return false;
    }
    QVariantList list = settings->list(CateListKey);
    keys.append(key);
    list.append(QVariant::fromValue(record));
    settings->insert(CateKeysKey, keys);
    settings->insert(CateListKey, list);
    return true;
}

bool removeCategoryFrom(Map *settings, int index)
{
    QVariantList keys = settings->list(CateKeysKey);
    QVariantList list = settings->list(CateListKey);
    if (index < 0 || index >= list.size())
        return false;
    keys.removeAll(toMap(list[index]).text(UniKey));
    list.removeAt(index);
    settings->insert(CateKeysKey, keys);
    settings->insert(CateListKey, list);
    return true;
}

QPushButton *outlinedButton(const QString &label, const QColor &color, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(outlinedStyle(color));
    return button;
}

void styleOutlinedToggle(QPushButton *button, bool held)
{
    button->setProperty("held", held);
    button->setStyleSheet(outlinedStyle(held ? Theme::Accent : Theme::TextGrey));
}
