#pragma once

#include "controls/FileDropArea.h"

#include <QAbstractButton>
#include <QStringList>
#include <QWidget>

#include <functional>

class ElidedLabel;
class IconGlyph;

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
