/*
 * Converts figures between a form's text and a double: up to 15 significant digits going out, NaN
 * coming back for unreadable text.
 */
#include "viewmodels/form_record.h"

#include "utils/money_format.h"

#include <limits>

namespace kesoru::sector {

QString texteCourt(double value) { return QString::number(value, 'g', 15); }

double nombreSaisi(const QString& text) { return lireNombre(text).value_or(std::numeric_limits<double>::quiet_NaN()); }

std::optional<double> lireNombre(const QString& text) { return money::lireMontant(text); }

} // namespace kesoru::sector
