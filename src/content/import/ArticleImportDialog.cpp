/*
 * Runs the batch import of articles from text files or from one spreadsheet, each kind in two
 * steps: drop, then confirm or mark columns. The step is not stored; step() derives it from the
 * kind, the dropped paths and the spreadsheet head, so code that changes one of these calls
 * showStep() afterwards. The service calls are coroutines that hold a QPointer to the dialog and
 * check after each wait that it still exists and is shown. An import that succeeds closes the
 * dialog with true.
 */
#include "content/import/ArticleImportDialog.h"

#include "content/categories/CategoryChips.h"
#include "content/categories/CategoryPicker.h"
#include "content/import/ArticleImportApi.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int AreaWidth = 630;
constexpr int AreaHeight = 570;
// The left column gets a third of the area. Its widget is 15 narrower, which is the row's spacing:
// 210 - 15 = 195 for the kinds, 15 between, and 420 left for the steps.
constexpr int KindWidth = AreaWidth / 3;

// Keys of m_cateForm: the first holds the category keys sent with the text import, the second the
// category maps shown as chips.
const QString CateKeys = QStringLiteral("cate_keys");
const QString CateList = QStringLiteral("cate_list");

// The kinds offered, in order: (type, name).
const QList<std::pair<QString, QString>> &kinds()
{
    static const QList<std::pair<QString, QString>> list{{QStringLiteral("txt"), QStringLiteral("从TXT文件导入")},
                                                         {QStringLiteral("excel"), QStringLiteral("从Excel文件导入")}};
    return list;
}

// A spreadsheet by its path: ".csv" or ".xlsx" anywhere in it, in any case,
// and not a folder.
bool looksLikeSpreadsheet(const QString &path)
{
    // Lower case serves the suffix test only; the folder test needs the path as given, since file
    // systems may tell case apart.
    const QString lower = path.toLower();
    if (!lower.contains(QStringLiteral(".csv")) && !lower.contains(QStringLiteral(".xlsx")))
        return false;
    return !QFileInfo(path).isDir();
}

QString fileNameOf(const QString &path)
{
    // Takes whichever separator comes last, so paths of either style work: "D:/x/book.csv" is cut
    // at 4 and gives "book.csv". With no separator both searches give -1 and the whole path is the
    // name.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

QLabel *lineLabel(const QString &text, bool bold)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(14);
    font.setBold(bold);
    label->setFont(font);
    label->setAccessibleName(text);
    return label;
}

QVariantList markItems()
{
    QVariantList items;
    // Unmarked is offered as an entry too, so a column can be set back. The id is the mark as
    // decimal text, which checkColumn turns back into a number.
    for (int mark = ArticleImportDialog::Unmarked; mark <= ArticleImportDialog::LastMark; ++mark) {
        Map item;
        item.insert(QStringLiteral("id"), QString::number(mark));
        item.insert(QStringLiteral("title"), ArticleImportDialog::markLabel(mark));
        items.append(QVariant::fromValue(item));
    }
    return items;
}

} // namespace

// ---- ArticleDropZone

ArticleDropZone::ArticleDropZone(const QString &text, std::function<void(const QStringList &)> onDropped,
                                 QWidget *link, QWidget *parent)
    : FileDropArea(onDropped, parent)
    , m_onDropped(std::move(onDropped))
{
    // The base class is initialised from onDropped before the member moves it away; swapping the
    // two would hand the base an emptied function.
    setAccessibleName(text);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(10, 10, 10, 10);
    m_column->setSpacing(10);
    m_column->addStretch(1);
    m_icon = new IconGlyph(DropIcon, DropIconSize, Theme::TextGrey, this);
    m_column->addWidget(m_icon, 0, Qt::AlignHCenter);
    m_text = new QLabel(text, this);
    m_text->setAlignment(Qt::AlignHCenter);
    m_text->setAccessibleName(text);
    m_column->addWidget(m_text);
    if (link)
        m_column->addWidget(link, 0, Qt::AlignHCenter);
    m_column->addStretch(1);
    // Needs m_text and m_icon, so it comes last. It gives the text its first colour; the icon was
    // made in the grey of the resting state and is replaced only if the colour differs.
    hoveringChanged();
}

void ArticleDropZone::dropFiles(const QStringList &paths)
{
    // Hands the paths to the same callback the base class was given; an empty list does nothing,
    // so the callback can count on at least one path.
    if (!paths.isEmpty() && m_onDropped)
        m_onDropped(paths);
}

void ArticleDropZone::hoveringChanged()
{
    m_text->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 14px; }")
                              .arg((isHovering() ? Theme::Accent : Theme::TextGrey).name()));
    // The glyph is drawn in one colour: a new one takes the old one's place.
    const QColor color = isHovering() ? Theme::Black87 : Theme::TextGrey;
    if (m_icon->color() == color)
        return;
    auto *icon = new IconGlyph(DropIcon, DropIconSize, color, this);
    // replaceWidget returns the old layout item, which now belongs to the caller. Deleting that
    // item does not delete the glyph in it, so the glyph is deleted on its own.
    delete m_column->replaceWidget(m_icon, icon);
    delete m_icon;
    m_icon = icon;
    m_column->setAlignment(m_icon, Qt::AlignHCenter);
    m_icon->show();
}

// ---- ArticleImportDialog

QString ArticleImportDialog::markLabel(int mark)
{
    // These texts do two jobs: they are the entries of the mark fields, and buildColumnMarks
    // searches them for the column titles. Rewording one therefore also changes which columns are
    // marked by themselves.
    switch (mark) {
    case 0: return QStringLiteral("将当前字段标记为文章标题");
    case 1: return QStringLiteral("将当前字段标记为文章摘要");
    case 2: return QStringLiteral("将当前字段标记为文章内容");
    case 3: return QStringLiteral("将当前字段标记为文章缩略图");
    case 4: return QStringLiteral("将当前字段标记为文章分类");
    case 5: return QStringLiteral("将当前字段标记为文章关键词 多个用，隔开");
    case 6: return QStringLiteral("将当前字段标记为来源网址");
    case 7: return QStringLiteral("将当前字段标记为发布到网站");
    case 8: return QStringLiteral("将当前字段标记为发布时间");
    default: return QStringLiteral("请标记当前字段");
    }
}

ArticleImportDialog::ArticleImportDialog(QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("articleImportDialog"));
    // Both lists exist from the start, empty, so the form has its two keys before a category is
    // picked.
    m_cateForm.insert(CateKeys, QVariantList());
    m_cateForm.insert(CateList, QVariantList());

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(dialogTitleRow(this, QStringLiteral("批量导入文章"), QStringLiteral("articleImportTitle"),
                                    &m_closeButton));

    auto *body = new QWidget(this);
    body->setFixedSize(AreaWidth + dialogContentPadding.left() + dialogContentPadding.right(),
                       AreaHeight + dialogContentPadding.bottom());
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(dialogContentPadding);
    row->setSpacing(15);
    outer->addWidget(body);

    auto *kindArea = new QWidget(body);
    kindArea->setFixedWidth(KindWidth - 15);
    m_kindColumn = new QVBoxLayout(kindArea);
    m_kindColumn->setContentsMargins(0, 0, 0, 0);
    m_kindColumn->setSpacing(10);
    m_kindColumn->addStretch(1);
    row->addWidget(kindArea);

    m_steps = new QStackedWidget(body);
    row->addWidget(m_steps, 1);

    const QPointer<ArticleImportDialog> guard(this);
    m_textZone = new ArticleDropZone(QStringLiteral("将txt或包含txt的文件夹拖到这里"),
                                     [guard](const QStringList &paths) {
                                         if (guard && guard->isShown())
                                             guard->dropText(paths);
                                     });
    m_textZone->setObjectName(QStringLiteral("articleTextDropZone"));
    m_steps->addWidget(m_textZone);

    // An empty holder that keeps this step's place in the stack; buildTextConfirm puts a filled
    // one there once paths are dropped.
    m_confirm = new QWidget;
    m_steps->addWidget(m_confirm);

    TextOptions linkOptions;
    linkOptions.color = Theme::Accent;
    linkOptions.onTap = [guard] {
        if (guard && guard->isShown())
            guard->saveTemplate();
    };
    m_templateLink = smallText(QStringLiteral("下载EXCEL范本"), linkOptions);
    m_templateLink->setObjectName(QStringLiteral("articleTemplateLink"));
    m_sheetZone = new ArticleDropZone(
        QStringLiteral("请将Excel文件拖到此处"),
        [guard](const QStringList &paths) {
            if (guard && guard->isShown())
                guard->dropSpreadsheet(paths);
        },
        m_templateLink);
    m_sheetZone->setObjectName(QStringLiteral("articleSheetDropZone"));
    m_steps->addWidget(m_sheetZone);

    // Stays empty until a spreadsheet head has been read; buildColumnMarks then lays out its
    // columns in it.
    m_marking = new QWidget;
    m_steps->addWidget(m_marking);

    buildKindCards();
    showStep();
}

void ArticleImportDialog::buildKindCards()
{
    // The old cards go later: a card's own tap may be what is running now.
    for (QWidget *card : std::as_const(m_kindCards)) {
        card->hide();
        // Taken out of the layout at once although deleted later, so that the new cards can be
        // inserted from index 0, above the stretch that closes the column.
        m_kindColumn->removeWidget(card);
        card->deleteLater();
    }
    m_kindCards.clear();
    const QPointer<ArticleImportDialog> guard(this);
    for (int i = 0; i < kinds().size(); ++i) {
        const auto &[type, name] = kinds()[i];
        const bool current = type == m_kind;
        CardOptions options;
        options.borderWidth = current ? 1.8 : 0.5;
        options.highlighted = current;
        options.padding = QMargins(15, 15, 15, 15);
        auto *card = new BorderedCard(boldText(name), options);
        // The tap callback keeps its own copy of the type, as it runs long after this pass of the
        // loop.
        const QString chosen = type;
        auto *tap = new TapArea(card, [guard, chosen] {
            if (guard && guard->isShown())
                guard->setKind(chosen);
        });
        tap->setObjectName(QStringLiteral("articleImportKind_") + type);
        // The cards take the column's width, and show with the step at once.
        tap->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        m_kindColumn->insertWidget(i, tap);
        tap->show();
        m_kindCards.append(tap);
    }
}

void ArticleImportDialog::setKind(const QString &kind)
{
    // Choosing the current kind again changes nothing. Switching leaves the dropped paths and the
    // spreadsheet head alone, so coming back to a kind returns to the step it had reached.
    if (kind == m_kind)
        return;
    m_kind = kind;
    buildKindCards();
    showStep();
}

ArticleImportDialog::Step ArticleImportDialog::step() const
{
    // Every kind other than "txt" is handled as a spreadsheet, so a third kind needs a branch of
    // its own here and pages in showStep.
    if (m_kind == QStringLiteral("txt"))
        return m_paths.isEmpty() ? Step::TextDrop : Step::TextConfirm;
    return m_head.isEmpty() ? Step::SpreadsheetDrop : Step::ColumnMarks;
}

void ArticleImportDialog::showStep()
{
    switch (step()) {
    case Step::TextDrop: m_steps->setCurrentWidget(m_textZone); break;
    case Step::TextConfirm: m_steps->setCurrentWidget(m_confirm); break;
    case Step::SpreadsheetDrop: m_steps->setCurrentWidget(m_sheetZone); break;
    case Step::ColumnMarks: m_steps->setCurrentWidget(m_marking); break;
    }
}

QStringList ArticleImportDialog::cateKeys() const
{
    QStringList keys;
    for (const QVariant &key : m_cateForm.list(CateKeys))
        keys.append(key.toString());
    return keys;
}

QList<Map> ArticleImportDialog::categories() const
{
    return mapsOf(m_cateForm.list(CateList));
}

// ---- the text kind

void ArticleImportDialog::dropText(const QStringList &paths)
{
    showLoadingToast(str("正在导入txt"));
    // Paths are added to those dropped before, not put in their place. A folder is kept as one
    // path and is not opened here, so it counts as one in the confirm line.
    m_paths.append(paths);
    dismissLoadingToast();
    buildTextConfirm();
    showStep();
}

void ArticleImportDialog::buildTextConfirm()
{
    // The step's widgets are made anew on a holder that joins the steps only
    // when complete, so they show with it at once; the old ones go with theirs.
    QWidget *const previous = m_confirm;
    m_confirm = new QWidget;
    m_chips.clear();
    m_chipDeletes.clear();

    auto *column = new QVBoxLayout(m_confirm);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(15);
    m_confirmLine = lineLabel(QStringLiteral("即将导入") + QString::number(m_paths.size())
                                  + QStringLiteral("篇文章，请给这些文章设置分类："),
                              true);
    column->addWidget(m_confirmLine);

    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    auto *label = new QLabel(QStringLiteral("分类"));
    label->setFixedWidth(70);
    // Level with the first line of chips.
    label->setContentsMargins(0, 4, 0, 0);
    label->setAccessibleName(label->text());
    row->addWidget(label, 0, Qt::AlignTop);
    const QPointer<ArticleImportDialog> guard(this);
    // The delete callbacks carry the chip's index in the category list, which holds only for that
    // list. That is why both adding and removing a category build the whole page again.
    CategoryChips chips = buildCategoryChips(
        categories(),
        [guard](int index) {
            if (guard && guard->isShown())
                guard->removeCategory(index);
        },
        [guard] {
            if (guard && guard->isShown())
                guard->selectCategory();
        });
    chips.addLink->setObjectName(QStringLiteral("articleImportSelectCategory"));
    m_chips = chips.chips;
    m_chipDeletes = chips.deletes;
    m_selectCategory = chips.addLink;
    row->addWidget(chips.area, 1);
    column->addLayout(row);
    column->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = filledButton(QStringLiteral("取消"), CancelGrey);
    // Closes without a value, which showArticleImportDialog reports as false.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (isShown())
            close();
    });
    buttons->addWidget(m_cancel);
    m_textImport = filledButton(QStringLiteral("开始导入"), Theme::Accent);
    m_textImport->setObjectName(QStringLiteral("articleTextImportButton"));
    connect(m_textImport, &QPushButton::clicked, this, [this] {
        if (isShown())
            importText();
    });
    buttons->addWidget(m_textImport);
    column->addLayout(buttons);

    m_steps->insertWidget(m_steps->indexOf(previous), m_confirm);
    // Has to be read before the old page is removed, because the stack then moves on to another
    // page by itself. The new page is brought to the front only if the old one was there.
    const bool wasCurrent = m_steps->currentWidget() == previous;
    m_steps->removeWidget(previous);
    previous->deleteLater();
    if (wasCurrent)
        m_steps->setCurrentWidget(m_confirm);
}

QCoro::Task<void> ArticleImportDialog::selectCategory()
{
    const QPointer<ArticleImportDialog> guard(this);
    // Gives no value when nothing was picked. The dialog may have closed during the wait, so the
    // guard is tested before any member is used.
    const std::optional<Map> picked = co_await showCategoryPicker(this);
    if (!guard || !guard->isShown() || !picked)
        co_return;
    if (addCategoryTo(&m_cateForm, *picked))
        buildTextConfirm();
}

void ArticleImportDialog::removeCategory(int index)
{
    if (removeCategoryFrom(&m_cateForm, index))
        buildTextConfirm();
}

QCoro::Task<void> ArticleImportDialog::importText()
{
    // A press while the import runs is ignored: it would import the files twice.
    if (m_importingText)
        co_return;
    m_importingText = true;
    const QPointer<ArticleImportDialog> guard(this);
    // Copies in the coroutine's own frame: they outlive the wait even if the dialog does not, and
    // later changes to the members do not reach the running request.
    const QStringList paths = m_paths;
    const QStringList keys = cateKeys();
    const Map reply = co_await importArticlesFromTxt(paths, keys);
    if (!guard || !guard->isShown())
        co_return;
    // Cleared before the reply is judged, so that after a refusal the operator can press the
    // button again.
    m_importingText = false;
    // Success takes both an ok reply and an empty message. An ok reply that carries a message is
    // shown as a toast and leaves the dialog open with its paths and categories.
    if (ServiceReply::ok(reply) && ServiceReply::message(reply).isEmpty()) {
        close(true);
        co_return;
    }
    showInfoToast(ServiceReply::message(reply));
}

// ---- the spreadsheet kind

QCoro::Task<void> ArticleImportDialog::saveTemplate()
{
    const QPointer<ArticleImportDialog> guard(this);
    showLoadingToast();
    const Map reply = co_await saveArticleExcelDemo();
    if (!guard || !guard->isShown())
        co_return;
    if (ServiceReply::ok(reply))
        showSuccessToast(str("已保存至 ") + reply.text(str("excel_path")), 10000);
    else
        showInfoToast(ServiceReply::message(reply));
}

QCoro::Task<void> ArticleImportDialog::dropSpreadsheet(QStringList paths)
{
    if (paths.size() > 1) {
        showErrorToast(str("每次最多只能导入一个文件"));
        co_return;
    }
    // An empty list gives an empty path here, which fails the suffix test below and ends in the
    // same error as a wrong file.
    const QString path = paths.value(0);
    if (!looksLikeSpreadsheet(path)) {
        showErrorToast(str("请拖入正确的Excel文件，确保文件后缀为.xlsx。"));
        co_return;
    }
    showLoadingToast(str("载入Excel文件"));
    FilePart part;
    part.fileName = fileNameOf(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showErrorToast(str("无法读取文件：") + part.fileName);
        co_return;
    }
    // The whole content is read into memory and the file closed before the first wait, so the file
    // is not held open while the service works.
    part.content = file.readAll();
    file.close();

    const QPointer<ArticleImportDialog> guard(this);
    const Map uploaded = co_await uploadFile(part);
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(uploaded)) {
        showErrorToast(ServiceReply::message(uploaded));
        co_return;
    }
    showLoadingToast(str("解析Excel文件"));
    // Remembered because importSpreadsheet sends this handle again later: the service reads its
    // upload, not the dropped path.
    m_uploaded = uploaded.text(str("file"));
    const QString handle = m_uploaded;
    const Map head = co_await readExcelHead(handle);
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(head)) {
        showErrorToast(ServiceReply::message(head));
        co_return;
    }
    dismissLoadingToast();
    // A reply without columns data leaves m_head empty. No mark fields are built then, and step()
    // keeps the dialog on the drop zone for another try.
    m_head = toMap(head.value(str("excel")));
    if (!m_head.isEmpty())
        buildColumnMarks();
    showStep();
}

void ArticleImportDialog::buildColumnMarks()
{
    // One entry per column, and the index is shared: titles, m_marks, m_picked, m_markFields and
    // the cards all use it. m_marking must still be without a layout, as the constructor leaves
    // it, since a widget holds only one.
    const QVariantList titles = m_head.list(QStringLiteral("head"));
    const QVariantList examples = m_head.list(QStringLiteral("example"));
    while (m_marks.size() < titles.size())
        m_marks.append(Unmarked);
    while (m_picked.size() < titles.size())
        m_picked.append(false);

    auto *column = new QVBoxLayout(m_marking);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_columnsLine = lineLabel(str("共发现") + QString::number(titles.size()) + str("个字段，请标记以下数据："), true);
    column->addWidget(m_columnsLine);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *form = new QWidget;
    auto *cards = new QVBoxLayout(form);
    cards->setContentsMargins(0, 0, 8, 0);
    cards->setSpacing(10);
    const QVariantList items = markItems();
    const QPointer<ArticleImportDialog> guard(this);
    for (int i = 0; i < titles.size(); ++i) {
        const QString title = titles[i].toString();
        // The last mark whose label holds the title; one another column holds is not taken.
        std::optional<int> found;
        for (int mark = Unmarked; mark <= LastMark; ++mark) {
            if (markLabel(mark).contains(title))
                found = mark;
        }
        // Earlier columns win. With two columns titled "文章内容", the first is given mark 2; the
        // second also finds 2, sees it held, and its field starts without a value. Unmarked is
        // exempt, as many columns may share it.
        if (found && *found != Unmarked) {
            for (int other = 0; other < m_marks.size(); ++other) {
                if (other != i && m_marks[other] == *found)
                    found.reset();
            }
        }
        if (found)
            m_marks[i] = *found;

        auto *content = new QWidget;
        auto *inner = new QVBoxLayout(content);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(6);
        inner->addWidget(boldText(title));
        TextOptions sample;
        sample.maxLines = 3;
        // The examples may be fewer than the titles; a column beyond them shows a filler text
        // instead.
        const QString example = i < examples.size() ? examples[i].toString() : str("暂无");
        inner->addWidget(smallText(str("示例：") + example, sample));
        SelectFieldOptions options;
        options.hint = str("请标记当前字段");
        options.value = found ? QString::number(*found) : QString();
        options.items = items;
        // The column's index is captured, not the field, as the checks need the field's neighbours
        // too. Marks set by the title match do not count as picked: m_picked turns true only
        // through this callback.
        options.onChanged = [guard, i](const QString &) {
            if (guard)
                guard->markPicked(i);
        };
        auto *field = new SelectField(options);
        inner->addWidget(field);
        m_markFields.append(field);
        CardOptions cardOptions;
        cardOptions.padding = QMargins(15, 15, 15, 15);
        auto *card = new BorderedCard(content, cardOptions);
        cards->addWidget(card);
        m_columnCards.append(card);
    }
    cards->addStretch(1);
    scroll->setWidget(form);
    column->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_sheetImport = filledButton(str("开始导入"), Theme::Accent);
    m_sheetImport->setObjectName(QStringLiteral("articleSheetImportButton"));
    connect(m_sheetImport, &QPushButton::clicked, this, [this] {
        if (isShown())
            importSpreadsheet();
    });
    buttons->addWidget(m_sheetImport);
    column->addLayout(buttons);
}

void ArticleImportDialog::markPicked(int column)
{
    // The bound of m_markFields covers the other two lists as well, since both have at least one
    // entry per title.
    if (column < 0 || column >= m_markFields.size())
        return;
    m_picked[column] = true;
    // The picked column first, then every column picked before, against the new entries.
    checkColumn(column);
    // Gives a refused choice another chance. Say column 0 holds mark 0 and the operator picks 0 in
    // column 1: it is refused and stored as Unmarked, though nothing here changes its field. When
    // column 0 is then changed to 1, this loop reads column 1 again, finds 0 free and stores it.
    for (int other = 0; other < m_markFields.size(); ++other) {
        if (other != column && m_picked[other])
            checkColumn(other);
    }
}

void ArticleImportDialog::checkColumn(int column)
{
    bool ok = false;
    // A field without a value does not parse as a number and counts as Unmarked.
    int mark = m_markFields[column]->value().toInt(&ok);
    if (!ok)
        mark = Unmarked;
    if (mark != Unmarked) {
        for (int other = 0; other < m_marks.size(); ++other) {
            if (other != column && m_marks[other] == mark) {
                // The column drops to Unmarked rather than keeping its former mark, so m_marks
                // never holds a mark the operator has just moved away from. The column that had
                // the mark first keeps it.
                m_marks[column] = Unmarked;
                showErrorToast(str("字段标记重复"));
                return;
            }
        }
    }
    m_marks[column] = mark;
}

QCoro::Task<void> ArticleImportDialog::importSpreadsheet()
{
    // Title and content are the two marks an import cannot do without; both are checked before any
    // request is made. The other marks may be absent, and unmarked columns are sent as Unmarked in
    // their place.
    if (!m_marks.contains(TitleMark)) {
        showErrorToast(str("请标记文章标题"));
        co_return;
    }
    if (!m_marks.contains(ContentMark)) {
        showErrorToast(str("请标记文章内容"));
        co_return;
    }
    const QPointer<ArticleImportDialog> guard(this);
    showLoadingToast(str("正在导入文章"));
    const QString handle = m_uploaded;
    const QList<int> marks = m_marks;
    const Map reply = co_await importArticlesFromExcel(handle, marks);
    if (!guard || !guard->isShown())
        co_return;
    // Unlike the text import, an ok reply is enough here and its message is not looked at. On a
    // failure the dialog stays open with the marks as they are.
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    close(true);
}
