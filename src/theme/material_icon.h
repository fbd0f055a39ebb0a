#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;

namespace kesoru {

// Material Design icons by name ("show_chart", "people_alt_outlined"), drawn through the
// ligatures of the embedded Material Icons font. That font has only the filled style, so the
// "_outlined" and "_rounded" names draw their filled form; a name the font does not know draws a
// plain ring, so a missing icon shows as a gap in the design rather than as letters.

// The family of the embedded font, registered on first use; empty when it could not be loaded.
QString materialIconFontFamily();
QFont materialIconFont(int pixelSize);

// The ligature the font is asked to shape for `name`: the name itself when the font knows it,
// else its filled form, else the font's own name for it.
QString materialIconLigature(const QString& name);
// Whether `name` shapes into a single glyph of the font.
bool materialIconKnown(const QString& name);

void paintMaterialIcon(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);
// A pixmap of `logicalSize` × `logicalSize` at the given device pixel ratio.
QPixmap materialIconPixmap(const QString& name, const QColor& color, int logicalSize, qreal devicePixelRatio = 1.0);
// Sharp at every size it is asked for; dimmed when disabled.
QIcon materialIcon(const QString& name, const QColor& color);

} // namespace kesoru
