#pragma once

#include <QPalette>
#include <QString>

class QWidget;

namespace kesoru {

// The palette of a surface (a screen, a sheet, a dialog) in the dark look, for what no style sheet
// draws: tables and their headers, lists, drop-down lists, tab panes, check boxes, calendars.
QPalette darkSurfacePalette();
// Gives `surface` the dark palette, or back the application's when light. A window opened over a
// screen does not inherit its palette: each surface of the kit takes it itself.
void applySurfacePalette(QWidget* surface, bool dark);
// The style rules that give the tables, lists, tab panes and scroll bars under `scope` (a
// selector; empty: the styled widget's own) the dark look, for a surface's own style sheet.
QString darkSurfaceViews(const QString& scope = {});
// A dialog of the kit in that look: its palette, its surface, its fields and their lists.
void applyDialogLook(QWidget* dialog, bool dark);

// The look of the screen `widget` stands on, or opens over (a sheet, a dialog): dark only where
// that screen uses the dark palette; light away from any screen.
bool usesDarkPaletteAt(const QWidget* widget);

} // namespace kesoru
