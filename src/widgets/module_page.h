#pragma once

class QWidget;

namespace kesoru {

// The module screens' page: the mobile grey below the desktop width, else the palette's page colour
// fading a little darker towards the bottom. Called from the screen's own paintEvent.
void paintModulePage(QWidget& page, bool desktop, bool dark);

} // namespace kesoru
