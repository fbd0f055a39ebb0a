/*
 * Writes a double as its shortest round-trip text, in fixed or scientific notation according to
 * its magnitude.
 */
#include "core/sent_forms.h"

#include <charconv>
#include <cmath>

namespace kesoru::fields {

QString shortestDecimal(double v) {
    if (!std::isfinite(v)) return http::formatReal(v);
    char buf[64];
    const double magnitude = std::fabs(v);
    const bool fixed = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
    const auto res =
        std::to_chars(buf, buf + sizeof buf, v, fixed ? std::chars_format::fixed : std::chars_format::scientific);
    QString text = QString::fromLatin1(buf, int(res.ptr - buf));
    // to_chars prints 3.0 as "3", so whole values get their ".0" here; scientific text is left
    // alone.
    if (fixed && !text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

} // namespace kesoru::fields
