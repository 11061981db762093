/*
 * Shows one editable line per selected site and sends the lines in batches. makeLines() fetches
 * the lines when the page opens and stores them in m_form as the text and in m_lines for the
 * count, and rebuild() shows both. run() works on the edited text, not on m_lines: it goes through
 * the shared start, the format check, the batches and the shared way back to the site list.
 */
#include "sites/tools/batch/SiteTdkPage.h"

#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/PageFrame.h"
#include "sites/tools/SiteToolsApi.h"
#include "sites/tools/batch/SiteBatchScript.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int TextLines = 30;
constexpr int FieldCount = 5;

const QString TdkKey = QStringLiteral("tdk");

} // namespace

SiteTdkPage::SiteTdkPage(Map argument, QWidget *parent)
    : Page(parent)
    , m_arguments(std::move(argument))
    , m_listArguments(listArgumentsOf(m_arguments))
    , m_selection(SiteBatchSelection::fromArguments(m_arguments))
{
    setObjectName(QStringLiteral("siteTdkPage"));
    setRouteArgument(m_arguments);
    m_form.insert(TdkKey, QString());
    m_validation = new Form(this);

    QVBoxLayout *column = nullptr;
    m_frame = fillBatchPage(this, QStringLiteral("设置TDK"), QStringLiteral("运行设置TDK"), [this] { run(); }, &column,
                            &m_run);
    m_run->setObjectName(QStringLiteral("siteTdkRun"));
    column->setSpacing(8);

    m_header = new QLabel;
    m_header->setObjectName(QStringLiteral("siteTdkHeader"));
    m_header->setFont(Theme::uiFont(14, true));
    m_header->setWordWrap(true);
    column->addWidget(m_header);

    m_field = batchTextArea(QStringLiteral("请按格式批量输入网站tdk信息，一行一个；举例：\n") + ExampleLine, TextLines,
                            &m_form, TdkKey, m_validation);
    m_field->setObjectName(QStringLiteral("siteTdkText"));
    column->addWidget(m_field);
    column->addStretch(1);

    rebuild();
}

Map SiteTdkPage::defaultArgument()
{
    return Map{};
}

std::optional<int> SiteTdkPage::firstBadLine(const QStringList &lines)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).split(QStringLiteral("||")).size() != FieldCount)
            return i;
    }
    return std::nullopt;
}

void SiteTdkPage::rebuild()
{
    // The count comes from the last good reply, so it is 0 until then and does not follow edits of
    // the text.
    m_header->setText(QStringLiteral("已选%1个网站，格式：").arg(m_lines.size()) + ExampleLine);
    m_field->rebuild(text());
}

void SiteTdkPage::opened()
{
    makeLines();
}

QCoro::Task<void> SiteTdkPage::makeLines()
{
    QPointer<SiteTdkPage> guard(this);
    showLoadingToast();
    const SiteBatchSelection selection = m_selection;
    const Map reply = co_await makeSiteTdk(selection);
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showInfoToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    const QStringList lines = textsOf(reply.list(str("tdk_list")));
    guard->m_lines = lines;
    guard->m_form.insert(TdkKey, lines.join(QLatin1Char('\n')));
    guard->rebuild();
}

QCoro::Task<void> SiteTdkPage::run()
{
    QPointer<SiteTdkPage> guard(this);
    if (!co_await startBatchRun(this, m_validation, str("请认真检查网站TDK，此操作不可撤回！"), str("提交并设置TDK")))
        co_return;
    const QStringList lines = withLineFeeds(text()).split(QLatin1Char('\n'));
    // All lines are checked before the first request, so a bad line means that nothing has been
    // sent.
    if (const std::optional<int> bad = firstBadLine(lines)) {
        showErrorToast(str("第") + QString::number(*bad) + str("行:") + lines.at(*bad) + str("设置出错请检查后重试！"));
        co_return;
    }
    // With 250 lines the batches start at 0, 100 and 200, and mid() cuts the last one to the 50
    // lines left. The selection is not passed along; the lines themselves name the sites.
    for (qsizetype from = 0; from < lines.size(); from += BatchSize) {
        const QStringList batch = lines.mid(from, BatchSize);
        const Map reply = co_await runSiteTdk(batch);
        if (!ServiceReply::ok(reply)) {
            // The batches already sent stay applied; the rest is not sent.
            if (guard && guard->isShown())
                showInfoToast(ServiceReply::message(reply));
            co_return;
        }
        if (!guard)
            co_return;
    }
    showSiteListTasks(guard.data(), guard->m_listArguments);
}
