#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QToolButton;

// Pieces both code library pages use (the list pages' search box, empty
// state and scroll area are in controls/list/ListPageBody.h).

// A white icon on a dark 18 by 18 square: the edit, delete and save buttons
// of the code tiles.
QToolButton *darkSquareButton(uint icon, const QString &tooltip, std::function<void()> onPressed);
