#pragma once

#include "utils/pdf_helpers.h"
#include "utils/cash_ledger.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <vector>

namespace kesoru {

// The cash report as the screen shows it: nothing is read again.
struct CashReportDocument {
    QDate from;
    QDate to;
    QDate generatedOn;
    double usdRate = cash_report::kTauxDefaut;
    std::vector<cash_report::LedgerRow> ledgerFc;
    std::vector<cash_report::LedgerRow> ledgerUsd;
    cash_report::Totals totals;
};

// A4 landscape: both ledgers, then the totals; header and footer on every page.
QByteArray buildCashReportPdf(const CashReportDocument& doc, const PdfTheme& theme);
// "rapport_caisse_" + the day as yyyy-MM-dd + ".pdf".
QString cashReportFileName(QDate day);

} // namespace kesoru
