/*
 * Rounds amounts, writes them as text and reads typed ones back. Most writers go through fixe,
 * which rounds with arrondi before printing, while nombre prints the value directly. US dollars
 * get two decimals and other currencies none; the readers return nullopt for unusable text, so it
 * cannot be mistaken for zero.
 */
#include "utils/money_format.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace kesoru::money {

double arrondi(double value, int decimals) {
    if (!std::isfinite(value)) return value;
    const double scale = std::pow(10.0, decimals);
    const double scaled = value * scale;
    // Lifts halves that binary storage leaves just short: 1.005 * 100 is 100.49999999999999, which
    // the nudge carries past 100.5, giving 1.01 instead of 1.00.
    const double nudge = std::abs(scaled) * 4 * std::numeric_limits<double>::epsilon();
    const double rounded = std::round(scaled + std::copysign(nudge, scaled)) / scale;
    // Turns a negative zero into a plain one, so -0.001 at two decimals prints "0.00".
    return rounded == 0 ? 0.0 : rounded;
}

QString fixe(double value, int decimals) {
    // Infinity and NaN print as zero.
    if (!std::isfinite(value)) value = 0;
    return QString::number(arrondi(value, decimals), 'f', decimals);
}

QString groupe(double value) { return groupe(value, 0); }

QString groupe(double value, int decimals) {
    const QString digits = fixe(std::abs(value), decimals);
    const qsizetype point = digits.indexOf(QLatin1Char('.'));
    const qsizetype whole = point < 0 ? digits.size() : point;
    QString out;
    out.reserve(digits.size() + whole / 3 + 1);
    for (qsizetype i = 0; i < whole; ++i) {
        // A space goes in wherever a multiple of three digits remains: 1234567 gives "1 234 567".
        if (i > 0 && (whole - i) % 3 == 0) out += QLatin1Char(' ');
        out += digits[i];
    }
    out += digits.mid(whole);
    // The sign is decided on the figure as written: a residue rounds to a plain zero.
    const bool zero = fixe(0, decimals) == digits;
    return value < 0 && !zero ? QLatin1Char('-') + out : out;
}

QString nombre(double value) {
    // Below 1e15 a whole value fits a long long exactly; others get up to 15 significant digits,
    // so 12.50 gives "12.5".
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<long long>(value));
    return QString::number(value, 'g', 15);
}

QString fc(double value) { return fixe(value, 0) + QStringLiteral(" FC"); }

QString usd(double value) { return fixe(value, 2) + QStringLiteral(" USD"); }

QString montant(double value, const QString& currency) {
    return currency.compare(QStringLiteral("USD"), Qt::CaseInsensitive) == 0 ? usd(value) : fc(value);
}

namespace {
bool isUsd(const QString& devise) { return devise == QLatin1String("USD"); }
} // namespace

QString symbole(const QString& devise) { return isUsd(devise) ? QStringLiteral("$") : QStringLiteral("FC"); }

QString saisie(double value, const QString& devise) { return fixe(value, isUsd(devise) ? 2 : 0); }

QString avecSymbole(double value, const QString& devise) {
    return saisie(value, devise) + QLatin1Char(' ') + symbole(devise);
}

// Takes a comma or a point as the decimal mark, and also signs and exponents: "-5" and "1e3" are
// read.
std::optional<double> lireMontant(const QString& text) {
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Admits only digits and one decimal mark, so "-5" and "1e3" are refused and no result is
// negative.
std::optional<double> lireMontantStrict(const QString& text) {
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    int digits = 0;
    int points = 0;
    for (const QChar c : t) {
        if (c == QLatin1Char('.')) ++points;
        else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ++digits;
        else return std::nullopt;
    }
    if (digits == 0 || points > 1) return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace kesoru::money
