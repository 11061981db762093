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

class QLineEdit;
class QPlainTextEdit;
class QComboBox;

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
    // Runs the re-check that a rebuild of the screen gives the fields that
    // ask for it (the drop-downs once the operator has picked a value).
    void rebuild();

private:
    QList<FormField *> m_fields;
};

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
    bool isLive() const override { return m_live; }
    bool hasError() const override { return m_error; }

    QLineEdit *lineEdit() const { return m_line; }        // one-line mode
    QPlainTextEdit *textEdit() const { return m_area; }   // maxLines > 1 or text-area mode

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Private;
    AppTextFieldOptions m_options;
    QLineEdit *m_line = nullptr;
    QPlainTextEdit *m_area = nullptr;
    bool m_live = false;
    bool m_error = false;
    void onEdited();
    bool runCheck(bool fromForm);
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
    QLineEdit *m_line = nullptr;
    QWidget *m_up = nullptr;
    QWidget *m_down = nullptr;
    bool m_live = false;
    bool m_error = false;
    bool m_reverting = false;
    void onEdited(const QString &text);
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
    // A click on the box (as the operator would).
    void toggle();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<void> changeTo(bool checked);
    CheckboxOptions m_options;
    bool m_checked = false;
    bool m_lastOwnerValue = false;
    QWidget *m_box = nullptr;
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
    // The re-check of a rebuild once the operator has picked a value.
    void recheck();
    bool isLive() const override { return m_live; }
    bool hasError() const override { return m_error; }

    QComboBox *comboBox() const { return m_combo; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    SelectFieldOptions m_options;
    QComboBox *m_combo = nullptr;
    bool m_live = false;
    bool m_error = false;
    bool m_picked = false;
    void fill();
    bool runCheck();
};
