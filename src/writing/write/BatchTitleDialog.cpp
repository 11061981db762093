/*
 * Turns an instruction into article titles through the service and turns the titles text into
 * rows. Rows and text convert both ways through titlesTextOf and rowsOf, so a caller can open the
 * dialog on its present rows and get the edited ones back. The text field feeds m_titles through
 * its validator, which submit() runs before it reads m_titles; generateTitles() sets m_titles
 * itself and then refills the field. The rows travel through close() as a variant list, which
 * showBatchTitleDialog unpacks for its caller.
 */
#include "writing/write/BatchTitleDialog.h"

#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "writing/write/WriteApi.h"
#include "writing/write/WriteArticlesDialog.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString AskKey = QStringLiteral("article_make_title_ask");
const QString TitleKey = QStringLiteral("title");
const QString KeywordsKey = QStringLiteral("keywords");
const QString WideBar = QStringLiteral("｜");
const QString Bars = QStringLiteral("|||");

constexpr int TitlesLines = 100;

} // namespace

// A row with title "A" and keywords "x" and "y" becomes "A｜｜｜x,y" and a newline; without keywords
// the bars are left out too. A row without a title is skipped together with its keywords.
QString BatchTitleDialog::titlesTextOf(const QList<Map> &rows)
{
    QString text;
    for (const Map &row : rows) {
        const QString title = row.text(TitleKey);
        if (title.isEmpty())
            continue;
        text += title;
        QStringList keywords;
        for (const QVariant &keyword : row.list(KeywordsKey))
            keywords.append(plainText(keyword));
        if (!keywords.isEmpty())
            text += WideBar.repeated(3) + keywords.join(QLatin1Char(','));
        text += QLatin1Char('\n');
    }
    return text;
}

// Reads back what titlesTextOf writes: "A｜｜｜x，y" gives title "A" with keywords "x" and "y", as the
// wide comma counts as a comma. "A|||x|||y" has three pieces and gives title "A" with no keywords.
// Spaces are kept, and the empty piece after the final newline is skipped.
QList<Map> BatchTitleDialog::rowsOf(const QString &text)
{
    QList<Map> rows;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Converts a full run of three wide bars. A mixed run such as "｜||" is split correctly
        // when the text has been through the titles validator, which narrows single bars.
        line.replace(WideBar.repeated(3), Bars);
        if (line.isEmpty())
            continue;
        const QStringList pieces = line.split(Bars);
        QVariantList keywords;
        if (pieces.size() == 2) {
            QString words = pieces[1];
            words.replace(QStringLiteral("，"), QStringLiteral(","));
            for (const QString &word : words.split(QLatin1Char(',')))
                keywords.append(word);
        }
        rows.append(Map{{TitleKey, pieces[0]}, {KeywordsKey, keywords}});
    }
    return rows;
}

// The instruction starts as the one stored by the last successful generation, or empty when none
// is stored.
BatchTitleDialog::BatchTitleDialog(qint64 apiId, const QString &titles, QWidget *parent)
    : Page(parent)
    , m_apiId(apiId)
    , m_instruction(appPreferences().text(AskKey).value_or(QString()))
    , m_titles(titles)
{
    setObjectName(QStringLiteral("batchTitleDialog"));
    m_fields = new Form(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(dialogTitleRow(this, QStringLiteral("批量生成标题"), QStringLiteral("batchTitleTitle"),
                                    &m_closeButton));
    auto *body = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(dialogContentPadding);
    m_content = new QWidget(body);
    m_content->setFixedSize(ContentWidth, ContentHeight);
    bodyLayout->addWidget(m_content);
    outer->addWidget(body);

    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    const QString instructionHint = QStringLiteral("通过指令生成文章标题，举例：\n第1种：请根据标题 xxx 生成10个英文文章标题\n"
                                                   "第2种：请根据关键词 xxx、xxx、xxx 生成10个英文文章标题");
    AppTextFieldOptions instruction;
    instruction.hint = instructionHint;
    instruction.value = m_instruction;
    instruction.maxLines = 3;
    // Keeps m_instruction level with the field, so generateTitles() can read the member without
    // asking the field.
    instruction.onChanged = [this](const QString &text) { m_instruction = text; };
    m_instructionField = new AppTextField(std::move(instruction), m_content);
    m_instructionField->setAccessibleName(QStringLiteral("指令"));
    m_instructionField->setAccessibleDescription(instructionHint);
    column->addWidget(m_instructionField);

    m_generate = primaryButton(QStringLiteral("↓↓ 生成标题 ↓↓"), [this] { generateTitles(); });
    m_generate->setParent(m_content);
    column->addWidget(m_generate, 0, Qt::AlignHCenter);

    const QString titlesHint = QStringLiteral("可以手动输入标题，回车换行一行一个。\n\n举例：\n文章1标题｜｜｜文章1关键词多个用，隔开\n"
                                              "文章2标题｜｜｜文章2关键词多个用，隔开");
    AppTextFieldOptions titlesOptions;
    titlesOptions.hint = titlesHint;
    titlesOptions.value = m_titles;
    titlesOptions.maxLines = TitlesLines;
    titlesOptions.multiLine = true;
    titlesOptions.keepText = false;
    titlesOptions.form = m_fields;
    // Besides checking, this stores the normalised text. The field has no onChanged, so typed
    // titles reach m_titles when the form validates; until then titles() returns the earlier text.
    titlesOptions.validator = [this](const QString &text) -> std::optional<QString> {
        QString bare = text;
        bare.remove(QLatin1Char(' '));
        if (bare.isEmpty())
            return QStringLiteral("请输入内容");
        QString titles = text;
        // The pair goes first: replacing "\r" on its own beforehand would turn one line end into
        // two.
        titles.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        titles.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        titles.replace(WideBar, QStringLiteral("|"));
        m_titles = titles;
        return std::nullopt;
    };
    m_titlesField = new AppTextField(std::move(titlesOptions), m_content);
    m_titlesField->setAccessibleName(QStringLiteral("标题"));
    m_titlesField->setAccessibleDescription(titlesHint);
    column->addWidget(m_titlesField, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_back = new QPushButton(QStringLiteral("返回"), m_content);
    m_back->setObjectName(QStringLiteral("batchTitleBack"));
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1;"
                                         " border-radius: 4px; min-width: 72px; min-height: 34px; }")
                              .arg(Theme::Accent.name()));
    connect(m_back, &QPushButton::clicked, this, [this] { close(); });
    buttons->addWidget(m_back);
    buttons->addSpacing(10);
    m_submit = filledButton(QStringLiteral("提交"), Theme::Accent, m_content);
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
    buttons->addWidget(m_submit);
    column->addLayout(buttons);
}

QCoro::Task<void> BatchTitleDialog::generateTitles()
{
    // The dialog can be destroyed while the request runs, so members may be touched after the wait
    // only once the guard and isShown() have been checked.
    QPointer<BatchTitleDialog> guard(this);
    // A copy, because the field can still change during the request; the text stored at the end is
    // then the one that was asked.
    const QString instruction = m_instruction;
    if (instruction.isEmpty()) {
        showInfoToast(str("请输入指令"));
        co_return;
    }
    if (m_apiId <= 0) {
        showInfoToast(str("请返回上一步选择GPT"));
        co_return;
    }
    showLoadingToast();
    const QStringList ask = instruction.split(QLatin1Char('\n'));
    const Map reply = co_await makeArticleTitles(m_apiId, ask);
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showInfoToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    QStringList titles;
    for (const QVariant &title : reply.list(str("title_list")))
        titles.append(plainText(title));
    if (titles.isEmpty()) {
        showInfoToast(str("GPT无法理解指令，请优化指令。"));
        co_return;
    }
    // Reached when at least one title came back. The new titles replace whatever the field held,
    // and the instruction is remembered now, so a failed request leaves the stored one alone.
    m_titles = titles.join(QLatin1Char('\n'));
    appPreferences().setText(AskKey, instruction);
    m_titlesField->rebuild(m_titles);
}

void BatchTitleDialog::submit()
{
    // Must run before m_titles is read, since validation is what copies the field into it.
    if (!m_fields->validate())
        return;
    // Each Map is wrapped in a QVariant because the dialog's result is a single variant; mapsOf in
    // showBatchTitleDialog undoes this.
    QVariantList rows;
    for (const Map &row : rowsOf(m_titles))
        rows.append(QVariant::fromValue(row));
    close(rows);
}

QCoro::Task<std::optional<QList<Map>>> showBatchTitleDialog(QWidget *context, qint64 apiId, const QString &titles)
{
    Q_UNUSED(context);
    Navigator *nav = Navigator::current();
    // Checked before the dialog is created, so that no dialog is left without an owner.
    if (!nav)
        co_return std::nullopt;
    auto *dialog = new BatchTitleDialog(apiId, titles);
    const QVariant result = co_await nav->openDialog(dialog);
    // An invalid variant means the dialog ended without a submit. An empty list is still valid, so
    // a submit that gave no rows reaches the caller as an empty list and not as nothing.
    if (!result.isValid())
        co_return std::nullopt;
    co_return mapsOf(result.toList());
}
