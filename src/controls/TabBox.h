#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class QFrame;
class QPushButton;
class QWidget;

// The tabs of the list pages: buttons side by side in one outlined box, the
// current one filled in the accent colour.
//
// buildTabBox makes the box (named objectName) with one button per label
// (named objectName's stem + index, e.g. "articleTab0" for "articleTabBox")
// and fills buttons by index; the caller connects their clicks.
// markCurrentTab restyles the buttons whose state changed and tells screen
// readers which one is chosen ("已选中").
QFrame *buildTabBox(const QString &objectName, const QStringList &labels, int minimumWidth,
                    QHash<int, QPushButton *> &buttons, QWidget *parent = nullptr);
void markCurrentTab(const QHash<int, QPushButton *> &buttons, int current);
