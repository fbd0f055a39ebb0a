#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/tax_payment_line.h"
#include "models/tax_reversement.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QDate>
#include <QString>

#include <optional>
#include <vector>

// The days and totals the tax screens and their reports write alike.
namespace kesoru::taxes {

// A day as the tax screens write it: dd/MM/yyyy.
QString jourAffiche(const QDate& day);
QString jourAffiche(const DateTime& at);

struct TotalDevise {
    QString devise;
    double total = 0;
};
struct TotalType {
    QString taxe;
    std::vector<TotalDevise> totaux;
};
// Keys in the order they first occur among the lines.
std::vector<TotalDevise> totauxParDevise(const std::vector<TaxPaymentLine>& lines);
std::vector<TotalType> totauxParType(const std::vector<TaxPaymentLine>& lines);
// "15000 CDF / 20.00 USD".
QString texteTotaux(const std::vector<TotalDevise>& totaux);

} // namespace kesoru::taxes

namespace kesoru {

struct PdfTheme;

// The tax collection's A4 reports, 2 cm margins, the content flowing over the pages.

// The totals by currency and by tax, then every line, in the order given (the "actif" lines).
QByteArray rapportTaxesPdf(const std::vector<TaxPaymentLine>& lines, const std::optional<Json>& company,
                           const QDate& from, const QDate& to, const PdfTheme& theme);
QCoro::Task<QByteArray> buildRapportTaxesPdf(std::vector<TaxPaymentLine> lines, std::optional<Json> company, QDate from,
                                             QDate to);

// One row per remittance, every amount with two decimals and its currency.
QByteArray rapportRapprochementsPdf(const std::vector<TaxReversement>& reversements, const std::optional<Json>& company,
                                    const QDate& from, const QDate& to, const PdfTheme& theme);
QCoro::Task<QByteArray> buildRapportRapprochementsPdf(std::vector<TaxReversement> reversements,
                                                      std::optional<Json> company, QDate from, QDate to);

} // namespace kesoru
