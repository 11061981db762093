/*
 * Two modal forms for a selection of articles: one collects categories, the other the export
 * format and options. Each dialog keeps its whole state in one map, m_form; a control changes the
 * map through a setter, and redraw() then sets the widgets from the map, so the widgets hold no
 * state of their own. submit() closes the dialog with that map as its result, and openForm(),
 * which has been awaiting the dialog, hands it to the caller. The export dialog also starts from
 * the form saved at the last submit.
 */
#include "content/articles/dialogs/ArticleDialogs.h"

#include "content/categories/CategoryChips.h"
#include "content/categories/CategoryPicker.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/SegmentSwitch.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Shared by the rows of both dialogs, so that their controls start at the same left edge.
constexpr int LabelWidth = 60;
constexpr int RowSpacing = 15;

const QString ResetKey = QStringLiteral("reset");
const QString CateKeysKey = QStringLiteral("cate_keys");
const QString CateListKey = QStringLiteral("cate_list");
// The keys from here to PrefixKey are also written to the preferences. After a rename storedForm()
// would no longer find the saved value and would fall back to the default.
const QString ExtKey = QStringLiteral("ext");
const QString FieldKey = QStringLiteral("field");
const QString ClearHtmlKey = QStringLiteral("clear_html");
const QString PrefixKey = QStringLiteral("prefix");
// The two values of "ext"; storedForm() accepts no other text.
const QString Txt = QStringLiteral("txt");
const QString Excel = QStringLiteral("excel");

// The exportable article keys with their box labels, in the order shown.
const QList<std::pair<QString, QString>> &exportFields()
{
    // This order is both the order of the boxes and the order of "field" in the default form.
    // Being static, the list outlives each reference handed out.
    static const QList<std::pair<QString, QString>> list{{QStringLiteral("title"), QStringLiteral("标题")},
                                                         {QStringLiteral("keywords"), QStringLiteral("关键词")},
                                                         {QStringLiteral("description"), QStringLiteral("摘要")},
                                                         {QStringLiteral("content"), QStringLiteral("内容")}};
    return list;
}

// Compares with each entry of exportFields(), so a key added there is accepted from stored forms
// without a change here.
bool isExportField(const QString &key)
{
    for (const auto &field : exportFields()) {
        if (field.first == key)
            return true;
    }
    return false;
}

// A form row: the label in a fixed column at the left, then the control.
QHBoxLayout *formRow(QVBoxLayout *column, const QString &label, Qt::Alignment labelAlignment = Qt::AlignVCenter)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    auto *text = new QLabel(label);
    text->setFixedWidth(LabelWidth);
    text->setAccessibleName(label);
    row->addWidget(text, 0, labelAlignment);
    // Adding the row to the column also gives the label a parent, as long as the column already
    // belongs to a widget.
    column->addLayout(row);
    return row;
}

// "取消" and "提交" at the bottom right.
QHBoxLayout *buttonRow(Page *dialog, QPushButton **cancel, QPushButton **submit, std::function<void()> onSubmit)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    *cancel = filledButton(QStringLiteral("取消"), CancelGrey);
    // The dialog is the context object of the connection, so the lambda cannot run after the
    // dialog is destroyed. Closing without a value is what openForm() turns into an empty result.
    QObject::connect(*cancel, &QPushButton::clicked, dialog, [dialog] {
        if (dialog->isShown())
            dialog->close();
    });
    row->addWidget(*cancel);
    *submit = filledButton(QStringLiteral("提交"), Theme::Accent);
    // onSubmit decides whether the dialog closes; the button itself does not close it, so a
    // refused form stays open.
    QObject::connect(*submit, &QPushButton::clicked, dialog, [dialog, onSubmit = std::move(onSubmit)] {
        if (dialog->isShown())
            onSubmit();
    });
    row->addWidget(*submit);
    return row;
}

// Takes charge of the dialog: it goes to the navigator, or is deleted here when there is none. A
// result that is not a map counts as cancelled and gives nullopt.
QCoro::Task<std::optional<Map>> openForm(Page *dialog)
{
    Navigator *nav = Navigator::current();
    if (!nav) {
        delete dialog;
        co_return std::nullopt;
    }
    const QVariant result = co_await nav->openDialog(dialog);
    if (!result.isValid() || !isMapValue(result))
        co_return std::nullopt;
    co_return toMap(result);
}

} // namespace

// ---- ArticleCategoryDialog

ArticleCategoryDialog::ArticleCategoryDialog(QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("articleCategoryDialog"));
    // The three keys must be present before the redraw() at the end of the constructor, which
    // reads the flag and the list. The form starts as "replace" with no category.
    m_form.insert(ResetKey, true);
    m_form.insert(CateKeysKey, QVariantList());
    m_form.insert(CateListKey, QVariantList());

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(dialogTitleRow(this, QStringLiteral("设置文章分类"), QStringLiteral("articleCategoryTitle"),
                                    &m_closeButton));

    auto *body = new QWidget(this);
    // The size is fixed, so a long list of chips scrolls inside the body and does not enlarge the
    // dialog.
    body->setFixedSize(ContentWidth + dialogContentPadding.left() + dialogContentPadding.right(),
                       ContentHeight + dialogContentPadding.bottom());
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(dialogContentPadding);
    column->setSpacing(RowSpacing);
    outer->addWidget(body);

    // The callbacks hold a guarded pointer that turns null when the dialog is destroyed, and they
    // also do nothing once it is no longer shown.
    const QPointer<ArticleCategoryDialog> guard(this);
    QHBoxLayout *options = formRow(column, QStringLiteral("选项"));
    // Segment 0 stands for "reset" true and segment 1 for false; redraw() maps the flag back in
    // the same way, so the two places must agree.
    m_resetSwitch = new SegmentSwitch({QStringLiteral("重置分类"), QStringLiteral("在原分类上增加")}, 0, [guard](int index) {
        if (guard && guard->isShown())
            guard->setReset(index == 0);
    });
    m_resetSwitch->setObjectName(QStringLiteral("articleCategoryReset"));
    options->addWidget(m_resetSwitch, 0, Qt::AlignVCenter);
    options->addStretch(1);

    QHBoxLayout *categories = formRow(column, QStringLiteral("分类"), Qt::AlignTop);
    m_scroller = new QScrollArea;
    m_scroller->setObjectName(QStringLiteral("articleCategoryChips"));
    m_scroller->setFrameShape(QFrame::NoFrame);
    // The chip area follows the width of the viewport, and with the horizontal bar off the list
    // scrolls only up and down.
    m_scroller->setWidgetResizable(true);
    m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipArea = new ChipFlow;
    m_chipArea->setObjectName(QStringLiteral("articleCategoryChipArea"));
    m_scroller->setWidget(m_chipArea);
    categories->addWidget(m_scroller, 1);
    column->addLayout(categories, 1);

    column->addLayout(buttonRow(this, &m_cancel, &m_submit, [this] { submit(); }));
    redraw();
}

void ArticleCategoryDialog::setReset(bool reset)
{
    m_form.insert(ResetKey, reset);
    redraw();
}

// Sets the switch and builds the chips again from "cate_list" into the same chip area. Each delete
// callback carries the position of its category in that list, so the chips have to be rebuilt
// after each change or the positions would no longer match.
void ArticleCategoryDialog::redraw()
{
    m_resetSwitch->setCurrentIndex(m_form.flag(ResetKey) ? 0 : 1);

    const QPointer<ArticleCategoryDialog> guard(this);
    CategoryChips chips = buildCategoryChips(
        mapsOf(m_form.list(CateListKey)),
        [guard](int index) {
            if (guard && guard->isShown())
                guard->removeCategory(index);
        },
        [guard] {
            if (guard && guard->isShown())
                guard->selectCategory();
        },
        CategoryChipOptions{}, m_chipArea);
    chips.addLink->setObjectName(QStringLiteral("articleCategorySelect"));
    // These members name the widgets of the latest build, so they are replaced together.
    m_chips = chips.chips;
    m_chipDeletes = chips.deletes;
    m_selectCategory = chips.addLink;
}

QCoro::Task<void> ArticleCategoryDialog::selectCategory()
{
    const QPointer<ArticleCategoryDialog> guard(this);
    const std::optional<Map> picked = co_await showCategoryPicker(this);
    // The dialog may have been destroyed or closed while the picker was open, so the guard is
    // tested before any member is touched.
    if (!guard || !guard->isShown() || !picked)
        co_return;
    // Redraws only when the helper reports that the form changed.
    if (addCategoryTo(&m_form, *picked))
        redraw();
}

void ArticleCategoryDialog::removeCategory(int index)
{
    if (removeCategoryFrom(&m_form, index))
        redraw();
}

// Closes with the form as it stands; an empty category list is not refused here.
void ArticleCategoryDialog::submit()
{
    close(QVariant::fromValue(m_form));
}

// ---- ArticleExportDialog

const QString ArticleExportDialog::PreferenceKey = QStringLiteral("article_export_form");

Map ArticleExportDialog::defaultForm()
{
    QVariantList fields;
    for (const auto &field : exportFields())
        fields.append(field.first);
    Map form;
    form.insert(ExtKey, Txt);
    form.insert(FieldKey, fields);
    form.insert(ClearHtmlKey, false);
    form.insert(PrefixKey, true);
    return form;
}

// Starts from the default form and lays over it each stored value that passes its check, so one
// bad value does not discard the others.
Map ArticleExportDialog::storedForm(const std::optional<QString> &text)
{
    Map form = defaultForm();
    if (!text)
        return form;
    const std::optional<Map> stored = Json::parseObject(*text);
    if (!stored)
        return form;
    const QVariant ext = stored->value(ExtKey);
    if (ext.typeId() == QMetaType::QString && (ext.toString() == Txt || ext.toString() == Excel))
        form.insert(ExtKey, ext.toString());
    const QVariant fields = stored->value(FieldKey);
    if (isListValue(fields)) {
        // Keeps the stored order: ["title", "x", "title"] becomes ["title"]. A stored list that is
        // empty, or has no known key, gives an empty "field" and not the default one.
        QVariantList known;
        for (const QVariant &field : fields.toList()) {
            if (field.typeId() == QMetaType::QString && isExportField(field.toString()) && !known.contains(field))
                known.append(field.toString());
        }
        form.insert(FieldKey, known);
    }
    // Only a real JSON boolean counts; a stored 1 or "true" leaves the default in place.
    for (const QString &key : {ClearHtmlKey, PrefixKey}) {
        const QVariant flag = stored->value(key);
        if (flag.typeId() == QMetaType::Bool)
            form.insert(key, flag.toBool());
    }
    return form;
}

ArticleExportDialog::ArticleExportDialog(QWidget *parent)
    : Page(parent)
    , m_form(storedForm(appPreferences().text(PreferenceKey)))
{
    setObjectName(QStringLiteral("articleExportDialog"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(dialogTitleRow(this, QStringLiteral("导出文章"), QStringLiteral("articleExportTitle"),
                                    &m_closeButton));

    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("articleExportContent"));
    content->setFixedWidth(ContentWidth + dialogContentPadding.left() + dialogContentPadding.right());
    m_outer = new QVBoxLayout(content);
    m_outer->setContentsMargins(dialogContentPadding);
    m_outer->setSpacing(RowSpacing);
    outer->addWidget(content);

    auto *formatHolder = new QWidget;
    auto *formatColumn = new QVBoxLayout(formatHolder);
    formatColumn->setContentsMargins(0, 0, 0, 0);
    QHBoxLayout *format = formRow(formatColumn, QStringLiteral("格式"));
    const QPointer<ArticleExportDialog> guard(this);
    // The index 0 is only a start value; the redraw() at the end of the constructor sets the
    // segment of the stored format.
    m_formatSwitch = new SegmentSwitch({QStringLiteral("TXT"), QStringLiteral("EXCEL")}, 0, [guard](int index) {
        if (guard && guard->isShown())
            guard->setExt(index == 0 ? Txt : Excel);
    });
    m_formatSwitch->setObjectName(QStringLiteral("articleExportFormat"));
    format->addWidget(m_formatSwitch, 0, Qt::AlignVCenter);
    format->addStretch(1);
    // m_outer holds the format row at index 0, then the stretch and the buttons. redraw() relies
    // on this when it inserts the other rows at index 1.
    m_outer->addWidget(formatHolder);
    m_outer->addStretch(1);
    m_outer->addLayout(buttonRow(this, &m_cancel, &m_submit, [this] { submit(); }));
    redraw();
}

QStringList ArticleExportDialog::fields() const
{
    QStringList keys;
    for (const QVariant &key : m_form.list(FieldKey))
        keys.append(key.toString());
    return keys;
}

LabeledCheckbox *ArticleExportDialog::fieldBox(const QString &key) const
{
    for (const auto &[fieldKey, box] : m_fieldBoxes) {
        if (fieldKey == key)
            return box;
    }
    return nullptr;
}

// Only "ext" changes. "field" and "prefix" stay in the form while EXCEL hides their boxes, so
// going back to TXT shows the same ticks, and an EXCEL form is submitted with them too.
void ArticleExportDialog::setExt(const QString &ext)
{
    m_form.insert(ExtKey, ext);
    redraw();
}

// The form decides, not the state of the box. Since a key is appended at the end, unticking and
// ticking "title" in the default form gives keywords, description, content, title, while the boxes
// keep their own order.
void ArticleExportDialog::toggleField(const QString &key)
{
    QVariantList keys = m_form.list(FieldKey);
    if (keys.contains(key))
        keys.removeAll(key);
    else
        keys.append(key);
    m_form.insert(FieldKey, keys);
    redraw();
}

void ArticleExportDialog::setOption(const QString &key, bool value)
{
    m_form.insert(key, value);
    redraw();
}

void ArticleExportDialog::redraw()
{
    const bool txt = m_form.text(ExtKey) == Txt;
    m_formatSwitch->setCurrentIndex(txt ? 0 : 1);
    // The content is 180 high for TXT and 120 for EXCEL, plus the bottom padding, because EXCEL
    // has no row of fields.
    m_outer->parentWidget()->setFixedHeight((txt ? TxtHeight : ExcelHeight) + dialogContentPadding.bottom());

    // The rows are made anew; the old ones go later, since one of their boxes
    // may be what is running now.
    if (m_body) {
        // The old rows stay in the layout until they are deleted; hidden, they take no space
        // beside the new ones.
        m_body->hide();
        m_body->deleteLater();
    }
    // These pointers name boxes of the old rows, which are about to be deleted. For EXCEL the list
    // stays empty and m_prefix stays null.
    m_fieldBoxes.clear();
    m_prefix = nullptr;
    m_clearHtml = nullptr;
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("articleExportRows"));
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(RowSpacing);
    const QPointer<ArticleExportDialog> guard(this);
    auto box = [&](const QString &label, bool value, std::function<void(bool)> onChanged) {
        CheckboxOptions options;
        options.value = value;
        options.labelText = label;
        options.onChanged = std::move(onChanged);
        auto *checkbox = new LabeledCheckbox(options);
        checkbox->setAccessibleName(label);
        return checkbox;
    };
    if (txt) {
        QHBoxLayout *fieldRow = formRow(column, QStringLiteral("字段"));
        const QStringList held = fields();
        for (const auto &[key, label] : exportFields()) {
            // A named copy for the lambda, since a structured binding could not be captured before
            // C++20.
            const QString fieldKey = key;
            LabeledCheckbox *checkbox = box(label, held.contains(key), [guard, fieldKey](bool) {
                if (guard && guard->isShown())
                    guard->toggleField(fieldKey);
            });
            checkbox->setObjectName(QStringLiteral("articleExportField_") + key);
            fieldRow->addWidget(checkbox);
            fieldRow->addSpacing(10);
            m_fieldBoxes.append({key, checkbox});
        }
        fieldRow->addStretch(1);
    }
    QHBoxLayout *otherRow = formRow(column, QStringLiteral("其他"));
    if (txt) {
        m_prefix = box(QStringLiteral("增加前缀"), m_form.flag(PrefixKey), [guard](bool value) {
            if (guard && guard->isShown())
                guard->setOption(PrefixKey, value);
        });
        m_prefix->setObjectName(QStringLiteral("articleExportPrefix"));
        otherRow->addWidget(m_prefix);
        otherRow->addSpacing(10);
    }
    m_clearHtml = box(QStringLiteral("清除html标签"), m_form.flag(ClearHtmlKey), [guard](bool value) {
        if (guard && guard->isShown())
            guard->setOption(ClearHtmlKey, value);
    });
    m_clearHtml->setObjectName(QStringLiteral("articleExportClearHtml"));
    otherRow->addWidget(m_clearHtml);
    otherRow->addStretch(1);
    // Places the rows between the format row and the stretch, and makes the content widget their
    // parent.
    m_outer->insertWidget(1, m_body);
    m_body->show();
}

void ArticleExportDialog::submit()
{
    // A text export without a field would write nothing of the articles.
    if (m_form.text(ExtKey) == Txt && m_form.list(FieldKey).isEmpty()) {
        showInfoToast(QStringLiteral("请选择导出字段"));
        return;
    }
    // Saved only after the check above, and cancelling does not come here, so a cancelled dialog
    // leaves the remembered form alone. An EXCEL form with no field does pass, and is remembered
    // that way.
    appPreferences().setText(PreferenceKey, Json::stringify(m_form));
    close(QVariant::fromValue(m_form));
}

// ---- openers

QCoro::Task<std::optional<Map>> showArticleCategoryDialog(QWidget *context)
{
    Q_UNUSED(context);
    // The dialog is made without a parent, because openForm() passes it to the current navigator
    // or deletes it.
    return openForm(new ArticleCategoryDialog);
}

QCoro::Task<std::optional<Map>> showArticleExportDialog(QWidget *context)
{
    Q_UNUSED(context);
    return openForm(new ArticleExportDialog);
}
