// The form controls and the form's validation: one toast per validation (the
// first failing field's), every validator running, the live re-check, the
// number stepper's rules, the checkbox's guard and the drop-down's entries.

#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/Page.h"
#include "service/Completion.h"
#include "support/UiHelpers.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

// Options are written with designated initializers, naming only what differs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using Kind = OverlayState::Kind;

// A page that stacks the controls of a test from the top.
class FieldsPage final : public Page
{
public:
    // The stretch goes in first and stays the last item of the layout. It takes up the spare
    // height, so the controls keep their own heights at the top instead of being spread over the
    // page.
    FieldsPage()
    {
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(20, 20, 20, 20);
        m_layout->setSpacing(12);
        m_layout->addStretch();
    }

    // Puts the widget just before the closing stretch: the first one lands at index 0 (count 1),
    // the second at index 1 (count 2). The page becomes the widget's parent and so its owner. The
    // pointer comes back with its own type, so a test can create a control and use it in one
    // statement.
    template<typename T>
    T *add(T *widget)
    {
        m_layout->insertWidget(m_layout->count() - 1, widget);
        // A child added to a page that is already on screen is not visible straight away, so it is
        // shown explicitly here.
        widget->show();
        // Activating the layout and then delivering the pending layout requests of all widgets
        // settles the geometry before returning. Tests such as look() compare heights and
        // positions right after add(), without running the event loop first.
        m_layout->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return widget;
    }

private:
    // Owned by the page through its parent. Its last item must remain the stretch, as add()
    // inserts at count - 1.
    QVBoxLayout *m_layout = nullptr;
};

// Ignores the route and the arguments: whatever is opened, the result is a FieldsPage. The
// unchecked cast in FormControlsTest::page() depends on this.
Page *buildFieldsPage(const QString &, const std::optional<Map> &)
{
    return new FieldsPage;
}

// A validator that counts its calls and fails on an empty text.
struct Required
{
    // Handed out as the failure for an empty text. It is read at the time of the call, not when
    // the validator is made.
    QString message;
    // The texts in the order they were checked: the size gives the number of runs, last() the text
    // of the latest one.
    QStringList seen;

    // The returned function keeps a pointer to this object, not a copy. The object must therefore
    // stay in place for as long as a field may still run the validator, and the results are read
    // from the same object that made it.
    TextValidator validator()
    {
        return [this](const QString &text) -> std::optional<QString> {
            // Recorded before the check, so a failing run counts as well as a passing one.
            seen.append(text);
            if (text.isEmpty())
                return message;
            return std::nullopt;
        };
    }
};

// Four items that cover the choice of a label: title only, name only, neither, and both. As
// selectEntriesAndHint() shows, the title wins over the name, and the item with neither (id 3)
// gives no entry, so four items make three entries with the values 1, 2 and 4.
QVariantList sampleItems()
{
    return {
        QVariant::fromValue(Map{{"id", qint64(1)}, {"title", "甲"}}),
        QVariant::fromValue(Map{{"id", qint64(2)}, {"name", "乙"}}),
        QVariant::fromValue(Map{{"id", qint64(3)}}),
        QVariant::fromValue(Map{{"id", qint64(4)}, {"title", "丙标题"}, {"name", "丙名称"}}),
    };
}

} // namespace

// Every test function, and every row of a data-driven one, starts with a new app and an empty page
// from init(). Tests add their controls to that page and then look at the field, at the values the
// callbacks recorded, and at the overlay.
class FormControlsTest final : public QObject
{
    Q_OBJECT

private:
    // Lives from init() to cleanup(), and takes the page and the controls on it along when it
    // goes.
    std::unique_ptr<Ui::TestApp> m_app;
    // The cast is not checked at run time; it holds because buildFieldsPage() is the only builder
    // given to the app.
    FieldsPage *page() const { return static_cast<FieldsPage *>(m_app->topPage()); }

    // Taps the toast away and waits until it is gone, so that a later check for Kind::None or for
    // a new toast is not answered by the old one. A failing QVERIFY returns from this helper only:
    // the failure is recorded, but the calling test carries on.
    void closeOverlay()
    {
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. If the page check fails
    // here, the test function itself is not run.
    void init()
    {
        m_app = std::make_unique<Ui::TestApp>(buildFieldsPage);
        m_app->open(QStringLiteral("/"));
        QVERIFY(page());
    }

    // Runs after the test function has returned, so the forms and the variables captured by
    // reference in validators and callbacks are already gone when the fields are destroyed here.
    // Tearing a field down must neither reach for its form nor call back into the test.
    void cleanup()
    {
        m_app.reset();
    }

    // ------------------------------------------------------------ Form

    void firstFailingFieldAloneToasts()
    {
        Form form;
        Required name{QStringLiteral("请输入用户名"), {}};
        Required password{QStringLiteral("请输入密码"), {}};
        auto *first = page()->add(new AppTextField({.hint = QStringLiteral("用户名"),
                                                    .validator = name.validator(), .form = &form}));
        auto *second = page()->add(new AppTextField({.hint = QStringLiteral("密码"), .obscure = true,
                                                     .validator = password.validator(), .form = &form}));

        // Both texts are empty, so both validators return their message. The fields are checked in
        // the order they were added: the name fails and its toast goes up, and the password's
        // message then finds an overlay already showing and no longer counts as a failure. The
        // toast is there as soon as validate() returns, so nothing is waited for.
        QVERIFY(!form.validate());
        QCOMPARE(Ui::overlay().kind, Kind::Info);
        QCOMPARE(Ui::overlay().text, QStringLiteral("请输入用户名"));
        QCOMPARE(name.seen.size(), 1);
        QCOMPARE(password.seen.size(), 1); // ran, but passed under the toast
        // Only the field whose failure was toasted is outlined and becomes live. The second one
        // stays untouched until a later validation reaches it with no overlay in the way.
        QVERIFY(first->hasError());
        QVERIFY(first->isLive());
        QVERIFY(!second->hasError());
        QVERIFY(!second->isLive());
        Ui::saveShot(page(), QStringLiteral("form-two-required"));

        // Filled in: the form is valid and the outline clears.
        closeOverlay();
        // The first field is live by now, so typing already re-checks it. The closing check for
        // Kind::None covers that re-check as well as the second validation.
        QVERIFY(Ui::typeText(first, QStringLiteral("admin")));
        QVERIFY(Ui::typeText(second, QStringLiteral("secret")));
        QVERIFY(form.validate());
        QVERIFY(!first->hasError());
        QCOMPARE(Ui::overlay().kind, Kind::None);
    }

    // The loading overlay has the same effect as the first field's toast in
    // firstFailingFieldAloneToasts(): while it shows, a validator's message marks nothing and does
    // not make the validation fail.
    void validatorsRunUnderTheLoadingOverlay()
    {
        Form form;
        int textCalls = 0, numberCalls = 0, selectCalls = 0;
        auto *text = page()->add(new AppTextField({.hint = QStringLiteral("名称"),
                                                   .validator = [&](const QString &) -> std::optional<QString> {
                                                       ++textCalls;
                                                       return QStringLiteral("请输入名称");
                                                   },
                                                   .form = &form}));
        auto *number = page()->add(new NumberStepperField({.hint = QStringLiteral("端口"),
                                                           .value = QStringLiteral("1"),
                                                           .min = 1,
                                                           .validator = [&](double) -> std::optional<QString> {
                                                               ++numberCalls;
                                                               return QStringLiteral("端口错误");
                                                           },
                                                           .form = &form}));
        auto *select = page()->add(new SelectField({.hint = QStringLiteral("分组"),
                                                    .items = sampleItems(),
                                                    .validator = [&](const QString &) -> std::optional<QString> {
                                                        ++selectCalls;
                                                        return QStringLiteral("请选择分组");
                                                    },
                                                    .form = &form}));
        // Must come before validate(). Without the overlay the text field's message would be
        // toasted and the validation would return false.
        showLoadingToast(QStringLiteral("正在保存"));

        // All three validators return a message, yet the result is true. The counters show that
        // each still ran exactly once, which matters for validators that store their value as a
        // side effect, as those of requiredInto() do.
        QVERIFY(form.validate());
        QCOMPARE(textCalls, 1);
        QCOMPARE(numberCalls, 1);
        QCOMPARE(selectCalls, 1);
        // The loading toast has not been replaced by any of the three messages.
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QVERIFY(!text->hasError());
        QVERIFY(!number->hasError());
        QVERIFY(!select->hasError());
    }

    // The overlay kind is carried as an int column, and the test casts the shown kind to int for
    // the comparison.
    void toastKindPerControl_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("kind");
        QTest::newRow("text field: information") << "text" << int(Kind::Info);
        QTest::newRow("number field: error") << "number" << int(Kind::Error);
        QTest::newRow("drop-down: error") << "select" << int(Kind::Error);
    }

    void toastKindPerControl()
    {
        QFETCH(QString, control);
        QFETCH(int, kind);
        Form form;
        const QString message = QStringLiteral("不合要求");
        // QVariant lets one list record what the three controls pass on: a text from the text
        // field and the drop-down, a double from the number field.
        QList<QVariant> seen;
        FormField *field = nullptr;
        if (control == QLatin1String("text")) {
            field = page()->add(new AppTextField({.hint = QStringLiteral("名称"), .value = QStringLiteral("x"),
                                                  .validator = [&](const QString &t) -> std::optional<QString> {
                                                      seen.append(t);
                                                      return message;
                                                  },
                                                  .form = &form}));
        } else if (control == QLatin1String("number")) {
            // An empty text reaches the validator as the lowest value.
            field = page()->add(new NumberStepperField({.hint = QStringLiteral("数量"), .value = QString(), .min = 3,
                                                        .validator = [&](double n) -> std::optional<QString> {
                                                            seen.append(n);
                                                            return message;
                                                        },
                                                        .form = &form}));
        } else {
            field = page()->add(new SelectField({.hint = QStringLiteral("分组"), .value = QStringLiteral("2"),
                                                 .items = sampleItems(),
                                                 .validator = [&](const QString &t) -> std::optional<QString> {
                                                     seen.append(t);
                                                     return message;
                                                 },
                                                 .form = &form}));
        }
        QVERIFY(!form.validate());
        QCOMPARE(int(Ui::overlay().kind), kind);
        QCOMPARE(Ui::overlay().text, message);
        QVERIFY(field->hasError());
        // What each validator must have been given: the text as it stands, 3.0 for the empty
        // number field with min 3, and for the drop-down the entry's value "2" rather than its
        // label. Comparing with a list of one also proves that a single validation runs the
        // validator once.
        const QVariant expected = control == QLatin1String("text")     ? QVariant(QStringLiteral("x"))
                                  : control == QLatin1String("number") ? QVariant(3.0)
                                                                       : QVariant(QStringLiteral("2"));
        QCOMPARE(seen, QList<QVariant>{expected});
    }

    // Follows one field through its states: validated and toasted, live with silent re-checks
    // while it has the focus, then quiet again once another field takes the focus, after which a
    // failure is toasted anew.
    void liveFieldRechecksWithoutToastsUntilFocusLeaves()
    {
        Form form;
        Required name{QStringLiteral("请输入名称"), {}};
        auto *field = page()->add(new AppTextField({.hint = QStringLiteral("名称"),
                                                    .validator = name.validator(), .form = &form}));
        auto *other = page()->add(new AppTextField({.hint = QStringLiteral("备注")}));

        // Validated while the operator is in the field: the toast taking the
        // keyboard for a moment does not end the field's live mode.
        field->lineEdit()->setFocus(Qt::TabFocusReason);
        // Focus arrives through window events, so it is waited for. The field has to hold it
        // before validate(), or the step where the toast borrows the keyboard would not be
        // exercised.
        QTRY_VERIFY(field->lineEdit()->hasFocus());
        QVERIFY(!form.validate());
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请输入名称")));
        closeOverlay();
        QVERIFY(field->isLive());
        // Closing the toast gives the keyboard back to the line edit without the test setting the
        // focus again.
        QTRY_VERIFY(field->lineEdit()->hasFocus());

        // Each keystroke re-checks: the outline follows the text, no toast.
        QVERIFY(Ui::typeText(field, QStringLiteral("a")));
        QCOMPARE(name.seen.last(), QStringLiteral("a"));
        QVERIFY(!field->hasError());
        // Clearing the text fails the validator again. This time only the outline returns, because
        // the field is live.
        QVERIFY(Ui::typeText(field, QString()));
        QCOMPARE(name.seen.last(), QString());
        QVERIFY(field->hasError());
        QCOMPARE(Ui::overlay().kind, Kind::None);
        QVERIFY(field->isLive());
        Ui::saveShot(field, QStringLiteral("text-field-error-focused"));

        // Still live while it keeps the focus: a validation fails silently.
        QVERIFY(!form.validate());
        QCOMPARE(Ui::overlay().kind, Kind::None);

        // Focus gone: quiet again, the next failed validation toasts.
        other->lineEdit()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(!field->isLive());
        QVERIFY(field->hasError()); // the outline stays red until the next check
        QVERIFY(!form.validate());
        QCOMPARE(Ui::overlay().kind, Kind::Info);
        QCOMPARE(Ui::overlay().text, QStringLiteral("请输入名称"));
    }

    // Field and form may be destroyed in either order. A deleted field takes itself off the form's
    // list, so the next validate() does not reach a dead object, and an emptied form is valid.
    void removedFieldLeavesTheForm()
    {
        Form form;
        Required name{QStringLiteral("请输入名称"), {}};
        auto *field = page()->add(new AppTextField({.hint = QStringLiteral("名称"),
                                                    .validator = name.validator(), .form = &form}));
        QCOMPARE(form.fields().size(), 1);
        delete field;
        QVERIFY(form.fields().isEmpty());
        QVERIFY(form.validate());
        QVERIFY(name.seen.isEmpty());

        // The form going first is no harm to its fields.
        auto *form2 = new Form;
        // Here the form goes first. The field must let go of it at that moment, since its own
        // destruction would otherwise sign off from a form that no longer exists.
        auto *kept = page()->add(new AppTextField({.hint = QStringLiteral("名称"), .form = form2}));
        delete form2;
        delete kept;
    }

    // ------------------------------------------------------------ AppTextField

    void requiredChecks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("minLength");
        QTest::addColumn<bool>("blanksAreText");
        // The message given, or "" when the text was stored as typed.
        QTest::addColumn<QString>("message");
        // Emptiness is decided before length: an empty password with a minimum of 5 gives the
        // required message, not the one for a short text. The length counts blanks even where
        // blanks alone count as empty, so " ab" reaches 3 and passes, while two spaces taken as
        // text are only 2 of 5 and are too short.
        QTest::newRow("empty") << "" << 0 << false << "必填";
        QTest::newRow("spaces") << "   " << 0 << false << "必填";
        QTest::newRow("blank lines") << "\n\n \t\r\n" << 0 << false << "必填";
        QTest::newRow("text with blanks kept") << " select 1; " << 0 << false << "";
        QTest::newRow("too short") << "ab" << 3 << false << "太短";
        QTest::newRow("blanks around, long enough") << " ab" << 3 << false << "";
        QTest::newRow("password of spaces") << "     " << 5 << true << "";
        QTest::newRow("empty password") << "" << 5 << true << "必填";
        QTest::newRow("short password of spaces") << "  " << 5 << true << "太短";
    }
    void requiredChecks()
    {
        QFETCH(QString, text);
        QFETCH(int, minLength);
        QFETCH(bool, blanksAreText);
        QFETCH(QString, message);
        Map values;
        const TextValidator check = requiredInto(&values, QStringLiteral("v"), QStringLiteral("必填"), minLength,
                                                 QStringLiteral("太短"), blanksAreText ? Blanks::AreText : Blanks::AreEmpty);
        // A pass gives no message, which value_or() turns into an empty text. That is unambiguous
        // here because neither of the two messages is empty.
        QCOMPARE(check(text).value_or(QString()), message);
        // The value is written to the map only when the check passes; after a failure the key is
        // absent rather than present with an empty text.
        QCOMPARE(values.contains(QStringLiteral("v")), message.isEmpty());
        // The stored text is not trimmed: " select 1; " keeps both of its outer blanks.
        if (message.isEmpty())
            QCOMPARE(values.text(QStringLiteral("v")), text);
        // The short call leaves the minimum length, its message and the treatment of blanks at
        // their defaults. The rows with a minimum of 0 all use Blanks::AreEmpty, so the same
        // message is expected from both calls.
        if (minLength == 0)
            QCOMPARE(requiredInto(&values, QStringLiteral("w"), QStringLiteral("必填"))(text).value_or(QString()), message);
    }

    void textFieldFollowsValueOnlyWithoutKeepText_data()
    {
        QTest::addColumn<bool>("keepText");
        QTest::addColumn<QString>("expected");
        QTest::newRow("keepText: the typed text stays") << true << QStringLiteral("typed");
        QTest::newRow("follow value: the owner's value") << false << QStringLiteral("owner");
    }

    // The field starts with one value, the operator types another, and the owner then passes a
    // third on rebuild. keepText decides which of the last two remains.
    void textFieldFollowsValueOnlyWithoutKeepText()
    {
        QFETCH(bool, keepText);
        QFETCH(QString, expected);
        QStringList changes;
        auto *field = page()->add(new AppTextField({.hint = QStringLiteral("关键词"), .value = QStringLiteral("start"),
                                                    .keepText = keepText,
                                                    .onChanged = [&](const QString &t) { changes.append(t); }}));
        QCOMPARE(field->text(), QStringLiteral("start"));
        QVERIFY(Ui::typeText(field, QStringLiteral("typed")));
        QCOMPARE(changes, QStringList{QStringLiteral("typed")});
        field->rebuild(QStringLiteral("owner"));
        QCOMPARE(field->text(), expected);
        // The cursor is at the end of whichever text won, so further typing continues after it.
        // Both expected texts have five characters, so the position is 5 in either row.
        QCOMPARE(field->lineEdit()->cursorPosition(), int(expected.size()));
        QCOMPARE(changes.size(), 1); // the owner's value is no change of the operator's
    }

    // Each mode is recognised by the editor inside: a field holds either a line edit or a text
    // edit, and the accessor for the other returns null. Code that handles any field has to check
    // which one it got.
    void textFieldModes()
    {
        int taps = 0;
        auto *password = page()->add(new AppTextField({.hint = QStringLiteral("密码"), .obscure = true}));
        auto *readOnly = page()->add(new AppTextField({.hint = QStringLiteral("文件"), .value = QStringLiteral("a.zip"),
                                                       .readOnly = true, .onTap = [&] { ++taps; }}));
        auto *lines = page()->add(new AppTextField({.hint = QStringLiteral("说明"), .maxLines = 3}));
        auto *area = page()->add(new AppTextField({.hint = QStringLiteral("SQL"), .multiLine = true, .boxHeight = 200}));

        QCOMPARE(password->lineEdit()->echoMode(), QLineEdit::Password);
        QVERIFY(!password->textEdit());

        // With the input method off, composed text cannot get in either. The key presses below
        // cover plain typing and deleting, and neither changes the file name.
        QVERIFY(!readOnly->lineEdit()->testAttribute(Qt::WA_InputMethodEnabled));
        readOnly->lineEdit()->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(readOnly->lineEdit(), QStringLiteral("b"));
        QTest::keyClick(readOnly->lineEdit(), Qt::Key_Backspace);
        QCOMPARE(readOnly->text(), QStringLiteral("a.zip"));
        // A read-only field still answers a click, which is how it can serve as a button, for
        // instance to choose a file. The tap may be reported a little later, so the count is
        // waited for.
        QVERIFY(Ui::click(readOnly->lineEdit()));
        QTRY_COMPARE(taps, 1);

        // A limit of more than one line is enough to get a text edit; multiLine is not needed for
        // that. boxHeight, in contrast, fixes the height of the whole field at 200, padding
        // included.
        QVERIFY(lines->textEdit() && !lines->lineEdit());
        QVERIFY(lines->height() > password->height());
        QVERIFY(area->textEdit());
        QCOMPARE(area->height(), 200);
        QCOMPARE(area->contentPadding(), QMargins(15, 15, 15, 15));
        QVERIFY(Ui::typeText(area->textEdit(), QStringLiteral("select 1;\nselect 2;")));
        QCOMPARE(area->text(), QStringLiteral("select 1;\nselect 2;"));

        // No width of its own: it takes the page's.
        QTRY_COMPARE(password->width(), page()->width() - 40);
        QCOMPARE(password->contentPadding(), QMargins(15, 15, 15, 15));
        // Padding given in the options replaces the default of 15 on every side. With 5 instead of
        // 15 above and below, the field also becomes shorter.
        auto *padded = page()->add(new AppTextField({.hint = QStringLiteral("紧凑"), .contentPadding = QMargins(10, 5, 10, 5)}));
        QCOMPARE(padded->contentPadding(), QMargins(10, 5, 10, 5));
        QVERIFY(padded->height() < password->height());
    }

    void pointerHiddenWhileTypingBackOnMouseMove()
    {
        auto *field = page()->add(new AppTextField({.hint = QStringLiteral("名称")}));
        QVERIFY(Ui::typeText(field, QStringLiteral("abc")));
        QCOMPARE(field->lineEdit()->cursor().shape(), Qt::BlankCursor);
        // Sent straight to the line edit with no button pressed, so the result does not depend on
        // where the real pointer is.
        QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), field->lineEdit()->mapToGlobal(QPointF(10, 10)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(field->lineEdit(), &move);
        QCOMPARE(field->lineEdit()->cursor().shape(), Qt::IBeamCursor);

        // The number field's entry hides the pointer in the same way. Here a click brings it back,
        // where the text field above needed only a movement.
        auto *number = page()->add(new NumberStepperField({.hint = QStringLiteral("数量"), .value = QStringLiteral("1"), .min = 1}));
        QVERIFY(Ui::typeText(number, QStringLiteral("12")));
        QCOMPARE(number->lineEdit()->cursor().shape(), Qt::BlankCursor);
        QTest::mouseClick(number->lineEdit(), Qt::LeftButton);
        QCOMPARE(number->lineEdit()->cursor().shape(), Qt::IBeamCursor);
    }

    // ------------------------------------------------------------ NumberStepperField

    void numberStepper_data()
    {
        QTest::addColumn<qint64>("min");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("action"); // type, up, down
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toast");  // information toast, "" for none
        // The values given to onChanged, in order; empty when nothing may be reported.
        QTest::addColumn<QList<double>>("changes");
        // The values given to the validator. The fields in this table have no form and never
        // become live, so only the arrows lead to a check.
        QTest::addColumn<QList<double>>("validated");

        const QString notNumber = QStringLiteral("请勿输入非数字的其它字符");
        using L = QList<double>;
        // Refused input restores the previous text, shows a toast, and reports nothing to
        // onChanged. The rows count on the typed text arriving as one change: if "2a" came in
        // character by character, the 2 would be reported first.
        QTest::newRow("min 1: 0 is put back") << qint64(1) << "3" << "type" << "0" << "3" << QStringLiteral("不能小于1") << L{} << L{};
        QTest::newRow("min 5: 4 is put back") << qint64(5) << "6" << "type" << "4" << "6" << QStringLiteral("不能小于5") << L{} << L{};
        QTest::newRow("min 1: a is put back") << qint64(1) << "3" << "type" << "a" << "3" << notNumber << L{} << L{};
        QTest::newRow("min 1: 2a is put back") << qint64(1) << "3" << "type" << "2a" << "3" << notNumber << L{} << L{};
        // Cleared text is the exception to putting back: the entry stays empty on screen, while
        // the owner is told the lowest value, 1.
        QTest::newRow("min 1: cleared counts as 1") << qint64(1) << "3" << "type" << "" << "" << "" << L{1} << L{};
        QTest::newRow("min 1: decimal accepted") << qint64(1) << "3" << "type" << "2.5" << "2.5" << "" << L{2.5} << L{};
        // A minimum of 0 sets no lower limit for typing, so -5 is taken and reported. It still
        // limits the down arrow: from 1 it goes to 0, but at 0 and at -3 it does nothing and
        // reports nothing.
        QTest::newRow("min 0: negative accepted") << qint64(0) << "3" << "type" << "-5" << "-5" << "" << L{-5} << L{};
        QTest::newRow("min 0: letters put back") << qint64(0) << "3" << "type" << "x" << "3" << notNumber << L{} << L{};
        QTest::newRow("min 1: up") << qint64(1) << "7" << "up" << "" << "8" << "" << L{8} << L{8};
        // Text that is not a number has nothing to count from, so either arrow sets it to the
        // minimum: "abc" becomes 1 with up as well as down, not 2 or 0.
        QTest::newRow("min 1: up on abc") << qint64(1) << "abc" << "up" << "" << "1" << "" << L{1} << L{1};
        QTest::newRow("min 1: down") << qint64(1) << "7" << "down" << "" << "6" << "" << L{6} << L{6};
        QTest::newRow("min 1: down at 1") << qint64(1) << "1" << "down" << "" << "1" << "" << L{} << L{};
        QTest::newRow("min 1: down on abc") << qint64(1) << "abc" << "down" << "" << "1" << "" << L{1} << L{1};
        QTest::newRow("min 0: down at 0") << qint64(0) << "0" << "down" << "" << "0" << "" << L{} << L{};
        QTest::newRow("min 0: down below 0 stays") << qint64(0) << "-3" << "down" << "" << "-3" << "" << L{} << L{};
        QTest::newRow("min 0: down at 1") << qint64(0) << "1" << "down" << "" << "0" << "" << L{0} << L{0};
    }

    void numberStepper()
    {
        QFETCH(qint64, min);
        QFETCH(QString, value);
        QFETCH(QString, action);
        QFETCH(QString, input);
        QFETCH(QString, text);
        QFETCH(QString, toast);
        QFETCH(QList<double>, changes);
        QFETCH(QList<double>, validated);

        QList<double> seenChanges, seenValidated;
        auto *field = page()->add(new NumberStepperField(
            {.hint = QStringLiteral("数量"), .value = value, .min = min,
             .validator = [&](double n) -> std::optional<QString> {
                 seenValidated.append(n);
                 // The validator fails for every value, so if the arrows acted on its answer, a
                 // toast would appear and the check for Kind::None below would catch it.
                 return QStringLiteral("不用于箭头");
             },
             .onChanged = [&](double n) { seenChanges.append(n); }}));
        // The result of typing is not checked, because in the put-back rows the field ends up with
        // a text other than the input. The comparison of the text below decides.
        if (action == QLatin1String("type"))
            Ui::typeText(field, input);
        else
            QVERIFY(Ui::click(action == QLatin1String("up") ? field->upButton() : field->downButton()));

        QCOMPARE(field->text(), text);
        QCOMPARE(seenChanges, changes);
        QCOMPARE(seenValidated, validated);
        if (toast.isEmpty()) {
            QCOMPARE(Ui::overlay().kind, Kind::None); // the arrows ignore the validator's answer
        } else {
            QCOMPARE(Ui::overlay().kind, Kind::Info);
            QCOMPARE(Ui::overlay().text, toast);
        }
    }

    // The value that refused input falls back to is kept apart from the text on screen: a rebuild
    // updates the former even when keepText leaves the latter alone.
    void numberPutBackToTheLatestValue()
    {
        auto *field = page()->add(new NumberStepperField({.hint = QStringLiteral("数量"), .value = QStringLiteral("3"), .min = 1}));
        field->rebuild(QStringLiteral("9")); // keeps the shown text, but 9 is now its value
        QCOMPARE(field->text(), QStringLiteral("3"));
        // 0 is below the minimum of 1, so it is refused, and the field goes to 9, which the
        // operator has not seen in it before, rather than back to the 3 that was showing.
        Ui::typeText(field, QStringLiteral("0"));
        QCOMPARE(field->text(), QStringLiteral("9"));
        closeOverlay();

        auto *follow = page()->add(new NumberStepperField(
            {.hint = QStringLiteral("页数"), .value = QStringLiteral("3"), .min = 1, .keepText = false}));
        QVERIFY(Ui::typeText(follow, QStringLiteral("5")));
        // With keepText off the rebuild replaces the shown text at once, even though the operator
        // has just typed 5.
        follow->rebuild(QStringLiteral("4"));
        QCOMPARE(follow->text(), QStringLiteral("4"));
    }

    void numberFieldLiveRecheckAndArrows()
    {
        Form form;
        QList<double> seen;
        auto *field = page()->add(new NumberStepperField(
            {.hint = QStringLiteral("端口"), .value = QStringLiteral("70000"), .min = 1,
             .validator = [&](double n) -> std::optional<QString> {
                 seen.append(n);
                 return n > 65535 ? std::optional<QString>(QStringLiteral("端口不能大于65535")) : std::nullopt;
             },
             .form = &form}));
        // 70000 is above the limit of 65535. The failure is toasted once and makes the field live,
        // so what is typed from here on is re-checked without a toast: 80 clears the outline, and
        // 65536, the first value over the limit, brings it back.
        QVERIFY(!form.validate());
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QCOMPARE(Ui::overlay().text, QStringLiteral("端口不能大于65535"));
        closeOverlay();
        QVERIFY(field->isLive());
        QVERIFY(Ui::typeText(field, QStringLiteral("80")));
        QCOMPARE(seen.last(), 80.0);
        QVERIFY(!field->hasError());
        QVERIFY(Ui::typeText(field, QStringLiteral("65536")));
        QVERIFY(field->hasError());
        QCOMPARE(Ui::overlay().kind, Kind::None);

        // The arrows: 16 pixels, stacked, 5 pixels right of the entry's outline.
        const QRect entry = field->lineEdit()->geometry().adjusted(-1, -1, 1, 1);
        QCOMPARE(field->upButton()->size(), QSize(16, 16));
        QCOMPARE(field->upButton()->x() - (entry.right() + 1), 5);
        QCOMPARE(field->downButton()->x(), field->upButton()->x());
        QCOMPARE(field->downButton()->y(), field->upButton()->y() + 16);
        QCOMPARE(field->upButton()->accessibleName(), QStringLiteral("增加"));
        QCOMPARE(field->downButton()->accessibleName(), QStringLiteral("减少"));
        QCOMPARE(field->lineEdit()->accessibleName(), QStringLiteral("端口"));
        Ui::saveShot(field, QStringLiteral("number-field-error-focused"));
    }

    // ------------------------------------------------------------ LabeledCheckbox

    void checkboxGuard_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("ticked");
        // An invalid QVariant is the only answer here that lets the change stand. The others hold
        // a value, and holding one is what counts: an empty text or false refuses just as a
        // message does.
        QTest::newRow("no value: the tick stays") << QVariant() << true;
        QTest::newRow("empty text: flips back") << QVariant(QString(QLatin1String(""))) << false;
        QTest::newRow("text: flips back") << QVariant(QStringLiteral("请先绑定账号")) << false;
        QTest::newRow("false: flips back") << QVariant(false) << false;
    }

    // The change is made and reported at once; the guard's answer can only take it back
    // afterwards. An owner acting on onChanged therefore hears true even when the tick is refused
    // later, and gets no second call for the flip back.
    void checkboxGuard()
    {
        QFETCH(QVariant, answer);
        QFETCH(bool, ticked);
        QList<bool> changes, guarded;
        Completion<QVariant> pending;
        auto *box = page()->add(new LabeledCheckbox(
            {.value = false, .labelText = QStringLiteral("自动续期"),
             .onChanged = [&](bool v) { changes.append(v); },
             .guard = [&](bool v) -> QCoro::Task<QVariant> {
                 guarded.append(v);
                 // The copy refers to the same pending result, so setting the answer on the test's
                 // object resumes the wait. Taking it into a local also means that nothing
                 // captured by the lambda is read after the coroutine has been suspended.
                 Completion<QVariant> wait = pending;
                 co_return co_await wait;
             }}));
        QVERIFY(Ui::click(box->box()));
        QVERIFY(box->isChecked()); // ticked at once, while the guard runs
        QCOMPARE(changes, QList<bool>{true});
        QCOMPARE(guarded, QList<bool>{true});
        pending.set(answer);
        // The guard resumes and the box follows in its own time, so the tick is waited for. The
        // line after it makes sure that the inner check box agrees with the control.
        QTRY_COMPARE(box->isChecked(), ticked);
        QCOMPARE(box->box()->isChecked(), ticked);
        QCOMPARE(changes, QList<bool>{true}); // flipping back is not a change
    }

    // Two guards run at the same time. The first click goes from false to true and waits on
    // pending[0], the second from true to false and waits on pending[1]. They are answered in
    // reverse order.
    void checkboxClicksDuringAGuardAreNewChanges()
    {
        QList<bool> guarded;
        QList<Completion<QVariant>> pending;
        auto *box = page()->add(new LabeledCheckbox(
            {.value = false, .labelText = QStringLiteral("开启"),
             .guard = [&](bool v) -> QCoro::Task<QVariant> {
                 guarded.append(v);
                 Completion<QVariant> wait;
                 // Stored before the wait begins, so the test can answer each call by its index.
                 pending.append(wait);
                 co_return co_await wait;
             }}));
        QVERIFY(Ui::click(box->box()));
        QVERIFY(Ui::click(box->box()));
        QCOMPARE(guarded, (QList<bool>{true, false}));
        QVERIFY(!box->isChecked());
        // Each refused change goes back to the tick it started from.
        pending[1].set(QStringLiteral("refused"));
        QTRY_VERIFY(box->isChecked());
        pending[0].set(QVariant());
        // The box is expected to stay as it is, so there is no change to wait for. The short wait
        // gives the resumed guard time to act before the tick is checked again.
        QTest::qWait(10);
        QVERIFY(box->isChecked());
    }

    // A rebuild is compared with the value the owner passed last, not with the tick on screen.
    // After false and a click, passing false again is no news; passing true is, and so is the
    // false that follows it.
    void checkboxOwnerValue()
    {
        auto *box = page()->add(new LabeledCheckbox({.value = false, .labelText = QStringLiteral("全选")}));
        QVERIFY(Ui::click(box->box()));
        QVERIFY(box->isChecked());
        box->rebuild(false); // the owner passes the same value: the operator's tick stays
        QVERIFY(box->isChecked());
        box->rebuild(true);
        QVERIFY(box->isChecked());
        box->rebuild(false); // a different value: taken
        QVERIFY(!box->isChecked());

        auto *fresh = page()->add(new LabeledCheckbox({.value = true, .labelText = QStringLiteral("新建")}));
        QVERIFY(fresh->isChecked());
    }

    void checkboxLabelKeyboardAndDisabled()
    {
        QList<bool> changes;
        auto *box = page()->add(new LabeledCheckbox(
            {.value = false, .size = 16, .labelText = QStringLiteral("记住密码"),
             .onChanged = [&](bool v) { changes.append(v); }}));
        QCOMPARE(box->box()->size(), QSize(16, 16));
        QVERIFY(box->label());
        // The box is 16 wide, so its right edge is at x + 16, and the label starts 5 pixels after
        // that.
        QCOMPARE(box->label()->x() - (box->box()->x() + 16), 5);
        // One pixel of difference is allowed, as box and label can differ by an odd number of
        // pixels in height and their centres are then rounded.
        QVERIFY(qAbs(box->label()->geometry().center().y() - box->box()->geometry().center().y()) <= 1);

        QVERIFY(Ui::click(box->label()));
        QVERIFY(box->isChecked());
        box->box()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(box->box(), Qt::Key_Space);
        QVERIFY(!box->isChecked());
        QCOMPARE(changes, (QList<bool>{true, false}));

        // Asked of the inner check box, which is what assistive tools see as the control; its name
        // comes from the label text. Qt keeps the interface, so the test does not delete it.
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(box->box());
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::CheckBox);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("记住密码"));
        QVERIFY(!a->state().checked);
        Ui::saveShot(box, QStringLiteral("checkbox-unticked-focused"));

        // The assistive toggle action goes through the same change.
        QVERIFY(a->actionInterface());
        a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(box->isChecked());
        QCOMPARE(changes, (QList<bool>{true, false, true}));
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction()); // an animated click
        // The animated click lets go of the button after a short delay, so the change is waited
        // for. It is the fourth, after the label, the space key and the toggle action.
        QTRY_VERIFY(!box->isChecked());
        QCOMPARE(changes.size(), 4);

        // Once disabled, the control ignores every way in tried here: a click on the box, a click
        // on the label, toggle() from code and the assistive action. The count stays at 4, so
        // nothing is reported either.
        box->setDisabled(true);
        QVERIFY(!Ui::click(box->box()));
        QTest::mouseClick(box->label(), Qt::LeftButton);
        box->toggle();
        a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(!box->isChecked());
        QVERIFY(!box->box()->isChecked());
        QCOMPARE(changes.size(), 4);
        box->setDisabled(false);
        // toggle() works again after enabling, and the interface fetched earlier reports the new
        // state, because it reads the box and holds no copy of the tick.
        box->toggle();
        QVERIFY(box->isChecked());
        QVERIFY(a->state().checked);
    }

    // ------------------------------------------------------------ SelectField

    void selectEntriesAndHint()
    {
        auto *empty = page()->add(new SelectField({.hint = QStringLiteral("请选择分组"), .value = QString(), .items = sampleItems()}));
        // Each entry pairs the id as text with its label. That is why the numeric ids of the items
        // can be matched with values such as "2" further down.
        const QList<std::pair<QString, QString>> expected{
            {QStringLiteral("1"), QStringLiteral("甲")},
            {QStringLiteral("2"), QStringLiteral("乙")},
            {QStringLiteral("4"), QStringLiteral("丙标题")},
        };
        QCOMPARE(empty->entries(), expected);
        // With no entry selected the combo box shows its placeholder, which carries the hint.
        // shownText() is empty then: it does not return the hint.
        QCOMPARE(empty->comboBox()->currentIndex(), -1);
        QCOMPARE(empty->comboBox()->placeholderText(), QStringLiteral("请选择分组"));
        QCOMPARE(empty->shownText(), QString());
        QCOMPARE(Ui::findByHint(QStringLiteral("请选择分组")), empty->comboBox());
        Ui::saveShot(empty, QStringLiteral("select-hint"));

        auto *chosen = page()->add(new SelectField({.hint = QStringLiteral("上级分类"), .value = QStringLiteral("2"), .items = sampleItems()}));
        QCOMPARE(chosen->shownText(), QStringLiteral("乙"));
        QCOMPARE(chosen->value(), QStringLiteral("2"));
        Ui::saveShot(chosen, QStringLiteral("select-chosen"));

        // A value no entry carries shows the hint.
        auto *unknown = page()->add(new SelectField({.hint = QStringLiteral("账号"), .value = QStringLiteral("9"), .items = sampleItems()}));
        QCOMPARE(unknown->shownText(), QString());

        // A name on several lines shows on one.
        auto *multi = page()->add(new SelectField(
            {.hint = QStringLiteral("站点"), .value = QStringLiteral("5"),
             .items = {QVariant::fromValue(Map{{"id", qint64(5)}, {"name", "第一行\n第二行"}})}}));
        QCOMPARE(multi->shownText(), QStringLiteral("第一行 第二行"));
    }

    void selectChoosingGoesLive_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("toast");
        QTest::newRow("message: error toast") << QStringLiteral("字段标记重复") << true;
        // An empty message is still a message: the validator has returned a value, so the field is
        // marked. Only the toast is left out, as there is nothing to say while the field is live.
        QTest::newRow("empty message: marked, no toast") << QString(QLatin1String("")) << false;
    }

    // Picking an entry makes a drop-down live without any validation before it, whereas the text
    // and number fields become live through a failed one. Entry 4 is the only one the validator
    // refuses.
    void selectChoosingGoesLive()
    {
        QFETCH(QString, message);
        QFETCH(bool, toast);
        Form form;
        QStringList changes, seen;
        auto *field = page()->add(new SelectField(
            {.hint = QStringLiteral("请标记当前字段"), .value = QString(), .items = sampleItems(),
             .validator = [&](const QString &v) -> std::optional<QString> {
                 seen.append(v);
                 return v == QLatin1String("4") ? std::optional<QString>(message) : std::nullopt;
             },
             .onChanged = [&](const QString &v) { changes.append(v); },
             .form = &form}));

        // Chosen with the keyboard, as the operator does.
        field->comboBox()->setFocus(Qt::TabFocusReason);
        // Nothing is selected yet, so Down moves to the first entry, with the value 1. One key
        // press gives one change and one check.
        QTest::keyClick(field->comboBox(), Qt::Key_Down);
        QCOMPARE(changes, QStringList{QStringLiteral("1")});
        QVERIFY(field->isLive());
        QCOMPARE(seen, QStringList{QStringLiteral("1")});
        QVERIFY(!field->hasError());

        field->choose(QStringLiteral("4"));
        QCOMPARE(changes.last(), QStringLiteral("4"));
        QCOMPARE(seen.last(), QStringLiteral("4"));
        QVERIFY(field->hasError());
        // Unlike a text field, a live drop-down does toast a failed re-check, provided the message
        // is not empty.
        QCOMPARE(Ui::overlay().kind, toast ? Kind::Error : Kind::None);
        if (toast) {
            QCOMPARE(Ui::overlay().text, message);
            closeOverlay();
        }
        Ui::saveShot(field, QStringLiteral("select-error"));

        // The screen's rebuild re-checks the live field; it keeps the pick.
        const qsizetype before = seen.size();
        // The owner still passes 1, but a pick by the operator takes precedence, so the value
        // stays 4. The two rebuild calls together lead to one more check, and as that fails, the
        // toast appears again and has to be closed a second time.
        field->rebuild(QStringLiteral("1"), sampleItems());
        form.rebuild();
        QCOMPARE(field->value(), QStringLiteral("4"));
        QCOMPARE(field->shownText(), QStringLiteral("丙标题"));
        QCOMPARE(seen.size(), before + 1);
        QCOMPARE(Ui::overlay().kind, toast ? Kind::Error : Kind::None);
        if (toast)
            closeOverlay();

        // Focus gone: quiet, no re-check on rebuild; a validation toasts even "".
        auto *other = page()->add(new AppTextField({.hint = QStringLiteral("其它")}));
        other->lineEdit()->setFocus(Qt::TabFocusReason);
        // Once the field is no longer live, form.rebuild() passes it by and the count of checks
        // stays the same. Only the explicit validation below runs the validator again.
        QTRY_VERIFY(!field->isLive());
        form.rebuild();
        QCOMPARE(seen.size(), before + 1);
        QVERIFY(!form.validate());
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QCOMPARE(Ui::overlay().text, message);
    }

    // Until the operator picks something, a rebuild replaces both the value and the items. The
    // value 7 exists only in the new list, so showing its label proves that both were taken. Five
    // items give four entries, because id 3 has no label.
    void selectRebuildBeforeAPickFollowsTheOwner()
    {
        auto *field = page()->add(new SelectField({.hint = QStringLiteral("分组"), .value = QStringLiteral("1"), .items = sampleItems()}));
        QVariantList items = sampleItems();
        items.append(QVariant::fromValue(Map{{"id", qint64(7)}, {"title", "新增"}}));
        field->rebuild(QStringLiteral("7"), items);
        QCOMPARE(field->value(), QStringLiteral("7"));
        QCOMPARE(field->shownText(), QStringLiteral("新增"));
        QCOMPARE(field->entries().size(), 4);
    }

    // ------------------------------------------------------------ Look

    void look()
    {
        auto *text = page()->add(new AppTextField({.hint = QStringLiteral("请输入服务器名称")}));
        auto *filled = page()->add(new AppTextField({.hint = QStringLiteral("密码"), .value = QStringLiteral("secret"), .obscure = true}));
        auto *number = page()->add(new NumberStepperField({.hint = QStringLiteral("端口"), .value = QStringLiteral("22"), .min = 1}));
        auto *unticked = page()->add(new LabeledCheckbox({.value = false, .labelText = QStringLiteral("全选")}));
        auto *ticked = page()->add(new LabeledCheckbox({.value = true, .labelText = QStringLiteral("取消全选")}));
        auto *select = page()->add(new SelectField({.hint = QStringLiteral("请选择分组"), .items = sampleItems()}));
        auto *area = page()->add(new AppTextField({.hint = QStringLiteral("一行一个域名"), .multiLine = true, .boxHeight = 120}));

        QCOMPARE(text->height(), number->height());
        // The two pixels are the outline, one above and one below the line edit.
        QCOMPARE(number->lineEdit()->height(), number->height() - 2);
        // A range rather than one number, since the height depends on the metrics of the font in
        // use.
        QVERIFY(text->height() >= 48 && text->height() <= 52);
        QCOMPARE(text->lineEdit()->accessibleName(), QStringLiteral("请输入服务器名称"));
        QCOMPARE(select->comboBox()->accessibleName(), QStringLiteral("请选择分组"));
        // 18 is the size when none is given; checkboxLabelKeyboardAndDisabled() passes 16 instead.
        QCOMPARE(unticked->box()->size(), QSize(18, 18));

        Ui::saveShot(text, QStringLiteral("text-field-normal"));
        Ui::saveShot(filled, QStringLiteral("text-field-obscured"));
        Ui::saveShot(number, QStringLiteral("number-field-normal"));
        Ui::saveShot(unticked, QStringLiteral("checkbox-unticked"));
        Ui::saveShot(ticked, QStringLiteral("checkbox-ticked"));
        Ui::saveShot(select, QStringLiteral("select-normal"));
        Ui::saveShot(area, QStringLiteral("text-area-normal"));
        text->lineEdit()->setFocus(Qt::TabFocusReason);
        // Each focused picture waits for the focus to arrive; taken too early it would still show
        // the normal state.
        QTRY_VERIFY(text->lineEdit()->hasFocus());
        Ui::saveShot(text, QStringLiteral("text-field-focused"));
        number->lineEdit()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(number->lineEdit()->hasFocus());
        Ui::saveShot(number, QStringLiteral("number-field-focused"));
        select->comboBox()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(select->comboBox()->hasFocus());
        Ui::saveShot(select, QStringLiteral("select-focused"));
        area->textEdit()->setFocus(Qt::TabFocusReason);
        // Six lines do not fit into a box 120 pixels high with padding at the top and bottom, so
        // the scroll bar has to appear while the field keeps its height.
        area->setText(QStringLiteral("a.example.com\nb.example.com\nc.example.com\nd.example.com\ne.example.com\nf.example.com"));
        QTRY_VERIFY(area->textEdit()->verticalScrollBar()->isVisible()); // the content scrolls in its box
        Ui::saveShot(area, QStringLiteral("text-area-focused"));

        Form form;
        // Added last and only now given a form, so the pictures above show no outline caused by a
        // validation. The page picture at the end then has the failed field together with all the
        // others.
        auto *failed = page()->add(new AppTextField(
            {.hint = QStringLiteral("名称"), .validator = [](const QString &) { return std::optional<QString>(QStringLiteral("请输入名称")); },
             .form = &form}));
        QVERIFY(!form.validate());
        Ui::saveShot(failed, QStringLiteral("text-field-error"));
        Ui::saveShot(page(), QStringLiteral("form-controls-page"));
    }
};

// Creates the application, runs the test slots and returns the number of failures as the exit
// code. The moc output is included after it because the class with Q_OBJECT is defined in a source
// file and not in a header.
QTEST_MAIN(FormControlsTest)
#include "tst_form_controls.moc"
