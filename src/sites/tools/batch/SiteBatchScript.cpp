/*
 * Holds the steps that batch pages take before and after their own sending loop, and the widgets
 * they start from. A page builds its frame and text area with fillBatchPage() and batchTextArea(),
 * awaits startBatchRun(), sends its pieces and ends with showSiteListTasks(). The loading overlay
 * links the last two: startBatchRun() raises it when the run goes on, and showSiteListTasks()
 * takes it down.
 */
#include "sites/tools/batch/SiteBatchScript.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/Page.h"
#include "controls/TextHelpers.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"

#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int BodyMargin = 15;

} // namespace

QString withLineFeeds(const QString &text)
{
    QString out = text;
    // The pair goes first: in the other order "\r\n" would become "\n\n" and read as a blank line.
    // "a\r\nb\rc" gives "a\nb\nc".
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

Map listArgumentsOf(const Map &pageArguments)
{
    return toMap(pageArguments.value(QStringLiteral("arg")));
}

QStringList textsOf(const QVariantList &list)
{
    QStringList texts;
    texts.reserve(list.size());
    for (const QVariant &item : list)
        texts.append(plainText(item));
    return texts;
}

QCoro::Task<bool> startBatchRun(Page *page, Form *validation, const QString &confirmText, const QString &status)
{
    if (!validation->validate())
        co_return false;
    QPointer<Page> guard(page);
    bool yes = false;
    // The handler writes into this coroutine's frame, which stays alive while the dialog is
    // awaited; if the dialog ends without it, yes stays false.
    const std::function<void(Alert *)> onConfirm = [&yes](Alert *alert) {
        yes = true;
        alert->close();
    };
    ConfirmDialogOptions options;
    options.desc = confirmText;
    co_await showConfirmDialog(page, onConfirm, str("运行脚本"), std::move(options));
    if (!yes || !guard || !guard->isShown())
        co_return false;
    showLoadingToast(status);
    co_return true;
}

void showSiteListTasks(Page *page, Map &listArguments)
{
    listArguments.insert(QStringLiteral("tap"), QStringLiteral("task"));
    // Done before the page check, so the overlay also goes when the page is hidden or gone.
    dismissLoadingToast();
    if (!page || !page->isShown())
        return;
    if (Navigator *nav = Navigator::current())
        nav->replaceAll(QStringLiteral("/site/web"), listArguments);
}

PageFrame *fillBatchPage(Page *page, const QString &title, const QString &runTooltip, std::function<void()> onRun,
                         QVBoxLayout **column, QPushButton **runButton)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(BodyMargin, BodyMargin, BodyMargin, BodyMargin);
    // QScrollArea needs the layout to be on its widget before setWidget(); the page can still add
    // to that layout later.
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    *column = layout;

    QPushButton *run = primaryButton(QStringLiteral("运行"), std::move(onRun));
    run->setToolTip(runTooltip);
    run->setAccessibleName(QStringLiteral("运行"));
    run->setAccessibleDescription(runTooltip);
    *runButton = run;

    PageFrameOptions options;
    options.body = scroll;
    options.title = title;
    options.actions = {run};
    return PageFrame::fill(page, std::move(options));
}

AppTextField *batchTextArea(const QString &hint, int lines, Map *form, const QString &key, Form *validation)
{
    AppTextFieldOptions options;
    options.hint = hint;
    options.maxLines = lines;
    options.keepText = false;
    options.form = validation;
    options.validator = requiredInto(form, key, QStringLiteral("请输入执行脚本"));
    // The handler keeps form as a bare pointer, so the map must stay in place as long as the field
    // reports edits.
    options.onChanged = [form, key](const QString &text) { form->insert(key, text); };
    return new AppTextField(options);
}
