#pragma once

class QScrollArea;
class QVBoxLayout;

namespace kesoru {

// A form's page: a scrolling, transparent area whose column of fields stays centred and no wider
// than `maxWidth` on a desktop screen. `column` receives the layout the fields go in.
QScrollArea* makeFormPage(QVBoxLayout*& column, int maxWidth = 760);

} // namespace kesoru
