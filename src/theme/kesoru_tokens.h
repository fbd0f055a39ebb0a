#pragma once

#include "core/status_tone.h"

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace kesoru {

// The colours of a tone in one palette: `solid` for a filled badge (white text on it), `tint` and
// `onTint` for a soft chip or box, `text` for a figure or amount written in that tone.
struct ToneColors {
    QColor solid;
    QColor tint;
    QColor onTint;
    QColor text;
};
ToneColors toneColors(StatusTone tone, bool dark);
// The tone's solid colour: an icon, a mark or a painted badge (the light palette's by default,
// for what is drawn over a light surface).
inline QColor toneSolid(StatusTone tone, bool dark = false) { return toneColors(tone, dark).solid; }

// The hues that mark a kind rather than a status (a product's nature, a chart's series).
enum class AccentHue { Teal, Purple, Pink, Gold };
QColor accentHue(AccentHue hue, bool dark);

// The text of a page and its lesser lines in both looks: the palette's in the dark one, the
// kit's deeper slate in the light one (as the fields write it).
QColor pageText(bool dark);
QColor secondaryText(bool dark);
// Fainter still: a hint under a field, an optional mark, an empty state's symbol.
QColor hintText(bool dark);

// The form fields' fill, border and text.
struct FieldColors {
    QColor fill;
    QColor border;
    QColor text;
};
FieldColors fieldColors(bool dark);

// A document's preview stands for the paper it prints on: the same in both looks.
struct PaperColors {
    QColor sheet;
    QColor edge; // the sheet's border
    QColor ink;
    QColor muted; // legal lines, notes
    QColor rule;  // the lines between sections
    QColor band;  // a table's head
};
PaperColors paperColors();

// A colour as a style sheet reads it, alpha kept (#AARRGGBB): the dark palette is translucent.
QString styleColor(const QColor& color);

// The style sheets of the shared pieces, for both palettes. A screen never writes these itself.
namespace styles {
// A filled badge (a QLabel): "Livrée", "Annulée".
QString badge(StatusTone tone, bool dark);
// A soft box or label in a tone (the "Reste dû" box, a warning line).
QString toneBox(StatusTone tone, bool dark);
// A filter chip (a checkable QPushButton): checked is the chosen one.
QString chip(bool dark);
// The removable "Filtre : … ✕" tag.
QString tag(bool dark);
// A card's surface, for a widget whose object name is `objectName`.
QString card(const QString& objectName, bool dark);
// A section title (a QLabel) inside a page or a sheet.
QString sectionTitle(bool dark);
// A module page's content: its background and label colours, for the widget `objectName`.
QString modulePage(const QString& objectName, bool dark);
// A screen's own tabs (a QTabBar in document mode): muted labels, the chosen one in the accent
// and underlined.
QString tabBar(bool dark);
// The period button and plain outlined buttons over the page.
QString outlinedButton(bool dark);
// A card's or a sheet's action button (soft accent), and the main action (filled blue).
QString actionButton(bool dark);
QString primaryButton(StatusTone tone = StatusTone::Info);
// The floating add button.
QString floatingButton();
// Line edits, combo boxes, date and time edits of the forms.
QString fieldEditor(bool dark);
// A button that opens a chooser (a product, a date) in a form, drawn as the fields around it:
// the rules of its inside, for a `QPushButton#name { … }` block; `mutedText` is its hint colour while empty.
QString fieldButton(bool dark);
// The small grey text under or beside a field (hints, notes).
QString mutedText(bool dark);
// A label written in a tone (a pending count, a refusal), bold when `bold`.
QString toneText(StatusTone tone, bool dark, bool bold = false);
// The red message under a field.
QString fieldError();
// A panel or band in a tone holding labels (a warning banner, a loyalty card), for the widget
// `objectName`: its labels take the tone's text colour.
QString tonePanel(const QString& objectName, StatusTone tone, bool dark, int radius = 10);
// A flat text button in a tone ("Vider", a link, a dialog's "Annuler").
QString textButton(StatusTone tone, bool dark);
// A dialog's surface (a window of its own, so opaque) and the areas inside it left transparent.
QString dialogSurface(bool dark);
// A label's text colour, alpha kept: "color: #AARRGGBB;".
QString textColor(const QColor& color);
} // namespace styles

// A section title label, styled for the palette.
QLabel* makeSectionTitle(const QString& text, QWidget* parent, bool dark = false);

} // namespace kesoru
