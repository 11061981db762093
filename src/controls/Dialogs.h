#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QPushButton;
class QUrl;
class QWidget;

// The alert dialogs of the application, shown in the window's dialog layer.
//
// Two styles: plain (no close button) and closable (a × at the top right that
// closes the alert with no result). Both: a panel with corners of radius 4 and
// a 1-pixel grey outline; black title of weight 500, 14-pixel description of
// weight 400, both left-aligned; buttons side by side in one row with 10
// pixels around it, each a filled rectangle with its label in white 14-pixel text.
enum class AlertStyle { Plain, Closable };

class Alert : public Page
{
    Q_OBJECT
public:
    explicit Alert(AlertStyle style, QWidget *parent = nullptr);

    void setTitle(const QString &title);         // empty: no title row text
    void setDescription(const QString &text);    // empty: none
    // Content under the title and description (the alert takes ownership).
    void setContent(QWidget *content, int spaceAbove = 0, int spaceBelow = 0);
    // A button of the row, in its colour; the action runs on press.
    QPushButton *addButton(const QString &label, const QColor &color, std::function<void()> action);

    AlertStyle style() const { return m_style; }
    QString title() const { return m_title; }
    QString description() const { return m_description; }
    QStringList buttonLabels() const;
    // The close (×) button of the closable style, nullptr for the plain one.
    QWidget *closeButton() const { return m_closeButton; }
    // The buttons of the row, left to right.
    QList<QPushButton *> buttons() const { return m_buttons; }
    // The content given to setContent (nullptr when none).
    QWidget *content() const { return m_content; }

    QSize sizeHint() const override;

private:
    AlertStyle m_style;
    QString m_title;
    QString m_description;
    QWidget *m_closeButton = nullptr;
    QWidget *m_titleLabel = nullptr;
    QWidget *m_descriptionLabel = nullptr;
    QWidget *m_contentHolder = nullptr;
    QWidget *m_buttonRow = nullptr;
    QWidget *m_content = nullptr;
    QList<QPushButton *> m_buttons;
};

// Opens an alert in the dialog layer and completes with the value it closed with.
QCoro::Task<QVariant> showAlert(Alert *alert);

struct ConfirmDialogOptions
{
    QWidget *content = nullptr;                 // shown under the title (15 px above, 10 below)
    std::function<void(Alert *)> onCancel;      // default: close with false
    QString cancelLabel = QStringLiteral("取消");
    QString confirmLabel = QStringLiteral("确定");
    bool closeButton = false;                   // closable style
    QString desc;
};

// A confirmation alert: grey cancel (#9E9E9E) and accent confirm (#536DFE).
// Confirm runs onConfirm with the alert and leaves it open: onConfirm closes it
// (alert->close()) when its work is done. Completes when the alert has closed.
QCoro::Task<void> showConfirmDialog(QWidget *context, std::function<void(Alert *)> onConfirm,
                                    const QString &title, ConfirmDialogOptions options = {});

// The alert for permanent deletions: the sentence
// "该操作将永久删除 " + what + "，且无法撤销。是否继续该操作？", a field that must read
// exactly "确认删除" (else the information toast "请输入确认删除") and a red "删除"
// (#FF5252). Closing with the right phrase calls onConfirmed after the alert has
// closed; the × never calls it. Completes after that.
QCoro::Task<void> showPermanentDeleteDialog(QWidget *context, std::function<void()> onConfirmed,
                                            const QString &what);

// The usual onConfirm starts a coroutine (overlay, service call, close on
// success): it must hold the alert as a QPointer<Alert> and check it after
// every co_await, because the alert may be gone by then.

// Opens an http or https address in the default browser, then shows message in
// the information toast; completes with true. Any other address (file:,
// javascript:, a bare path) shows the error toast "链接无效", opens nothing and
// completes with false.
QCoro::Task<bool> openInBrowser(const QString &url, const QString &message = QStringLiteral("已在浏览器打开"));
// Test seam: replaces the call that hands an address to the system (nullptr restores it).
void setBrowserOpener(std::function<bool(const QUrl &)> opener);
// The addresses openInBrowser hands over: http or https with a host.
bool isBrowsableUrl(const QUrl &url);

// The pick-one dialog: items {"id", "name"} as a tree of leaves (ids other than
// 0, in order), the node of value selected; completes with the first item whose
// id matches the tapped node, or nothing when closed by its close button.
// The dialog takes ownership of emptyView (shown only when items is empty).
QCoro::Task<std::optional<Map>> showItemPicker(QWidget *context, const QString &title, QWidget *emptyView,
                                               const QVariantList &items,
                                               std::optional<QVariant> value = std::nullopt);

class TreeView;

class ItemPickerDialog : public Page
{
    Q_OBJECT
public:
    ItemPickerDialog(const QString &title, QWidget *emptyView, const QVariantList &items,
                     std::optional<QVariant> value, QWidget *parent = nullptr);
    TreeView *treeView() const { return m_tree; }   // nullptr when the empty view is shown
    QWidget *emptyView() const { return m_emptyView; } // nullptr when the tree is shown
    QWidget *closeButton() const { return m_closeButton; }

    // The first item whose "id" written as text equals key.
    std::optional<Map> itemForKey(const QString &key) const;

private:
    QVariantList m_items;
    TreeView *m_tree = nullptr;
    QWidget *m_emptyView = nullptr;
    QWidget *m_closeButton = nullptr;
};

// Test seams: the alert on top of the dialog layer (nullptr when none) and
// answers to it as the operator would give them.
Alert *currentAlert();
enum class AlertAnswer { Confirm, Cancel, Close };
// Presses the alert's confirm/"删除" button, its cancel button, or its ×.
bool answerAlert(Alert *alert, AlertAnswer answer);
// Types the phrase into the permanent-delete alert's field and presses "删除".
bool answerPermanentDelete(Alert *alert, const QString &phrase);
// Each returns false when the control is missing or a click could not reach it
// (the overlay or another dialog covers it).
