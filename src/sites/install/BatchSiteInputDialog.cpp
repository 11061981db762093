/*
 * Converts site rows to editable text and back, and runs the dialog in which the operator edits
 * that text. batchSiteText() writes one line per site; on submitting, the field's validator stores
 * a normalised copy in m_text, and parseBatchSiteLines() depends on that step because it splits at
 * the plain bar only. The parsed rows leave through close() and reach the caller of
 * showBatchSiteInputDialog() as a list. The dialog's frame and button row come from two helpers
 * that work on any Page.
 */
#include "sites/install/BatchSiteInputDialog.h"

#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "shell/Navigator.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int ContentWidth = 700;
constexpr int ContentHeight = 470;
constexpr int FieldLines = 23;
// The group of a row without "gid" and of a line whose group is absent or unknown.
constexpr qint64 DefaultGroupId = 1;

const QChar WideBar(0xFF5C); // "｜"
const char *const TitlePlaceholder = "网站标题";

// The first group with the id wins. A group without "id" reads as -1, so it is not mistaken for
// group 0. An unknown id gives an empty name, which leaves the line ending in a bar.
QString groupName(const QVariantList &groups, qint64 id)
{
    for (const QVariant &item : groups) {
        const Map group = toMap(item);
        if (group.integer(QStringLiteral("id"), -1) == id)
            return group.text(QStringLiteral("name"));
    }
    return QString();
}

// The reverse of groupName(). Names need not be unique: when two groups share one, the first in
// the list is taken.
qint64 groupIdByName(const QVariantList &groups, const QString &name)
{
    for (const QVariant &item : groups) {
        const Map group = toMap(item);
        if (group.text(QStringLiteral("name")) == name)
            return group.integer(QStringLiteral("id"), DefaultGroupId);
    }
    return DefaultGroupId;
}

} // namespace

// The returned column is the layout of the fixed-size body, so its parentWidget() is the right
// parent for whatever is added to it; addCancelSubmitRow() and the dialog's field rely on that.
QVBoxLayout *installDialogBody(Page *dialog, const QString &title, const QString &objectName, const QSize &content,
                               QToolButton **closeButton)
{
    auto *outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(dialogTitleRow(dialog, title, objectName, closeButton));
    auto *padding = new QWidget(dialog);
    auto *paddingLayout = new QVBoxLayout(padding);
    paddingLayout->setContentsMargins(dialogContentPadding);
    auto *body = new QWidget(padding);
    body->setFixedSize(content);
    paddingLayout->addWidget(body);
    outer->addWidget(padding);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    return column;
}

// Needs a column that is already installed on a widget, since the buttons become children of that
// widget. The new buttons are handed back through cancel and submit, which must not be null.
void addCancelSubmitRow(Page *dialog, QVBoxLayout *column, std::function<void()> onSubmit, QPushButton **cancel,
                        QPushButton **submit)
{
    QWidget *body = column->parentWidget();
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    *cancel = filledButton(QStringLiteral("取消"), CancelGrey, body);
    *submit = filledButton(QStringLiteral("提交"), Theme::Accent, body);
    // The dialog is the context of both connections, so they end with it and its pointer is not
    // used after its destruction.
    QObject::connect(*cancel, &QPushButton::clicked, dialog, [dialog] { dialog->close(); });
    QObject::connect(*submit, &QPushButton::clicked, dialog, std::move(onSubmit));
    buttons->addWidget(*cancel);
    buttons->addWidget(*submit);
    column->addLayout(buttons);
}

QString batchSiteText(const QList<Map> &rows, const QVariantList &groups)
{
    QString text;
    for (const Map &row : rows) {
        const QString domain = row.text(QStringLiteral("domain"));
        if (domain.isEmpty())
            continue;
        const QString title = row.text(QStringLiteral("title"));
        // An empty title is written as the placeholder, which keeps the middle part visible for
        // editing; parseBatchSiteLines() turns it back into an empty title.
        text += domain + WideBar + (title.isEmpty() ? QString::fromUtf8(TitlePlaceholder) : title) + WideBar
                + groupName(groups, row.integer(QStringLiteral("gid"), DefaultGroupId)) + QLatin1Char('\n');
    }
    return text;
}

// With a group "Shop" of id 4, "Example.com | 网站标题 | Shop" gives domain "example.com", an empty
// title and gid 4. A plain "example.com" gives the same domain and title with gid 1. Parts after
// the third are ignored, and every row gets the same server.
QList<Map> parseBatchSiteLines(const QString &text, const QVariantList &groups, const Map &server)
{
    QList<Map> rows;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.isEmpty())
            continue;
        const QStringList parts = line.split(QLatin1Char('|'));
        // value() returns an empty string for a part that is not there, so a short line needs no
        // check here; at(2) below does need the size test.
        const QString title = parts.value(1).trimmed();
        Map row;
        row.insert(QStringLiteral("domain"), parts.value(0).trimmed().toLower());
        row.insert(QStringLiteral("title"), title == QString::fromUtf8(TitlePlaceholder) ? QString() : title);
        row.insert(QStringLiteral("gid"),
                   parts.size() >= 3 ? groupIdByName(groups, parts.at(2).trimmed()) : DefaultGroupId);
        row.insert(QStringLiteral("host_id"), server.integer(QStringLiteral("id")));
        row.insert(QStringLiteral("host_name"), server.text(QStringLiteral("name")));
        rows.append(row);
    }
    return rows;
}

BatchSiteInputDialog::BatchSiteInputDialog(const QString &text, const QVariantList &groups, const Map &server,
                                           QWidget *parent)
    : Page(parent), m_groups(groups), m_server(server)
{
    setObjectName(QStringLiteral("batchSiteInputDialog"));
    m_form = new Form(this);

    QVBoxLayout *column = installDialogBody(this, QStringLiteral("批量输入"), QStringLiteral("batchSiteInputTitle"),
                                            QSize(ContentWidth, ContentHeight), &m_closeButton);
    column->setSpacing(15);

    const QString example = QStringLiteral("example.com");
    // Both example lines of the hint end in this tail; the second shows several domains separated
    // by a comma.
    const QString tail = WideBar + QString::fromUtf8(TitlePlaceholder) + WideBar + QStringLiteral("网站分组");
    AppTextFieldOptions field;
    field.hint = example + tail + QLatin1Char('\n') + example + QStringLiteral(",www.") + example + tail;
    field.value = text;
    field.maxLines = FieldLines;
    field.form = m_form;
    field.validator = [this](const QString &value) -> std::optional<QString> {
        // Spaces are removed from a copy just for this test; the stored text keeps them, and the
        // parser trims each part.
        if (QString(value).remove(QLatin1Char(' ')).isEmpty())
            return QStringLiteral("请输入内容");
        QString stored = value;
        // The pair has to be replaced before the single "\r": in the other order "a\r\nb" would
        // become "a\n\nb", with an extra empty line.
        stored.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        stored.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        stored.replace(WideBar, QLatin1Char('|'));
        m_text = stored;
        return std::nullopt;
    };
    m_field = new AppTextField(field, column->parentWidget());
    m_field->setObjectName(QStringLiteral("batchSiteInputField"));
    column->addWidget(m_field);
    column->addStretch(1);

    addCancelSubmitRow(this, column, [this] { submitBatchText(); }, &m_cancel, &m_submit);
}

// validate() has to come first, because it is what fills m_text. The rows are then wrapped one by
// one, so that the list can travel as the dialog's QVariant result.
void BatchSiteInputDialog::submitBatchText()
{
    if (!m_form->validate())
        return;
    QVariantList rows;
    for (const Map &row : parseBatchSiteLines(m_text, m_groups, m_server))
        rows.append(QVariant::fromValue(row));
    close(rows);
}

QCoro::Task<std::optional<QList<Map>>> showBatchSiteInputDialog(QWidget *context, const QString &text,
                                                                const QVariantList &groups, const Map &server)
{
    Q_UNUSED(context);
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return std::nullopt;
    const QVariant result = co_await nav->openDialog(new BatchSiteInputDialog(text, groups, server));
    // Cancelling closes the dialog without a list, which the caller sees as nullopt and can tell
    // from a submitted list, even an empty one.
    if (!isListValue(result))
        co_return std::nullopt;
    co_return mapsOf(result.toList());
}
