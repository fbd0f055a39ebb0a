#pragma once

#include "theme/kesoru_tokens.h"

#include <QColor>

namespace kesoru {

// The tokens only the shared widgets paint with: their rows, sheets, bars and notices. Beside
// kesoru_tokens.h, whose tokens the screens take, so that a colour of the kit is named once
// without every screen depending on it.

// A form field's label, a step softer than the page's text.
QColor fieldLabel(bool dark);
// A dialog's message under its title.
QColor dialogText(bool dark);
// The lines between a list's rows and around its light cards.
QColor divider(bool dark);
// A surface a step off the white of a sheet or a page: a picker's row, a bar over a document, a
// list row under the pointer.
QColor raisedSurface(bool dark);
// A chooser's row under the pointer, and the grey a receipt is shown on (the light look's only).
QColor sunkenSurface();
// A list's chosen row (the light look's only).
QColor selectedRow();
// The grip at the top of a sheet, and a switch's track while it is off.
QColor sheetGrip(bool dark);
QColor switchTrackOff(bool dark);
// The ring a loading page's spinner turns on.
QColor spinnerTrack();
// The narrow layout's title bar runs from its own colour to this one.
QColor titleBarFarEnd();
// A filled button of a tone under the pointer (the light look's, as the fills).
QColor toneHover(StatusTone tone);
// The fill of a brief notice (a snack bar) of a tone: the same in both looks.
QColor noticeFill(StatusTone tone);

// The outlined buttons over a document's preview (print, share) and over a receipt.
struct DocumentButtonColors {
    QColor text;
    QColor border;
    QColor hoverFill;
    QColor disabledText;
    QColor receiptFill;     // the receipt's own action, filled
    QColor receiptDisabled; // that one while it cannot act
};
DocumentButtonColors documentButtonColors();

// A category's card: its name, its pending mark and its count chip.
struct CategoryCardColors {
    QColor name;
    QColor pending;
    QColor count;
    QColor countFill;
};
CategoryCardColors categoryCardColors();

} // namespace kesoru
