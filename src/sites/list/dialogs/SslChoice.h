#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>
#include <QPointer>

#include <optional>

#include <qcoro/qcorotask.h>

class QPushButton;
class QToolButton;
class SiteListPage;

// The HTTPS choice of a site (SslChoice), sent as "ssl_auto": 0 none (from
// SslDialog: turn HTTPS off), -1 automatic (ZeroSSL, Let's Encrypt when that
// fails), -2 ZeroSSL, -3 Let's Encrypt, above 0 the Cloudflare account of that id.
namespace SslChoices {
inline constexpr qint64 Off = 0;
inline constexpr qint64 Automatic = -1;
inline constexpr qint64 ZeroSsl = -2;
inline constexpr qint64 LetsEncrypt = -3;
} // namespace SslChoices

// The dialog in which the site list asks how a site gets HTTPS: "续签SSL" for a
// site that has it (renew), else "申请SSL证书"; one button per choice, the one
// last used in green and marked "（上次使用）"; "关闭SSL" in red only when
// renewing. The Cloudflare button lets the operator pick an account (over this
// dialog); the dialog closes with its id once one is picked while the list is
// still shown, and stays open otherwise. The close button closes it without a
// result; a tap outside does nothing.
class SslDialog : public Page
{
    Q_OBJECT
public:
    SslDialog(SiteListPage *page, bool renew, qint64 last, QWidget *parent = nullptr);

    bool renews() const { return m_renew; }
    qint64 lastChoice() const { return m_last; }
    QString title() const;

    // The choice buttons from top to bottom; the choice each stands for
    // (1 stands for Cloudflare, whatever account) is in choiceOf.
    QList<QPushButton *> choiceButtons() const { return m_buttons; }
    static qint64 choiceOf(QPushButton *button);
    // The button of a choice (any value above 0: Cloudflare); nullptr when not offered.
    QPushButton *buttonFor(qint64 choice) const;
    QToolButton *closeButton() const { return m_closeButton; }

    // The button label of a choice, as offered for renewing or requesting.
    static QString labelOf(qint64 choice, bool renew);
    // Whether a choice's button is the last used one.
    static bool isLastUsed(qint64 choice, qint64 last);

private:
    QCoro::Task<void> chooseCloudflare();

    QPointer<SiteListPage> m_page;
    bool m_renew;
    qint64 m_last;
    bool m_picking = false;
    QList<QPushButton *> m_buttons;
    QToolButton *m_closeButton = nullptr;
};

// Shows SslDialog over the site list and completes with the chosen SslChoice,
// or with nothing when it was closed without one.
QCoro::Task<std::optional<qint64>> showSslDialog(SiteListPage *page, bool renew, qint64 last);

// The "SSL" action of a site card: reads the site's HTTPS state ("web.ssl.get",
// under "同步获取最新状态") into its row, asks for a choice, then applies it to
// that one site ("web.ssl.apply") or turns HTTPS off ("web.ssl.close"). A
// success marks the row ("msg" or "ssl") and has the poll follow the site.
// A reply that arrives after the row left the list changes nothing.
QCoro::Task<void> changeSiteSsl(SiteListPage *page, qint64 siteId);

// The "SSL证书" action of the batch bar: refuses an empty selection, asks for
// a choice (requesting, nothing marked, no "关闭SSL"), applies it to the
// selection and, on success, reopens the list on its task tab with its filters.
QCoro::Task<void> applySslToSelection(SiteListPage *page);
