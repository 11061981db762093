#pragma once

#include "controls/Page.h"
#include "service/Map.h"
#include "sites/SiteBatchSelection.h"

#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class FileDropArea;
class Form;
class LabeledCheckbox;
class PageFrame;
class QLabel;
class QPushButton;

// The page of route "/site/web_run_sql": SQL statements run on the databases
// of the sites selected in the site list. Its argument map is the selection
// ("tap", "gid", "host_id", "keyword", "check_all", "check_ids",
// "uncheck_ids") with "arg", the site list's own argument map; the route table
// gives it defaultArgument() when the navigation gave none.
//
// The script is one set of statements for every site ("统一") or one section
// per site ("分别", filled by the service or built from a workbook). A run
// sends the script block by block (blocks part at blank lines), each after
// the previous reply, then opens the site list on its task tab.
class SiteSqlPage : public Page
{
    Q_OBJECT
public:
    explicit SiteSqlPage(Map argument, QWidget *parent = nullptr);

    // The map used when a navigation gives none.
    static Map defaultArgument();

    // The blocks a run sends, in order: the script with its line ends made
    // "\n", split at every "\n\n", empty blocks left out.
    static QStringList scriptBlocks(const QString &script);

    void opened() override;

    // "web.sql.make" with the selection and the script (on opening and after
    // each switch of the checkbox).
    QCoro::Task<void> makeScript();
    // "统一执行以下脚本": the mode changes, the script empties, the script is made again.
    void setAllSame(bool allSame);
    // "下载EXCEL范本".
    QCoro::Task<void> downloadTemplate();
    // Files dropped on the drop area: one ".xlsx" workbook becomes the script.
    QCoro::Task<void> dropWorkbook(QStringList files);
    // "运行".
    QCoro::Task<void> run();

    // {"script", "all_same"}.
    const Map &form() const { return m_form; }
    QString script() const { return m_form.text(QStringLiteral("script")); }
    bool allSame() const { return m_form.flag(QStringLiteral("all_same")); }
    const QStringList &domains() const { return m_domains; }
    const SiteBatchSelection &selection() const { return m_selection; }

    PageFrame *frame() const { return m_frame; }
    FileDropArea *dropArea() const { return m_dropArea; }
    QLabel *dropText() const { return m_dropText; }
    QWidget *templateLink() const { return m_templateLink; }
    QLabel *headerText() const { return m_header; }
    LabeledCheckbox *allSameBox() const { return m_allSameBox; }
    AppTextField *scriptField() const { return m_scriptField; }
    QPushButton *runButton() const { return m_run; }

    // The hint of the script box in each mode.
    static QString scriptHint(bool allSame);

private:
    void rebuild();

    Map m_arguments;
    Map m_listArguments;
    SiteBatchSelection m_selection;
    Map m_form;
    QStringList m_domains;
    Form *m_validation = nullptr;
    PageFrame *m_frame = nullptr;
    FileDropArea *m_dropArea = nullptr;
    QLabel *m_dropText = nullptr;
    QWidget *m_templateLink = nullptr;
    QLabel *m_header = nullptr;
    LabeledCheckbox *m_allSameBox = nullptr;
    AppTextField *m_scriptField = nullptr;
    QPushButton *m_run = nullptr;
};
