#pragma once

#include <QAbstractButton>
#include <QStringList>
#include <QWidget>

#include <functional>

class ElidedLabel;
class IconGlyph;
class QMimeData;

// An area that takes files dragged from the desktop: it reports when a drag
// that carries addresses enters and leaves it (hoveringChanged), and hands the
// paths of the dropped local files to onDropped (a drop that carries no local
// file hands nothing). The home page's package card and the site package
// export's cover area are drawn on it.
class FileDropArea : public QWidget
{
    Q_OBJECT
public:
    explicit FileDropArea(std::function<void(const QStringList &)> onDropped, QWidget *parent = nullptr);

    // True while a drag hovers over the area.
    bool isHovering() const { return m_hovering; }

    // The local files a drag carries, in order (other addresses are left out).
    static QStringList localFiles(const QMimeData *data);

protected:
    // Called after isHovering() changed.
    virtual void hoveringChanged() {}

    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void setHovering(bool hovering);

    std::function<void(const QStringList &)> m_onDropped;
    bool m_hovering = false;
};

// The card of the home page onto which the operator drags a site package
// from the desktop: white at 70 %, with a 48-pixel icon above the text
// "将站包拖到此处", both centred. While a drag hovers over it the icon takes the
// default colour and the text the accent colour; otherwise both are grey.
// A drop hands the paths of the dropped local files to onDropped (a drop
// that carries no local file hands nothing). With a help action the card
// also carries a round 20-pixel help button in its top right corner.
class PackDropZone : public FileDropArea
{
    Q_OBJECT
public:
    PackDropZone(std::function<void(const QStringList &)> onDropped, std::function<void()> onHelp = {},
                 QWidget *parent = nullptr);

    static constexpr uint DropIcon = 0xF651;
    static constexpr int DropIconSize = 48;
    static constexpr int HelpButtonSize = 20;
    static constexpr int HelpIconSize = 16;
    static inline const QString Text = QStringLiteral("将站包拖到此处");

    IconGlyph *icon() const { return m_icon; }
    ElidedLabel *label() const { return m_label; }
    // nullptr without a help action.
    QAbstractButton *helpButton() const { return m_help; }

protected:
    void hoveringChanged() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void restyle();

    QWidget *m_column = nullptr;
    IconGlyph *m_icon = nullptr;
    ElidedLabel *m_label = nullptr;
    QAbstractButton *m_help = nullptr;
};

// The round help button of the drop zone: an accent circle with a white "?".
class RoundHelpButton : public QAbstractButton
{
    Q_OBJECT
public:
    RoundHelpButton(int size, int iconSize, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_size;
    int m_iconSize;
};
