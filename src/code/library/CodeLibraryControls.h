#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class AppTextField;
class QToolButton;

// Pieces both code library pages use.

// The header's search field: a one-line field with the search icon button
// inside its right edge. onChanged gets the text at every change, onSearch
// runs on the icon.
class CodeSearchBox : public QWidget
{
    Q_OBJECT
public:
    CodeSearchBox(const QString &hint, const QString &value, std::function<void(const QString &)> onChanged,
                  std::function<void()> onSearch, QWidget *parent = nullptr);

    AppTextField *field() const { return m_field; }
    QToolButton *searchButton() const { return m_button; }

private:
    AppTextField *m_field = nullptr;
    QToolButton *m_button = nullptr;
};

// A white icon on a dark 18 by 18 square: the edit, delete and save buttons
// of the code tiles.
QToolButton *darkSquareButton(uint icon, const QString &tooltip, std::function<void()> onPressed);

