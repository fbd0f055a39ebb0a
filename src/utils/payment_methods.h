#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace kesoru {

// The payment methods as the receipts and invoices print them, (code, label), "cash" first.
const std::vector<std::pair<QString, QString>>& paymentMethods();
// The printed label of a code; a code that is not one of ours is printed as it is.
QString paymentMethodLabel(const QString& code);

// The treasury accounts an expense is paid from, in the order the form lists them. The form shows
// the emoji before the label; documents print the label alone, which every printer font can draw.
struct TreasuryAccount {
    QString code;
    QString emoji;
    QString label;
};
const std::vector<TreasuryAccount>& treasuryAccounts();
// The printed label of an account's code; a code that is not one of ours is printed as it is.
QString treasuryAccountLabel(const QString& code);

} // namespace kesoru
