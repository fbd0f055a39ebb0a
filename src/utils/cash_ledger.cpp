/*
 * Turns ledger values into printable text: a treasury key through a fixed table, dates and amounts
 * through the shared formatters.
 */
#include "utils/cash_ledger.h"

#include "core/date_text.h"
#include "utils/money_format.h"

#include <map>

namespace kesoru::cash_report {

QString modePdfLabel(const QString& key) {
    // Built once, on the first call, and only read afterwards.
    static const std::map<QString, QString> table = {{QStringLiteral("cash"), QStringLiteral("Espèces")},
                                                     {QStringLiteral("card"), QStringLiteral("Carte")},
                                                     {QStringLiteral("bank"), QStringLiteral("Banque")},
                                                     {QStringLiteral("mpesa"), QStringLiteral("M-Pesa")},
                                                     {QStringLiteral("orange_money"), QStringLiteral("Orange Money")},
                                                     {QStringLiteral("airtel_money"), QStringLiteral("Airtel Money")},
                                                     {QStringLiteral("afri_money"), QStringLiteral("Afri Money")}};
    // The match is exact, so "Cash" is not found and comes back unchanged, as does an empty key.
    const auto it = table.find(key);
    return it == table.end() ? key : it->second;
}

QString formatDateTime(const DateTime& at) { return dayMinuteText(at); }

QString amountText(double value, int decimals) { return money::fixe(value, decimals); }

} // namespace kesoru::cash_report
