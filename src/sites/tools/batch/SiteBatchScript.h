#pragma once

#include "service/Map.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class Page;
class PageFrame;
class QPushButton;
class QVBoxLayout;
class QWidget;

// What the batch SQL and title/description/keyword pages share: the text as
// they send it, the confirmation before a run, and the way back to the site list.

// The text with "\r\n" and every lone "\r" turned into "\n".
QString withLineFeeds(const QString &text);

// The site list's argument map ("arg") of a batch page's arguments; an empty
// map when the page was opened without one.
Map listArgumentsOf(const Map &pageArguments);

// The texts of a reply's list, in order.
QStringList textsOf(const QVariantList &list);

// The start of a run: the form is checked (an empty text fails), the alert
// "运行脚本" with confirmText asks, and on "确定" the loading overlay shows
// status. True when the run goes on and page is still shown.
QCoro::Task<bool> startBatchRun(Page *page, Form *validation, const QString &confirmText, const QString &status);

// After a run: "tap" of the list's argument map := "task", the overlay is
// dismissed and, when page is still shown, the whole navigation stack is
// replaced by "/site/web" over that map (without one: {"tap": "task"}).
void showSiteListTasks(Page *page, Map &listArguments);

// The frame of a batch page: the title, the action "运行" with its tooltip,
// and as the body a scroll area around a column (15 pixels around it) that
// the page fills through column. The button comes back in runButton.
PageFrame *fillBatchPage(Page *page, const QString &title, const QString &runTooltip, std::function<void()> onRun,
                         QVBoxLayout **column, QPushButton **runButton);

// The text area of a batch page, lines high: every change is stored in
// (*form)[key] at once; an empty text fails the form's check with "请输入执行脚本".
// The page sets its text from the form when it rebuilds.
AppTextField *batchTextArea(const QString &hint, int lines, Map *form, const QString &key, Form *validation);
