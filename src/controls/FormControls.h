#pragma once

#include "service/Map.h"

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

// A field's check: no message passes; a message fails (shown in a toast).
using TextValidator = std::function<std::optional<QString>(const QString &)>;
using NumberValidator = std::function<std::optional<QString>(double)>;

// What every field of a Form offers. A failed check shows its message in a
// toast, never under the field; the field only turns its outline red.
class FormField
{
public:
    virtual ~FormField() = default;
    // Runs the field check (the validator always runs; a message while the
    // overlay is shown passes). Returns true when it passes.
    virtual bool check() = 0;
    // Live: the field re-checks itself at every change until it loses focus.
    virtual bool isLive() const = 0;
    // The red outline of a failed check is shown.
    virtual bool hasError() const = 0;
    // The re-check a rebuild of the screen gives the field: only while live.
    virtual void recheck() {}
};

// The form of a screen: validates its fields top to bottom (in the order they
// were added), running every check; valid when all passed.
class Form : public QObject
{
    Q_OBJECT
public:
    explicit Form(QObject *parent = nullptr);
    void add(FormField *field);
    void remove(FormField *field);
    bool validate();
    // Runs the re-check that a rebuild of the screen gives the live fields
    // (a drop-down once the operator has picked a value, a field whose check failed).
    void rebuild();
    QList<FormField *> fields() const { return m_fields; }

private:
    QList<FormField *> m_fields;
};

// How a required field counts a text of nothing but blanks (spaces, tabs,
// line breaks): as empty, or, for passwords, as typed characters.
enum class Blanks { AreEmpty, AreText };

// The check of a required field: empty text fails with message; any other
// text is written, as typed, into (*values)[key]. values must outlive the field.
TextValidator requiredInto(Map *values, const QString &key, const QString &message,
                           Blanks blanks = Blanks::AreEmpty);
// The same check, failing also with shortMessage when the text has fewer than
// minLength UTF-16 code units.
TextValidator requiredInto(Map *values, const QString &key, const QString &message, int minLength,
                           const QString &shortMessage, Blanks blanks = Blanks::AreEmpty);

struct AppTextFieldOptions
{
    QString hint;
    QString value;
    bool readOnly = false;
    bool obscure = false;
    int maxLines = 1;
    int fontSize = 14;
    std::optional<QMargins> contentPadding; // 15 on every side when absent
    bool multiLine = false;                 // text-area mode
    int boxHeight = 240;                    // text-area height
    bool keepText = true;
    TextValidator validator;
    std::function<void(const QString &)> onChanged;
    std::function<void()> onTap;
    Form *form = nullptr;                   // added to this form when given
};

// Text and password entry, also a multi-line text area.
class AppTextField : public QWidget, public FormField
{
    Q_OBJECT
public:
    explicit AppTextField(AppTextFieldOptions options, QWidget *parent = nullptr);
    ~AppTextField() override;

    QString text() const;
    // The screen rebuilt the field with a new value: with keepText false the
    // text becomes the value (cursor at its end); with keepText true nothing changes.
    void rebuild(const QString &value);
    // Sets the text as the operator would have typed it.
    void setText(const QString &text);

    bool check() override;
    void recheck() override;
    bool isLive() const override { return m_live; }
    bool hasError() const override { return m_error; }

    QLineEdit *lineEdit() const { return m_line; }        // one-line mode
    QPlainTextEdit *textEdit() const { return m_area; }   // maxLines > 1 or text-area mode
    // The widget that takes the keyboard focus (the line edit or the text area).
    QWidget *editor() const;
    QMargins contentPadding() const { return m_padding; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    AppTextFieldOptions m_options;
    QPointer<Form> m_form;
    QLineEdit *m_line = nullptr;
    QPlainTextEdit *m_area = nullptr;
    QMargins m_padding;
    bool m_live = false;
    bool m_error = false;
    bool m_settingText = false;
    void putText(const QString &text);
    void onEdited();
    bool runCheck();
};

struct NumberStepperOptions
{
    QString hint;
    QString value;              // the number as text
    qint64 min = 0;
    NumberValidator validator;
    std::function<void(double)> onChanged;
    bool keepText = true;
    Form *form = nullptr;
};

// A whole number with up and down arrows.
class NumberStepperField : public QWidget, public FormField
{
    Q_OBJECT
public:
    explicit NumberStepperField(NumberStepperOptions options, QWidget *parent = nullptr);
    ~NumberStepperField() override;

    QString text() const;
    void rebuild(const QString &value);
    void setText(const QString &text);  // as if typed
    void stepUp();
    void stepDown();

    bool check() override;
    void recheck() override;
    bool isLive() const override { return m_live; }
    bool hasError() const override { return m_error; }

    QLineEdit *lineEdit() const { return m_line; }
    QWidget *upButton() const { return m_up; }
    QWidget *downButton() const { return m_down; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    NumberStepperOptions m_options;
    QPointer<Form> m_form;
    QLineEdit *m_line = nullptr;
    QWidget *m_up = nullptr;
    QWidget *m_down = nullptr;
    bool m_live = false;
    bool m_error = false;
    bool m_reverting = false;
    void putText(const QString &text);
    void onEdited(const QString &text);
    void stepped(qint64 number);
    bool runCheck();
};

struct CheckboxOptions
{
    bool value = false;
    int size = 18;
    QWidget *label = nullptr;              // any piece of screen
    QString labelText;                     // or a plain text label
    std::function<void(bool)> onChanged;
    // Awaited after a change; a result other than an invalid QVariant flips the tick back.
    std::function<QCoro::Task<QVariant>(bool)> guard;
    bool disabled = false;
};

// A tick box with a label.
class LabeledCheckbox : public QWidget
{
    Q_OBJECT
public:
    explicit LabeledCheckbox(CheckboxOptions options, QWidget *parent = nullptr);

    bool isChecked() const { return m_checked; }
    // The owner rebuilt the box: the tick takes value only when it differs from
    // the value the owner passed before.
    void rebuild(bool value);
    void setDisabled(bool disabled);
    bool isDisabled() const { return m_options.disabled; }
    // A click on the box (as the operator would); nothing while disabled.
    void toggle();

    // The box: a check box (role, state and Space key) with its own look.
    QCheckBox *box() const { return m_box; }
    QWidget *label() const { return m_label; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<void> changeTo(bool checked);
    CheckboxOptions m_options;
    bool m_checked = false;
    bool m_lastOwnerValue = false;
    bool m_pressed = false;
    bool m_showing = false;
    QCheckBox *m_box = nullptr;
    QWidget *m_label = nullptr;
    void showTick();
};

struct SelectFieldOptions
{
    QString hint;
    QString value;              // the chosen item's "id" as text; "" shows the hint
    QVariantList items;         // maps with "id" and "title" or else "name"
    TextValidator validator;
    std::function<void(const QString &)> onChanged;
    Form *form = nullptr;
};

// A drop-down list.
class SelectField : public QWidget, public FormField
{
    Q_OBJECT
public:
    explicit SelectField(SelectFieldOptions options, QWidget *parent = nullptr);
    ~SelectField() override;

    QString value() const;
    // The entries shown: (value, label) in order.
    QList<std::pair<QString, QString>> entries() const;
    // The screen rebuilt the field: new items; the shown value stays the one the
    // operator picked, else becomes value.
    void rebuild(const QString &value, const QVariantList &items);
    // Chooses an entry as the operator would.
    void choose(const QString &value);

    bool check() override;
    // The re-check of a rebuild once the operator has picked a value (while live).
    void recheck() override;
    bool isLive() const override { return m_live; }
    bool hasError() const override { return m_error; }
    // The text shown: the chosen entry's label, or "" while the hint shows.
    QString shownText() const;

    QComboBox *comboBox() const { return m_combo; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    SelectFieldOptions m_options;
    QPointer<Form> m_form;
    QComboBox *m_combo = nullptr;
    QString m_value;
    bool m_live = false;
    bool m_error = false;
    bool m_picked = false;
    bool m_filling = false;
    void fill();
    void showValue();
    void picked(int index);
    bool runCheck();
};
