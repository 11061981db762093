/*
 * Edits one server's Fail2ban settings in a form and sends them to the service. withDefaults()
 * takes the settings out of the host map and fills the gaps; the result, m_config, is what the
 * check boxes and the field validators write to and what applyAntiBruteForce() sends whole. Number
 * fields reach m_config only through their validators, so the form must be validated before the
 * map is read. An accepted configuration is stored behind a shared pointer that
 * showAntiBruteForceDialog() also holds, so the result outlives the dialog.
 */
#include "servers/AntiBruteForceDialog.h"

#include "controls/FormControls.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "servers/HostApi.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int ContentWidth = 600;
constexpr int ContentHeight = 350;
constexpr int LabelWidth = 110;
constexpr int RowSpacing = 6;
constexpr int ColumnSpacing = 10;

// The boolean settings. withDefaults() makes sure each is present, so the map that is sent says
// false outright instead of leaving a key out.
const char *const SwitchKeys[] = {"status", "cc", "scan", "web_old", "web_new"};

struct NumberDefault
{
    const char *key;
    qint64 value;
};

// The opening defaults, in the order they are applied.
const NumberDefault CcNumbers[] = {{"cc_max_try", 12}, {"cc_find_time", 6}, {"cc_band_time", 86400}};
// Periods and ban times are in seconds, as the form's unit labels say; 86400 is one day.
const NumberDefault ScanNumbers[] = {{"scan_max_try", 12}, {"scan_find_time", 6}, {"scan_band_time", 86400}};
const char *const DefaultPorts = "80,443";


QWidget *rowLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(Theme::uiFont(14));
    label->setFixedWidth(LabelWidth);
    label->setAccessibleName(text);
    return label;
}

QWidget *unitLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(Theme::uiFont(14));
    label->setAccessibleName(text);
    return label;
}

QString serverLine(const Map &host)
{
    const QString alias = host.text(QStringLiteral("alias"));
    const QString name = host.text(QStringLiteral("name"));
    // Without an alias the separator is dropped too: "shop" and "node-3" give "shop - node-3", no
    // alias gives "node-3".
    return alias.isEmpty() ? name : alias + QStringLiteral(" - ") + name;
}

} // namespace

Map AntiBruteForceDialog::withDefaults(const Map &host)
{
    Map config = host.map(QStringLiteral("config")).map(QStringLiteral("fail2Ban"));
    // Every switch is shown as a check box; one the service left out counts as off.
    for (const char *key : SwitchKeys) {
        // Tests for presence, not for truth, so a stored value is never overwritten.
        if (!config.contains(QLatin1String(key)))
            config.insert(QLatin1String(key), false);
    }
    // Taking the array by reference with its size makes the compiler refuse a table that doesn't
    // have exactly three entries.
    auto fill = [&config](const NumberDefault (&numbers)[3], const char *portKey) {
        for (const NumberDefault &n : numbers) {
            // A stored 0 counts as not set: a cc_max_try of 0 becomes 12, while a cc_find_time of
            // 30 stays 30.
            if (config.integer(QLatin1String(n.key)) == 0)
                config.insert(QLatin1String(n.key), n.value);
        }
        if (config.text(QLatin1String(portKey)).isEmpty())
            config.insert(QLatin1String(portKey), QLatin1String(DefaultPorts));
    };
    fill(CcNumbers, "cc_port");
    fill(ScanNumbers, "scan_port");
    return config;
}

// m_accepted is never null: without a pointer from the caller the dialog makes its own, so
// accepted() and the apply handler can dereference it unchecked.
AntiBruteForceDialog::AntiBruteForceDialog(const Map &host, std::shared_ptr<std::optional<Map>> accepted,
                                           QWidget *parent)
    : Page(parent), m_hostId(host.integer(QStringLiteral("id"))), m_config(withDefaults(host)),
      m_accepted(accepted ? std::move(accepted) : std::make_shared<std::optional<Map>>()),
      m_serverText(serverLine(host))
{
    setObjectName(QStringLiteral("antiBruteForceDialog"));
    // Has to exist before the fields are made, since makeNumberField() and makePortField()
    // register them with it.
    m_form = new Form(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Title row: the title over the server line, the close button at the right.
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(dialogTitlePadding);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    const QString titleText = QStringLiteral("Fail2ban-批量设置");
    auto *title = new QLabel(titleText, this);
    title->setObjectName(QStringLiteral("antiBruteForceTitle"));
    title->setFont(Theme::uiFont(18, true));
    title->setStyleSheet(QStringLiteral("color: #000000;"));
    title->setAccessibleName(titleText);
    titles->addWidget(title);
    QWidget *server = smallText(m_serverText);
    server->setParent(this);
    server->setObjectName(QStringLiteral("antiBruteForceServer"));
    titles->addWidget(server);
    titleRow->addLayout(titles, 1);
    m_closeButton = dialogCloseButton(this, [this] { close(); });
    m_closeButton->setParent(this);
    titleRow->addWidget(m_closeButton, 0, Qt::AlignRight | Qt::AlignTop);
    outer->addLayout(titleRow);

    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(dialogContentPadding);
    column->setSpacing(10);
    outer->addWidget(body);

    m_content = new QWidget(body);
    m_content->setObjectName(QStringLiteral("antiBruteForceContent"));
    m_content->setFixedSize(ContentWidth, ContentHeight);
    auto *grid = new QGridLayout(m_content);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(ColumnSpacing);
    grid->setVerticalSpacing(RowSpacing);
    // Column 0 holds the row labels, columns 1 and 2 share the spare width equally for CC and
    // SCAN, and column 3 is as wide as the units need.
    grid->setColumnMinimumWidth(0, LabelWidth);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    column->addWidget(m_content);

    // Two check boxes side by side in the field columns.
    auto pairRow = [this, grid](int row, const QString &label, QWidget *first, QWidget *second) {
        grid->addWidget(rowLabel(label, m_content), row, 0);
        auto *line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(20);
        line->addWidget(first);
        line->addWidget(second);
        line->addStretch(1);
        // Spans columns 1 to 3, because these rows have no unit.
        grid->addLayout(line, row, 1, 1, 3);
    };

    // 1. The service as a whole: "开启" and "停止" act as one switch.
    CheckboxOptions on;
    on.value = m_config.flag(QStringLiteral("status"));
    on.labelText = QStringLiteral("开启");
    on.onChanged = [this](bool checked) {
        m_config.insert(QStringLiteral("status"), checked);
        rebuild();
    };
    m_statusOn = new LabeledCheckbox(on, m_content);
    CheckboxOptions off;
    off.value = !m_config.flag(QStringLiteral("status"));
    off.labelText = QStringLiteral("停止");
    // Writes the same key as "开启", inverted. Ticking "停止" stores status = false, and rebuild()
    // then clears "开启"; unticking it stores true and ticks "开启" again.
    off.onChanged = [this](bool checked) {
        m_config.insert(QStringLiteral("status"), !checked);
        rebuild();
    };
    m_statusOff = new LabeledCheckbox(off, m_content);
    pairRow(0, QStringLiteral("服务状态"), m_statusOn, m_statusOff);

    // 2. The column headings.
    grid->addWidget(boldText(QStringLiteral("简单防CC")), 1, 1);
    grid->addWidget(boldText(QStringLiteral("防止站点扫描SCAN")), 1, 2);

    // 3.-5. The numbers, CC then SCAN, with their unit.
    struct NumberRow
    {
        const char *label;
        const char *ccKey;
        const char *ccHint;
        const char *scanKey;
        const char *scanHint;
        const char *unit;
    };
    const NumberRow numberRows[] = {
        {"最大重试次数", "cc_max_try", "CC最大重试次数", "scan_max_try", "SCAN最大重试次数", "次"},
        {"周期", "cc_find_time", "输入CC周期，单位秒", "scan_find_time", "输入SCAN周期，单位秒", "秒"},
        {"禁止时间", "cc_band_time", "输入CC禁止时间，单位秒", "scan_band_time", "输入SCAN禁止时间，单位秒", "秒"},
    };
    // Rows 0 and 1 hold the status and the headings. The numbers take rows 2 to 4, the ports 5 and
    // the two check box pairs 6 and 7.
    int row = 2;
    for (const NumberRow &n : numberRows) {
        grid->addWidget(rowLabel(QString::fromUtf8(n.label), m_content), row, 0);
        grid->addWidget(makeNumberField(QLatin1String(n.ccKey), QString::fromUtf8(n.ccHint)), row, 1);
        grid->addWidget(makeNumberField(QLatin1String(n.scanKey), QString::fromUtf8(n.scanHint)), row, 2);
        grid->addWidget(unitLabel(QString::fromUtf8(n.unit), m_content), row, 3);
        ++row;
    }

    // 6. The watched ports.
    grid->addWidget(rowLabel(QStringLiteral("端口"), m_content), row, 0);
    m_ccPort = makePortField(QStringLiteral("cc_port"), QStringLiteral("监听的CC端口：80,443"));
    m_scanPort = makePortField(QStringLiteral("scan_port"), QStringLiteral("监听的SCAN端口：80,443"));
    grid->addWidget(m_ccPort, row, 1);
    grid->addWidget(m_scanPort, row, 2);
    ++row;

    // 7. Which protections are on; 8. where they apply.
    m_cc = makeSwitch(QStringLiteral("cc"), QStringLiteral("简单防CC"));
    m_scan = makeSwitch(QStringLiteral("scan"), QStringLiteral("防止站点扫描"));
    pairRow(row++, QStringLiteral("保护模式"), m_cc, m_scan);
    m_webOld = makeSwitch(QStringLiteral("web_old"), QStringLiteral("已有站点"));
    m_webNew = makeSwitch(QStringLiteral("web_new"), QStringLiteral("新站自动应用当前配置"));
    pairRow(row++, QStringLiteral("适用范围"), m_webOld, m_webNew);
    // row is now 8, an empty row that takes the spare height and keeps the others packed at the
    // top.
    grid->setRowStretch(row, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = filledButton(QStringLiteral("取消"), CancelGrey, body);
    m_apply = filledButton(QStringLiteral("执行"), Theme::Accent, body);
    // Cancelling only closes: unsent edits are dropped, but a configuration accepted earlier in
    // this dialog is still the result.
    connect(m_cancel, &QPushButton::clicked, this, [this] { close(); });
    connect(m_apply, &QPushButton::clicked, this, [this] { applyAntiBruteForce(); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_apply);
    column->addLayout(buttons);
}

NumberStepperField *AntiBruteForceDialog::makeNumberField(const QString &key, const QString &hint)
{
    NumberStepperOptions options;
    options.hint = hint;
    options.value = QString::number(m_config.integer(key));
    // 0 is what withDefaults() reads as not set, so the range starts at 1.
    options.min = 1;
    options.form = m_form;
    // The check is the field's writer: it runs at each arrow press and when
    // "执行" checks the form, and always accepts.
    options.validator = [this, key](double number) -> std::optional<QString> {
        // Whole numbers are stored as integers (12.0 becomes 12) and fractions stay doubles
        // (12.5). The bound lies just under 2^53, up to which a double holds every whole number
        // exactly, and it keeps the cast from overflowing. Infinity passes the floor test but
        // fails the bound, so it is not cast.
        if (number == std::floor(number) && std::abs(number) < 9.0e15)
            m_config.insert(key, qint64(number));
        else
            m_config.insert(key, number);
        return std::nullopt;
    };
    auto *field = new NumberStepperField(options, m_content);
    // Remembered by key for numberField(). The list does not own the fields; m_content is their
    // parent.
    m_numbers.append({key, field});
    return field;
}

AppTextField *AntiBruteForceDialog::makePortField(const QString &key, const QString &hint)
{
    AppTextFieldOptions options;
    options.hint = hint;
    options.value = m_config.text(key);
    options.form = m_form;
    // The validator gets the address of m_config itself, so it works on the dialog's current map
    // and not on a copy taken here.
    options.validator = requiredInto(&m_config, key, QStringLiteral("请输入端口号"));
    return new AppTextField(options, m_content);
}

LabeledCheckbox *AntiBruteForceDialog::makeSwitch(const QString &key, const QString &label)
{
    CheckboxOptions options;
    options.value = m_config.flag(key);
    options.labelText = label;
    options.onChanged = [this, key](bool checked) {
        // The value is stored first, because rebuild() reads the state of the boxes back from
        // m_config.
        m_config.insert(key, checked);
        rebuild();
    };
    return new LabeledCheckbox(options, m_content);
}

NumberStepperField *AntiBruteForceDialog::numberField(const QString &key) const
{
    for (const auto &[k, field] : m_numbers) {
        if (k == key)
            return field;
    }
    // Also the answer for the port and switch keys, which are not kept in m_numbers.
    return nullptr;
}

void AntiBruteForceDialog::rebuild()
{
    // m_config is the one source for all six boxes. The change handlers write there and then call
    // this, which keeps the two status boxes opposite.
    const bool status = m_config.flag(QStringLiteral("status"));
    m_statusOn->rebuild(status);
    m_statusOff->rebuild(!status);
    m_cc->rebuild(m_config.flag(QStringLiteral("cc")));
    m_scan->rebuild(m_config.flag(QStringLiteral("scan")));
    m_webOld->rebuild(m_config.flag(QStringLiteral("web_old")));
    m_webNew->rebuild(m_config.flag(QStringLiteral("web_new")));
    m_form->rebuild();
}

QCoro::Task<void> AntiBruteForceDialog::applyAntiBruteForce()
{
    // The order matters: during a running request a second click neither validates nor sends.
    // Validation also writes the number fields into m_config, so it must precede the copy taken
    // below.
    if (m_applying || !m_form->validate())
        co_return;
    // At least one scope is required, even when the service is being switched off.
    if (!m_config.flag(str("web_old")) && !m_config.flag(str("web_new"))) {
        showInfoToast(str("请选择适用范围"));
        co_return;
    }
    QPointer<AntiBruteForceDialog> guard(this);
    // The dialog may be destroyed during the request, so what is needed afterwards is held in
    // locals. The copy in sent also means that edits made meanwhile don't change what is recorded
    // as accepted.
    const std::shared_ptr<std::optional<Map>> accepted = m_accepted;
    const Map sent = m_config;
    m_applying = true;
    showLoadingToast(str("正在设置防爆破"));
    const Map reply = co_await setHostConfig(m_hostId, sent);
    const bool ok = ServiceReply::ok(reply);
    // What the service accepted is the server's configuration now, whatever became of the dialog.
    if (ok)
        *accepted = sent;
    // For a closed dialog only the result above is kept; no member is touched and no message
    // shown.
    if (!guard || !guard->isShown())
        co_return;
    // Released after success and refusal alike: the dialog stays open, and another apply can
    // follow. A later success replaces the recorded configuration, a later refusal leaves it.
    guard->m_applying = false;
    if (ok)
        showSuccessToast(str("防爆破设置成功"));
    else
        showInfoToast(ServiceReply::message(reply));
}

// host is taken by value, so the coroutine has its own map however long the dialog stays open.
QCoro::Task<std::optional<Map>> showAntiBruteForceDialog(QWidget *context, Map host)
{
    Q_UNUSED(context);
    Navigator *nav = Navigator::current();
    // With no navigator there is nowhere to show the dialog; the caller gets the same empty result
    // as when nothing was applied.
    if (!nav)
        co_return std::nullopt;
    const auto accepted = std::make_shared<std::optional<Map>>();
    auto *dialog = new AntiBruteForceDialog(host, accepted);
    // Resumes when the dialog has closed. The result is then read through the shared pointer and
    // not from the dialog, which may no longer exist.
    co_await nav->openDialog(dialog);
    co_return *accepted;
}
