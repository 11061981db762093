/*
 * Collects article titles and keywords in rows and queues them as writing tasks, optionally with
 * automatic publishing. m_rows holds the data and m_rowWidgets mirrors it by index: typing writes
 * into m_rows, while changes made by code go into m_rows first and reach the fields through
 * redraw(). m_form holds the shared categories and what is handed to the editor page, and follows
 * the first row while m_formIsRow is set. The coroutines check after their waits that the dialog
 * still exists and is shown. The queued articles leave through close().
 */
#include "writing/write/WriteArticlesDialog.h"

#include "content/ArticleApi.h"
#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/PageHost.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "writing/instructions/WritingControls.h"
#include "writing/instructions/WritingSettings.h"
#include "writing/write/BatchTitleDialog.h"
#include "writing/write/WriteApi.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace WritingSettings;

namespace {

constexpr int LeftLabelWidth = 70;
constexpr int RightLabelWidth = 45;
constexpr int InstructionBoxHeight = 240;
// scrollRowsToEnd does nothing unless the rows' viewport is taller than this.
constexpr int ScrollJumpHeight = 237;
// Upper limit of the category area; chips that need more height are reached by scrolling.
constexpr int ChipAreaHeight = 64;
constexpr uint DeleteIcon = 0xF697;
constexpr uint ExtractIcon = 0xE8B6;
constexpr uint BatchIcon = 0xE264;

const QString IdKey = QStringLiteral("id");
const QString TitleKey = QStringLiteral("title");
const QString KeywordsKey = QStringLiteral("keywords");
const QString CateKeysKey = QStringLiteral("cate_keys");
const QString CateListKey = QStringLiteral("cate_list");
// Read by writeSetup when the dialog opens, written by takePublishSettings, and removed by
// startWriting when no publish settings are in force.
const QString PublishKey = QStringLiteral("article_start_publish");

QStringList textsOf(const QVariantList &list)
{
    QStringList texts;
    for (const QVariant &value : list)
        texts.append(plainText(value));
    return texts;
}

QVariantList variantsOf(const QStringList &texts)
{
    QVariantList list;
    for (const QString &text : texts)
        list.append(text);
    return list;
}

// Holds both keys from the start, in the same shape as the row the constructor makes.
Map emptyRow()
{
    return Map{{TitleKey, QString()}, {KeywordsKey, QVariantList()}};
}

// Runs while the base class is being constructed, before the dialog's own members exist, so it may
// use constants and preferences but not the dialog object.
WritingDialogSetup writeSetup()
{
    WritingDialogSetup setup;
    setup.namePrefix = QStringLiteral("writeArticles");
    setup.title = QStringLiteral("GPT写文章");
    setup.contentSize = QSize(WriteArticlesDialog::ContentWidth, WriteArticlesDialog::ContentHeight);
    setup.rowSpacing = 12;
    setup.modelHint = QStringLiteral("请选择GPT模型");
    setup.lines = startingLines(std::nullopt);
    // Stored publish settings that are not a JSON object count as absent.
    setup.publish =
        Json::parseObject(appPreferences().text(PublishKey).value_or(QStringLiteral("{}"))).value_or(Map());
    setup.keepsStoredChoice = true;
    return setup;
}

} // namespace

// Trims the text as a whole and not the single words: " a， b,c " gives "a", " b" and "c". Empty
// text returns early because splitting it would give a list with one empty keyword.
QStringList WriteArticlesDialog::splitKeywords(const QString &text)
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    trimmed.replace(QStringLiteral("，"), QStringLiteral(","));
    return trimmed.split(QLatin1Char(','));
}

WriteArticlesDialog::WriteArticlesDialog(const Map &arguments, QWidget *parent)
    : WritingDialog(writeSetup(), parent)
{
    m_form.insert(TitleKey, QString());
    // Given keywords pass through textsOf and back, so the list holds plain texts whatever kind of
    // values the caller put in.
    m_form.insert(KeywordsKey, arguments.contains(KeywordsKey) ? variantsOf(textsOf(arguments.list(KeywordsKey)))
                                                               : QVariantList());
    m_form.insert(CateKeysKey, QVariantList());
    m_form.insert(CateListKey, QVariantList());
    // The first row starts with the form's title and keywords, so the two agree before syncForm
    // has run for the first time.
    m_rows.append(Map{{TitleKey, QString()}, {KeywordsKey, m_form.list(KeywordsKey)}});

    QVBoxLayout *column = contentColumn();
    auto *columns = new QHBoxLayout;
    columns->setSpacing(16);
    columns->addWidget(buildLeftColumn(), 2);
    auto *divider = new QFrame(contentArea());
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Theme::LightGrey.name()));
    columns->addWidget(divider);
    columns->addWidget(buildRightColumn(), 1);
    column->addLayout(columns, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_handWrite = outlinedButton(QStringLiteral("人工撰写"), Theme::Accent, contentArea());
    m_handWrite->setObjectName(QStringLiteral("writeArticlesByHand"));
    connect(m_handWrite, &QPushButton::clicked, this, [this] { writeByHand(); });
    buttons->addWidget(m_handWrite);
    buttons->addSpacing(10);
    m_start = filledButton(QStringLiteral("开始写作"), Theme::Accent, contentArea());
    connect(m_start, &QPushButton::clicked, this, [this] { startWriting(); });
    buttons->addWidget(m_start);
    column->addLayout(buttons);
    // Has to come last, because it fills the scroll areas and layouts that the two column builders
    // create.
    redraw();
}

QWidget *WriteArticlesDialog::buildLeftColumn()
{
    auto *left = new QWidget(contentArea());
    auto *column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    addModelRow(column, LeftLabelWidth);

    QHBoxLayout *categories = addLabelRow(column, QStringLiteral("分类"), LeftLabelWidth);
    m_chipScroll = new QScrollArea(left);
    m_chipScroll->setObjectName(QStringLiteral("writeArticlesCategories"));
    m_chipScroll->setFrameShape(QFrame::NoFrame);
    m_chipScroll->setWidgetResizable(true);
    m_chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipScroll->viewport()->setAutoFillBackground(false);
    categories->addWidget(m_chipScroll, 1);

    m_rowScroll = new QScrollArea(left);
    m_rowScroll->setObjectName(QStringLiteral("writeArticlesRows"));
    m_rowScroll->setFrameShape(QFrame::NoFrame);
    m_rowScroll->setWidgetResizable(true);
    m_rowScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rowScroll->viewport()->setAutoFillBackground(false);
    // Created without a parent; setWidget below hands it to the scroll area, which then owns it.
    m_rowHost = new QWidget;
    m_rowHost->setObjectName(QStringLiteral("writeArticlesRowHost"));
    // The selector names this one widget, so the transparent background does not spread to the
    // fields inside it.
    m_rowHost->setStyleSheet(QStringLiteral("QWidget#writeArticlesRowHost { background: transparent; }"));
    m_rowLayout = new QVBoxLayout(m_rowHost);
    m_rowLayout->setContentsMargins(0, 0, 8, 0);
    m_rowLayout->setSpacing(0);
    // The stretch stays the last item, since redrawRows inserts new rows in front of it. It takes
    // up the spare height and keeps a few rows at the top.
    m_rowLayout->addStretch(1);
    m_rowScroll->setWidget(m_rowHost);
    column->addWidget(m_rowScroll, 1);

    auto *links = new QHBoxLayout;
    TextOptions accent;
    accent.color = Theme::Accent;
    IconLinkOptions batchOptions;
    batchOptions.gap = 4;
    batchOptions.padding = QMargins(2, 4, 2, 4);
    m_batchLink = iconLabelLink({BatchIcon, 18, Theme::Accent}, [this] { openBatchTitles(); },
                                boldText(QStringLiteral("批量生成标题"), accent), batchOptions);
    m_batchLink->setObjectName(QStringLiteral("writeArticlesBatch"));
    links->addWidget(m_batchLink);
    links->addSpacing(20);
    TextOptions plain;
    plain.onTap = [this] { addRow(); };
    m_addRowLink = boldText(QStringLiteral("+ 继续增加文章"), plain);
    m_addRowLink->setObjectName(QStringLiteral("writeArticlesAddRow"));
    links->addWidget(m_addRowLink);
    links->addStretch(1);
    column->addLayout(links);
    return left;
}

QWidget *WriteArticlesDialog::buildRightColumn()
{
    auto *right = new QWidget(contentArea());
    auto *column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    addScriptRows(right, column, RightLabelWidth, 12, InstructionBoxHeight);
    addPublishRow(column, RightLabelWidth, true);
    column->addStretch(1);
    return right;
}

// ------------------------------------------------------------ drawing

void WriteArticlesDialog::redraw()
{
    // Drawing reads the current data, so a caller changes m_rows or m_form first and redraws
    // afterwards.
    redrawScript();
    redrawChips();
    redrawRows();
    redrawPublish();
}

void WriteArticlesDialog::redrawChips()
{
    // A viewport that has no width yet is replaced by an estimate: two thirds of the content,
    // matching the column stretch of 2 to 1, less the label's 70 and another 24.
    const int width = m_chipScroll->viewport()->width() > 0 ? m_chipScroll->viewport()->width()
                                                            : ContentWidth * 2 / 3 - LeftLabelWidth - 24;
    CategoryChips chips = buildCategoryChips(
        mapsOf(m_form.list(CateListKey)), [this](int index) { removeCategory(index); }, [this] { addCategory(); },
        writingChipOptions());
    // Replaced on each redraw, because the earlier pointers lead into the chip area that is
    // deleted below.
    m_chipDeletes = chips.deletes;
    m_addCategory = chips.addLink;
    // takeWidget returns ownership to the caller, so the old area must be deleted here.
    // deleteLater is used because the click that led to this redraw may come from a button inside
    // that area, which must outlive its own signal.
    QWidget *old = m_chipScroll->takeWidget();
    if (old)
        old->deleteLater();
    chips.area->setObjectName(QStringLiteral("writeArticlesChipArea"));
    chips.area->setStyleSheet(QStringLiteral("QWidget#writeArticlesChipArea { background: transparent; }"));
    m_chipScroll->setWidget(chips.area);
    // heightForWidth gives the height of the wrapped chips at this width; anything above 64 is cut
    // to 64 and scrolls.
    m_chipScroll->setFixedHeight(std::min(chips.area->heightForWidth(width), ChipAreaHeight));
}

// The callbacks capture the index by value. That stays right because redrawRows adds and removes
// row widgets at the end only, so a built widget keeps its position while the data shown in it may
// change.
WriteArticlesDialog::RowWidgets WriteArticlesDialog::buildRow(int index)
{
    RowWidgets widgets;
    const int number = index + 1;
    widgets.row = new QWidget(m_rowHost);
    widgets.row->setFixedHeight(RowHeight);
    auto *layout = new QVBoxLayout(widgets.row);
    layout->setContentsMargins(0, 4, 0, 6);
    layout->setSpacing(4);

    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    widgets.label = boldText(QStringLiteral("文章") + QString::number(number));
    // A width of 64 plus the layout's spacing of 6 makes 70, the indent given to the keywords line
    // below, so both fields start at the same place.
    widgets.label->setFixedWidth(LeftLabelWidth - 6);
    top->addWidget(widgets.label);
    const QString titleHint = QStringLiteral("输入文章") + QString::number(number) + QStringLiteral("标题");
    AppTextFieldOptions title;
    title.hint = titleHint;
    title.value = m_rows[index].text(TitleKey);
    title.keepText = false;
    title.contentPadding = QMargins(10, 6, 10, 6);
    title.onChanged = [this, index](const QString &text) { setRowTitle(index, text); };
    widgets.title = new AppTextField(std::move(title), widgets.row);
    widgets.title->setAccessibleName(QStringLiteral("文章") + QString::number(number) + QStringLiteral("标题"));
    widgets.title->setAccessibleDescription(titleHint);
    top->addWidget(widgets.title, 1);
    IconButtonOptions deleteOptions;
    deleteOptions.tooltip = QStringLiteral("删除");
    widgets.remove = iconActionButton({DeleteIcon, 20, Theme::TextGrey}, [this, index] { removeRow(index); },
                                      deleteOptions);
    widgets.remove->setAccessibleName(QStringLiteral("删除文章") + QString::number(number));
    top->addWidget(widgets.remove);
    layout->addLayout(top);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    bottom->addSpacing(LeftLabelWidth);
    const QString keywordsHint = QStringLiteral("请输入文章") + QString::number(number)
                                 + QStringLiteral("需要包含的关键词 多个用,隔开");
    AppTextFieldOptions keywords;
    keywords.hint = keywordsHint;
    keywords.value = textsOf(m_rows[index].list(KeywordsKey)).join(QLatin1Char(','));
    keywords.maxLines = 2;
    keywords.keepText = false;
    // The right padding of 56 keeps typed text clear of the extract link, which lies over the
    // field's right end.
    keywords.contentPadding = QMargins(10, 6, 56, 6);
    keywords.onChanged = [this, index](const QString &text) { setRowKeywords(index, splitKeywords(text)); };
    widgets.keywords = new AppTextField(std::move(keywords), widgets.row);
    widgets.keywords->setAccessibleName(QStringLiteral("文章") + QString::number(number) + QStringLiteral("关键词"));
    widgets.keywords->setAccessibleDescription(keywordsHint);
    TextOptions accent;
    accent.color = Theme::Accent;
    IconLinkOptions extractOptions;
    extractOptions.gap = 2;
    extractOptions.tooltip = QStringLiteral("从标题提取关键词");
    extractOptions.padding = QMargins(2, 2, 2, 2);
    widgets.extract = iconLabelLink({ExtractIcon, 14, Theme::Accent}, [this, index] { extractKeywords(index); },
                                    smallText(QStringLiteral("提取"), accent), extractOptions);
    auto *overlay = new QGridLayout;
    overlay->setContentsMargins(0, 0, 0, 0);
    overlay->addWidget(widgets.keywords, 0, 0);
    // Shares the field's grid cell so that it overlaps the field; raise() below puts it on top,
    // where it can be seen and clicked.
    overlay->addWidget(widgets.extract, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    widgets.extract->setParent(widgets.row);
    widgets.extract->raise();
    bottom->addLayout(overlay, 1);
    bottom->addSpacing(26);
    layout->addLayout(bottom);
    return widgets;
}

// Matches the number of widgets to the number of rows, then refills the fields. Removing "A" from
// "A", "B", "C" therefore deletes the third widget, and the first two now show "B" and "C".
void WriteArticlesDialog::redrawRows()
{
    while (m_rowWidgets.size() > m_rows.size()) {
        RowWidgets gone = m_rowWidgets.takeLast();
        m_rowLayout->removeWidget(gone.row);
        // Hidden at once, because deleteLater leaves the widget alive until the event loop runs
        // again.
        gone.row->hide();
        gone.row->deleteLater();
    }
    while (m_rowWidgets.size() < m_rows.size()) {
        RowWidgets widgets = buildRow(int(m_rowWidgets.size()));
        // The number of row widgets so far is also the index of the stretch, so the new row lands
        // after the existing rows and before the stretch.
        m_rowLayout->insertWidget(int(m_rowWidgets.size()), widgets.row);
        widgets.row->show();
        m_rowWidgets.append(widgets);
    }
    // A single remaining row loses its delete button, so the list cannot be emptied from the rows
    // themselves.
    const bool removable = m_rows.size() >= 2;
    for (int i = 0; i < m_rows.size(); ++i) {
        const RowWidgets &widgets = m_rowWidgets[i];
        widgets.title->rebuild(m_rows[i].text(TitleKey));
        widgets.keywords->rebuild(textsOf(m_rows[i].list(KeywordsKey)).join(QLatin1Char(',')));
        widgets.remove->setVisible(removable);
    }
}

// The row accessors look in the built widgets and return nullptr for an index outside them, so
// they are valid for rows that redrawRows has drawn.
AppTextField *WriteArticlesDialog::titleField(int row) const
{
    return row >= 0 && row < m_rowWidgets.size() ? m_rowWidgets[row].title : nullptr;
}

AppTextField *WriteArticlesDialog::keywordsField(int row) const
{
    return row >= 0 && row < m_rowWidgets.size() ? m_rowWidgets[row].keywords : nullptr;
}

QToolButton *WriteArticlesDialog::deleteButton(int row) const
{
    return row >= 0 && row < m_rowWidgets.size() ? m_rowWidgets[row].remove : nullptr;
}

QWidget *WriteArticlesDialog::extractLink(int row) const
{
    return row >= 0 && row < m_rowWidgets.size() ? m_rowWidgets[row].extract : nullptr;
}

// ------------------------------------------------------------ rows

void WriteArticlesDialog::syncForm()
{
    // Once the flag is cleared, by replacing the rows or deleting the first one, m_form keeps the
    // title and keywords it last had, and later edits of row 0 no longer reach it.
    if (!m_formIsRow || m_rows.isEmpty())
        return;
    m_form.insert(TitleKey, m_rows[0].text(TitleKey));
    m_form.insert(KeywordsKey, m_rows[0].list(KeywordsKey));
}

void WriteArticlesDialog::setRowTitle(int index, const QString &text)
{
    if (index < 0 || index >= m_rows.size())
        return;
    m_rows[index].insert(TitleKey, text);
    // m_form mirrors the first row alone, so edits of other rows leave it unchanged.
    if (index == 0)
        syncForm();
}

// Stores the keywords without redrawing, so the field is not rebuilt while the operator types in
// it. Code that sets keywords itself has to call redraw() to show them.
void WriteArticlesDialog::setRowKeywords(int index, const QStringList &keywords)
{
    if (index < 0 || index >= m_rows.size())
        return;
    m_rows[index].insert(KeywordsKey, variantsOf(keywords));
    if (index == 0)
        syncForm();
}

void WriteArticlesDialog::replaceRows(const QList<Map> &rows)
{
    // Cleared before the new rows arrive, which leaves m_form with its earlier title and keywords
    // instead of those of the new first row.
    m_formIsRow = false;
    m_rows = rows;
    redraw();
}

void WriteArticlesDialog::scrollRowsTo(int offset)
{
    // The scroll bar clamps a value to its range, so the host first takes the size its present
    // rows need; otherwise a jump to a row just added could stop at the old end. Negative offsets
    // become 0.
    m_rowHost->adjustSize();
    m_rowScroll->verticalScrollBar()->setValue(std::max(0, offset));
}

void WriteArticlesDialog::scrollRowsToEnd(int extra)
{
    if (m_rowScroll->viewport()->height() <= ScrollJumpHeight)
        return;
    // This maximum can still date from before the latest row was laid out. addRow passes RowHeight
    // as the extra to make up for that, and an excess is clamped by the scroll bar.
    const int end = m_rowScroll->verticalScrollBar()->maximum();
    scrollRowsTo(end + extra);
}

void WriteArticlesDialog::addRow()
{
    m_rows.append(emptyRow());
    redraw();
    scrollRowsToEnd(RowHeight);
}

void WriteArticlesDialog::removeRow(int index)
{
    if (index < 0 || index >= m_rows.size())
        return;
    m_rows.removeAt(index);
    // The row that m_form followed is gone; without this, edits of the row that moves up to index
    // 0 would overwrite the form.
    if (index == 0)
        m_formIsRow = false;
    redraw();
}

// ------------------------------------------------------------ operator actions

Map &WriteArticlesDialog::categoryHolder()
{
    // Categories are kept in the form and not per row, so startWriting sends the same ones with
    // each article and writeByHand passes them on.
    return m_form;
}

void WriteArticlesDialog::takePublishSettings(const std::optional<Map> &settings)
{
    WritingDialog::takePublishSettings(settings);
    // Stores m_publish as it stands after the base class has taken the settings, so the next
    // dialog opens with them through writeSetup.
    appPreferences().setText(PublishKey, Json::stringify(m_publish));
}

void WriteArticlesDialog::writeByHand()
{
    // The navigator and a copy of the form are taken before close(), so the push does not depend
    // on the dialog that has just been closed.
    Navigator *nav = Navigator::current();
    const Map form = m_form;
    close();
    if (nav)
        nav->push(QStringLiteral("/article/edit"), form);
}

// Fetches keywords for one row and stores them without redrawing. The caller guarantees a valid
// index. False means either that the service refused, with the reason in m_lastFailure, or that
// the dialog is gone, so callers test their own guard before they read that member.
QCoro::Task<bool> WriteArticlesDialog::takeKeywords(int index)
{
    QPointer<WriteArticlesDialog> guard(this);
    const qint64 apiId = chosenAccount().integer(IdKey);
    const QString title = m_rows[index].text(TitleKey);
    const Map reply = co_await takeArticleKeywords(apiId, title);
    if (!guard || !guard->isShown())
        co_return false;
    if (!ServiceReply::ok(reply)) {
        // The caller decides whether a failure is shown.
        m_lastFailure = ServiceReply::message(reply);
        co_return false;
    }
    // The row may have been removed during the request; the index is checked again and the
    // keywords are dropped if it no longer exists.
    if (index < m_rows.size())
        setRowKeywords(index, textsOf(reply.list(str("keywords"))));
    co_return true;
}

QCoro::Task<void> WriteArticlesDialog::extractKeywords(int index)
{
    QPointer<WriteArticlesDialog> guard(this);
    if (index < 0 || index >= m_rows.size())
        co_return;
    if (m_rows[index].text(TitleKey).isEmpty()) {
        showInfoToast(str("请输入文章") + QString::number(index + 1) + str("的标题"));
        co_return;
    }
    // Stays null with fewer than two rows; there is then no choice to offer, and the confirmation
    // covers the clicked row alone.
    LabeledCheckbox *everyRow = nullptr;
    QWidget *body = nullptr;
    if (m_rows.size() < 2) {
        body = boldText(str("使用GPT提取标题关键词"));
    } else {
        CheckboxOptions options;
        options.labelText = str("提取所有文章关键词");
        everyRow = new LabeledCheckbox(std::move(options));
        body = everyRow;
    }
    // The callback writes to these by reference. They live in the coroutine's frame, which lasts
    // through the wait for the dialog. Closing the dialog without confirming leaves both false.
    bool confirmed = false;
    bool all = false;
    ConfirmDialogOptions options;
    options.content = body;
    options.confirmLabel = str("提取");
    const auto onConfirm = [&confirmed, &all, everyRow](Alert *alert) {
        confirmed = true;
        // The box is read before alert->close(), while the dialog's content still exists.
        all = everyRow && everyRow->isChecked();
        alert->close();
    };
    const QString heading = str("提取关键词");
    co_await showConfirmDialog(this, onConfirm, heading, options);
    if (!guard || !guard->isShown() || !confirmed)
        co_return;

    showLoadingToast();
    // The single request replaces keywords the row already has and shows a failure to the
    // operator, unlike the run over the rows below.
    if (!all) {
        const bool taken = co_await takeKeywords(index);
        if (!guard || !guard->isShown())
            co_return;
        if (!taken) {
            showInfoToast(m_lastFailure);
            co_return;
        }
        dismissLoadingToast();
        redraw();
        co_return;
    }
    // The size is read again on each pass because rows can be added or removed during the waits.
    for (int i = 0; i < m_rows.size(); ++i) {
        // Keeps the preceding row in sight: i = 3 scrolls to 2 * RowHeight, and i = 0 gives a
        // negative offset that becomes 0.
        scrollRowsTo((i - 1) * RowHeight);
        // Rows without a title have nothing to extract from, and rows that already have keywords
        // keep them.
        if (m_rows[i].text(TitleKey).isEmpty() || !m_rows[i].list(KeywordsKey).isEmpty())
            continue;
        const bool taken = co_await takeKeywords(i);
        if (!guard || !guard->isShown())
            co_return;
        // A refused row keeps its empty keywords and the run goes on with the next one.
        if (taken) {
            redraw();
            scrollRowsTo(i * RowHeight);
        }
    }
    dismissLoadingToast();
}

QCoro::Task<void> WriteArticlesDialog::openBatchTitles()
{
    QPointer<WriteArticlesDialog> guard(this);
    // The dialog starts from the present rows as text. Rows without a title are not part of that
    // text, so they are gone once a submitted result replaces m_rows.
    const QString titles = BatchTitleDialog::titlesTextOf(m_rows);
    const qint64 apiId = chosenAccount().integer(IdKey);
    const std::optional<QList<Map>> rows = co_await showBatchTitleDialog(this, apiId, titles);
    if (!guard || !guard->isShown())
        co_return;
    // Nothing is returned when the dialog was closed without submitting, and the rows then stay as
    // they were.
    if (rows)
        replaceRows(*rows);
    scrollRowsToEnd(0);
}

// Checks the input, asks before automatic publishing, queues the rows one after another, and then
// starts publishing for the articles that were queued. Leaving before the queueing begins keeps
// the dialog open with its rows.
QCoro::Task<void> WriteArticlesDialog::startWriting()
{
    QPointer<WriteArticlesDialog> guard(this);
    if (!m_fields->validate())
        co_return;
    if (chosenAccount().integer(IdKey) == 0) {
        showInfoToast(str("请选择GPT模型"));
        co_return;
    }
    if (languageId() == 0) {
        showInfoToast(str("请指定文章语种"));
        co_return;
    }
    const QString script = m_lines.join(QLatin1Char('\n'));
    // Stored before the publish confirmation, so the script is remembered even when the operator
    // declines to go on.
    appPreferences().setText(ScriptKey, script);
    // An empty settings map means no automatic publishing. The stored entry is then removed, so
    // the next dialog starts without it as well.
    const bool publishing = !m_publish.isEmpty();
    if (!publishing) {
        appPreferences().remove(PublishKey);
    } else {
        bool confirmed = false;
        ConfirmDialogOptions options;
        options.desc = str("已开启写完后自动发布到网站，是否继续？");
        options.confirmLabel = str("继续");
        const auto onConfirm = [&confirmed](Alert *alert) {
            confirmed = true;
            alert->close();
        };
        const QString heading = str("发布提醒");
        co_await showConfirmDialog(this, onConfirm, heading, options);
        if (!guard || !guard->isShown() || !confirmed)
            co_return;
    }

    showLoadingToast(str("正在添加写作任务"));
    const QString language = m_lines[LanguageLine];
    const qint64 apiId = chosenAccount().integer(IdKey);
    const QStringList cateKeys = textsOf(m_form.list(CateKeysKey));
    // The loop waits for the service between rows. Working on a copy means that edits made
    // meanwhile neither change what is sent nor disturb the iteration.
    const QList<Map> rows = m_rows;
    QList<Map> queued;
    QList<qint64> ids;
    for (const Map &row : rows) {
        const QString title = row.text(TitleKey);
        const QStringList keywords = textsOf(row.list(KeywordsKey));
        // Either a title or keywords is enough for an article; a row with neither is passed over.
        if (title.isEmpty() && keywords.isEmpty())
            continue;
        const Map reply = co_await addArticleWrite(title, keywords, language, apiId, script, cateKeys);
        if (!guard || !guard->isShown())
            co_return;
        // One refusal does not stop the rest. The article is missing from both queued and ids, so
        // it is not handed back and not counted as new for publishing.
        if (!ServiceReply::ok(reply))
            continue;
        Map article = reply.map(str("article"));
        article.insert(str("msg"), str("排队等待GPT辅写文章"));
        ids.append(article.integer(IdKey));
        queued.append(article);
    }
    // With nothing queued there is no id range to publish and no result to return, so the dialog
    // stays open for another try.
    if (queued.isEmpty()) {
        showInfoToast(str("文章标题、关键词请至少填写1项"));
        co_return;
    }
    QVariantList result;
    for (const Map &article : std::as_const(queued))
        result.append(QVariant::fromValue(article));
    if (publishing) {
        // The service takes a range and its exceptions: new ids 10 and 12 are sent as 10 to 12
        // without 11, so an article in between that this start did not queue is left out.
        const PublishRange range = publishRangeOf(ids);
        const QString publish = Json::stringify(m_publish);
        const Map reply = co_await startArticlePublish(range.minId, range.maxId, range.excludeIds, publish);
        if (!guard || !guard->isShown())
            co_return;
        if (!ServiceReply::ok(reply)) {
            // The articles are queued already: the dialog hands them back (a
            // second "开始写作" would queue them again) and the message stays.
            showInfoToast(ServiceReply::message(reply));
            close(result);
            co_return;
        }
    }
    // Reached when publishing was not wanted or was accepted; the refusal branch above returns
    // earlier so that its message is not dismissed here.
    dismissLoadingToast();
    close(result);
}

QCoro::Task<std::optional<QList<Map>>> showWriteArticlesDialog(QWidget *context, const Map &arguments)
{
    Q_UNUSED(context);
    auto *dialog = new WriteArticlesDialog(arguments);
    const QVariant result = co_await PageHost::openInCurrent(dialog);
    // An invalid result means the dialog was closed without queued articles, as after writeByHand;
    // the caller gets nothing instead of a list.
    if (!result.isValid())
        co_return std::nullopt;
    co_return mapsOf(result.toList());
}
