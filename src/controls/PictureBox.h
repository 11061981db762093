#pragma once

#include <QPixmap>
#include <QUrl>
#include <QWidget>

class QLabel;

// A picture stretched to fill the whole box (its proportions are not kept),
// loaded through ImageLoader. Until the picture has arrived, and when it
// cannot be loaded, the box stays empty. Corners may be rounded (clipped).
class PictureBox : public QWidget
{
    Q_OBJECT
public:
    explicit PictureBox(QWidget *parent = nullptr);

    // Starts loading the picture of an address (an empty address: no picture).
    void setSource(const QUrl &url);
    // The same, decoded at decodeSize (device pixels) through
    // ImageLoader::loadSized: for lists of many pictures.
    void setSource(const QUrl &url, const QSize &decodeSize);
    QUrl source() const { return m_source; }

    void setPixmap(const QPixmap &pixmap);
    QPixmap pixmap() const { return m_pixmap; }
    bool hasPicture() const { return !m_pixmap.isNull(); }

    // Rounds the top corners, or all four, by radius.
    void setCornerRadius(qreal radius, bool topOnly = false);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QUrl m_source;
    QSize m_decodeSize;
    QPixmap m_pixmap;
    qreal m_radius = 0;
    bool m_topOnly = false;
};

// A picture of a fixed size in a list row, decoded at that size, or the grey
// "(>_<)" centred in its place when the address is not a full http or https
// address (only those are fetched).
class ThumbnailBox : public QWidget
{
    Q_OBJECT
public:
    ThumbnailBox(const QSize &size, qreal cornerRadius, QWidget *parent = nullptr);

    void setAddress(const QString &address);

    PictureBox *picture() const { return m_picture; }
    QLabel *placeholder() const { return m_placeholder; }

private:
    QSize m_size;
    PictureBox *m_picture = nullptr;
    QLabel *m_placeholder = nullptr;
};
