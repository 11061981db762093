/*
 * Lets the user write, fetch or import SQL and sends it for the selected sites one block at a
 * time. m_form holds the script and the mode; handlers change it, then rebuild() copies it to the
 * widgets. Opening the page and switching the mode ask the service for a script and the domain
 * list, while a dropped workbook replaces the script and sets the separate mode. The requests run
 * in coroutines that hold a QPointer to the page and check it after the wait, since the page can
 * close before the reply.
 */
#include "sites/tools/batch/SiteSqlPage.h"

#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/PageFrame.h"
#include "sites/PackDropZone.h"
#include "sites/tools/SiteToolsApi.h"
#include "sites/tools/batch/SiteBatchScript.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace {

constexpr uint DropIcon = 0xF651;
constexpr int DropIconSize = 48;
constexpr int DropAreaHeight = 130;
constexpr int ScriptLines = 20;
constexpr int SectionGap = 15;
constexpr int TemplateToastMs = 10000;

const QString ScriptKey = QStringLiteral("script");
const QString AllSameKey = QStringLiteral("all_same");
const QString DropHint = QStringLiteral("将EXCEL文件拖到此处，自动生成SQL脚本。");
const QString DropRelease = QStringLiteral("请请松开鼠标");

const QString ExampleLine1 = QStringLiteral("update `table` set `key`=\"value\" where `id` = 1;");
const QString ExampleLine2 = QStringLiteral("update `table` set `key`=\"value\" where `id` = 2;");

// The workbook drop area: a white card that tells the page when a drag
// enters or leaves it.
class WorkbookDropArea : public FileDropArea
{
public:
    WorkbookDropArea(std::function<void(const QStringList &)> onDropped, std::function<void()> onHover,
                     QWidget *parent = nullptr)
        : FileDropArea(std::move(onDropped), parent)
        , m_onHover(std::move(onHover))
    {
    }

protected:
    void hoveringChanged() override
    {
        if (m_onHover)
            m_onHover();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(isHovering() ? Theme::Accent : Theme::CardOutline, 1));
        painter.setBrush(Theme::Surface);
        // Half a pixel in on each side puts the 1 pixel outline wholly inside the widget: at
        // height 130 it runs from 0.5 to 129.5.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }

private:
    std::function<void()> m_onHover;
};

// The name of a dropped file: the part of its path after the last separator.
QString fileNameOf(const QString &path)
{
    // lastIndexOf() gives -1 for an absent separator, so a bare name is kept whole by mid(0). For
    // "C:\data\a.xlsx" the cut is 7 and the name starts at 8.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

} // namespace

// m_arguments is declared before the members built from it, so it already holds the map when they
// read it; keep that order, as argument has been moved from by then.
SiteSqlPage::SiteSqlPage(Map argument, QWidget *parent)
    : Page(parent)
    , m_arguments(std::move(argument))
    , m_listArguments(listArgumentsOf(m_arguments))
    , m_selection(SiteBatchSelection::fromArguments(m_arguments))
{
    setObjectName(QStringLiteral("siteSqlPage"));
    setRouteArgument(m_arguments);
    m_form.insert(ScriptKey, QString());
    m_form.insert(AllSameKey, true);
    m_validation = new Form(this);

    QVBoxLayout *column = nullptr;
    m_frame = fillBatchPage(this, QStringLiteral("执行SQL"), QStringLiteral("执行SQL脚本"), [this] { run(); }, &column,
                            &m_run);
    m_run->setObjectName(QStringLiteral("siteSqlRun"));
    column->setSpacing(SectionGap);

    // The workbook drop area, with the template link at its bottom right.
    auto *drop = new WorkbookDropArea([this](const QStringList &files) { dropWorkbook(files); },
                                      [this] { rebuild(); });
    m_dropArea = drop;
    drop->setObjectName(QStringLiteral("siteSqlDropArea"));
    drop->setFixedHeight(DropAreaHeight);
    auto *dropLayout = new QVBoxLayout(drop);
    dropLayout->setContentsMargins(10, 10, 10, 6);
    dropLayout->setSpacing(8);
    dropLayout->addStretch(1);
    dropLayout->addWidget(new IconGlyph(DropIcon, DropIconSize, Theme::TextGrey), 0, Qt::AlignHCenter);
    m_dropText = new QLabel(DropHint);
    m_dropText->setObjectName(QStringLiteral("siteSqlDropText"));
    m_dropText->setAlignment(Qt::AlignHCenter);
    m_dropText->setFont(Theme::uiFont(14));
    dropLayout->addWidget(m_dropText);
    dropLayout->addStretch(1);
    TextOptions linkOptions;
    linkOptions.color = Theme::Accent;
    linkOptions.onTap = [this] { downloadTemplate(); };
    m_templateLink = greyText(QStringLiteral("下载EXCEL范本"), linkOptions);
    m_templateLink->setObjectName(QStringLiteral("siteSqlTemplateLink"));
    m_templateLink->setToolTip(QStringLiteral("下载EXCEL范本"));
    dropLayout->addWidget(m_templateLink, 0, Qt::AlignRight);
    drop->setAccessibleName(DropHint);
    column->addWidget(drop);

    // The script box: the header line with the mode box, then the text area.
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("siteSqlScriptBox"));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(8);
    auto *headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(0, 0, 0, 0);
    m_header = new QLabel;
    m_header->setObjectName(QStringLiteral("siteSqlHeader"));
    m_header->setFont(Theme::uiFont(14, true));
    headerRow->addWidget(m_header, 1);
    CheckboxOptions boxOptions;
    boxOptions.value = true;
    boxOptions.labelText = QStringLiteral("统一执行以下脚本");
    boxOptions.onChanged = [this](bool on) { setAllSame(on); };
    m_allSameBox = new LabeledCheckbox(boxOptions);
    m_allSameBox->setObjectName(QStringLiteral("siteSqlAllSame"));
    m_allSameBox->box()->setAccessibleName(boxOptions.labelText);
    headerRow->addWidget(m_allSameBox);
    boxLayout->addLayout(headerRow);

    m_scriptField = batchTextArea(scriptHint(true), ScriptLines, &m_form, ScriptKey, m_validation);
    m_scriptField->setObjectName(QStringLiteral("siteSqlScript"));
    boxLayout->addWidget(m_scriptField);
    column->addWidget(box);
    column->addStretch(1);

    // Comes last, because rebuild() uses the widgets created above.
    rebuild();
}

Map SiteSqlPage::defaultArgument()
{
    return Map{};
}

QString SiteSqlPage::scriptHint(bool allSame)
{
    const QString nl = QStringLiteral("\n");
    if (allSame)
        return QStringLiteral("请输入需要批量执行的sql语句，一行一条；举例：") + nl + ExampleLine1 + nl + ExampleLine2;
    return QStringLiteral("请输入sql语句一行一条，不同网站用两个换行符隔开；举例：") + nl
           + QStringLiteral("www.example.com") + nl + ExampleLine1 + nl + ExampleLine2 + nl + nl
           + QStringLiteral("www.example.net") + nl + ExampleLine1 + nl;
}

// Splitting an empty script gives one empty string, which removeAll() drops, so the result is an
// empty list. Single line breaks stay inside a block: "a;\r\nb;\r\n\r\nc;" gives "a;\nb;" and
// "c;". With three breaks in a row the third stays at the start of the next block.
QStringList SiteSqlPage::scriptBlocks(const QString &script)
{
    QStringList blocks = withLineFeeds(script).split(QStringLiteral("\n\n"));
    blocks.removeAll(QString());
    return blocks;
}

// Copies the form, the domain count and the hover state to the widgets. Typed text survives this,
// also when a drag causes the call, because the text area stores each edit in m_form and script()
// reads it back.
void SiteSqlPage::rebuild()
{
    const bool same = allSame();
    const bool hovering = m_dropArea->isHovering();
    m_dropText->setText(hovering ? DropRelease : DropHint);
    m_dropText->setStyleSheet(QStringLiteral("color: %1;").arg((hovering ? Theme::Accent : Theme::TextGrey).name()));
    m_dropArea->update();
    m_header->setText(QStringLiteral("已选%1个网站，%2执行脚本")
                          .arg(m_domains.size())
                          .arg(same ? QStringLiteral("统一") : QStringLiteral("分别")));
    m_allSameBox->rebuild(same);
    const QString hint = scriptHint(same);
    if (QPlainTextEdit *edit = m_scriptField->textEdit()) {
        edit->setPlaceholderText(hint);
        edit->setAccessibleName(hint);
    }
    m_scriptField->rebuild(script());
}

void SiteSqlPage::opened()
{
    // A QCoro task starts at once and runs on after its handle is dropped, so nothing has to await
    // it here.
    makeScript();
}

QCoro::Task<void> SiteSqlPage::makeScript()
{
    QPointer<SiteSqlPage> guard(this);
    showLoadingToast();
    // The copies sit in the coroutine frame, so the request's arguments stay valid even if the
    // page is destroyed during the wait.
    const SiteBatchSelection selection = m_selection;
    const QString current = script();
    const Map reply = co_await makeSiteSql(selection, current);
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showInfoToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    // In the shared mode the reply's script is ignored and the user's text stays; only the domain
    // list is taken. In the separate mode the reply replaces the text.
    if (!guard->allSame())
        guard->m_form.insert(ScriptKey, reply.text(ScriptKey));
    guard->m_domains = textsOf(reply.list(str("domain_list")));
    guard->rebuild();
}

void SiteSqlPage::setAllSame(bool allSame)
{
    // The mode goes in before makeScript(), which reads it when the reply arrives. With the script
    // emptied first, makeScript() sends an empty text and not the one written for the other mode.
    m_form.insert(AllSameKey, allSame);
    m_form.insert(ScriptKey, QString());
    rebuild();
    makeScript();
}

QCoro::Task<void> SiteSqlPage::downloadTemplate()
{
    QPointer<SiteSqlPage> guard(this);
    showLoadingToast();
    const QStringList domains = m_domains;
    const Map reply = co_await makeSqlExcelTemplate(domains);
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showInfoToast(ServiceReply::message(reply));
        co_return;
    }
    showSuccessToast(str("已保存至 ") + reply.text(str("excel_path")), TemplateToastMs);
}

// Takes exactly one workbook: an empty list ends silently, and several files or another extension
// end with a message before any request is sent.
QCoro::Task<void> SiteSqlPage::dropWorkbook(QStringList files)
{
    if (files.isEmpty())
        co_return;
    if (files.size() > 1) {
        showInfoToast(str("每次最多只能导入一个文档"));
        co_return;
    }
    const QString path = files.first();
    // Only the ending of the name is looked at, in upper or lower case, so "A.XLSX" passes.
    if (!fileNameOf(path).endsWith(str(".xlsx"), Qt::CaseInsensitive)) {
        showInfoToast(str("请检查EXCEL文档类型是否正确"));
        co_return;
    }
    QPointer<SiteSqlPage> guard(this);
    showLoadingToast(str("正在生成脚本"));
    const Map reply = co_await makeSqlFromExcel(path);
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showInfoToast(ServiceReply::message(reply));
        co_return;
    }
    guard->m_form.insert(ScriptKey, reply.text(ScriptKey));
    // Set directly and not through setAllSame(), which would empty the script just stored and ask
    // the service for another.
    guard->m_form.insert(AllSameKey, false);
    guard->rebuild();
    dismissLoadingToast();
}

QCoro::Task<void> SiteSqlPage::run()
{
    QPointer<SiteSqlPage> guard(this);
    // True also means that the page still exists, so its members can be read below without the
    // guard.
    if (!co_await startBatchRun(this, m_validation, str("请认真检查SQL脚本，此操作不可撤回！"), str("提交并执行SQL脚本")))
        co_return;
    // Taken once after the confirmation: edits made while the blocks are being sent do not change
    // this run.
    const SiteBatchSelection selection = m_selection;
    const bool same = allSame();
    const QStringList blocks = scriptBlocks(script());
    for (const QString &block : blocks) {
        const Map reply = co_await runSiteSql(selection, block, same);
        if (!ServiceReply::ok(reply)) {
            // The blocks already sent stay applied; the rest is not sent.
            if (guard && guard->isShown())
                showInfoToast(ServiceReply::message(reply));
            co_return;
        }
        // Only destruction ends the loop here. A page that is merely hidden goes on sending, and
        // showSiteListTasks() then takes down the overlay without navigating.
        if (!guard)
            co_return;
    }
    showSiteListTasks(guard.data(), guard->m_listArguments);
}
