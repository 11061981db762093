/*
 * Builds the dialog that collects the details of a site package and sends them to the service. The
 * text fields start from m_form and their validators write accepted text back into it, while a
 * dropped picture is measured by the service before its path joins the map. submit() therefore
 * runs the validators first, then sends m_form and closes with true once the service accepts. Both
 * requests suspend their coroutine, so the code after them first checks that the dialog still
 * exists.
 */
#include "sites/tools/SitePackExportDialog.h"

#include "controls/FormControls.h"
#include "controls/Icons.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "service/Session.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "sites/tools/SiteToolsApi.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int ContentWidth = 430;
constexpr int ContentHeight = 450;
constexpr int LabelWidth = 60;
constexpr uint UploadIcon = 0xF651;
constexpr int UploadIconSize = 26;
// Preference keys that keep the developer's name and site, so the next dialog starts with them
// filled in.
const QString DeveloperNameKey = QStringLiteral("web_export_dep_name");
const QString DeveloperSiteKey = QStringLiteral("web_export_dep_site");
const QString SizeNote = QStringLiteral("图片尺寸 400px*300px");

// Only ASCII characters count; QChar::isDigit() would also accept the digits of other scripts. An
// empty text fails, which is how isNumberPart() rejects a missing piece, such as the last part of
// "1." or the power of "1e".
bool isDigits(QStringView text, bool hex)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool hexLetter = (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                               (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!digit && !(hex && hexLetter))
            return false;
    }
    return true;
}

// One part of a version: [+-]? then 0x/0X and hex digits, or digits with an
// optional [eE][+-]?digits exponent.
bool isNumberPart(QStringView part)
{
    // White space goes before the sign is looked for: " +1 " passes, while "+ 1" fails on the
    // space left after the sign.
    part = part.trimmed();
    if (part.startsWith(QLatin1Char('+')) || part.startsWith(QLatin1Char('-')))
        part = part.mid(1);
    // Hex comes before the exponent search because "e" is also a hex digit: "0x1e" would otherwise
    // be split into "0x1" and an empty power.
    if (part.startsWith(QLatin1String("0x")) || part.startsWith(QLatin1String("0X")))
        return isDigits(part.mid(2), true);
    qsizetype exponent = part.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
    if (exponent < 0)
        return isDigits(part, false);
    QStringView power = part.mid(exponent + 1);
    if (power.startsWith(QLatin1Char('+')) || power.startsWith(QLatin1Char('-')))
        power = power.mid(1);
    return isDigits(part.left(exponent), false) && isDigits(power, false);
}

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(Theme::uiFont(14));
    label->setFixedWidth(LabelWidth);
    label->setAccessibleName(text);
    return label;
}

// Gives a null image when the bytes can't be read as a picture, which setCover() takes as no
// cover. Only text beginning with "data:" is cut at its first comma; other text is decoded whole.
QImage decodeCover(const QString &base64)
{
    // A data address carries its bytes after the comma.
    const qsizetype comma = base64.startsWith(QLatin1String("data:")) ? base64.indexOf(QLatin1Char(',')) : -1;
    const QString bytes = comma >= 0 ? base64.mid(comma + 1) : base64;
    return QImage::fromData(QByteArray::fromBase64(bytes.toLatin1()));
}

} // namespace

std::optional<QString> SitePackChecks::version(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (!text.contains(QLatin1Char('.')))
        return QStringLiteral("版本号格式不正确");
    // "1.0.0" is checked as "1", "0" and "0". split() keeps empty parts, so "1..2" and ".5" fail.
    for (QStringView part : QStringView(text).split(QLatin1Char('.'))) {
        if (!isNumberPart(part))
            return QStringLiteral("版本号格式不正确");
    }
    return std::nullopt;
}

std::optional<QString> SitePackChecks::developerSite(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const bool schemed = text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
    if (text.size() < 8 || !schemed)
        return QStringLiteral("请输入正确的网站地址");
    return std::nullopt;
}

bool SitePackChecks::coverSizeFits(double width, double height)
{
    // Multiplying avoids a rounded quotient: 400 by 300 gives 1200 on both sides and passes, 600
    // by 400 gives 1800 against 1600 and fails. With whole pixels the width must be a multiple of
    // 4.
    return width >= 400 && width <= 800 && 3 * width == 4 * height;
}

CoverDropArea::CoverDropArea(std::function<void(const QStringList &)> onDropped, QWidget *parent)
    : FileDropArea(std::move(onDropped), parent)
{
    setObjectName(QStringLiteral("siteExportCover"));
    setFixedSize(EmptyWidth, Height);
    setAccessibleName(QStringLiteral("拖拽上传"));
    setAccessibleDescription(SizeNote);
}

// A null image brings back the wide empty box. The cover size of 100 by 75 has the 4:3 ratio that
// coverSizeFits() demands, so paintEvent() can stretch an accepted picture over the whole area
// undistorted.
void CoverDropArea::setCover(const QImage &cover)
{
    m_cover = cover;
    setFixedSize(m_cover.isNull() ? EmptyWidth : CoverWidth, Height);
    setAccessibleName(m_cover.isNull() ? QStringLiteral("拖拽上传") : QStringLiteral("预览图"));
    update();
}

void CoverDropArea::hoveringChanged()
{
    update();
}

void CoverDropArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_cover.isNull()) {
        painter.drawImage(rect(), m_cover);
        if (isHovering()) {
            // A pen 2 wide is centred on its line; moving the frame in by 1 keeps it inside the
            // widget.
            painter.setPen(QPen(Theme::Accent, 2));
            painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        return;
    }
    const QColor color = isHovering() ? Theme::Accent : Theme::TextGrey;
    painter.setPen(QPen(color, 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.setPen(color);
    painter.setFont(Icons::font(UploadIconSize));
    painter.drawText(QRect(0, 6, width(), UploadIconSize + 2), Qt::AlignCenter, Icons::glyph(UploadIcon));
    painter.setFont(Theme::uiFont(14));
    painter.drawText(QRect(0, 36, width(), 18), Qt::AlignCenter, QStringLiteral("拖拽上传"));
    painter.setFont(Theme::uiFont(11));
    painter.drawText(QRect(0, 54, width(), 16), Qt::AlignCenter, SizeNote);
}

SitePackExportDialog::SitePackExportDialog(qint64 siteId, QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("sitePackExportDialog"));
    const PreferenceStore &preferences = appPreferences();
    // Each key gets a value up front, so the map is complete even where nothing is written later,
    // such as "image_path" without a cover. The inserts after these seven replace three of them
    // with the site's id and the remembered developer texts.
    m_form.insert(QStringLiteral("web_id"), QStringLiteral(""));
    m_form.insert(QStringLiteral("name"), QStringLiteral(""));
    m_form.insert(QStringLiteral("version"), QStringLiteral(""));
    m_form.insert(QStringLiteral("desc"), QStringLiteral(""));
    m_form.insert(QStringLiteral("image_path"), QStringLiteral(""));
    m_form.insert(QStringLiteral("dep_name"), QStringLiteral(""));
    m_form.insert(QStringLiteral("dep_site"), QStringLiteral(""));
    m_form.insert(QStringLiteral("web_id"), siteId);
    m_form.insert(QStringLiteral("dep_site"), preferences.text(DeveloperSiteKey).value_or(QStringLiteral("")));
    m_form.insert(QStringLiteral("dep_name"), preferences.text(DeveloperNameKey).value_or(QStringLiteral("")));
    m_fields = new Form(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QHBoxLayout *title = dialogTitleRow(this, QStringLiteral("生成站包"), QStringLiteral("siteExportTitle"));
    TextOptions linkOptions;
    linkOptions.color = Theme::Accent;
    linkOptions.onTap = [this] { showPackages(); };
    m_packagesLink = greyText(QStringLiteral("查看已生成站包"), linkOptions);
    m_packagesLink->setParent(this);
    m_packagesLink->setObjectName(QStringLiteral("siteExportPackagesLink"));
    title->insertWidget(1, m_packagesLink, 0, Qt::AlignVCenter);
    title->insertSpacing(2, 10);
    outer->addLayout(title);

    auto *body = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(dialogContentPadding);
    outer->addWidget(body);
    auto *content = new QWidget(body);
    content->setObjectName(QStringLiteral("siteExportContent"));
    content->setFixedSize(ContentWidth, ContentHeight);
    bodyLayout->addWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(12);

    // Reads its start text from m_form and hands m_fields to the text field, so both must be set
    // up before the first call.
    const auto field = [this, content](const QString &hint, const QString &key, TextValidator validator,
                                       int maxLines = 1) {
        AppTextFieldOptions options;
        options.hint = hint;
        options.value = m_form.text(key);
        options.maxLines = maxLines;
        options.contentPadding = QMargins(10, 8, 10, 8);
        options.form = m_fields;
        options.validator = std::move(validator);
        auto *textField = new AppTextField(options, content);
        return textField;
    };
    // The check of a field whose text is stored as it stands, after a rule.
    const auto storing = [this](const QString &key, std::function<std::optional<QString>(const QString &)> rule,
                                const QString &preference = {}) -> TextValidator {
        // Doubles as the way text reaches m_form: a failing rule returns early and leaves the last
        // accepted text there. A passing text is stored and, given a preference key, remembered at
        // once, whether or not the export succeeds later. The captures are by value because the
        // validator outlives the call that makes it.
        return [this, key, rule = std::move(rule), preference](const QString &text) -> std::optional<QString> {
            if (rule) {
                if (std::optional<QString> problem = rule(text))
                    return problem;
            }
            m_form.insert(key, text);
            if (!preference.isEmpty())
                appPreferences().setText(preference, text);
            return std::nullopt;
        };
    };

    m_name = field(QStringLiteral("输入站包名称"), QStringLiteral("name"),
                   storing(QStringLiteral("name"), [](const QString &text) -> std::optional<QString> {
                       if (text.isEmpty())
                           return QStringLiteral("输入站包名称");
                       return std::nullopt;
                   }));
    // A QCoro task starts running when called, so the returned one can be dropped here and in the
    // submit button's handler.
    m_coverArea = new CoverDropArea([this](const QStringList &files) { dropCover(files); }, content);
    m_version = field(QStringLiteral("比如：1.0.0"), QStringLiteral("version"),
                      storing(QStringLiteral("version"), SitePackChecks::version));
    m_desc = field(QStringLiteral("简单介绍下当前站包已安装插件及优化项"), QStringLiteral("desc"),
                   storing(QStringLiteral("desc"), {}), 3);
    m_developer = field(QStringLiteral("输入开发者名称"), QStringLiteral("dep_name"),
                        storing(QStringLiteral("dep_name"), {}, DeveloperNameKey));
    m_site = field(QStringLiteral("开发者官网http(s)://"), QStringLiteral("dep_site"),
                   storing(QStringLiteral("dep_site"), SitePackChecks::developerSite, DeveloperSiteKey));

    int row = 0;
    const auto addRow = [&](const QString &label, QWidget *widget, Qt::Alignment align = {}) {
        grid->addWidget(caption(label, content), row, 0, Qt::AlignVCenter);
        grid->addWidget(widget, row, 1, align);
        ++row;
    };
    addRow(QStringLiteral("包名"), m_name);
    // Without an alignment the grid would centre the fixed-size area in its cell; this holds it at
    // the left edge when setCover() narrows it from 170 to 100.
    addRow(QStringLiteral("预览图"), m_coverArea, Qt::AlignLeft);
    addRow(QStringLiteral("版本号"), m_version);
    addRow(QStringLiteral("简介"), m_desc);
    addRow(QStringLiteral("开发者"), m_developer);
    addRow(QStringLiteral("官网"), m_site);
    column->addLayout(grid);
    column->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = filledButton(QStringLiteral("取消"), CancelGrey, content);
    m_submit = filledButton(QStringLiteral("提交"), Theme::Accent, content);
    connect(m_cancel, &QPushButton::clicked, this, [this] { close(); });
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_submit);
    column->addLayout(buttons);
}

// Nothing is stored until the reply has passed the checks, so a refused picture leaves the earlier
// cover and path as they were.
QCoro::Task<void> SitePackExportDialog::dropCover(QStringList files)
{
    if (files.size() > 1) {
        showErrorToast(str("请拖拽单张图片到此处"));
        co_return;
    }
    if (files.isEmpty())
        co_return;
    const QString path = files.first();
    QPointer<SitePackExportDialog> guard(this);
    showLoadingToast();
    const Map reply = co_await getImageBase64(path);
    // The dialog may be closed or destroyed while the reply is awaited; guard turns null on
    // destruction, so no member may be touched before this test.
    if (!guard || !guard->isShown())
        co_return;
    if (!ServiceReply::ok(reply)) {
        showInfoToast(ServiceReply::message(reply));
        co_return;
    }
    const double width = reply.value(str("width")).toDouble();
    const double height = reply.value(str("height")).toDouble();
    if (!SitePackChecks::coverSizeFits(width, height)) {
        showInfoToast(str("仅支持尺寸为 400*300的图片"));
        co_return;
    }
    dismissLoadingToast();
    // The path, the Base64 text and the drawn cover change together; of these, only the path is
    // part of what submit() sends.
    guard->m_form.insert(str("image_path"), path);
    guard->m_coverData = reply.text(str("base64"));
    guard->m_coverArea->setCover(decodeCover(guard->m_coverData));
}

QCoro::Task<void> SitePackExportDialog::submit()
{
    // A running request is tested first, so a second tap neither validates nor sends. validate()
    // also fills m_form through the validators and so has to come before the map is sent.
    if (m_submitting || !m_fields->validate())
        co_return;
    QPointer<SitePackExportDialog> guard(this);
    m_submitting = true;
    showLoadingToast(str("即将生成站包"));
    const Map reply = co_await exportSitePack(m_form);
    if (!guard)
        co_return;
    // Cleared before the reply is judged, so that a failed export can be submitted again.
    guard->m_submitting = false;
    if (!ServiceReply::ok(reply)) {
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    if (guard->isShown())
        guard->close(true);
}

void SitePackExportDialog::showPackages()
{
    setSelectedMenuIndex(0);
    setSelectedSubMenuIndex(0);
    if (Navigator *nav = Navigator::current())
        nav->replaceAll(QStringLiteral("/"), Map{{QStringLiteral("scroll_to"), QStringLiteral("local_app")}});
}

QCoro::Task<bool> showSitePackExportDialog(QWidget *context, qint64 siteId)
{
    Q_UNUSED(context);
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return false;
    // The type is tested as well because toBool() also turns other values, such as a non-zero
    // number, into true.
    const QVariant result = co_await nav->openDialog(new SitePackExportDialog(siteId));
    co_return result.typeId() == QMetaType::Bool && result.toBool();
}
