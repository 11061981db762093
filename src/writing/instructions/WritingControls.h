#pragma once

#include "service/Map.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class LabeledCheckbox;
class Page;
class QHBoxLayout;
class QPushButton;
class QToolButton;
class QWidget;
class SelectField;

// What the writing dialogs (the writing instruction dialog and the write
// articles dialog) share: the text-model account list and its choice, the
// language lookup's outcome, the script fields, the category chips and the
// outlined buttons.

// The "模型" drop-down's list from an "api.account.search" reply: the
// no-model entry first, then every account with its label in "title"; chosen
// is the entry of the sought id when its "status" is 1, else the no-model entry.
struct TextAccountList
{
    QList<Map> entries;
    Map chosen;
};
TextAccountList textAccountsOf(const Map &reply, qint64 soughtId);
// An account as the drop-down lists it: the record with its label in "title".
Map textAccountEntry(const Map &record);

// The operator's choice in the "模型" drop-down (the entry's id as text). An
// account that is not ready opens the account dialog first: the saved record
// replaces its entry; a deleted one leaves the list. Completes with the entry
// chosen, or nothing when nothing was chosen (unknown id, dialog closed, the
// account deleted, or the owner gone).
QCoro::Task<std::optional<Map>> pickTextAccount(Page *owner, QList<Map> *entries, QString idText);
// Whether the list has an entry of that id (a choice of a deleted account goes).
bool hasEntry(const QList<Map> &entries, qint64 id);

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

// The chips of the chosen categories with their delete icons, then the link
// "添加分类", wrapped into lines of at most width pixels.
struct CategoryChips
{
    QWidget *area = nullptr;
    QList<QWidget *> chips;
    QList<QToolButton *> deletes;
    QWidget *addLink = nullptr;
};
CategoryChips buildCategoryChips(const QList<Map> &categories, int width, std::function<void(int)> onRemove,
                                 std::function<void()> onAdd);
// A picked category joins "cate_keys" and "cate_list" of the map; one held
// already is refused with the error toast "当前分类已存在". True when added.
bool addCategoryTo(Map *settings, const Map &record);
// Removes the chip's category from "cate_list" and its key from "cate_keys".
bool removeCategoryFrom(Map *settings, int index);
// A category chip's text: the "path" names and the "name", joined by " > ".
QString categoryChipText(const Map &category);

// An outlined button in a colour, and the publish button's two looks: the
// accent while settings are held, grey while none are.
QPushButton *outlinedButton(const QString &label, const QColor &color, QWidget *parent = nullptr);
void styleOutlinedToggle(QPushButton *button, bool held);
