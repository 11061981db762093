#include "writing/instructions/WritingControls.h"

#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/Page.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/Utf8.h"
#include "writing/accounts/AccountChoice.h"
#include "writing/instructions/WritingSettings.h"

#include <QHBoxLayout>
#include <QPushButton>

#include <algorithm>

using namespace WritingSettings;

namespace {


const QString IdKey = QStringLiteral("id");
const QString NameKey = QStringLiteral("name");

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

TextAccountList textAccountsOf(const Map &reply, qint64 soughtId)
{
    TextAccountList list;
    list.entries.append(noModelEntry());
    list.entries.append(accountEntries(reply));
    list.chosen = readyAccountEntry(list.entries, soughtId).value_or(noModelEntry());
    return list;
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
    options.items = accountItems(entries);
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

CategoryChipOptions writingChipOptions()
{
    return CategoryChipOptions{QStringLiteral("添加分类"), QStringLiteral("添加文章分类")};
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
