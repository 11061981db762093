// One page that shows every shared helper as a screen uses them, and a simple
// dialog built from them, inside the real window. With TARNWICK_SHOTS set it
// saves pictures of both; the layout facts below hold either way.

#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/Page.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "controls/TreeView.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "shell/Navigator.h"
#include "support/ScriptedService.h"
#include "support/UiHelpers.h"
#include "writing/accounts/ModelPickers.h"
#include "writing/insertion/CodeInsertDialog.h"
#include "writing/insertion/ImageInsertDialog.h"
#include "writing/insertion/InsertDialogParts.h"
#include "writing/insertion/InsertRuleDialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace {

// Stacks the widgets from top to bottom, 6 pixels apart, in a new holder with no margins. Adding a
// widget to the layout makes the holder its parent, so the holder deletes it later. The holder
// itself has no parent until the caller places it. A width of 0, the default, leaves the width to
// the outer layout, while 440 fixes it.
QWidget *column(std::initializer_list<QWidget *> widgets, int width = 0)
{
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (QWidget *w : widgets)
        layout->addWidget(w);
    if (width > 0)
        holder->setFixedWidth(width);
    return holder;
}

// Places the widgets side by side, 12 pixels apart, with the same parent rule as column(). Each
// one gets stretch 0 and an alignment, so it keeps its own size instead of filling the row's
// height. Items of different heights line up on their tops if Qt::AlignTop is passed.
QWidget *row(std::initializer_list<QWidget *> widgets, Qt::Alignment align = Qt::AlignVCenter)
{
    auto *holder = new QWidget;
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (QWidget *w : widgets)
        layout->addWidget(w, 0, align);
    // The trailing stretch takes the spare width. Without it the layout would spread the widgets
    // across the row.
    layout->addStretch(1);
    return holder;
}

// Builds one node and takes its children by value, so nested calls can describe a whole branch in
// a single expression.
TreeNode treeNode(const QString &key, const QString &label, QList<TreeNode> children = {})
{
    TreeNode n;
    n.key = key;
    n.label = label;
    // The icon depends on whether there are children, so it has to be chosen before the next line
    // moves the list away. A node with one child gets 0xF13D and a leaf gets 0xE516.
    n.icon = children.isEmpty() ? 0xE516 : 0xF13D;
    n.children = std::move(children);
    return n;
}

// Long enough to overflow one line of the 440-pixel text column, which the elision and wrapping
// checks in helpersPage() rely on. Its Latin words let one string cover both scripts.
const QString LongText = QStringLiteral("这是一段很长的网站说明文字，会在宽度不够的时候被截断并以省略号结尾，"
                                        "也可以按要求折成多行显示 with latin words as well.");

// Lays out the helpers and keeps pointers to those the test measures or clicks. The callbacks that
// capture this belong to child widgets, so they go away together with the page.
class GalleryPage final : public Page
{
public:
    GalleryPage()
    {
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto *scroll = new QScrollArea(this);
        // Lets the scroll area resize the body to fill the viewport. helpersPage() compares those
        // two sizes to tell when the layout is at rest, and a body kept at its own size hint would
        // not match.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        outer->addWidget(scroll);
        auto *body = new QWidget;
        auto *grid = new QGridLayout(body);
        grid->setContentsMargins(20, 0, 20, 20);
        grid->setHorizontalSpacing(30);
        scroll->setWidget(body);

        // Left: texts and buttons.
        heading = sectionHeading(QStringLiteral("文字"));
        bold = boldText(LongText);
        // Each tap adds one to linkTaps, which lets the test prove that one click runs the action
        // exactly once.
        link = boldText(QStringLiteral("查看全部"), {Theme::Accent, {}, [this] { ++linkTaps; }});
        grey = greyText(LongText);
        // The text is doubled so that it surely needs more than the two lines allowed here. The
        // test expects exactly two lines to be displayed.
        greyTwo = greyText(LongText + LongText, {{}, 2, {}});
        small = smallText(QStringLiteral("https://www.a-very-long-domain-name-for-a-site.example.com/path/index.php"));
        // The address has no spaces, so at 260 pixels it fits only by breaking inside itself.
        small->setMaximumWidth(260);
        smallLink = smallText(QStringLiteral("复制地址"), {Theme::Accent, {}, [] {}});
        QWidget *texts = column({heading, bold, link, grey, greyTwo, small, smallLink}, 440);

        IconLinkOptions linkOptions;
        linkOptions.gap = 5;
        linkOptions.tooltip = QStringLiteral("添加一个新用户");
        // The label is given no action of its own. The action goes to the surrounding link, which
        // covers the icon and the text together.
        iconLink = iconLabelLink({0xF537, 18, Theme::Accent}, [] {}, boldText(QStringLiteral("添加用户"), {Theme::Accent, {}, {}}),
                                 linkOptions);
        IconButtonOptions deleteOptions;
        deleteOptions.tooltip = QStringLiteral("删除");
        iconButton = iconActionButton({0xF697, 18, {}}, [] {}, deleteOptions);
        // Both the icon size and the action are left unset here. The test expects 25 by 25 pixels
        // for this button, against 19 by 19 for the one above with its size of 18.
        unsizedButton = iconActionButton({0xF2F7, {}, {}}, {}, {std::nullopt, QStringLiteral("刷新")});
        primary = primaryButton(QStringLiteral("确定"), [] {});
        primaryWide = primaryButton(QStringLiteral("保存并继续"), [] {});
        close = dialogCloseButton(this);
        QWidget *buttons = column({sectionHeading(QStringLiteral("按钮")),
                                   row({iconLink, iconButton, unsizedButton, close}),
                                   row({primary, primaryWide})},
                                  440);

        grid->addWidget(texts, 0, 0, Qt::AlignTop);
        grid->addWidget(buttons, 1, 0, Qt::AlignTop);

        // Right: cards, placeholders and a tree.
        CardOptions plainOptions;
        plainOptions.padding = QMargins(15, 12, 15, 12);
        plainCard = new BorderedCard(column({boldText(QStringLiteral("默认网站")), greyText(QStringLiteral("www.example.com"))}),
                                     plainOptions);
        // Starts as a copy of the plain options, so both cards have the same padding and differ
        // only in border width and highlight.
        CardOptions chosenOptions = plainOptions;
        chosenOptions.borderWidth = 1.8;
        chosenOptions.highlighted = true;
        chosenCard = new BorderedCard(column({boldText(QStringLiteral("已选网站")), greyText(QStringLiteral("shop.example.com"))}),
                                      chosenOptions);
        plainCard->setFixedWidth(200);
        chosenCard->setFixedWidth(200);

        empty = new EmptyStateView(QStringLiteral("暂无分类"));
        emptyWithSubtitle = new EmptyStateView(QStringLiteral("暂无服务器"), QStringLiteral("点击右上角按钮添加服务器"));
        empty->setFixedWidth(200);
        emptyWithSubtitle->setFixedWidth(200);

        TreeModel model;
        // Three levels deep on one branch, so the tree shows nodes with children as well as
        // leaves. A child's key here is its parent's key plus six characters: "aaaaaa", then
        // "aaaaaabbbbbb", then "aaaaaabbbbbbcccccc".
        model.nodes = {treeNode(QStringLiteral("aaaaaa"), QStringLiteral("新闻"),
                                {treeNode(QStringLiteral("aaaaaabbbbbb"), QStringLiteral("国内"),
                                          {treeNode(QStringLiteral("aaaaaabbbbbbcccccc"), QStringLiteral("北京"))}),
                                 treeNode(QStringLiteral("aaaaaadddddd"), QStringLiteral("国际"))}),
                       treeNode(QStringLiteral("eeeeee"), QStringLiteral("体育"))};
        model.selectedKey = QStringLiteral("aaaaaabbbbbb");
        // A click on a row reports its key, and the page answers by copying the current model,
        // changing selectedKey and setting the copy back. The callback reads the tree member when
        // it runs, not when it is created, because the member gets its value only after
        // createTreeView() returns.
        tree = createTreeView(model, [this](const QString &key) {
            TreeModel next = tree->model();
            next.selectedKey = key;
            tree->setModel(next);
        });
        tree->setFixedSize(200, 150);

        QWidget *right = column({sectionHeading(QStringLiteral("卡片")), row({plainCard, chosenCard}),
                                 sectionHeading(QStringLiteral("空列表与树")), row({empty, emptyWithSubtitle}, Qt::AlignTop),
                                 tree});
        // Spans rows 0 and 1, so the right column stands beside both the texts and the buttons
        // without adding height to just one of them.
        grid->addWidget(right, 0, 1, 2, 1, Qt::AlignTop);
        // Row 2 and column 2 hold no widgets. Their stretch soaks up the spare space, which keeps
        // the content together at the top left when the window is larger.
        grid->setRowStretch(2, 1);
        grid->setColumnStretch(2, 1);
    }

    // These pointers have no initial value here, and the constructor assigns each one. The widgets
    // belong to their Qt parents, so the pointers are good only while the page lives. The texts
    // are kept as plain QWidget, which is why the test casts them to ElidedLabel before asking for
    // lines.
    QWidget *heading, *bold, *link, *grey, *greyTwo, *small, *smallLink;
    QWidget *iconLink;
    QToolButton *iconButton, *unsizedButton, *close;
    QPushButton *primary, *primaryWide;
    BorderedCard *plainCard, *chosenCard;
    EmptyStateView *empty, *emptyWithSubtitle;
    TreeView *tree;
    int linkTaps = 0;
};

// A simple dialog as the screens build it: the title row (title left, close
// button right) and the body inside the two dialog paddings.
class SimpleDialog final : public Page
{
public:
    SimpleDialog()
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        titleRow = new QWidget;
        auto *titleLayout = new QHBoxLayout(titleRow);
        titleLayout->setContentsMargins(dialogTitlePadding);
        // The stretch of 1 gives the title the spare width and so pushes the close button against
        // the right padding.
        titleLayout->addWidget(boldText(QStringLiteral("选择分组")), 1);
        close = dialogCloseButton(this);
        // The button is created with the dialog as its argument, but this layout makes titleRow
        // its parent. Its position is therefore measured within the title row, as simpleDialog()
        // assumes.
        titleLayout->addWidget(close);
        layout->addWidget(titleRow);
        body = new QWidget;
        auto *bodyLayout = new QVBoxLayout(body);
        bodyLayout->setContentsMargins(dialogContentPadding);
        bodyLayout->addWidget(greyText(QStringLiteral("选择一个分组后，网站会移到该分组下。")));
        // The qualified name is required, because the close member declared below hides the
        // inherited method of the same name. This button ends the dialog with true, whereas the
        // close button leaves an invalid result.
        bodyLayout->addWidget(primaryButton(QStringLiteral("确定"), [this] { Page::close(true); }), 0, Qt::AlignRight);
        layout->addWidget(body);
        // Makes the page paint its own background, so that what lies behind the dialog does not
        // show between the widgets.
        setAutoFillBackground(true);
    }
    // Asks for a width of 360 pixels and takes the height from the layout, so the dialog grows
    // with its content.
    QSize sizeHint() const override { return {360, QWidget::sizeHint().height()}; }

    QWidget *titleRow = nullptr;
    QWidget *body = nullptr;
    QToolButton *close = nullptr;
};

// The shared form controls in one form, with the helpers around them as a
// form page uses them.
class FormsPage final : public Page
{
public:
    FormsPage()
    {
        // Created before any field, because each options struct below copies this pointer. A field
        // set up earlier would be given a null form.
        form = new Form(this);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 0, 20, 20);
        layout->setSpacing(12);
        layout->addWidget(sectionHeading(QStringLiteral("表单")));

        AppTextFieldOptions name;
        name.hint = QStringLiteral("网站名称");
        // A returned text is the error message, and nullopt means the value is accepted. The text
        // is trimmed first, so a name of three spaces fails just like an empty one. The field
        // starts with no value, so submitting the untouched form fails here.
        name.validator = [](const QString &text) -> std::optional<QString> {
            if (text.trimmed().isEmpty())
                return QStringLiteral("请输入网站名称");
            return std::nullopt;
        };
        name.form = form;
        AppTextFieldOptions password;
        password.hint = QStringLiteral("登录密码");
        password.value = QStringLiteral("secret");
        password.obscure = true;
        password.form = form;
        AppTextFieldOptions notes;
        notes.hint = QStringLiteral("备注");
        notes.multiLine = true;
        notes.boxHeight = 90;
        notes.form = form;
        NumberStepperOptions port;
        port.hint = QStringLiteral("端口");
        port.value = QStringLiteral("22");
        port.min = 1;
        port.form = form;
        SelectFieldOptions group;
        group.hint = QStringLiteral("请选择分组");
        // Each choice is a Map with an id and a name, wrapped in a QVariant. The ids are stored as
        // qint64, the same type pickerItems() uses.
        group.items = {QVariant::fromValue(Map{{QStringLiteral("id"), qint64(1)}, {QStringLiteral("name"), QStringLiteral("默认分组")}}),
                       QVariant::fromValue(Map{{QStringLiteral("id"), qint64(2)}, {QStringLiteral("name"), QStringLiteral("客户网站")}})};
        group.form = form;
        CheckboxOptions remember;
        remember.labelText = QStringLiteral("记住密码");

        auto *fields = new QWidget;
        fields->setFixedWidth(420);
        auto *fieldLayout = new QVBoxLayout(fields);
        fieldLayout->setContentsMargins(0, 0, 0, 0);
        fieldLayout->setSpacing(12);
        fieldLayout->addWidget(new AppTextField(name));
        fieldLayout->addWidget(new AppTextField(password));
        fieldLayout->addWidget(new AppTextField(notes));
        fieldLayout->addWidget(new NumberStepperField(port));
        fieldLayout->addWidget(new SelectField(group));
        checkbox = new LabeledCheckbox(remember);
        fieldLayout->addWidget(checkbox, 0, Qt::AlignLeft);
        // Stores the outcome of the check in valid, where the test can read it after the click.
        submit = primaryButton(QStringLiteral("提交"), [this] { valid = form->validate(); });
        fieldLayout->addWidget(submit, 0, Qt::AlignRight);
        layout->addWidget(fields);
        layout->addStretch(1);
    }

    Form *form = nullptr;
    LabeledCheckbox *checkbox = nullptr;
    QPushButton *submit = nullptr;
    // Empty until the first submit, so a check that never ran can be told apart from one that
    // failed.
    std::optional<bool> valid;
};

// Creates the page for a route. Only "/forms" is singled out, and other routes, "/" among them,
// give the gallery. The page is returned without a parent, so the caller has to take it over.
Page *buildGallery(const QString &route, const std::optional<Map> &)
{
    if (route == QLatin1String("/forms"))
        return new FormsPage;
    return new GalleryPage;
}

// Lets a plain test function wait for a coroutine. A QCoro task starts at once and keeps running
// when the returned Task object is dropped, so tests call run() and then poll done. The coroutine
// writes to this object, which therefore has to live until done is true.
struct DialogWaiter
{
    bool done = false;
    QVariant result;
    QCoro::Task<void> run(Navigator *nav, Page *dialog)
    {
        result = co_await nav->openDialog(dialog);
        // Set last in each overload, so whoever sees done as true can also read the final result.
        done = true;
    }
    // For dialogs that return nothing: result stays invalid and only done changes. The task is
    // taken by value, so the coroutine owns it while it is suspended.
    QCoro::Task<void> run(QCoro::Task<void> task)
    {
        co_await std::move(task);
        done = true;
    }
    QCoro::Task<void> run(QCoro::Task<std::optional<Map>> task)
    {
        const std::optional<Map> picked = co_await std::move(task);
        // A dialog dismissed without a choice gives nullopt, which leaves result as an invalid
        // QVariant. The tests use that to tell a dismissal from a choice.
        if (picked)
            result = QVariant::fromValue(*picked);
        done = true;
    }
};

// The ids count from 1 while the names count from 0, so the third name, at index 2, has the id 3
// that itemPicker() expects after clicking it.
QVariantList pickerItems()
{
    QVariantList items;
    const QStringList names{QStringLiteral("默认分组"), QStringLiteral("客户网站"), QStringLiteral("测试站点")};
    for (int i = 0; i < names.size(); ++i)
        items.append(QVariant::fromValue(Map{{QStringLiteral("id"), qint64(i + 1)}, {QStringLiteral("name"), names[i]}}));
    return items;
}

} // namespace

// Qt Test runs the private slots as test functions, calling init() before and cleanup() after each
// one. Each test thus starts with a new TestApp that shows the gallery page.
class GalleryTest final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Ui::TestApp> m_app;
    // The cast is unchecked, so this may be used only while the gallery is the top page.
    // formControls() opens another route and does its own cast.
    GalleryPage *page() const { return static_cast<GalleryPage *>(m_app->topPage()); }

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<Ui::TestApp>(buildGallery);
        m_app->open(QStringLiteral("/"));
        // Waits for the page to be on top, since the tests use it straight away.
        QTRY_VERIFY(m_app->topPage());
    }

    // Also runs after a failed test, so the next one does not inherit open dialogs or pages.
    void cleanup() { m_app.reset(); }

    void helpersPage()
    {
        GalleryPage *p = page();
        // Let the scroll areas settle (their bars come and go while the page is laid out).
        auto *scroll = p->findChild<QScrollArea *>();
        // The sizes match only once the bars are gone and the body fits the viewport. The tree
        // holds a scroll area too, but findChild() returns the match closest to the page, which is
        // the outer one.
        QTRY_COMPARE(scroll->viewport()->size(), scroll->widget()->size());
        // Keyboard focus on the accent link, the mouse over the icon link.
        p->link->setFocus(Qt::TabFocusReason);
        QTest::mouseMove(p->iconLink, p->iconLink->rect().center());
        // The picture should show the hover state, so the test waits until the pointer is known to
        // be over the link.
        QTRY_VERIFY(p->iconLink->underMouse());
        Ui::saveShot(m_app->window(), QStringLiteral("gallery-helpers"));

        // Texts: one elided bold line, grey wrapping freely, two grey lines with an ellipsis.
        auto *bold = qobject_cast<ElidedLabel *>(p->bold);
        QCOMPARE(bold->displayedLines().size(), 1);
        QVERIFY(bold->displayedLines().first().endsWith(QChar(0x2026)));
        auto *grey = qobject_cast<ElidedLabel *>(p->grey);
        QVERIFY(grey->displayedLines().size() >= 2);
        // The label has to be tall enough for its wrapped lines, with one pixel allowed for
        // rounding. Three lines with a spacing of 20 need a height of at least 59.
        QVERIFY(grey->height() >= grey->displayedLines().size() * QFontMetrics(grey->font()).lineSpacing() - 1);
        QCOMPARE(qobject_cast<ElidedLabel *>(p->greyTwo)->displayedLines().size(), 2);
        auto *small = qobject_cast<ElidedLabel *>(p->small);
        QVERIFY(small->displayedLines().size() >= 2); // a long address breaks inside itself

        // Heading: 25 pixels above the 24-pixel text.
        QCOMPARE(p->heading->findChild<ElidedLabel *>()->y(), 25);

        // Buttons.
        QCOMPARE(p->primary->size(), QSize(88, 36));
        // The longer caption may widen the button, so 88 is only a lower limit here, while the
        // height stays exact.
        QVERIFY(p->primaryWide->width() >= 88);
        QCOMPARE(p->primaryWide->height(), 36);
        QCOMPARE(p->iconButton->size(), QSize(19, 19));
        QCOMPARE(p->unsizedButton->size(), QSize(25, 25));
        QCOMPARE(p->close->size(), QSize(25, 25));
        QCOMPARE(p->close->toolTip(), QStringLiteral("关闭"));

        // Cards and placeholders.
        QCOMPARE(p->chosenCard->borderColor(), Theme::Accent);
        QCOMPARE(p->plainCard->borderColor(), Theme::CardOutline);
        QCOMPARE(p->empty->icon()->y(), 70);
        QVERIFY(!p->empty->subtitleLabel());
        QVERIFY(p->emptyWithSubtitle->subtitleLabel()->y() > p->emptyWithSubtitle->titleLabel()->y());

        // The accent link and a tree row answer the operator.
        QVERIFY(Ui::clickText(QStringLiteral("查看全部"), p));
        QCOMPARE(p->linkTaps, 1);
        QVERIFY(Ui::clickText(QStringLiteral("体育"), p));
        // Reads the key back from the model, so it passes only after the page's selection callback
        // has set the new model.
        QTRY_COMPARE(p->tree->model().selectedKey, QStringLiteral("eeeeee"));

        // The close button of the only page does nothing.
        QVERIFY(Ui::click(p->close));
        QCOMPARE(m_app->topPage(), p);
        QVERIFY(p->isShown());
    }

    void simpleDialog()
    {
        auto *dialog = new SimpleDialog;
        QPointer<SimpleDialog> guard(dialog);
        DialogWaiter waiter;
        waiter.run(m_app->navigator(), dialog);
        QTRY_VERIFY(dialog->isVisible());
        Ui::saveShot(m_app->window(), QStringLiteral("gallery-dialog"));
        // The close button sits at the right of the title row, 5 pixels from its edge.
        QCOMPARE(dialog->titleRow->width() - dialog->close->geometry().right() - 1, 5);
        // Checks the vertical centring with whole-number division: a row 45 high puts the 25-pixel
        // button at y 10.
        QCOMPARE(dialog->close->y(), (dialog->titleRow->height() - 25) / 2);
        QVERIFY(Ui::click(dialog->close));
        QTRY_VERIFY(waiter.done);
        QVERIFY(!waiter.result.isValid());
    }

    void formControls()
    {
        m_app->open(QStringLiteral("/forms"));
        // The gallery is already on top, so waiting for just any page would succeed too early. The
        // dynamic cast waits for the form page itself, which makes the static cast below valid.
        QTRY_VERIFY(dynamic_cast<FormsPage *>(m_app->topPage()));
        auto *p = static_cast<FormsPage *>(m_app->topPage());
        for (const char *hint : {"网站名称", "登录密码", "备注", "端口"})
            QVERIFY2(Ui::findByHint(QString::fromUtf8(hint), p), hint);
        QVERIFY(Ui::findByText(QStringLiteral("记住密码"), p));
        QCOMPARE(p->submit->size(), QSize(88, 36));
        p->checkbox->toggle();
        QVERIFY(p->checkbox->isChecked());
        Ui::saveShot(m_app->window(), QStringLiteral("gallery-forms"));

        // The empty name fails the form's check and says so in a toast.
        QVERIFY(Ui::click(p->submit));
        // Compared without waiting, because the click runs the submit handler before it returns.
        // The toast is waited for separately.
        QCOMPARE(p->valid, std::optional<bool>(false));
        QVERIFY(Ui::waitForOverlay(OverlayState::Kind::Info, QStringLiteral("请输入网站名称")));
        Ui::saveShot(m_app->window(), QStringLiteral("gallery-forms-check"));
    }

    // Shows both kinds of alert and dismisses each, the first with Cancel and the second with
    // Close. The first has to be finished before the second opens, so that currentAlert() refers
    // to the new one.
    void alerts()
    {
        ConfirmDialogOptions options;
        options.desc = QStringLiteral("删除后网站的文件和数据库都会被清除。");
        DialogWaiter confirm;
        confirm.run(showConfirmDialog(m_app->window(), [](Alert *) {}, QStringLiteral("删除网站"), options));
        QTRY_VERIFY(currentAlert());
        Ui::saveShot(m_app->window(), QStringLiteral("gallery-confirm"));
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Cancel));
        QTRY_VERIFY(confirm.done);

        DialogWaiter remove;
        remove.run(showPermanentDeleteDialog(m_app->window(), [] {}, QStringLiteral("网站 www.example.com")));
        QTRY_VERIFY(currentAlert());
        Ui::saveShot(m_app->window(), QStringLiteral("gallery-delete"));
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Close));
        QTRY_VERIFY(remove.done);
    }

    void itemPicker()
    {
        DialogWaiter picker;
        // The last argument is the current value. It is a qint64 like the ids in the items, and
        // the tree row for it is looked up by the text "2".
        picker.run(showItemPicker(m_app->window(), QStringLiteral("选择分组"),
                                  new EmptyStateView(QStringLiteral("暂无分组")), pickerItems(), QVariant(qint64(2))));
        QTRY_VERIFY(qobject_cast<ItemPickerDialog *>(m_app->topDialog()));
        auto *dialog = qobject_cast<ItemPickerDialog *>(m_app->topDialog());
        QVERIFY(dialog->treeView());
        // The current value is the selected (indigo) row.
        auto *selected = dialog->treeView()->rowOf(QStringLiteral("2"))->findChild<ElidedLabel *>();
        QCOMPARE(selected->textColor(), Theme::Primary);
        auto *treeScroll = dialog->treeView()->findChild<QScrollArea *>();
        // A scroll bar still on its way out could cover the corner pixel compared below.
        QTRY_COMPARE(treeScroll->viewport()->size(), treeScroll->widget()->size());
        // The tree has no background of its own: the dialog shows through.
        const QImage tree = dialog->treeView()->grab().toImage();
        const QImage whole = dialog->grab().toImage();
        // Compares a pixel near the tree's bottom right corner with one near the dialog's bottom
        // edge, spots chosen away from the row texts. A tree that painted its own colour would
        // make them differ.
        QCOMPARE(tree.pixelColor(tree.width() - 2, tree.height() - 2), whole.pixelColor(whole.width() / 2, whole.height() - 3));
        Ui::saveShot(m_app->window(), QStringLiteral("gallery-picker"));
        QVERIFY(Ui::clickText(QStringLiteral("测试站点"), dialog));
        QTRY_VERIFY(picker.done);
        QCOMPARE(toMap(picker.result).integer(QStringLiteral("id")), 3);

        DialogWaiter empty;
        // With no items and no current value, the picker is expected to show the given
        // placeholder, and closing it returns no choice.
        empty.run(showItemPicker(m_app->window(), QStringLiteral("选择分组"), new EmptyStateView(QStringLiteral("暂无分组")),
                                 {}));
        QTRY_VERIFY(qobject_cast<ItemPickerDialog *>(m_app->topDialog()));
        auto *emptyDialog = qobject_cast<ItemPickerDialog *>(m_app->topDialog());
        QVERIFY(qobject_cast<EmptyStateView *>(emptyDialog->emptyView()));
        Ui::saveShot(m_app->window(), QStringLiteral("gallery-picker-empty"));
        QVERIFY(Ui::click(emptyDialog->closeButton()));
        QTRY_VERIFY(empty.done);
        QVERIFY(!empty.result.isValid());
    }

    // The pickers that writing pages open, over a scripted service.
    void modelPicker()
    {
        ScriptedService service;
        // The address, the stored choice and the reply are all in place before the dialog opens,
        // because the dialog loads its list from the service.
        AppSettings::setServiceBaseUrl(service.baseUrl());
        // The stored id 2 matches the first scripted account. The test expects that model to be
        // shown at once and submitted without any further choice.
        appPreferences().setText(QStringLiteral("text_select_gpt"), QStringLiteral(R"({"id":2,"name":"DeepSeek"})"));
        service.reply(QStringLiteral("api.account.search"),
                      QStringLiteral(R"({"code":0,"msg":"","account_list":[)"
                                     R"({"id":2,"name":"DeepSeek","type":"text","alias":"主力","status":1,"api":{}},)"
                                     R"({"id":3,"name":"Kimi","type":"text","alias":"","status":1,"api":{}}]})"));
        auto picker = std::make_shared<Ui::Outcome<QVariant>>();
        Ui::track(showGptModelDialog(m_app->window()), picker);
        QTRY_VERIFY(qobject_cast<GptModelDialog *>(m_app->topDialog()));
        auto *dialog = qobject_cast<GptModelDialog *>(m_app->topDialog());
        // The reply lists two accounts and three items are expected, so the list holds one entry
        // more than the service sent.
        QTRY_COMPARE(dialog->items().size(), 3);
        // Waits for the loading overlay to go, so that it neither appears in the picture nor
        // covers the button.
        QTRY_VERIFY(!isOverlayShown());
        // The shown text joins the name and the alias with a dash. The second account has an empty
        // alias.
        QCOMPARE(dialog->modelSelect()->shownText(), QStringLiteral("DeepSeek - 主力"));
        Ui::saveShot(m_app->window(), QStringLiteral("gallery-model-picker"));
        QVERIFY(Ui::click(dialog->submitButton()));
        QTRY_VERIFY(picker->done);
        QCOMPARE(toMap(picker->value).integer(QStringLiteral("api_id")), 2);
    }

    void translatorPicker()
    {
        ScriptedService service;
        AppSettings::setServiceBaseUrl(service.baseUrl());
        // Both replies are scripted before the dialog opens: one translation account, which should
        // give one chip, and a list of two languages.
        service.reply(QStringLiteral("api.account.search"),
                      QStringLiteral(R"({"code":0,"msg":"","account_list":[)"
                                     R"({"id":1,"name":"百度翻译","type":"trans","alias":"","status":1,"api":{}}]})"));
        service.reply(QStringLiteral("ai.trans.lan"),
                      QStringLiteral(R"({"code":0,"msg":"","lan_list":[{"id":"auto","name":"自动检测"},{"id":"zh","name":"中文"}]})"));
        auto picker = std::make_shared<Ui::Outcome<QVariant>>();
        Ui::track(showTranslateDialog(m_app->window()), picker);
        QTRY_VERIFY(qobject_cast<TranslateDialog *>(m_app->topDialog()));
        auto *dialog = qobject_cast<TranslateDialog *>(m_app->topDialog());
        QTRY_COMPARE(dialog->chips().size(), 1);
        QTRY_VERIFY(!isOverlayShown());
        Ui::saveShot(m_app->window(), QStringLiteral("gallery-translate-picker"));
        QVERIFY(Ui::click(dialog->closeButton()));
        QTRY_VERIFY(picker->done);
        QVERIFY(!picker->value.isValid());
    }

    // The insertion rules dialogs that writing pages open, over a scripted service.
    void insertRuleDialogs()
    {
        ScriptedService service;
        AppSettings::setServiceBaseUrl(service.baseUrl());
        // One service answers for both dialogs below. The album list supplies the tiles of the
        // image dialog and the group list those of the code dialog.
        service.reply(QStringLiteral("api.account.search"),
                      QStringLiteral(R"({"code":0,"msg":"","account_list":[)"
                                     R"({"id":4,"name":"智谱清言","type":"image","alias":"","status":1,"api":{}}]})"));
        service.reply(QStringLiteral("image.album.search"),
                      QStringLiteral(R"({"code":0,"msg":"","album_list":[{"id":1,"name":"风景","thumbnail":""},)"
                                     R"({"id":2,"name":"城市夜景","thumbnail":""}]})"));
        service.reply(QStringLiteral("code.group.search"),
                      QStringLiteral(R"({"code":0,"msg":"","group_list":[{"id":1,"name":"页脚广告"}]})"));
        DialogWaiter image;
        image.run(showImageInsertDialog(m_app->window()));
        QTRY_VERIFY(qobject_cast<ImageInsertDialog *>(m_app->topDialog()));
        auto *imageDialog = qobject_cast<ImageInsertDialog *>(m_app->topDialog());
        // The tile exists only after the album list has arrived, and the click needs the overlay
        // gone, so both are waited for together.
        QTRY_VERIFY(imageDialog->albumTile(2) && !isOverlayShown());
        Ui::saveShot(m_app->window(), QStringLiteral("gallery-image-insert"));
        QVERIFY(Ui::click(imageDialog->albumTile(2)));
        QVERIFY(Ui::click(imageDialog->insertButton()));
        QTRY_VERIFY(image.done);
        // One tile was clicked, so the result holds just its id. Clicking the tile for album 2
        // gives a list with the single qint64 value 2.
        QCOMPARE(toMap(image.result).list(QStringLiteral("album_ids")), QVariantList{qint64(2)});

        DialogWaiter code;
        code.run(showCodeInsertDialog(m_app->window()));
        QTRY_VERIFY(qobject_cast<CodeInsertDialog *>(m_app->topDialog()));
        auto *codeDialog = qobject_cast<CodeInsertDialog *>(m_app->topDialog());
        QTRY_VERIFY(codeDialog->groupTile(1) && !isOverlayShown());
        Ui::saveShot(m_app->window(), QStringLiteral("gallery-code-insert"));
        // Closing without inserting leaves the result invalid, in contrast to the image dialog
        // above.
        QVERIFY(Ui::click(codeDialog->closeButton()));
        QTRY_VERIFY(code.done);
        QVERIFY(!code.result.isValid());
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included after the
// class because Q_OBJECT is used in a source file and the generated code needs the full class
// definition.
QTEST_MAIN(GalleryTest)
#include "tst_gallery.moc"
