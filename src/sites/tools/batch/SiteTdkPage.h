#pragma once

#include "controls/Page.h"
#include "service/Map.h"
#include "sites/SiteBatchSelection.h"

#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class PageFrame;
class QLabel;
class QPushButton;

// The page of route "/site/web_run_tdk": the title, subtitle, keywords and
// description of the sites selected in the site list, one text line a site
// ("domain||title||subtitle||keywords||description"). Its argument map is
// that of the batch SQL page (the selection and "arg"); the route table gives
// it defaultArgument() when the navigation gave none.
//
// A run checks every line first, then sends the lines in batches of at most
// 100, each after the previous reply, and opens the site list on its task tab.
class SiteTdkPage : public Page
{
    Q_OBJECT
public:
    explicit SiteTdkPage(Map argument, QWidget *parent = nullptr);

    // The map used when a navigation gives none.
    static Map defaultArgument();

    static constexpr int BatchSize = 100;
    static inline const QString ExampleLine =
        QStringLiteral("www.example.com||网站标题||网站副标题||网站关键词||网站描述");

    // The index (from 0) of the first line that does not split at "||" into
    // exactly five parts; std::nullopt when every line does.
    static std::optional<int> firstBadLine(const QStringList &lines);

    void opened() override;

    // "web.tdk.make": the selection's lines become the text.
    QCoro::Task<void> makeLines();
    // "运行".
    QCoro::Task<void> run();

    QString text() const { return m_form.text(QStringLiteral("tdk")); }
    const QStringList &lines() const { return m_lines; }
    const SiteBatchSelection &selection() const { return m_selection; }

    PageFrame *frame() const { return m_frame; }
    QLabel *headerText() const { return m_header; }
    AppTextField *textField() const { return m_field; }
    QPushButton *runButton() const { return m_run; }

private:
    void rebuild();

    Map m_arguments;
    Map m_listArguments;
    SiteBatchSelection m_selection;
    Map m_form;
    QStringList m_lines;
    Form *m_validation = nullptr;
    PageFrame *m_frame = nullptr;
    QLabel *m_header = nullptr;
    AppTextField *m_field = nullptr;
    QPushButton *m_run = nullptr;
};
