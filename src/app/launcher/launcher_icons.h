#pragma once
// The launcher's button pictures, painted: a disc with a coloured badge naming the workflow,
// so every button has the same size and style on any desktop theme.

#include <QColor>
#include <QIcon>
#include <QString>

namespace vantor::app {

QIcon discIcon(const QString& badge, const QColor& colour, int size = 32);

} // namespace vantor::app
