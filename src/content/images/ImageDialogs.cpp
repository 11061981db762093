/*
 * Builds the album, keyword and drop dialogs and the coroutines that open them through the current
 * Navigator. A button or a drop closes a dialog with a QVariant, and the awaiting show function
 * hands it on or converts it for its caller. An invalid QVariant means closed without a result,
 * which the keyword dialog must keep apart from an empty list. The album dialog calls the service
 * itself before it closes; the other two only collect input. Code that resumes after a service
 * call checks a QPointer and isShown() before it touches the dialog again.
 */
#include "content/images/ImageDialogs.h"

#include "content/images/ImageApi.h"
#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The body of a dialog under its title row: the content box, then the button row.
QVBoxLayout *dialogBody(QVBoxLayout *outer)
{
    auto *body = new QVBoxLayout;
    body->setContentsMargins(dialogContentPadding);
    body->setSpacing(0);
    outer->addLayout(body);
    return body;
}

// The stretch goes in first, so buttons added later line up at the right edge. The top margin of
// 10 sets the row off from the content, as the body layout itself has no spacing.
QHBoxLayout *buttonRow(QVBoxLayout *body)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 10, 0, 0);
    row->setSpacing(10);
    row->addStretch(1);
    body->addLayout(row);
    return row;
}

} // namespace

// Trimming comes before the split and touches the outer ends only: " a， b " becomes "a， b", then
// "a, b", and gives "a" and " b". The emptiness test sees the untrimmed text, so a text of spaces
// alone gives one empty piece.
QStringList keywordsOfText(const QString &text)
{
    if (text.isEmpty())
        return {};
    QString cleaned = text.trimmed();
    cleaned.replace(QStringLiteral("，"), QStringLiteral(","));
    return cleaned.split(QLatin1Char(','));
}

// ---- AlbumDialog

AlbumDialog::AlbumDialog(const Map &album, QWidget *parent)
    : Page(parent)
    , m_album(album)
{
    setObjectName(QStringLiteral("albumDialog"));
    // A record without an id counts as a new album. This must come before isNew() is asked below,
    // and submit() later sends the same 0.
    if (!m_album.contains(QStringLiteral("id")))
        m_album.insert(QStringLiteral("id"), qint64(0));
    m_form = new Form(this);
    const bool creating = isNew();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(dialogTitleRow(this, creating ? QStringLiteral("创建相册") : QStringLiteral("修改相册"),
                                    QStringLiteral("albumDialogTitle"), &m_closeButton));
    QVBoxLayout *body = dialogBody(outer);

    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("albumDialogContent"));
    content->setFixedSize(ContentWidth, ContentHeight);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QWidget *label = boldText(QStringLiteral("相册名称"));
    label->setParent(content);
    column->addWidget(label);
    AppTextFieldOptions options;
    options.hint = QStringLiteral("相册名称");
    options.value = m_album.text(QStringLiteral("name"));
    options.form = m_form;
    // The validator gets the address of m_album and writes the accepted name there, which is where
    // submit() reads it. The record must therefore stay a member of the dialog and not become a
    // local.
    options.validator = requiredInto(&m_album, QStringLiteral("name"), QStringLiteral("请输入相册名称"));
    m_name = new AppTextField(std::move(options), content);
    m_name->setObjectName(QStringLiteral("albumNameField"));
    m_name->editor()->setAccessibleName(QStringLiteral("相册名称"));
    m_name->editor()->setAccessibleDescription(QStringLiteral("相册名称"));
    column->addWidget(m_name);
    // Takes up the rest of the fixed height, so the label and the field stay together at the top.
    column->addStretch(1);
    body->addWidget(content);

    QHBoxLayout *buttons = buttonRow(body);
    // A new album has nothing to delete, so its left button only closes the dialog, and without a
    // value the caller gets an invalid QVariant.
    if (creating) {
        m_left = filledButton(QStringLiteral("取消"), CancelGrey, this);
        connect(m_left, &QPushButton::clicked, this, [this] { close(); });
    } else {
        m_left = filledButton(QStringLiteral("删除"), Theme::Red, this);
        connect(m_left, &QPushButton::clicked, this, [this] { confirmDelete(); });
    }
    buttons->addWidget(m_left);
    m_submit = filledButton(QStringLiteral("提交"), Theme::Accent, this);
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
    buttons->addWidget(m_submit);
}

// Saves the name and closes with the album of the reply. m_busy is tested first, so a second click
// during a save neither validates nor sends again; validate() has to succeed before the name is
// read from m_album.
QCoro::Task<void> AlbumDialog::submit()
{
    if (m_busy || !m_form->validate())
        co_return;
    QPointer<AlbumDialog> guard(this);
    m_busy = true;
    showLoadingToast(str("正在保存相册"));
    // Locals of the coroutine live on in its frame while it is suspended, so what is passed by
    // reference stays valid even if the dialog goes away.
    const QString name = m_album.text(str("name"));
    const qint64 id = m_album.integer(str("id"));
    const Map reply = co_await saveAlbum(name, id);
    // The dialog may have been destroyed or closed during the await. From here on members are
    // reached through the guard.
    if (!guard || !guard->isShown())
        co_return;
    // Cleared before the reply is judged, so after a failure the dialog stays open and can be
    // submitted again.
    guard->m_busy = false;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    guard->close(QVariant::fromValue(reply.map(str("album"))));
}

// Asks first; the deletion runs in the callback handed to the confirmation dialog. A successful
// deletion closes this dialog as well.
QCoro::Task<void> AlbumDialog::confirmDelete()
{
    QPointer<AlbumDialog> guard(this);
    const qint64 id = m_album.integer(str("id"));
    std::function<void()> onConfirmed = [guard, id] {
        // The inner coroutine takes the guard and the id as parameters, because parameters are
        // copied into the coroutine frame. Captures would belong to the lambda object, a temporary
        // that is gone by the time the reply arrives.
        [](QPointer<AlbumDialog> dialog, qint64 id) -> QCoro::Task<void> {
            // Shares m_busy with submit(), so a deletion does not start while a save or another
            // deletion is under way.
            if (!dialog || dialog->m_busy)
                co_return;
            dialog->m_busy = true;
            showLoadingToast();
            const Map reply = co_await deleteAlbum(id);
            if (!dialog || !dialog->isShown())
                co_return;
            dialog->m_busy = false;
            if (!ServiceReply::ok(reply)) {
                showErrorToast(ServiceReply::message(reply));
                co_return;
            }
            dismissLoadingToast();
            // This marker lets the caller tell a deletion from a rename, which closes with an
            // album record.
            Map deleted;
            deleted.insert(str("is_del"), true);
            dialog->close(QVariant::fromValue(deleted));
        }(guard, id);
    };
    co_await showPermanentDeleteDialog(this, onConfirmed, str("相册及该相册下的所有图片"));
}

// Without a current Navigator the result is an invalid QVariant, the same as for a dialog closed
// without a change.
QCoro::Task<QVariant> showAlbumDialog(QWidget *context, std::optional<Map> album)
{
    Q_UNUSED(context);
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return QVariant();
    Map form;
    if (album) {
        form = *album;
    } else {
        form.insert(str("id"), qint64(0));
        form.insert(str("name"), str(""));
    }
    auto *dialog = new AlbumDialog(form);
    co_return co_await nav->openDialog(dialog);
}

// ---- ImageKeywordsDialog

ImageKeywordsDialog::ImageKeywordsDialog(const QStringList &keywords, int fileCount, QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("imageKeywordsDialog"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(dialogTitleRow(this, QStringLiteral("标记关键词"), QStringLiteral("imageKeywordsTitle"),
                                    &m_closeButton));
    QVBoxLayout *body = dialogBody(outer);

    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("imageKeywordsContent"));
    content->setFixedSize(ContentWidth, ContentHeight);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    // With a count of 3 the hint starts with "已选择3张图片"; below 1 it is the plain hint for marking a
    // single image.
    const QString hint = fileCount < 1 ? QStringLiteral("标记图片关键词，多个用,隔开")
                                       : QStringLiteral("已选择") + QString::number(fileCount)
                                             + QStringLiteral("张图片，是否为其标记关键词，多个关键词请用,隔开");
    AppTextFieldOptions options;
    options.hint = hint;
    // The reverse of keywordsOfText(): the list "a", "b" is shown as "a,b" and splits back into
    // the same two keywords.
    options.value = keywords.join(QLatin1Char(','));
    options.maxLines = 10;
    options.multiLine = true;
    options.boxHeight = ContentHeight;
    m_text = new AppTextField(std::move(options), content);
    m_text->setObjectName(QStringLiteral("imageKeywordsField"));
    m_text->editor()->setAccessibleName(QStringLiteral("标记关键词"));
    // Uses the local hint, since options was moved into the field above and can no longer be read.
    m_text->editor()->setAccessibleDescription(hint);
    column->addWidget(m_text);
    body->addWidget(content);

    QHBoxLayout *buttons = buttonRow(body);
    if (fileCount < 1) {
        m_left = filledButton(QStringLiteral("取消"), CancelGrey, this);
        connect(m_left, &QPushButton::clicked, this, [this] { close(); });
    } else {
        m_left = filledButton(QStringLiteral("跳过"), CancelGrey, this);
        // Closes with a valid QVariant that holds an empty list. The caller can thus tell skipping
        // the keywords from closing the dialog, which gives an invalid one.
        connect(m_left, &QPushButton::clicked, this, [this] { close(QVariant::fromValue(QStringList())); });
    }
    buttons->addWidget(m_left);
    m_submit = filledButton(QStringLiteral("提交"), Theme::Accent, this);
    connect(m_submit, &QPushButton::clicked, this,
            [this] { close(QVariant::fromValue(keywordsOfText(m_text->text()))); });
    buttons->addWidget(m_submit);
}

QCoro::Task<std::optional<QStringList>> showImageKeywordsDialog(QWidget *context, const QStringList &keywords,
                                                                int fileCount)
{
    Q_UNUSED(context);
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return std::nullopt;
    auto *dialog = new ImageKeywordsDialog(keywords, fileCount);
    const QVariant result = co_await nav->openDialog(dialog);
    // toStringList() would turn an invalid result into an empty list, so validity has to be tested
    // before the conversion.
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toStringList();
}

// ---- ImageDropZone and ImageDropDialog

ImageDropZone::ImageDropZone(std::function<void(const QStringList &)> onDropped, QWidget *parent)
    : FileDropArea(onDropped, parent)
    , m_onDropped(std::move(onDropped))
{
    // The callback was passed to the base before it was moved into m_onDropped, as bases are
    // initialised before members. The member serves dropFiles().
    setObjectName(QStringLiteral("imageDropZone"));
    setAccessibleName(QStringLiteral("请将图片拖到此处"));
    setFixedSize(320, 200);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);
    column->addStretch(1);
    m_icon = new IconGlyph(DropIcon, DropIconSize, Theme::TextGrey, this);
    column->addWidget(m_icon, 0, Qt::AlignHCenter);
    QWidget *text = greyText(QStringLiteral("请将图片拖到此处"));
    text->setParent(this);
    // greyText() returns a plain QWidget, so the text is centred only if it really is a label.
    if (auto *label = qobject_cast<QLabel *>(text))
        label->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    column->addStretch(1);
}

void ImageDropZone::dropFiles(const QStringList &files)
{
    if (!files.isEmpty() && m_onDropped)
        m_onDropped(files);
}

void ImageDropZone::hoveringChanged()
{
    // The glyph is drawn in one colour: a new one takes the old one's place.
    const QColor color = isHovering() ? Theme::Black87 : Theme::TextGrey;
    if (m_icon->color() == color)
        return;
    // The cast relies on the constructor having installed a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    auto *icon = new IconGlyph(DropIcon, DropIconSize, color, this);
    // replaceWidget() returns the layout item of the old glyph, which the caller owns. It does not
    // delete the old widget, so that is done separately on the next line.
    delete layout->replaceWidget(m_icon, icon);
    delete m_icon;
    m_icon = icon;
    layout->setAlignment(m_icon, Qt::AlignHCenter);
    // A child added to a parent that is already visible has to be shown explicitly.
    m_icon->show();
}

ImageDropDialog::ImageDropDialog(QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("imageDropDialog"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(dialogTitleRow(this, QStringLiteral("导入图片"), QStringLiteral("imageDropTitle"), &m_closeButton));
    QVBoxLayout *body = dialogBody(outer);
    const QPointer<ImageDropDialog> guard(this);
    m_zone = new ImageDropZone(
        [guard](const QStringList &files) {
            // Files that arrive once the dialog is gone or closed are ignored, so it is not closed
            // a second time.
            if (!guard || !guard->isShown())
                return;
            showLoadingToast(str("正在获取图片"));
            guard->close(QVariant::fromValue(files));
            dismissLoadingToast();
        },
        this);
    body->addWidget(m_zone);
}

QCoro::Task<QStringList> showImageDropDialog(QWidget *context)
{
    Q_UNUSED(context);
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return QStringList();
    auto *dialog = new ImageDropDialog;
    const QVariant result = co_await nav->openDialog(dialog);
    // An invalid result converts to an empty list. No validity test is needed here, because an
    // empty drop and no drop mean the same to the caller.
    co_return result.toStringList();
}
