#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/retrait_bon.h"
#include "utils/company_header.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QPageLayout>
#include <QString>

#include <optional>

namespace kesoru {

// What a withdrawal voucher's PDF and ticket print. The payment is given only for a paid
// voucher; without an amount or a method the voucher prints as an unpaid reservation.
struct RetraitBonDocument {
    QString titre;
    QString numeroBon;
    QString clientName;
    Json items = Json::array(); // `RetraitBonItem` maps
    double total = 0;           // francs
    std::optional<double> montantPaye;
    std::optional<QString> paymentCurrency;
    std::optional<QString> paymentMethod;

    // A stored voucher: "BON DE PAIEMENT" with its payment when it is paid, else "BON DE RETRAIT".
    static RetraitBonDocument of(const RetraitBon& bon);
    static QString titreOf(const RetraitBon& bon);
    bool isPaid() const { return montantPaye.has_value() && paymentMethod.has_value(); }
    // "20.00 USD", "46000 CDF".
    QString montantPayeText() const;
};

// "Especes" (no accent, on both documents), "Carte", … ; an unknown key as it stands.
QString retraitPaymentMethodLabel(const QString& key);

// The voucher on one page of `page` (its full size and margins), dated `at`.
QCoro::Task<QByteArray> buildRetraitBonPdfBytes(RetraitBonDocument document, CompanyHeader company, QPageLayout page,
                                                DateTime at);
// The 58 mm ESC/POS ticket, dated `at`.
QByteArray buildRetraitBonTicketBytes(const RetraitBonDocument& document, const CompanyHeader& company,
                                      const DateTime& at);

// The ticket on the saved printer, without a word to the user: Bluetooth off, no saved printer,
// a refused connection or any failure simply ends it. True when the bytes were written. Never
// throws.
QCoro::Task<bool> printRetraitBonTicketSilently(RetraitBonDocument document, CompanyHeader company);

} // namespace kesoru
