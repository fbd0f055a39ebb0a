#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace kesoru {

// The brand colours: the gradient runs from the blue on the left to the green on the right.
QColor kesoruBrandBlue();      // #2E8FD6
QColor kesoruBrandGreen();     // #35D0A0
QColor kesoruBrandDarkTeal();  // #134E5B, the narrow layouts' title bar and the auth background's far end

// The application's mark (a white K on the brand gradient) filling `target`. Also drawn by the
// build's asset generator to make the packaged application icon, so both always agree.
void paintKesoruMark(QPainter& painter, const QRectF& target);

} // namespace kesoru
