#pragma once

#include "controls/Page.h"
#include "service/Map.h"
#include "sites/PackDropZone.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

class AppTextField;
class Form;
class QPushButton;

// "生成站包": a site package made from a site. Completes with true when the
// service accepted "web.export", with false when the dialog closed any other
// way ("取消", the close button, "查看已生成站包").
QCoro::Task<bool> showSitePackExportDialog(QWidget *context, qint64 siteId);

// The checks of the export form; each gives the message of a failing text,
// or nothing when it passes.
namespace SitePackChecks {
// Empty passes; otherwise at least one "." and every part between the dots,
// white space around it ignored, a number: [+-] then "0x"/"0X" and hex
// digits, or decimal digits with an optional exponent [eE][+-]digits.
std::optional<QString> version(const QString &text);
// Empty passes; otherwise at least 8 characters beginning with "http://" or
// "https://".
std::optional<QString> developerSite(const QString &text);
// A cover of 400 to 800 pixels wide in the ratio 4:3.
bool coverSizeFits(double width, double height);
} // namespace SitePackChecks

// The cover area: "拖拽上传" with the size note in a 170 by 75 box (accent
// while files are dragged over it, grey otherwise), or the cover itself,
// 100 by 75.
class CoverDropArea : public FileDropArea
{
    Q_OBJECT
public:
    explicit CoverDropArea(std::function<void(const QStringList &)> onDropped, QWidget *parent = nullptr);

    static constexpr int EmptyWidth = 170;
    static constexpr int CoverWidth = 100;
    static constexpr int Height = 75;

    void setCover(const QImage &cover);
    const QImage &cover() const { return m_cover; }

protected:
    void hoveringChanged() override;
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_cover;
};

class SitePackExportDialog : public Page
{
    Q_OBJECT
public:
    explicit SitePackExportDialog(qint64 siteId, QWidget *parent = nullptr);

    // {"web_id", "name", "version", "desc", "image_path", "dep_name",
    // "dep_site"}: what "提交" sends. The checks write what they accept into it.
    const Map &form() const { return m_form; }
    // Base64 of the accepted cover as the service returned it ("" = none).
    QString coverData() const { return m_coverData; }

    AppTextField *nameField() const { return m_name; }
    AppTextField *versionField() const { return m_version; }
    AppTextField *descField() const { return m_desc; }
    AppTextField *developerField() const { return m_developer; }
    AppTextField *siteField() const { return m_site; }
    CoverDropArea *coverArea() const { return m_coverArea; }
    QWidget *packagesLink() const { return m_packagesLink; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *submitButton() const { return m_submit; }

    // Files dropped on the cover area: one picture, checked by the service's size.
    QCoro::Task<void> dropCover(QStringList files);
    QCoro::Task<void> submit();
    // "查看已生成站包": the home page at its local packages, in place of everything.
    void showPackages();

private:
    Map m_form;
    QString m_coverData;
    bool m_submitting = false;
    Form *m_fields = nullptr;
    AppTextField *m_name = nullptr;
    AppTextField *m_version = nullptr;
    AppTextField *m_desc = nullptr;
    AppTextField *m_developer = nullptr;
    AppTextField *m_site = nullptr;
    CoverDropArea *m_coverArea = nullptr;
    QWidget *m_packagesLink = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_submit = nullptr;
};
