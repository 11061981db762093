/*
 * Shows one server's panel login in two tabs and lets the user open, copy or reset it. Control
 * starts in opened(), which loads the current tab; a tab tap switches the pane and loads again.
 * Each reply that is still wanted goes through showLoaded, which stores it in m_account and
 * m_note, refills the fields and calls rebuild. The open and copy actions read m_account and never
 * the widgets, while a reset sends what the field validators put in m_typed and copies it to
 * m_account only after the service accepts it. A non-empty m_note blocks both opening and
 * resetting.
 */
#include "servers/PanelLoginDialog.h"

#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/SegmentSwitch.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "servers/PanelApi.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int ContentWidth = 457;
constexpr int ContentHeight = 220;
constexpr int FieldWidth = 170;
constexpr int NoteTextSize = 11;
constexpr int DotSize = 6;
constexpr uint ResetIcon = 0xE898;
constexpr uint DotIcon = 0xE061;
// Kept as UTF-8 bytes, so these strings must be decoded with QString::fromUtf8 where they are
// used.
const char *const NoteSuffix = "，点我可复制端口到粘贴板。";
const char *const CopiedMessage = "已成功复制到粘贴板";


QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(Theme::uiFont(14));
    label->setAccessibleName(text);
    return label;
}

// The panel address in indigo, at most two lines, cut off beyond them.
ElidedLabel *addressText(QWidget *parent)
{
    auto *label = new ElidedLabel(QString(), parent);
    label->setFont(Theme::uiFont(14));
    label->setTextColor(Theme::Primary);
    label->setMaxLines(2);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

// A caption and the tappable address beside it.
QWidget *addressRow(const QString &caption, QWidget *link, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(plainLabel(caption, row), 0, Qt::AlignTop);
    // The tap area was built without a parent being named, so the row takes it over here and
    // deletes it with itself.
    link->setParent(row);
    link->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    line->addWidget(link, 1, Qt::AlignTop);
    return row;
}

// A grey note in small text behind a small grey dot.
QWidget *dottedNote(const QString &text, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto *label = new ElidedLabel(text, row);
    label->setFont(Theme::uiFont(NoteTextSize));
    label->setTextColor(Theme::TextGrey);
    // The dot stands level with the middle of the first line.
    auto *dotColumn = new QVBoxLayout;
    dotColumn->setContentsMargins(0, (QFontMetrics(label->font()).height() - DotSize) / 2, 0, 0);
    dotColumn->addWidget(new IconGlyph(DotIcon, DotSize, Theme::TextGrey, row));
    dotColumn->addStretch(1);
    line->addLayout(dotColumn);
    line->addWidget(label, 1);
    return row;
}

// Holds all three keys with empty text, the state before the first reply and the base that
// showLoaded fills.
Map emptyAccount()
{
    Map account;
    account.insert(QStringLiteral("panel_url"), QString());
    account.insert(QStringLiteral("username"), QString());
    account.insert(QStringLiteral("password"), QString());
    return account;
}

void copyText(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    showSuccessToast(QString::fromUtf8(CopiedMessage));
}

} // namespace

// An explicit port wins over the scheme: an https address with port 8888 gives 8888. Without one,
// port(-1) returns -1 and the scheme decides, so the same address gives 443. An empty or malformed
// address gives nullopt, which callers must keep apart from the 0 of other schemes.
std::optional<int> panelAddressPort(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid())
        return std::nullopt;
    const int port = url.port(-1);
    if (port >= 0)
        return port;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http"))
        return 80;
    if (scheme == QLatin1String("https"))
        return 443;
    return 0;
}

// Builds both panes once and keeps them; later changes only show, hide or refill them. No request
// is sent from here, since loading waits for opened().
PanelLoginDialog::PanelLoginDialog(qint64 hostId, QWidget *parent)
    : Page(parent), m_hostId(hostId), m_tab(QStringLiteral("account")), m_account(emptyAccount())
{
    setObjectName(QStringLiteral("panelLoginDialog"));
    m_form = new Form(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    const QString titleText = QStringLiteral("宝塔面板");
    outer->addLayout(dialogTitleRow(this, titleText, QStringLiteral("panelLoginTitle"), &m_closeButton));

    auto *body = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(dialogContentPadding);
    bodyLayout->setSpacing(0);
    outer->addWidget(body);

    m_content = new QWidget(body);
    m_content->setObjectName(QStringLiteral("panelLoginContent"));
    m_content->setFixedSize(ContentWidth, ContentHeight);
    bodyLayout->addWidget(m_content);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // 1. The two tabs; a tap on either, the current one included, loads it.
    m_switch = new SegmentSwitch({QStringLiteral("账号密码"), QStringLiteral("临时授权")}, 0,
                                 [this](int index) { selectTab(index); }, m_content);
    column->addWidget(m_switch, 0, Qt::AlignHCenter);

    // 2. Tab "account": the address, then account, password and "重置".
    m_accountPane = new QWidget(m_content);
    auto *accountColumn = new QVBoxLayout(m_accountPane);
    accountColumn->setContentsMargins(0, 0, 0, 0);
    accountColumn->setSpacing(10);
    m_accountAddress = addressText(nullptr);
    // Both tabs' address areas share openPanelAddress, which works for either because m_account
    // holds the address or link last loaded.
    m_accountLink = new TapArea(m_accountAddress, [this] { openPanelAddress(); });
    accountColumn->addWidget(addressRow(QStringLiteral("地址:"), m_accountLink, m_accountPane));

    auto *fields = new QHBoxLayout;
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(4);
    AppTextFieldOptions username;
    username.hint = QStringLiteral("请输入账号");
    username.keepText = false;
    username.form = m_form;
    // The validator writes an accepted name into m_typed under "username", where resetPanelAccount
    // picks it up; names under 3 characters are refused. The password field works the same way
    // with its own key and a minimum of 5.
    username.validator = requiredInto(&m_typed, QStringLiteral("username"), QStringLiteral("请输入账号"), 3,
                                      QStringLiteral("账号长度不能小于3位"));
    m_username = new AppTextField(username, m_accountPane);
    AppTextFieldOptions password;
    password.hint = QStringLiteral("请输入密码");
    password.obscure = true;
    password.keepText = false;
    password.form = m_form;
    password.validator = requiredInto(&m_typed, QStringLiteral("password"), QStringLiteral("请输入密码"), 5,
                                      QStringLiteral("密码长度不能小于5位"), Blanks::AreText);
    m_password = new AppTextField(password, m_accountPane);
    for (AppTextField *field : {m_username, m_password}) {
        // Each field may shrink from 170 to 150 pixels, so that both, their captions and the reset
        // link share one row of the fixed content width.
        field->setMaximumWidth(FieldWidth);
        field->setMinimumWidth(FieldWidth - 20);
    }
    fields->addWidget(plainLabel(QStringLiteral("账号:"), m_accountPane));
    fields->addWidget(m_username, 1);
    fields->addSpacing(6);
    fields->addWidget(plainLabel(QStringLiteral("密码:"), m_accountPane));
    fields->addWidget(m_password, 1);
    fields->addSpacing(6);
    TextOptions resetText;
    resetText.color = Theme::Primary;
    IconLinkOptions resetOptions;
    resetOptions.tooltip = QStringLiteral("重置账号密码");
    resetOptions.gap = 2;
    m_resetLink = iconLabelLink({ResetIcon, 16, Theme::Primary}, [this] { resetPanelAccount(); },
                                boldText(QStringLiteral("重置"), resetText), resetOptions);
    m_resetLink->setParent(m_accountPane);
    fields->addWidget(m_resetLink, 0, Qt::AlignVCenter);
    accountColumn->addLayout(fields);
    column->addWidget(m_accountPane);

    // 3. Tab "temp": the link and three notes.
    m_tempPane = new QWidget(m_content);
    auto *tempColumn = new QVBoxLayout(m_tempPane);
    tempColumn->setContentsMargins(0, 0, 0, 0);
    tempColumn->setSpacing(4);
    m_tempAddress = addressText(nullptr);
    m_tempLink = new TapArea(m_tempAddress, [this] { openPanelAddress(); });
    tempColumn->addWidget(addressRow(QStringLiteral("临时授权:"), m_tempLink, m_tempPane));
    tempColumn->addSpacing(6);
    for (const char *note : {"临时授权生成后1小时内使用有效，为一次性授权，使用后立即失效",
                             "使用临时授权登录面板后1小时内拥有面板所有权限，请勿在公共场合发布临时授权连接",
                             "授权连接信息仅在此处显示一次，若在使用前忘记，请重新生成"})
        tempColumn->addWidget(dottedNote(QString::fromUtf8(note), m_tempPane));
    column->addWidget(m_tempPane);

    // 4. The service's note about the panel, when there is one.
    m_noteHolder = new QWidget(m_content);
    auto *noteLayout = new QVBoxLayout(m_noteHolder);
    noteLayout->setContentsMargins(0, 0, 0, 0);
    noteLayout->setSpacing(0);
    column->addWidget(m_noteHolder);
    column->addStretch(1);

    // 5. The copy buttons at the right.
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_copyAddress = filledButton(QStringLiteral("仅复制地址"), Theme::Accent, m_content);
    m_copyInfo = filledButton(QStringLiteral("复制面板信息"), Theme::Accent, m_content);
    connect(m_copyAddress, &QPushButton::clicked, this, [this] { copyPanelAddress(); });
    connect(m_copyInfo, &QPushButton::clicked, this, [this] { copyPanelInfo(); });
    buttons->addWidget(m_copyAddress);
    buttons->addWidget(m_copyInfo);
    column->addLayout(buttons);

    // Must come last: it touches the switch, both panes, the address labels, the note holder and
    // the form, all of which have to exist by now.
    rebuild();
}

// The returned task is dropped on purpose-free terms: a QCoro task starts at once and runs on
// without its handle, and the load itself checks whether the dialog is still there.
void PanelLoginDialog::opened()
{
    loadPanelAccount();
}

// Each tab has its own address widgets, so this and addressLabel pick the pair of the tab on show.
QWidget *PanelLoginDialog::addressLink() const
{
    return m_tab == QLatin1String("temp") ? m_tempLink : m_accountLink;
}

ElidedLabel *PanelLoginDialog::addressLabel() const
{
    return m_tab == QLatin1String("temp") ? m_tempAddress : m_accountAddress;
}

// Any index other than 1 means the account tab. The pane changes at once, while m_account and
// m_note stay as they were until the new load delivers its reply.
void PanelLoginDialog::selectTab(int index)
{
    m_tab = index == 1 ? QStringLiteral("temp") : QStringLiteral("account");
    m_switch->setCurrentIndex(index == 1 ? 1 : 0);
    rebuild();
    loadPanelAccount();
}

// Brings the widgets in line with m_tab, m_account and m_note, so those must be set before the
// call. The texts of the two input fields are given by showLoaded, not here.
void PanelLoginDialog::rebuild()
{
    const bool temp = m_tab == QLatin1String("temp");
    m_switch->setCurrentIndex(temp ? 1 : 0);
    m_accountPane->setVisible(!temp);
    m_tempPane->setVisible(temp);

    // Both tabs' rows get the same address, the hidden one too, so no tab needs a case of its own.
    const QString address = m_account.text(QStringLiteral("panel_url"));
    for (auto [label, link] : {std::pair<ElidedLabel *, QWidget *>{m_accountAddress, m_accountLink},
                               std::pair<ElidedLabel *, QWidget *>{m_tempAddress, m_tempLink}}) {
        // Only the visible label carries the break opportunities for wrapping; the accessible name
        // and the copy actions use the address unchanged.
        label->setText(withBreakOpportunities(address));
        link->setAccessibleName(address);
    }

    // The note is made anew each time. The pointer must be cleared after the delete, because
    // without a note nothing else sets it, and both the visibility test below and noteView() rely
    // on nullptr meaning "no note". Qt takes the deleted widget out of the holder's layout by
    // itself.
    delete m_noteView;
    m_noteView = nullptr;
    if (!m_note.isEmpty()) {
        TextOptions options;
        options.color = Theme::Red;
        // copyPanelPort does not call rebuild, so a tap never deletes the note whose handler is
        // running.
        options.onTap = [this] { copyPanelPort(); };
        m_noteView = smallText(m_note + QString::fromUtf8(NoteSuffix), options);
        m_noteView->setObjectName(QStringLiteral("panelNote"));
        m_noteView->setParent(m_noteHolder);
        m_noteHolder->layout()->addWidget(m_noteView);
    }
    m_noteHolder->setVisible(m_noteView != nullptr);
    m_form->rebuild();
}

// Copies just the three known keys, so anything else in the reply stays out of m_account. It also
// overwrites whatever the user has typed in the two fields. The members are set before rebuild
// because rebuild reads them.
void PanelLoginDialog::showLoaded(const Map &account, const QString &note)
{
    m_account = emptyAccount();
    for (const char *key : {"panel_url", "username", "password"})
        m_account.insert(QLatin1String(key), account.text(QLatin1String(key)));
    m_note = note;
    m_username->rebuild(m_account.text(QStringLiteral("username")));
    m_password->rebuild(m_account.text(QStringLiteral("password")));
    rebuild();
}

QCoro::Task<void> PanelLoginDialog::loadPanelAccount()
{
    // The dialog can be destroyed while the reply is pending. Members must therefore not be
    // touched after the await until the guard has been tested.
    QPointer<PanelLoginDialog> guard(this);
    // Numbers the loads so that only the newest one is shown. If the user taps "temp" while load 1
    // is pending, load 2 raises m_loads to 2; the reply to load 1 then finds 2 instead of 1 and is
    // dropped, whichever reply comes first.
    const int load = ++m_loads;
    const QString tab = m_tab;
    showLoadingToast();
    const Map reply = co_await getPanelDefaultAccount(m_hostId, tab);
    // A load that a newer one replaced has nothing left to show.
    if (!guard || !guard->isShown() || guard->m_loads != load)
        co_return;
    if (ServiceReply::ok(reply)) {
        dismissLoadingToast();
        // With code 0 the message is not an error but the note, which then appears in red and
        // blocks opening and resetting until a later load brings none.
        guard->showLoaded(reply.map(str("bt_default")), ServiceReply::message(reply));
    } else {
        // Nothing of the other tab (or of an older load) stays on show under this tab.
        guard->showLoaded(Map(), QString());
        showErrorToast(ServiceReply::message(reply));
    }
}

// While the service has a note about the panel, a tap shows that note instead of starting the
// browser.
void PanelLoginDialog::openPanelAddress()
{
    if (!m_note.isEmpty()) {
        showInfoToast(m_note);
        return;
    }
    openInBrowser(m_account.text(QStringLiteral("panel_url")));
}

void PanelLoginDialog::copyPanelAddress()
{
    copyText(m_account.text(QStringLiteral("panel_url")));
}

// On the temp tab the text is one line, a caption followed by the link. On the account tab it is
// four lines: title, address, account and password. Edits that have not been accepted by a reset
// are not included.
void PanelLoginDialog::copyPanelInfo()
{
    const QString address = m_account.text(QStringLiteral("panel_url"));
    if (m_tab == QLatin1String("temp")) {
        copyText(QStringLiteral("宝塔临时授权访问：") + address);
        return;
    }
    const QStringList lines{QStringLiteral("宝塔面板"), QStringLiteral("网址：") + address,
                            QStringLiteral("账号：") + m_account.text(QStringLiteral("username")),
                            QStringLiteral("密码：") + m_account.text(QStringLiteral("password"))};
    copyText(lines.join(QLatin1Char('\n')));
}

// When the address yields no port, the clipboard stays untouched and no success toast appears.
void PanelLoginDialog::copyPanelPort()
{
    const std::optional<int> port = panelAddressPort(m_account.text(QStringLiteral("panel_url")));
    if (!port)
        return;
    copyText(QString::number(*port));
}

// Sends the typed account and password for the address already loaded. The note is checked first,
// so a blocked panel gives its reason before any field errors are raised.
QCoro::Task<void> PanelLoginDialog::resetPanelAccount()
{
    if (!m_note.isEmpty()) {
        showInfoToast(m_note);
        co_return;
    }
    // validate() must run before m_typed is read, because the validators fill it. m_resetting
    // turns a second tap during a pending reset into nothing.
    if (m_resetting || !m_form->validate())
        co_return;
    QPointer<PanelLoginDialog> guard(this);
    // Local copies are taken before the await, since typing or a new load may change m_typed and
    // m_account meanwhile. What is stored on success is thus exactly what was sent.
    const QString address = m_account.text(str("panel_url"));
    const QString username = m_typed.text(str("username"));
    const QString password = m_typed.text(str("password"));
    m_resetting = true;
    showLoadingToast(str("重置账号密码"));
    const Map reply = co_await setPanelDefaultAccount(m_hostId, address, username, password);
    if (!guard || !guard->isShown())
        co_return;
    // Cleared before the reply is judged, so that a refused reset can be tried again.
    guard->m_resetting = false;
    if (!ServiceReply::ok(reply)) {
        // The panel keeps its old account; the fields keep what was typed.
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    // The address was sent as loaded and needs no update; with these two values the copy actions
    // now give the new login.
    guard->m_account.insert(str("username"), username);
    guard->m_account.insert(str("password"), password);
    showSuccessToast(str("重置成功"));
}

// The dialog goes to the current Navigator, whatever widget is passed. Without a Navigator the
// task finishes at once and no dialog is created.
QCoro::Task<void> showPanelLoginDialog(QWidget *context, qint64 hostId)
{
    Q_UNUSED(context);
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return;
    co_await nav->openDialog(new PanelLoginDialog(hostId));
}
