/*
 * Lays out ticket text in fixed-width columns by padding or cutting each piece, so that joined
 * pieces keep a constant length.
 */
#include "utils/ticket_lines.h"

#include "core/http.h"

namespace kesoru::ticket {

QString fitLeft(const QString& text, int width) {
    return text.size() >= width ? text.left(width) : text.leftJustified(width, QLatin1Char(' '));
}

QString fitRight(const QString& text, int width) {
    return text.size() >= width ? text.left(width) : text.rightJustified(width, QLatin1Char(' '));
}

// "Savon", "2.0" and "1500" give "Savon" with 11 blanks, " 2.0", then 8 blanks and "1500".
QString articleLine(const QString& name, const QString& quantity, const QString& amount) {
    return fitLeft(name, 16) + fitRight(quantity, 4) + fitRight(amount, 12);
}

QString totalLine(const QString& label, const QString& value) { return fitLeft(label, 16) + fitRight(value, 16); }

// With width 5, "ab cd efghijk" gives "ab cd", "efghi", "jk"; blank text gives no lines. The width
// must be at least 1, since the cutting loop shortens the word by that much each turn.
QStringList wrapWords(const QString& text, int width) {
    QStringList lines;
    QString line;
    for (QString word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + word.size() <= width) {
            line += QLatin1Char(' ') + word;
            continue;
        }
        if (!line.isEmpty()) lines << line;
        while (word.size() > width) {
            lines << word.left(width);
            word = word.mid(width);
        }
        line = word;
    }
    if (!line.isEmpty()) lines << line;
    return lines;
}

QString quantityText(double quantity) { return http::formatReal(quantity); }

} // namespace kesoru::ticket
