/*
 * Formats the school's amounts, payment modes and days; amounts and modes fall back on the given
 * code as it stands when it is not a known one.
 */
#include "documents/ecole_labels.h"

#include "utils/money_format.h"

namespace kesoru::ecole {

// Only the exact code "USD" gets decimals, so 12.5 gives "12.50" in dollars, while a francs amount
// loses its fraction.
QString montantDevise(double value, const QString& devise) { return money::fixe(value, enDollars(devise) ? 2 : 0); }

QString texteMontant(double value, const QString& devise) { return montantDevise(value, devise) + QLatin1Char(' ') + devise; }

const std::vector<ModePaiement>& modesPaiement() {
    static const std::vector<ModePaiement> modes = {
        {QStringLiteral("cash"), QStringLiteral("Espèces")},
        {QStringLiteral("card"), QStringLiteral("Carte bancaire")},
        {QStringLiteral("transfer"), QStringLiteral("Virement")},
        {QStringLiteral("mpesa"), QStringLiteral("M-Pesa")},
        {QStringLiteral("orange_money"), QStringLiteral("Orange Money")},
        {QStringLiteral("airtel_money"), QStringLiteral("Airtel Money")},
        {QStringLiteral("afri_money"), QStringLiteral("Afri Money")},
    };
    return modes;
}

// The fallback keeps a mode added on the server readable on receipts until it gets a label here.
QString libelleMode(const QString& code) {
    for (const ModePaiement& m : modesPaiement())
        if (m.code == code) return m.label;
    return code;
}

QString jourIso(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

} // namespace kesoru::ecole
