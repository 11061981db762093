/*
 * Holds one pixmap and paints it stretched over the widget. Setting a source drops the old pixmap,
 * records the address and decode size, and hands ImageLoader a callback that stores the picture
 * only while that request is still the latest. ThumbnailBox lays such a box and a placeholder
 * label in one layout and, for each address, shows one and hides the other.
 */
#include "controls/PictureBox.h"

#include "controls/ImageLoader.h"
#include "controls/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

PictureBox::PictureBox(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void PictureBox::setSource(const QUrl &url)
{
    setSource(url, QSize());
}

void PictureBox::setSource(const QUrl &url, const QSize &decodeSize)
{
    // A repeated request is skipped only once its picture is there; while it is loading, or after
    // it failed, the same call asks the loader again.
    if (url == m_source && decodeSize == m_decodeSize && (hasPicture() || url.isEmpty()))
        return;
    m_source = url;
    m_decodeSize = decodeSize;
    m_pixmap = QPixmap();
    update();
    if (url.isEmpty())
        return;
    const QPointer<PictureBox> guard(this);
    // The guard covers a box deleted before the answer; the comparison drops an answer for an
    // earlier address or size, which would otherwise replace the newer picture.
    auto deliver = [guard, url, decodeSize](const QPixmap &picture) {
        if (guard && guard->m_source == url && guard->m_decodeSize == decodeSize)
            guard->setPixmap(picture);
    };
    if (decodeSize.isValid() && !decodeSize.isEmpty())
        ImageLoader::instance().loadSized(url, decodeSize, this, deliver);
    else
        ImageLoader::instance().load(url, this, deliver);
}

void PictureBox::setPixmap(const QPixmap &pixmap)
{
    m_pixmap = pixmap;
    update();
}

void PictureBox::setCornerRadius(qreal radius, bool topOnly)
{
    m_radius = qMax<qreal>(0, radius);
    m_topOnly = topOnly;
    update();
}

void PictureBox::paintEvent(QPaintEvent *)
{
    if (m_pixmap.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    if (m_radius > 0) {
        QPainterPath path;
        path.addRoundedRect(box, m_radius, m_radius);
        if (m_topOnly) {
            // Square bottom corners: the lower half of the box unrounded.
            QPainterPath lower;
            // In a box 100 high this rectangle covers 50 to 100, so the union fills the two bottom
            // corners and leaves the top ones cut.
            lower.addRect(box.adjusted(0, box.height() / 2, 0, 0));
            path = path.united(lower);
        }
        painter.setClipPath(path);
    }
    painter.drawPixmap(box, m_pixmap, QRectF(m_pixmap.rect()));
}

ThumbnailBox::ThumbnailBox(const QSize &size, qreal cornerRadius, QWidget *parent)
    : QWidget(parent), m_size(size)
{
    setFixedSize(size);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_picture = new PictureBox(this);
    m_picture->setCornerRadius(cornerRadius);
    layout->addWidget(m_picture);
    m_placeholder = new QLabel(QStringLiteral("(>_<)"), this);
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setFont(Theme::uiFont(14));
    m_placeholder->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::TextGrey.name()));
    m_placeholder->setAccessibleName(m_placeholder->text());
    layout->addWidget(m_placeholder);
}

void ThumbnailBox::setAddress(const QString &address)
{
    const QUrl url(address);
    const bool loadable = ImageLoader::isLoadable(url);
    m_placeholder->setVisible(!loadable);
    m_picture->setVisible(loadable);
    if (!loadable) {
        // Emptying the source also makes an answer still on its way fail the comparison in
        // setSource.
        m_picture->setSource(QUrl());
        return;
    }
    // A 60 x 40 box at a pixel ratio of 1.5 asks for a picture of 90 x 60.
    const qreal ratio = devicePixelRatioF();
    m_picture->setSource(url, QSize(qRound(m_size.width() * ratio), qRound(m_size.height() * ratio)));
}
