/*
 * Keeps two fixed tables of codes with French labels, one for payment methods and one for treasury
 * accounts, and turns a code into its label by scanning the matching table from the top. The
 * lookups read the same tables the list functions hand out, so a row added to a table is found by
 * its lookup too.
 */
#include "utils/payment_methods.h"

namespace kesoru {

const std::vector<std::pair<QString, QString>>& paymentMethods() {
    // Built on the first call and kept for the life of the process, so the reference handed out
    // stays valid.
    static const std::vector<std::pair<QString, QString>> methods = {
        {QStringLiteral("cash"), QStringLiteral("Espèces")},
        {QStringLiteral("card"), QStringLiteral("Carte")},
        {QStringLiteral("transfer"), QStringLiteral("Virement")},
        {QStringLiteral("mpesa"), QStringLiteral("M-Pesa")},
        {QStringLiteral("orange_money"), QStringLiteral("Orange Money")},
        {QStringLiteral("airtel_money"), QStringLiteral("Airtel Money")},
        {QStringLiteral("afri_money"), QStringLiteral("Afri Money")},
    };
    return methods;
}

QString paymentMethodLabel(const QString& code) {
    for (const auto& [c, label] : paymentMethods())
        if (c == code) return label;
    // The comparison is exact: "Cash" matches no row and comes back as "Cash".
    return code;
}

const std::vector<TreasuryAccount>& treasuryAccounts() {
    // These codes differ from the payment methods: "bank" stands here where "transfer" stands
    // there.
    static const std::vector<TreasuryAccount> accounts = {
        {QStringLiteral("cash"), QStringLiteral("💰"), QStringLiteral("Espèces")},
        {QStringLiteral("card"), QStringLiteral("💳"), QStringLiteral("Carte bancaire")},
        {QStringLiteral("bank"), QStringLiteral("🏦"), QStringLiteral("Compte bancaire")},
        {QStringLiteral("mpesa"), QStringLiteral("📱"), QStringLiteral("M-Pesa")},
        {QStringLiteral("orange_money"), QStringLiteral("📱"), QStringLiteral("Orange Money")},
        {QStringLiteral("airtel_money"), QStringLiteral("📱"), QStringLiteral("Airtel Money")},
        {QStringLiteral("afri_money"), QStringLiteral("📱"), QStringLiteral("Afri Money")},
    };
    return accounts;
}

QString treasuryAccountLabel(const QString& code) {
    for (const TreasuryAccount& a : treasuryAccounts())
        if (a.code == code) return a.label;
    return code;
}

} // namespace kesoru
