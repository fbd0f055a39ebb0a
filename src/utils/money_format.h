#pragma once

#include <QString>

#include <optional>

namespace kesoru::money {

// Rounds to `decimals` places, halves away from zero. A value typed or computed as 2.675 is
// stored a hair below the half; a nudge of a few ulps lets it round as the user reads it.
double arrondi(double value, int decimals);

// Fixed point with "." as the decimal mark and no grouping of digits; never "-0".
QString fixe(double value, int decimals);

// Whole francs in groups of three with one plain blank: "1 234 568", "-2 500", "0". The sign is
// decided on the figure as written, so a residue like -5.6e-17 reads "0".
QString groupe(double value);
// The same with `decimals` places after the grouped whole part: "1 234.50", "-2 000.26".
QString groupe(double value, int decimals);

// A figure as typed in a field: "200" for a whole number, else its shortest digits ("200.5").
QString nombre(double value);

// "15000 FC": francs have no decimals.
QString fc(double value);
// "12.50 USD".
QString usd(double value);
// "15000 FC" for "CDF" (or anything not "USD"), "12.50 USD" for "USD".
QString montant(double value, const QString& currency);

// "$" for "USD", "FC" for anything else (an empty or missing currency too).
QString symbole(const QString& devise);
// In the document's own currency with its symbol: "12.50 $" (2 decimals), "12500 FC" (none).
QString avecSymbole(double value, const QString& devise);
// The amount alone as a field shows it: 2 decimals in dollars, whole francs.
QString saisie(double value, const QString& devise);

// A typed amount: blanks around it ignored, "," read as the decimal point. Nothing for a text
// that is not a finite number.
std::optional<double> lireMontant(const QString& text);
// A typed amount read strictly: blanks around it ignored, then digits with at most one decimal
// point among them, "." or "," as every money field reads it ("1500.50", "30000,50", ".5", "12.").
// A second separator, a sign, inner blanks, an exponent, "inf" or "nan" read nothing.
std::optional<double> lireMontantStrict(const QString& text);

} // namespace kesoru::money
