/*
 * Builds the article form and runs the tools that fill it. The record m_record is the single
 * source: typing writes into it, each tool or load changes it, and rebuild() draws the title,
 * fields and chips from it again. The tools are coroutines that open a dialog, send a request, and
 * then hand a reply to applyReply() or write the record themselves. The page may close during any
 * such wait, so they check a QPointer and isShown() before going on. Saving renews the result
 * handed out by the back button, while a deletion closes the page with its own result.
 */
#include "content/editor/ArticleEditPage.h"

#include "content/ArticleApi.h"
#include "content/categories/CategoryChips.h"
#include "content/categories/CategoryPicker.h"
#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/PageFrame.h"
#include "writing/accounts/ModelPickers.h"
#include "writing/insertion/InsertRuleDialogs.h"
#include "writing/instructions/GptInstructionDialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int LabelWidth = 50;
constexpr int RowSpacing = 15;
constexpr int ToolSpacing = 12;
constexpr int ToolGap = 4;
constexpr int HeaderGap = 10;
constexpr int FormPadding = 20;
constexpr int FieldLabelTop = 14;
constexpr int ChipLabelTop = 6;
constexpr uint DeleteIcon = 0xF697;

// Objects at namespace scope are initialised in the order they are written within a file, so the
// keys have to stay above TranslatedFields, which copies some of them.
const QString IdKey = QStringLiteral("id");
const QString TitleKey = QStringLiteral("title");
const QString ContentKey = QStringLiteral("content");
const QString DescriptionKey = QStringLiteral("description");
const QString KeywordsKey = QStringLiteral("keywords");
const QString StatusKey = QStringLiteral("status");
const QString AlbumKey = QStringLiteral("album_id");
const QString CateListKey = QStringLiteral("cate_list");
const QString ArticleIdKey = QStringLiteral("article_id");
// The texts "翻译" translates, in this order, before the keywords.
const QStringList TranslatedFields{TitleKey, ContentKey, DescriptionKey, QStringLiteral("author")};

// Built with the standard dialogs on first use and then kept for the whole run. Each page copies
// the set in its constructor, so a later change reaches only pages created after it.
ArticleEditDialogs &sharedDialogs()
{
    static ArticleEditDialogs dialogs = ArticleEditDialogs::standard();
    return dialogs;
}

// The blank record a page starts with. The id 0 marks an article that is not stored yet: rebuild()
// picks the window title by it, and save() puts the same 0 into a copy sent as a new article.
Map newArticle()
{
    return Map{{IdKey, qint64(0)},     {StatusKey, qint64(1)},      {TitleKey, QString()},
               {ContentKey, QString()}, {DescriptionKey, QString()}, {KeywordsKey, QVariantList()},
               {AlbumKey, qint64(0)}};
}

// The reverse of keywordsFromText(): the list ["a", "b"] is shown as "a,b", which splits into the
// same two keywords when the field is read again.
QString keywordsText(const Map &record)
{
    return articleKeywords(record).join(QLatin1Char(','));
}

// The callbacks passed in here start coroutines and drop the returned task. A QCoro task begins
// running at once and goes on without its task object, so nothing has to hold it, but nothing
// stops it when the page goes away either.
QWidget *toolLink(const QString &label, const QString &tooltip, const QString &objectName, std::function<void()> onTap)
{
    TextOptions options;
    options.color = Theme::Accent;
    options.maxLines = 1;
    options.onTap = std::move(onTap);
    QWidget *link = greyText(label, options);
    link->setToolTip(tooltip);
    link->setAccessibleDescription(tooltip);
    link->setObjectName(objectName);
    return link;
}

} // namespace

ArticleEditDialogs ArticleEditDialogs::standard()
{
    ArticleEditDialogs dialogs;
    dialogs.gptModel = [](QWidget *context) { return showGptModelDialog(context); };
    dialogs.translate = [](QWidget *context) { return showTranslateDialog(context); };
    dialogs.imageInsert = [](QWidget *context) { return showImageInsertDialog(context); };
    dialogs.codeInsert = [](QWidget *context) { return showCodeInsertDialog(context); };
    dialogs.instruction = [](QWidget *context, const QString &title) {
        return showGptInstructionDialog(context, title);
    };
    dialogs.categoryPicker = [](QWidget *context) { return showCategoryPicker(context); };
    return dialogs;
}

// Replaces the whole set, not single entries. A function left empty throws std::bad_function_call
// when its tool runs, so a partial replacement should start from standard().
void ArticleEditPage::setDialogs(ArticleEditDialogs dialogs)
{
    sharedDialogs() = std::move(dialogs);
}

// With the id 0, opened() returns before loading, so a navigation without an argument shows a
// blank new article.
Map ArticleEditPage::defaultArgument()
{
    return Map{
        {QStringLiteral("article_id"), qint64(0)},
        {QStringLiteral("hide_back_button"), false},
    };
}

// Only the outer spaces go, and empty pieces stay: " a，b, c " becomes "a,b, c" and gives "a", "b"
// and " c", while "a,,b" gives "a", "" and "b". The early return matters because splitting an
// empty text would give a list with one empty keyword instead of no keywords.
QVariantList ArticleEditPage::keywordsFromText(const QString &text)
{
    QString trimmed = text.trimmed();
    QVariantList keywords;
    if (trimmed.isEmpty())
        return keywords;
    trimmed.replace(QStringLiteral("，"), QStringLiteral(","));
    for (const QString &keyword : trimmed.split(QLatin1Char(',')))
        keywords.append(keyword);
    return keywords;
}

// The order of the steps counts: the form object exists before buildForm() registers the fields
// with it, and the frame exists before rebuild() sets its title. The argument is merged into the
// record before that first rebuild(), so the fields show it at once.
ArticleEditPage::ArticleEditPage(std::optional<Map> argument, QWidget *parent)
    : Page(parent)
    , m_dialogs(sharedDialogs())
    , m_argument(std::move(argument))
    , m_record(newArticle())
    , m_result(Map())
{
    setObjectName(QStringLiteral("articleEditPage"));
    // Reads the member, because the parameter of the same content has already been moved from in
    // the initialiser list.
    setRouteArgument(m_argument);
    m_form = new Form(this);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("articleEditScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("articleEditForm"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(FormPadding, FormPadding, FormPadding, FormPadding);
    column->setSpacing(ToolGap);
    buildForm(column);
    column->addStretch(1);
    scroll->setWidget(content);

    m_deleteButton = iconActionButton({DeleteIcon, 24, Theme::Red}, [this] { deleteArticle(); },
                                      IconButtonOptions{std::nullopt, QStringLiteral("删除")});
    m_deleteButton->setObjectName(QStringLiteral("articleEditDelete"));
    m_deleteButton->setAccessibleName(QStringLiteral("删除"));
    m_saveButton = primaryButton(QStringLiteral("保存"), [this] { save(); });
    m_saveButton->setObjectName(QStringLiteral("articleEditSave"));
    auto *actions = new QWidget;
    auto *actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(HeaderGap);
    actionRow->addWidget(m_deleteButton, 0, Qt::AlignVCenter);
    actionRow->addWidget(m_saveButton, 0, Qt::AlignVCenter);

    PageFrameOptions options;
    options.body = scroll;
    options.title = QStringLiteral("新增文章");
    options.actions = {actions};
    options.hideBackButton = m_argument && m_argument->flag(QStringLiteral("hide_back_button"));
    // The result is still an empty map here, so going back before the first successful save
    // reports that nothing was saved. save() replaces this value later.
    options.popResult = QVariant::fromValue(m_result);
    m_frame = PageFrame::fill(this, std::move(options));

    if (m_argument)
        takeArgument(*m_argument);
    rebuild();
}

ArticleEditPage::~ArticleEditPage() = default;

// Merges a writing form into the blank record. Keys the argument lacks are skipped, so the
// defaults from newArticle() stay in place.
void ArticleEditPage::takeArgument(const Map &argument)
{
    // The writing form's categories are its own: a hand-written article
    // starts without categories.
    for (const QString &key : {QStringLiteral("language"), TitleKey, AlbumKey}) {
        if (argument.contains(key))
            m_record.insert(key, argument.value(key));
    }
    if (argument.contains(KeywordsKey)) {
        const QVariant keywords = argument.value(KeywordsKey);
        // Keywords may arrive as a list, which is taken as it is, or as text, which is parsed like
        // the field's own: "a,b" becomes ["a", "b"].
        m_record.insert(KeywordsKey, isListValue(keywords) ? keywords : QVariant(keywordsFromText(plainText(keywords))));
    }
}

// An argument without a positive id means a new article, and the form filled by the constructor
// stays as it is.
void ArticleEditPage::opened()
{
    const qint64 id = m_argument ? m_argument->integer(ArticleIdKey) : 0;
    if (id <= 0)
        return;
    // The writing form's keys were taken in the constructor: the load replaces
    // the whole record when it arrives.
    loadUnderOverlay(this, [this, id] { return load(id); }, [this] { rebuild(); });
}

// Returns true only after the record has been replaced. A refused request or a page that is gone
// or hidden leaves the record untouched and returns false.
QCoro::Task<bool> ArticleEditPage::load(qint64 articleId)
{
    // While the coroutine waits, the page can be destroyed, which turns the QPointer null. After a
    // co_await, members are therefore reached through the guard once it has been tested, never
    // through a bare this. The other coroutines here follow the same pattern.
    QPointer<ArticleEditPage> guard(this);
    const Map reply = co_await getArticle(articleId);
    if (!guard || !guard->isShown())
        co_return false;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return false;
    }
    guard->m_record = reply.map(str("article"));
    co_return true;
}

// Called once from the constructor, with m_form already set. The fields stay for the life of the
// page and later changes reach them through rebuild(); only the chips are made again each time.
void ArticleEditPage::buildForm(QVBoxLayout *column)
{
    // One row: the tools (right-aligned, along the field's top) above the
    // label and the field; the label stands level with the field's first line.
    auto addRow = [column](const QString &label, const QList<QWidget *> &tools, QWidget *field, int labelTop) {
        // The column already puts ToolGap (4) between its items, so adding 15 - 4 = 11 makes the
        // distance between two rows RowSpacing (15). The first row gets no gap above it.
        if (column->count() > 0)
            column->addSpacing(RowSpacing - ToolGap);
        if (!tools.isEmpty()) {
            auto *bar = new QHBoxLayout;
            bar->setSpacing(ToolSpacing);
            bar->addStretch(1);
            for (QWidget *tool : tools)
                bar->addWidget(tool);
            column->addLayout(bar);
        }
        auto *row = new QHBoxLayout;
        row->setSpacing(0);
        TextOptions labelOptions;
        labelOptions.color = Theme::Black87;
        QWidget *name = greyText(label, labelOptions);
        name->setFixedWidth(LabelWidth);
        name->setContentsMargins(0, labelTop, 0, 0);
        row->addWidget(name, 0, Qt::AlignTop);
        row->addWidget(field, 1);
        column->addLayout(row);
    };

    AppTextFieldOptions title;
    title.hint = QStringLiteral("输入文章标题");
    title.keepText = false;
    title.form = m_form;
    title.onChanged = [this](const QString &text) { m_record.insert(TitleKey, text); };
    // Holds the address of m_record. That address stays valid because loads and saves assign new
    // contents to the member and do not swap the object.
    title.validator = requiredInto(&m_record, TitleKey, QStringLiteral("输入文章标题"));
    m_title = new AppTextField(std::move(title));
    m_title->setObjectName(QStringLiteral("articleEditTitle"));
    addRow(QStringLiteral("标题"),
           {toolLink(QStringLiteral("生成标题"), QStringLiteral("GPT生成文章标题"), QStringLiteral("articleEditMakeTitle"),
                     [this] { generateTitle(); })},
           m_title, FieldLabelTop);

    AppTextFieldOptions content;
    content.hint = QStringLiteral("输入文章内容");
    content.maxLines = 14;
    content.keepText = false;
    content.form = m_form;
    content.onChanged = [this](const QString &text) { m_record.insert(ContentKey, text); };
    content.validator = requiredInto(&m_record, ContentKey, QStringLiteral("输入文章内容"));
    m_content = new AppTextField(std::move(content));
    m_content->setObjectName(QStringLiteral("articleEditContent"));
    addRow(QStringLiteral("内容"),
           {toolLink(QStringLiteral("插入代码"), QStringLiteral("给文章插入代码"), QStringLiteral("articleEditInsertCode"),
                     [this] { insertCode(); }),
            toolLink(QStringLiteral("图库配图"), QStringLiteral("随机给文章配图"), QStringLiteral("articleEditImages"),
                     [this] { insertImages(); }),
            toolLink(QStringLiteral("翻译"), QStringLiteral("全文翻译"), QStringLiteral("articleEditTranslate"),
                     [this] { translateArticle(); }),
            toolLink(QStringLiteral("智能辅写"), QStringLiteral("GPT改写文章"), QStringLiteral("articleEditAssist"),
                     [this] { assistWriting(); })},
           m_content, FieldLabelTop);

    AppTextFieldOptions keywords;
    keywords.hint = QStringLiteral("输入文章关键词 多个用,隔开");
    keywords.maxLines = 2;
    keywords.keepText = false;
    keywords.form = m_form;
    keywords.onChanged = [this](const QString &text) { m_record.insert(KeywordsKey, keywordsFromText(text)); };
    // Accepts every text, as keywords are optional. Its work is to store the field's text, so that
    // a validation also brings the record up to date before it is sent.
    keywords.validator = [this](const QString &text) -> std::optional<QString> {
        m_record.insert(KeywordsKey, keywordsFromText(text));
        return std::nullopt;
    };
    m_keywords = new AppTextField(std::move(keywords));
    m_keywords->setObjectName(QStringLiteral("articleEditKeywords"));
    addRow(QStringLiteral("关键词"),
           {toolLink(QStringLiteral("本地提取"), QStringLiteral("从本地关键词库提取"), QStringLiteral("articleEditLocalKeywords"),
                     [this] { takeLocalKeywordsTool(); }),
            toolLink(QStringLiteral("智能提取"), QStringLiteral("GPT提取关键词"), QStringLiteral("articleEditMakeKeywords"),
                     [this] { generateKeywords(); })},
           m_keywords, FieldLabelTop);

    AppTextFieldOptions description;
    description.hint = QStringLiteral("输入文章摘要");
    description.maxLines = 3;
    description.keepText = false;
    description.form = m_form;
    description.onChanged = [this](const QString &text) { m_record.insert(DescriptionKey, text); };
    // Like the keywords validator, it stores the text and reports no error, because the summary
    // may be empty.
    description.validator = [this](const QString &text) -> std::optional<QString> {
        m_record.insert(DescriptionKey, text);
        return std::nullopt;
    };
    m_description = new AppTextField(std::move(description));
    m_description->setObjectName(QStringLiteral("articleEditDescription"));
    addRow(QStringLiteral("摘要"),
           {toolLink(QStringLiteral("提取摘要"), QStringLiteral("GPT生成文章摘要"), QStringLiteral("articleEditMakeDescription"),
                     [this] { generateDescription(); })},
           m_description, FieldLabelTop);

    m_chipArea = new ChipFlow;
    m_chipArea->setObjectName(QStringLiteral("articleEditCategories"));
    addRow(QStringLiteral("分类"), {}, m_chipArea, ChipLabelTop);
}

// Call this after changing the record in code; without it the fields keep showing the old values.
// The window title follows the id, so a new article switches to the editing title once a saved
// record with a positive id arrives.
void ArticleEditPage::rebuild()
{
    m_frame->setTitle(m_record.integer(IdKey) > 0 ? QStringLiteral("编辑文章") : QStringLiteral("新增文章"));
    m_title->rebuild(m_record.text(TitleKey));
    m_content->rebuild(m_record.text(ContentKey));
    m_keywords->rebuild(keywordsText(m_record));
    m_description->rebuild(m_record.text(DescriptionKey));
    m_form->rebuild();
    redrawChips();
}

// Fills the same flow area again and renews the stored chip pointers, since the earlier ones
// belong to the previous drawing. Each delete callback carries the chip's position in "cate_list",
// which holds only until the list changes; that is why every change is followed by a redraw.
void ArticleEditPage::redrawChips()
{
    // The cast holds because buildForm() creates m_chipArea as a ChipFlow; the header only knows
    // it as a QWidget.
    CategoryChips chips = buildCategoryChips(
        mapsOf(m_record.list(CateListKey)), [this](int index) { removeCategory(index); }, [this] { selectCategory(); },
        CategoryChipOptions{}, static_cast<ChipFlow *>(m_chipArea));
    chips.addLink->setObjectName(QStringLiteral("articleEditSelectCategory"));
    m_chips = chips.chips;
    m_chipDeletes = chips.deletes;
    m_selectCategory = chips.addLink;
}

// Opens the confirmation first. Validation and the request run from its confirm button, so the
// form's state at that moment is what gets sent.
QCoro::Task<void> ArticleEditPage::save()
{
    QPointer<ArticleEditPage> guard(this);
    // The flag outlives a dialog, so it is cleared here; otherwise a tick from an earlier,
    // cancelled save would turn this one into a copy.
    m_saveAsNew = false;
    CheckboxOptions box;
    box.labelText = str("另存为新文章");
    box.onChanged = [guard](bool checked) {
        if (guard)
            guard->m_saveAsNew = checked;
    };
    auto *saveAsNew = new LabeledCheckbox(std::move(box));
    saveAsNew->setObjectName(str("articleEditSaveAsNew"));
    std::function<void(Alert *)> onConfirm = [guard](Alert *alert) {
        // An invalid form ends here without closing the dialog or sending anything.
        if (!guard || !guard->m_form->validate())
            return;
        // The page and the dialog are passed as parameters, not captured. A coroutine copies its
        // parameters into its own frame, while captures live in the lambda object, and this
        // temporary one is gone after the first suspension.
        [](QPointer<ArticleEditPage> page, QPointer<Alert> confirmation) -> QCoro::Task<void> {
            // The copy sent: the form takes the new id and parent only from
            // the saved article the service answers with.
            Map outgoing = page->m_record;
            // With the box ticked, an article with id 7 is sent with "parent_id" 7 and "id" 0.
            // Only the copy changes, so a refused save leaves the form on article 7.
            if (page->m_saveAsNew) {
                outgoing.insert(str("parent_id"), page->m_record.integer(str("id")));
                outgoing.insert(str("id"), qint64(0));
            }
            showLoadingToast();
            const Map reply = co_await saveArticle(outgoing);
            if (!page || !page->isShown())
                co_return;
            if (!ServiceReply::ok(reply)) {
                showErrorToast(ServiceReply::message(reply));
                co_return;
            }
            const Map saved = reply.map(str("article"));
            // The service's record wins, as it can carry the new id. If the reply holds no
            // article, the record that was sent is kept so that the form is not emptied.
            page->m_record = saved.isEmpty() ? outgoing : saved;
            page->m_result = page->m_record;
            // The frame was given a copy of the result in the constructor, so it has to be handed
            // the new one after each save.
            page->m_frame->setPopResult(QVariant::fromValue(page->m_result));
            page->rebuild();
            showSuccessToast(str("文章保存成功"));
            // Reached only after a successful save, so a refusal leaves the confirmation open for
            // another try. The dialog may have been closed during the request, hence the test.
            if (confirmation)
                confirmation->close();
        }(guard, QPointer<Alert>(alert));
    };
    ConfirmDialogOptions options;
    options.content = saveAsNew;
    co_await showConfirmDialog(this, onConfirm, str("保存"), options);
}

// The request runs while the confirmation is open, and the page closes only after the dialog has
// ended. The outcome travels between the two coroutines through the shared flag.
QCoro::Task<void> ArticleEditPage::deleteArticle()
{
    QPointer<ArticleEditPage> guard(this);
    // Shared ownership, because the confirm handler, the request coroutine and this function all
    // use the flag and any of them can finish last. A reference to a local would dangle if this
    // frame ended first.
    auto deleted = std::make_shared<bool>(false);
    std::function<void(Alert *)> onConfirm = [guard, deleted](Alert *alert) {
        if (!guard)
            return;
        [](QPointer<ArticleEditPage> page, QPointer<Alert> confirmation,
           std::shared_ptr<bool> done) -> QCoro::Task<void> {
            ArticleDeletion selection;
            selection.checkIds.append(page->m_record.integer(str("id")));
            showLoadingToast();
            const Map reply = co_await deleteArticles(selection);
            if (!page || !page->isShown())
                co_return;
            if (!ServiceReply::ok(reply)) {
                showErrorToast(ServiceReply::message(reply));
                co_return;
            }
            // The flag is raised before the dialog closes, because the code waiting on the dialog
            // reads it as soon as that wait ends.
            dismissLoadingToast();
            *done = true;
            if (confirmation)
                confirmation->close();
        }(guard, QPointer<Alert>(alert), deleted);
    };
    ConfirmDialogOptions options;
    options.desc = str("是否确定删除当前文章？");
    co_await showConfirmDialog(this, onConfirm, str("删除"), options);
    // The flag is still false after a cancel or a refused deletion, and the page then stays open
    // with its record.
    if (!guard || !guard->isShown() || !*deleted)
        co_return;
    Map result;
    result.insert(str("is_delete"), true);
    guard->close(QVariant::fromValue(result));
}

// The shared last step of the tools that make one request. The two keys differ where the service
// names a value otherwise than the record, as with "desc" and "description". A refusal returns
// before the record or the fields are touched.
void ArticleEditPage::applyReply(const Map &reply, const QString &replyKey, const QString &recordKey, bool errorToast)
{
    if (!ServiceReply::ok(reply)) {
        if (errorToast)
            showErrorToast(ServiceReply::message(reply));
        else
            showInfoToast(ServiceReply::message(reply));
        return;
    }
    const QVariant value = reply.value(replyKey);
    // Keywords have to stay a list in the record, so a reply of another type becomes an empty
    // list. Other values are stored as text.
    if (recordKey == KeywordsKey)
        m_record.insert(recordKey, isListValue(value) ? value : QVariant(QVariantList()));
    else
        m_record.insert(recordKey, reply.text(replyKey));
    dismissLoadingToast();
    rebuild();
}

// The strings are taken by value because the callers pass temporaries, which are gone by the time
// the coroutine resumes after the dialog. applyReply() can take references, as it never suspends.
QCoro::Task<void> ArticleEditPage::runModelTool(QString overlay, ModelRequest request, QString replyKey,
                                                QString recordKey)
{
    QPointer<ArticleEditPage> guard(this);
    const QVariant chosen = co_await m_dialogs.gptModel(this);
    // A cancelled dialog gives no map, which ends the tool before a loading toast appears.
    if (!guard || !guard->isShown() || !isMapValue(chosen))
        co_return;
    const qint64 apiId = toMap(chosen).integer(str("api_id"));
    if (apiId <= 0)
        co_return;
    showLoadingToast(overlay);
    // The content is read after the dialog has closed, so edits made up to then are included. The
    // form is not validated, so the text may be empty.
    const Map reply = co_await request(apiId, guard->m_record.text(ContentKey));
    if (!guard || !guard->isShown())
        co_return;
    guard->applyReply(reply, replyKey, recordKey, true);
}

QCoro::Task<void> ArticleEditPage::generateTitle()
{
    return runModelTool(QStringLiteral("生成标题"), &takeArticleTitle, TitleKey, TitleKey);
}

QCoro::Task<void> ArticleEditPage::generateDescription()
{
    return runModelTool(QStringLiteral("提取摘要"), &takeArticleDescription, QStringLiteral("desc"), DescriptionKey);
}

QCoro::Task<void> ArticleEditPage::generateKeywords()
{
    return runModelTool(QStringLiteral("提取关键词"), &takeArticleKeywords, KeywordsKey, KeywordsKey);
}

// The name differs from the free function takeLocalKeywords(), which a member of the same name
// would hide in the call below.
QCoro::Task<void> ArticleEditPage::takeLocalKeywordsTool()
{
    QPointer<ArticleEditPage> guard(this);
    auto confirmed = std::make_shared<bool>(false);
    // Only notes the answer and closes the dialog; the request follows once the wait is over.
    // Cancelling leaves the flag false and ends the tool.
    std::function<void(Alert *)> onConfirm = [confirmed](Alert *alert) {
        *confirmed = true;
        alert->close();
    };
    ConfirmDialogOptions options;
    options.desc = str("从本地词库提取文章关键词。");
    co_await showConfirmDialog(this, onConfirm, str("提取关键词"), options);
    if (!guard || !guard->isShown() || !*confirmed)
        co_return;
    showLoadingToast(str("提取关键词"));
    const Map reply = co_await takeLocalKeywords(guard->m_record.text(ContentKey));
    if (!guard || !guard->isShown())
        co_return;
    guard->applyReply(reply, KeywordsKey, KeywordsKey, true);
}

QCoro::Task<void> ArticleEditPage::assistWriting()
{
    QPointer<ArticleEditPage> guard(this);
    // Every check runs (an empty content shows its message too); only an
    // empty title stops the tool.
    m_form->validate();
    if (m_title->text().isEmpty())
        co_return;
    const std::optional<Map> settings = co_await m_dialogs.instruction(this, str("智能辅写"));
    if (!guard || !guard->isShown() || !settings)
        co_return;
    showLoadingToast(str("智能辅写"));
    // Sends the title, the keywords and the chosen script, not the present content. The text that
    // comes back replaces the whole content field.
    const Map reply = co_await writeArticle(settings->integer(str("api_id")), guard->m_record.text(TitleKey),
                                            articleKeywords(guard->m_record), settings->text(str("script")));
    if (!guard || !guard->isShown())
        co_return;
    guard->applyReply(reply, ContentKey, ContentKey, false);
}

// Sends one request after another: first the texts in TranslatedFields, then each keyword. The
// overlay stays up over the whole run and the fields are drawn once at the end, or earlier when a
// request is refused.
QCoro::Task<void> ArticleEditPage::translateArticle()
{
    QPointer<ArticleEditPage> guard(this);
    if (!m_form->validate())
        co_return;
    const QVariant chosen = co_await m_dialogs.translate(this);
    if (!guard || !guard->isShown() || !isMapValue(chosen))
        co_return;
    const Map settings = toMap(chosen);
    const QString apiName = settings.text(str("api_name"));
    const QString from = settings.text(str("lan_from"));
    const QString to = settings.text(str("lan_to"));
    showLoadingToast(str("全文翻译"));

    for (const QString &field : TranslatedFields) {
        const Map reply = co_await translateText(apiName, guard->m_record.text(field), from, to);
        if (!guard || !guard->isShown())
            co_return;
        if (!ServiceReply::ok(reply)) {
            // Texts translated so far are already in the record. If the third one is refused, the
            // title and content stay translated, and this rebuild shows them.
            guard->rebuild();
            showInfoToast(ServiceReply::message(reply));
            co_return;
        }
        guard->m_record.insert(field, reply.text(str("res")));
    }

    // Keywords are gathered aside and stored only when all are done, so a refusal halfway keeps
    // the old list whole and never mixes two languages in it.
    QVariantList translated;
    const QStringList keywords = articleKeywords(guard->m_record);
    for (const QString &keyword : keywords) {
        const Map reply = co_await translateText(apiName, keyword, from, to);
        if (!guard || !guard->isShown())
            co_return;
        if (!ServiceReply::ok(reply)) {
            guard->rebuild();
            showInfoToast(ServiceReply::message(reply));
            co_return;
        }
        translated.append(reply.text(str("res")));
    }
    // Without keywords there is nothing to store, and the record's entry stays as it was.
    if (!translated.isEmpty())
        guard->m_record.insert(KeywordsKey, translated);
    dismissLoadingToast();
    guard->rebuild();
}

QCoro::Task<void> ArticleEditPage::insertImages()
{
    QPointer<ArticleEditPage> guard(this);
    if (!m_form->validate())
        co_return;
    const std::optional<Map> settings = co_await m_dialogs.imageInsert(this);
    if (!guard || !guard->isShown() || !settings)
        co_return;
    showLoadingToast(str("图库配图"));
    // The whole content goes out and comes back under "res" with the pictures placed, so the reply
    // replaces the field and is not appended to it.
    const Map reply = co_await insertArticleImages(guard->m_record.text(ContentKey), settings->list(str("album_ids")),
                                                   articleKeywords(guard->m_record), settings->integer(str("every"), 0),
                                                   settings->flag(str("replace"), false), settings->text(str("align")));
    if (!guard || !guard->isShown())
        co_return;
    guard->applyReply(reply, str("res"), ContentKey, false);
}

QCoro::Task<void> ArticleEditPage::insertCode()
{
    QPointer<ArticleEditPage> guard(this);
    if (!m_form->validate())
        co_return;
    const std::optional<Map> settings = co_await m_dialogs.codeInsert(this);
    if (!guard || !guard->isShown() || !settings)
        co_return;
    showLoadingToast(str("插入代码"));
    // Works like insertImages(), but falls back to 100 for "every" and 1 for "max" when the
    // dialog's map lacks them.
    const Map reply = co_await insertArticleCode(guard->m_record.text(ContentKey), settings->list(str("group_ids")),
                                                 settings->integer(str("every"), 100), settings->integer(str("max"), 1));
    if (!guard || !guard->isShown())
        co_return;
    guard->applyReply(reply, str("res"), ContentKey, false);
}

QCoro::Task<void> ArticleEditPage::selectCategory()
{
    QPointer<ArticleEditPage> guard(this);
    const std::optional<Map> picked = co_await m_dialogs.categoryPicker(this);
    if (!guard || !guard->isShown() || !picked)
        co_return;
    // The form is redrawn only if the helper reports a change to the record.
    if (addCategoryTo(&guard->m_record, *picked))
        guard->rebuild();
}

// The index is the chip's position in "cate_list" as last drawn by redrawChips().
void ArticleEditPage::removeCategory(int index)
{
    if (removeCategoryFrom(&m_record, index))
        rebuild();
}
