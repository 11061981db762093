#pragma once

#include "content/categories/CategoryChips.h"
#include "controls/Page.h"
#include "service/Map.h"

#include <QColor>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class LabeledCheckbox;
class QHBoxLayout;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;
class SelectField;

// What the writing dialogs (the writing instruction dialog and the write
// articles dialog) share: their base WritingDialog, the text-model account
// list and its choice, the language lookup's outcome, the script fields and
// the outlined buttons (the category chips are content/categories/CategoryChips).

// The "模型" drop-down's list from an "api.account.search" reply: the
// no-model entry first, then every account's entry (accountEntry); chosen is
// the entry of the sought id when its "status" is 1, else the no-model entry.
// The operator's choice in it is chooseAccount's (AccountChoice.h).
struct TextAccountList
{
    QList<Map> entries;
    Map chosen;
};
TextAccountList textAccountsOf(const Map &reply, qint64 soughtId);

// After a language lookup: line 2 of the script keeps its language when the
// list has one of that name (the id of which is returned), else becomes ""
// (0 is returned).
qint64 takeLanguage(const QList<Map> &languages, QStringList *lines);
// The "语种" drop-down's choice: line 2 becomes the language's name; returns
// its id (current when the id is unknown).
qint64 chooseLanguage(const QList<Map> &languages, const QString &idText, QStringList *lines, qint64 current);

// The "模型" and "语种" drop-downs, drawn anew from the state.
SelectField *accountSelect(QWidget *parent, Form *form, const QString &hint, const QList<Map> &entries,
                           const Map &chosen, std::function<void(const QString &)> onChanged);
SelectField *languageSelectField(QWidget *parent, Form *form, const QList<Map> &languages, qint64 languageId,
                                 const QString &languageLine, std::function<void(const QString &)> onChanged);
// Puts fresh in old's place in a row (at the end when old is null); old goes.
void replaceRowWidget(QHBoxLayout *row, QWidget *old, QWidget *fresh);

// The mode boxes and the role, style and instruction fields over the script
// lines: the boxes call setMode with "01" or "02"; the fields' checks read
// their texts into the lines when the form is validated.
struct ScriptControls
{
    LabeledCheckbox *simple = nullptr;
    LabeledCheckbox *professional = nullptr;
    AppTextField *role = nullptr;
    AppTextField *style = nullptr;
    AppTextField *instructions = nullptr;
};
ScriptControls buildScriptControls(QWidget *parent, Form *form, QStringList *lines, int instructionHeight,
                                   std::function<void(const QString &)> setMode);

// The category chips of the writing dialogs: their link reads "添加分类".
CategoryChipOptions writingChipOptions();

// An outlined button in a colour, and the publish button's two looks: the
// accent while settings are held, grey while none are.
QPushButton *outlinedButton(const QString &label, const QColor &color, QWidget *parent = nullptr);
void styleOutlinedToggle(QPushButton *button, bool held);

// What a writing dialog starts from.
struct WritingDialogSetup
{
    // Object names: <prefix>Dialog, <prefix>Title, <prefix>Content,
    // <prefix>Model, <prefix>Language, <prefix>Publish.
    QString namePrefix;
    QString title;
    QSize contentSize;
    // Between the rows of the content area.
    int rowSpacing = 8;
    // The "模型" drop-down's hint.
    QString modelHint;
    // The script lines and the publish settings it starts from.
    QStringList lines;
    Map publish;
    // An account the opening load seeks (when above 0) instead of the stored
    // choice; given at all, the operator's choice is never remembered.
    std::optional<qint64> presetAccount;
    // The opening load chooses the stored choice itself (not the list's
    // entry of its id) when that account is ready.
    bool keepsStoredChoice = false;
};

// The base of the writing dialogs: the title row over the content area, the
// "模型" row with the text-model accounts and the choice, the script rows
// ("模式", "语种", "角色", "风格", "指令") over the script lines with the
// language lookup of the chosen account, the categories and the publish
// settings. Opening loads the accounts (and the languages of a chosen
// account) under the overlay; a failed step's toast stays.
class WritingDialog : public Page
{
    Q_OBJECT
public:
    void opened() override;

    const QStringList &scriptLines() const { return m_lines; }
    qint64 languageId() const { return m_languageId; }
    const QList<Map> &accounts() const { return m_accounts; }
    const Map &chosenAccount() const { return m_chosen; }
    const QList<Map> &languages() const { return m_languages; }
    const Map &publishSettings() const { return m_publish; }
    // The labels of the rows shown, in the order they were added.
    QStringList rowLabels() const { return m_rowLabels; }

    QWidget *contentArea() const { return m_content; }
    SelectField *modelSelect() const { return m_modelSelect; }
    SelectField *languageSelect() const { return m_languageSelect; }
    LabeledCheckbox *simpleBox() const { return m_simple; }
    LabeledCheckbox *professionalBox() const { return m_professional; }
    AppTextField *roleField() const { return m_role; }
    AppTextField *styleField() const { return m_style; }
    AppTextField *instructionField() const { return m_instructions; }
    QWidget *addCategoryLink() const { return m_addCategory; }
    QList<QToolButton *> chipDeleteButtons() const { return m_chipDeletes; }
    QPushButton *publishButton() const { return m_publishButton; }
    QToolButton *closeButton() const { return m_closeButton; }

    // The "模型" drop-down's choice (the entry's id as text): a ready
    // account is remembered (see WritingDialogSetup::presetAccount) and its
    // languages are looked up.
    QCoro::Task<void> chooseAccount(const QString &idText);
    // "添加分类": the category picker, then takeCategory with its record.
    QCoro::Task<void> addCategory();
    // A category the picker returned: refused with "当前分类已存在" when its key is held.
    void takeCategory(const Map &record);
    void removeCategory(int index);
    // "写完后自动发布到网站": the publish settings dialog, then takePublishSettings.
    QCoro::Task<void> editPublishSettings();
    virtual void takePublishSettings(const std::optional<Map> &settings);

protected:
    WritingDialog(WritingDialogSetup setup, QWidget *parent);

    // The column of the content area; the dialog adds its rows to it.
    QVBoxLayout *contentColumn() const { return m_column; }
    // A row of column with a bold label of a width in front.
    QHBoxLayout *addLabelRow(QVBoxLayout *column, const QString &label, int labelWidth);
    void addModelRow(QVBoxLayout *column, int labelWidth);
    // The rows "模式" (modeGap between the boxes), "语种", "角色", "风格" and
    // "指令" (instructionHeight high), their controls made in parent.
    void addScriptRows(QWidget *parent, QVBoxLayout *column, int labelWidth, int modeGap, int instructionHeight);
    // The row "发布" with the publish button, as wide as the row or not.
    void addPublishRow(QVBoxLayout *column, int labelWidth, bool wide);

    // The map that holds the categories ("cate_keys", "cate_list").
    virtual Map &categoryHolder() = 0;
    // What opening loads after the accounts; false when it showed a toast.
    virtual QCoro::Task<bool> loadMore();
    // Draws every control anew from the state.
    virtual void redraw() = 0;
    // The model, mode and language controls, and the publish button.
    void redrawScript();
    void redrawPublish();

    Form *m_fields = nullptr;
    QStringList m_lines;
    Map m_publish;
    QWidget *m_addCategory = nullptr;
    QList<QToolButton *> m_chipDeletes;

private:
    QCoro::Task<void> load();
    QCoro::Task<bool> loadAccounts();
    QCoro::Task<bool> loadLanguages(bool opening);
    void redrawModel();
    void redrawLanguage();

    WritingDialogSetup m_setup;
    qint64 m_languageId = 0;
    QList<Map> m_accounts;
    Map m_chosen;
    QList<Map> m_languages;
    QStringList m_rowLabels;

    QWidget *m_content = nullptr;
    QVBoxLayout *m_column = nullptr;
    QHBoxLayout *m_modelRow = nullptr;
    QHBoxLayout *m_languageRow = nullptr;
    SelectField *m_modelSelect = nullptr;
    SelectField *m_languageSelect = nullptr;
    LabeledCheckbox *m_simple = nullptr;
    LabeledCheckbox *m_professional = nullptr;
    AppTextField *m_role = nullptr;
    AppTextField *m_style = nullptr;
    AppTextField *m_instructions = nullptr;
    QPushButton *m_publishButton = nullptr;
    QToolButton *m_closeButton = nullptr;
};
