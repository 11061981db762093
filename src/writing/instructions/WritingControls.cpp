/*
 * Supplies the controls and the base page that the writing dialogs share, with the script kept as
 * a list of lines whose first positions have fixed meanings. Opening runs load: accounts first,
 * then the languages of a chosen account, then what a subclass adds in loadMore, and last a
 * redraw. Later choices change the state and redraw, which replaces both drop-downs with new ones.
 * Typed text is the exception, as it reaches the script lines only when the form is validated. A
 * subclass must add the model and script rows before its first redraw.
 */
#include "writing/instructions/WritingControls.h"

#include "content/categories/CategoryPicker.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "writing/accounts/AccountApi.h"
#include "writing/accounts/AccountChoice.h"
#include "writing/instructions/WritingApi.h"
#include "writing/instructions/WritingSettings.h"
#include "writing/publish/PublishSetupDialog.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace WritingSettings;

namespace {

const QString IdKey = QStringLiteral("id");
const QString NameKey = QStringLiteral("name");
const QString StatusKey = QStringLiteral("status");

QVariantList variants(const QList<Map> &maps)
{
    QVariantList list;
    for (const Map &map : maps)
        list.append(QVariant::fromValue(map));
    return list;
}

// Both %1 marks take the same colour. QColor::name() gives #rrggbb, so an alpha value would be
// lost.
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
    // The line is emptied first and put back only on a match, so a language the account lacks
    // cannot stay in the script. With "English" held, a list that has it under id 3 returns 3 and
    // keeps the line; a list without it returns 0 and leaves the line empty. The list must be long
    // enough to have a LanguageLine entry.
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
        // Ids are compared as text because the drop-down reports its choice as text. An unknown id
        // leaves both the script line and the current id alone, so name and id stay a pair.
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
    // 0 stands for no language, so the field gets an empty value and not the text "0".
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
    // The place is looked up before the removal, since indexOf finds nothing after it. In the
    // model row the label has index 0, so the first drop-down goes to 1 (the count), and later
    // ones find the old one at 1 and take its place.
    const int at = old ? row->indexOf(old) : -1;
    if (old) {
        row->removeWidget(old);
        old->hide();
        // Not deleted at once: the redraw that replaces a drop-down can be running inside that
        // drop-down's own onChanged.
        old->deleteLater();
    }
    row->insertWidget(at >= 0 ? at : row->count(), fresh, 1);
    fresh->show();
}

// The text fields' checks keep the lines pointer and write through it later, so the list must
// outlive the controls; WritingDialog passes its member m_lines.
ScriptControls buildScriptControls(QWidget *parent, Form *form, QStringList *lines, int instructionHeight,
                                   std::function<void(const QString &)> setMode)
{
    ScriptControls controls;
    CheckboxOptions simple;
    simple.value = (*lines)[ModeLine] == SimpleMode;
    simple.labelText = QStringLiteral("简单");
    // Unticking one box selects the other mode, so a click on either box leaves exactly one mode
    // in force.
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
    // The role must stay a single entry: the lines are later joined with line breaks, and a break
    // inside it would push the entries after it out of place.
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
    // The fixed lines are kept and everything after them is replaced, so instructions removed from
    // the box do not linger at the end of the list.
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

// ------------------------------------------------------------ WritingDialog

WritingDialog::WritingDialog(WritingDialogSetup setup, QWidget *parent)
    : Page(parent)
    , m_lines(setup.lines)
    , m_publish(setup.publish)
    , m_setup(std::move(setup))
{
    // m_lines and m_publish are declared before m_setup, so they copy from setup before it is
    // moved. Declared after it, they would read a moved-from object.
    const QString &prefix = m_setup.namePrefix;
    setObjectName(prefix + QStringLiteral("Dialog"));
    // Until the accounts arrive, and after a failed load, the drop-down has the no-model entry to
    // show.
    m_chosen = noModelEntry();
    m_accounts.append(noModelEntry());
    m_fields = new Form(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(dialogTitleRow(this, m_setup.title, prefix + QStringLiteral("Title"), &m_closeButton));
    auto *body = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(dialogContentPadding);
    m_content = new QWidget(body);
    m_content->setObjectName(prefix + QStringLiteral("Content"));
    m_content->setFixedSize(m_setup.contentSize);
    bodyLayout->addWidget(m_content);
    outer->addWidget(body);

    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(m_setup.rowSpacing);
}

QHBoxLayout *WritingDialog::addLabelRow(QVBoxLayout *column, const QString &label, int labelWidth)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    QWidget *text = boldText(label);
    text->setFixedWidth(labelWidth);
    // Top alignment keeps the label level with the first line of a tall field such as the
    // instruction box.
    row->addWidget(text, 0, Qt::AlignTop);
    column->addLayout(row);
    m_rowLabels.append(label);
    return row;
}

void WritingDialog::addModelRow(QVBoxLayout *column, int labelWidth)
{
    m_modelRow = addLabelRow(column, QStringLiteral("模型"), labelWidth);
}

void WritingDialog::addScriptRows(QWidget *parent, QVBoxLayout *column, int labelWidth, int modeGap,
                                  int instructionHeight)
{
    // The mode handler writes the line and redraws, and the redraw sets both boxes, so the one
    // that was not clicked follows too.
    const ScriptControls controls = buildScriptControls(parent, m_fields, &m_lines, instructionHeight,
                                                        [this](const QString &mode) {
                                                            m_lines[ModeLine] = mode;
                                                            redraw();
                                                        });
    m_simple = controls.simple;
    m_professional = controls.professional;
    m_role = controls.role;
    m_style = controls.style;
    m_instructions = controls.instructions;

    QHBoxLayout *mode = addLabelRow(column, QStringLiteral("模式"), labelWidth);
    mode->addWidget(m_simple);
    mode->addSpacing(modeGap);
    mode->addWidget(m_professional);
    mode->addStretch(1);
    m_languageRow = addLabelRow(column, QStringLiteral("语种"), labelWidth);
    addLabelRow(column, QStringLiteral("角色"), labelWidth)->addWidget(m_role, 1);
    addLabelRow(column, QStringLiteral("风格"), labelWidth)->addWidget(m_style, 1);
    addLabelRow(column, QStringLiteral("指令"), labelWidth)->addWidget(m_instructions, 1);
}

void WritingDialog::addPublishRow(QVBoxLayout *column, int labelWidth, bool wide)
{
    QHBoxLayout *row = addLabelRow(column, QStringLiteral("发布"), labelWidth);
    m_publishButton = outlinedButton(QStringLiteral("写完后自动发布到网站"), Theme::TextGrey, column->parentWidget());
    m_publishButton->setObjectName(m_setup.namePrefix + QStringLiteral("Publish"));
    connect(m_publishButton, &QPushButton::clicked, this, [this] { editPublishSettings(); });
    row->addWidget(m_publishButton, wide ? 1 : 0);
    if (!wide)
        row->addStretch(1);
}

void WritingDialog::opened()
{
    // A QCoro coroutine starts at once and runs on after its task is dropped, so opened returns
    // while the loading is still under way.
    load();
}

// ------------------------------------------------------------ loading

QCoro::Task<void> WritingDialog::load()
{
    // After a wait, members may be used only once the guard is checked, because the dialog can be
    // destroyed in between. The guard is a local of the coroutine and outlives the dialog.
    QPointer<WritingDialog> guard(this);
    showLoadingToast();
    bool clean = co_await loadAccounts();
    if (!guard || !guard->isShown())
        co_return;
    // Runs even when the accounts failed, so a subclass still gets its own data and the redraw
    // shows what did arrive.
    const bool more = co_await loadMore();
    if (!guard || !guard->isShown())
        co_return;
    redraw();
    // A toast shown by a failed step stays.
    if (clean && more)
        dismissLoadingToast();
}

QCoro::Task<bool> WritingDialog::loadMore()
{
    co_return true;
}

QCoro::Task<bool> WritingDialog::loadAccounts()
{
    QPointer<WritingDialog> guard(this);
    const QString type = str("text");
    const Map reply = co_await searchApiAccounts(type);
    if (!guard || !guard->isShown())
        co_return false;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    const Map stored = storedTextModel();
    // A preset id above 0 wins over the stored one: stored 7 and preset 12 seek 12, while stored 7
    // and preset 0 seek 7.
    qint64 sought = stored.integer(IdKey);
    if (m_setup.presetAccount && *m_setup.presetAccount > 0)
        sought = *m_setup.presetAccount;
    const TextAccountList list = textAccountsOf(reply, sought);
    m_accounts = list.entries;
    m_chosen = list.chosen;
    // The stored choice itself stays chosen when it is a ready account.
    if (m_setup.keepsStoredChoice && m_chosen.integer(IdKey) > 0)
        m_chosen = stored;
    if (m_chosen.integer(IdKey) > 0)
        co_return co_await loadLanguages(true);
    co_return true;
}

QCoro::Task<bool> WritingDialog::loadLanguages(bool opening)
{
    QPointer<WritingDialog> guard(this);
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

// ------------------------------------------------------------ drawing

void WritingDialog::redrawScript()
{
    // The role, style and instruction fields are left out of the redraw: they may hold typed text
    // that no validation has yet copied to m_lines, and drawing them from the lines would lose it.
    redrawModel();
    m_simple->rebuild(m_lines[ModeLine] == SimpleMode);
    m_professional->rebuild(m_lines[ModeLine] == ProfessionalMode);
    redrawLanguage();
}

void WritingDialog::redrawModel()
{
    SelectField *select = accountSelect(m_content, m_fields, m_setup.modelHint, m_accounts, m_chosen,
                                        [this](const QString &id) { chooseAccount(id); });
    select->setObjectName(m_setup.namePrefix + QStringLiteral("Model"));
    replaceRowWidget(m_modelRow, m_modelSelect, select);
    m_modelSelect = select;
}

void WritingDialog::redrawLanguage()
{
    SelectField *select = languageSelectField(m_content, m_fields, m_languages, m_languageId, m_lines[LanguageLine],
                                              [this](const QString &id) {
                                                  m_languageId = chooseLanguage(m_languages, id, &m_lines, m_languageId);
                                                  redraw();
                                              });
    select->setObjectName(m_setup.namePrefix + QStringLiteral("Language"));
    replaceRowWidget(m_languageRow, m_languageSelect, select);
    m_languageSelect = select;
}

void WritingDialog::redrawPublish()
{
    // The button is null in a dialog that has not added the publish row.
    if (m_publishButton)
        styleOutlinedToggle(m_publishButton, !m_publish.isEmpty());
}

// ------------------------------------------------------------ operator actions

QCoro::Task<void> WritingDialog::chooseAccount(const QString &idText)
{
    QPointer<WritingDialog> guard(this);
    // The :: calls the free function and not this method. It gets a pointer to m_accounts because
    // the list itself can change during the choice, which is why a deleted account is checked for
    // below.
    const std::optional<Map> entry = co_await ::chooseAccount(this, &m_accounts, idText);
    if (!guard || !guard->isShown())
        co_return;
    if (!entry) {
        // A choice of an account deleted from its dialog goes with it.
        if (!hasAccountEntry(m_accounts, m_chosen.integer(IdKey)))
            m_chosen = noModelEntry();
        // Nothing was chosen, so the drop-down is drawn again to show m_chosen in place of the
        // operator's pick.
        redraw();
        co_return;
    }
    m_chosen = *entry;
    // A preset counts by being given, not by its value: with preset 0 nothing is stored. An
    // account that is not ready can be used in this dialog but is not remembered.
    if (m_chosen.integer(StatusKey) == 1 && !m_setup.presetAccount)
        storeTextModel(m_chosen);
    if (m_chosen.integer(IdKey) > 0) {
        co_await loadLanguages(false);
        if (!guard || !guard->isShown())
            co_return;
    }
    redraw();
}

QCoro::Task<void> WritingDialog::addCategory()
{
    QPointer<WritingDialog> guard(this);
    const std::optional<Map> record = co_await showCategoryPicker(this);
    // record has no value when the picker returned no category; then nothing changes.
    if (!guard || !guard->isShown() || !record)
        co_return;
    takeCategory(*record);
}

void WritingDialog::takeCategory(const Map &record)
{
    if (addCategoryTo(&categoryHolder(), record))
        redraw();
}

void WritingDialog::removeCategory(int index)
{
    if (removeCategoryFrom(&categoryHolder(), index))
        redraw();
}

QCoro::Task<void> WritingDialog::editPublishSettings()
{
    QPointer<WritingDialog> guard(this);
    // This copy belongs to the coroutine, so the values stay put while the other dialog is open.
    // The optional has a value even when the map is empty.
    const std::optional<Map> values = m_publish;
    const std::optional<Map> result = co_await showPublishSetupDialog(this, values);
    if (!guard || !guard->isShown())
        co_return;
    takePublishSettings(result);
}

void WritingDialog::takePublishSettings(const std::optional<Map> &settings)
{
    // No value empties the settings, and the redraw then turns the publish button grey.
    m_publish = settings.value_or(Map());
    redraw();
}
