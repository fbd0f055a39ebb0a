#include "viewmodels/dashboard_figures.h"

#include <cmath>

namespace kesoru {

namespace {

// A space before every group of three digits counted from the right; the sign stays glued to
// the first group ("-1 234 567").
QString grouped(const QString& wholePart) {
    const qsizetype signLength = wholePart.startsWith(QLatin1Char('-')) ? 1 : 0;
    QString out = wholePart.left(signLength);
    const qsizetype digits = wholePart.size() - signLength;
    for (qsizetype i = 0; i < digits; ++i) {
        if (i > 0 && (digits - i) % 3 == 0) out += QLatin1Char(' ');
        out += wholePart.at(signLength + i);
    }
    return out;
}

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

} // namespace

QString _formatAmount(double francs) {
    // std::round takes halves away from zero; adding 0.0 turns a rounded -0.4 into "0", not "-0".
    return grouped(QString::number(std::round(finiteOrZero(francs)) + 0.0, 'f', 0));
}

QString _formatAmountUsd(double dollars) {
    const QString fixed = QString::number(finiteOrZero(dollars), 'f', 2);
    const qsizetype point = fixed.indexOf(QLatin1Char('.'));
    return grouped(fixed.left(point)) + fixed.mid(point);
}

} // namespace kesoru
