#include "code/library/CodeLibraryControls.h"

#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QToolButton>

namespace {

constexpr int SearchWidth = 220;
constexpr uint SearchIcon = 0xE8B6;
constexpr int SearchIconSize = 22;
constexpr int SearchButtonGap = 6;
constexpr int SquareSize = 18;
constexpr int SquareIconSize = 14;
const QColor SquareColor{0x42, 0x42, 0x42};

} // namespace

CodeSearchBox::CodeSearchBox(const QString &hint, const QString &value,
                             std::function<void(const QString &)> onChanged, std::function<void()> onSearch,
                             QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    AppTextFieldOptions options;
    options.hint = hint;
    options.value = value;
    // Room at the right for the icon that lies over the field.
    options.contentPadding = QMargins(10, 6, SearchIconSize + 2 * SearchButtonGap, 6);
    options.onChanged = std::move(onChanged);
    m_field = new AppTextField(options, this);
    m_field->setFixedWidth(SearchWidth);
    m_field->editor()->setAccessibleDescription(hint);
    layout->addWidget(m_field, 0, 0);

    IconSpec icon;
    icon.code = SearchIcon;
    icon.size = SearchIconSize;
    icon.color = Theme::Grey;
    IconButtonOptions buttonOptions;
    buttonOptions.tooltip = QStringLiteral("搜索");
    m_button = iconActionButton(icon, onSearch, buttonOptions);
    m_button->setParent(this);
    // The button sits inside the field's right edge.
    auto *overlay = new QHBoxLayout;
    overlay->setContentsMargins(0, 0, SearchButtonGap, 0);
    overlay->addStretch(1);
    overlay->addWidget(m_button, 0, Qt::AlignVCenter);
    layout->addLayout(overlay, 0, 0);
    m_button->raise();
}

QToolButton *darkSquareButton(uint icon, const QString &tooltip, std::function<void()> onPressed)
{
    IconSpec glyph;
    glyph.code = icon;
    glyph.size = SquareIconSize;
    glyph.color = Theme::Surface;
    IconButtonOptions options;
    options.size = SquareSize;
    options.tooltip = tooltip;
    QToolButton *button = iconActionButton(glyph, std::move(onPressed), options);
    button->setIconSize(QSize(SquareIconSize, SquareIconSize));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; margin: 0px;"
                                         " background-color: %1; border-radius: 2px; }"
                                         " QToolButton:hover { background-color: %2; }"
                                         " QToolButton:pressed { background-color: %3; }"
                                         " QToolButton:focus { background-color: %4; }")
                              .arg(SquareColor.name(), SquareColor.lighter(140).name(), Theme::Text.name(),
                                   Theme::Primary.name()));
    return button;
}

