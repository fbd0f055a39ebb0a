#include "utils/ticket_lines.h"

#include "core/http.h"

namespace kesoru::ticket {

QString fitLeft(const QString& text, int width) {
    return text.size() >= width ? text.left(width) : text.leftJustified(width, QLatin1Char(' '));
}

QString fitRight(const QString& text, int width) {
    return text.size() >= width ? text.left(width) : text.rightJustified(width, QLatin1Char(' '));
}

QString articleLine(const QString& name, const QString& quantity, const QString& amount) {
    return fitLeft(name, 16) + fitRight(quantity, 4) + fitRight(amount, 12);
}

QString totalLine(const QString& label, const QString& value) { return fitLeft(label, 16) + fitRight(value, 16); }

QString quantityText(double quantity) { return http::formatReal(quantity); }

} // namespace kesoru::ticket
