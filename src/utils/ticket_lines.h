#pragma once

#include <QString>
#include <QStringList>

namespace kesoru::ticket {

// Lines of a 58 mm ticket at normal width: 32 characters.
inline constexpr int kLineChars = 32;

// A text shorter than `width` padded with blanks, a longer one cut to its first `width`
// characters: left keeps the text at the start (names), right at the end (figures).
QString fitLeft(const QString& text, int width);
QString fitRight(const QString& text, int width);

// An article line: name (16) + quantity (4) + amount (12), exactly 32 characters.
QString articleLine(const QString& name, const QString& quantity, const QString& amount);
// A label (16) then its value (16).
QString totalLine(const QString& label, const QString& value);

// A heading in lines of at most `width` characters, broken between words (a word longer than a
// line is cut into pieces): the printer would otherwise break it in the middle of a word.
QStringList wrapWords(const QString& text, int width = kLineChars);

// A real as its shortest text with at least one decimal: 2 → "2.0", 2.5 → "2.5".
QString quantityText(double quantity);

} // namespace kesoru::ticket
