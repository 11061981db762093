#pragma once

#include "content/categories/CategoryChips.h"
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
// language lookup's outcome, the script fields and the outlined buttons (the
// category chips are content/categories/CategoryChips).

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
