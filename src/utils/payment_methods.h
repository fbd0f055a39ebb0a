#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace kesoru {

// The payment methods as the receipts and invoices print them, (code, label), "cash" first.
const std::vector<std::pair<QString, QString>>& paymentMethods();
// The printed label of a code; a code that is not one of ours is printed as it is.
QString paymentMethodLabel(const QString& code);

} // namespace kesoru
