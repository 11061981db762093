#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <utility>

#include <qcoro/qcorotask.h>

class InstallPage;
class LabeledCheckbox;
class QHBoxLayout;
class QPushButton;
class QToolButton;

// "确认是否安装以下网站": the queued sites of the chosen servers (with a
// heading per server when more than one is chosen) and the HTTPS choice of the
// new sites as four boxes, at most one ticked: "Cloudflare" (choice > 0, an
// account id), "ZeroSSL" (-2), "Let's Encrypt" (-3) and "自动" (-1); none
// ticked is 0, no HTTPS. The boxes are rebuilt from the choice after every
// change. "确认安装" checks a chosen Cloudflare account, asks for the
// administrator account and, once it is given, fills options with it and
// "ssl_auto", keeps the choice for the next install and closes. "取消"
// empties options; the close button leaves them as they are.
class InstallConfirmDialog : public Page
{
    Q_OBJECT
public:
    InstallConfirmDialog(InstallPage *page, qint64 choice, std::shared_ptr<Map> options,
                         QWidget *parent = nullptr);

    qint64 choice() const { return m_choice; }
    const Map &options() const { return *m_options; }

    // The sites shown, server by server.
    const QList<std::pair<qint64, QList<Map>>> &plan() const { return m_plan; }
    // The four HTTPS boxes: "Cloudflare", "ZeroSSL", "Let's Encrypt", "自动".
    QList<LabeledCheckbox *> httpsBoxes() const { return m_boxes; }
    LabeledCheckbox *httpsBox(const QString &label) const;
    QToolButton *closeButton() const { return m_closeButton; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }

    static constexpr int ContentWidth = 600;
    static constexpr int ContentHeight = 300;
    static constexpr int CardMaxWidth = 200;
    static constexpr int CardHeight = 80;

    // How long the dialog stays after the account was given (200 ms; tests).
    static void setCloseDelay(int ms);

    // The "Cloudflare" box changed: the account picker decides the choice.
    QCoro::Task<void> chooseCloudflare();
    // "确认安装".
    QCoro::Task<void> confirmInstall();

private:
    // Builds the four boxes anew from the choice.
    void rebuildChoice();
    void setChoice(qint64 choice);

    QPointer<InstallPage> m_page;
    QList<std::pair<qint64, QList<Map>>> m_plan;
    qint64 m_choice;
    std::shared_ptr<Map> m_options;
    bool m_confirming = false;
    QHBoxLayout *m_choiceRow = nullptr;
    QList<LabeledCheckbox *> m_boxes;
    QToolButton *m_closeButton = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
};
