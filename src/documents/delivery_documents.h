#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "utils/company_header.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QPageLayout>
#include <QString>

namespace kesoru::livraisons {

// "05/03/2025 14:07"; "-" for no text or a text that is not a date.
QString formatDateTime(const Json& text);

} // namespace kesoru::livraisons

namespace kesoru {

// A delivery's document: "BON DE LIVRAISON" until its payment is confirmed, "FACTURE" after.
// The delivery display map as the deliveries screen lists it; every amount is in francs.
struct DeliveryDocument {
    CompanyHeader header;
    Json delivery = Json::object();
    QString agent = QStringLiteral("—");

    bool confirmed() const; // `statut` "confirmed"
    QString title() const;
    QString clientLabel() const; // "Client externe" when it comes out empty
    QString date() const;        // dd/MM/yyyy HH:mm, "-" without a readable date

    static DeliveryDocument of(Json delivery, CompanyHeader header);
};

// One page of the layout's size (content taller than it is scaled down).
QCoro::Task<QByteArray> buildDeliveryPdf(DeliveryDocument document, QPageLayout page);
// The 58 mm ESC/POS ticket; ends with the company's `invoice_footer` when it has one.
QByteArray buildDeliveryThermalTicketBytes(const DeliveryDocument& document);

// "REÇU DE PAIEMENT" of a payment on a delivery's debt, dated when it prints.
struct DebtReceipt {
    CompanyHeader header;
    Json delivery = Json::object();
    QString method;
    double amount = 0; // francs
    double reste = 0;  // francs
    DateTime printedAt;

    QString modeLabel() const; // "Espèces", "Carte", "Virement", else the key as it stands
    QString clientLabel() const;
    QString printedText() const; // dd/MM/yyyy HH:mm
};

QCoro::Task<QByteArray> buildDebtReceiptPdf(DebtReceipt receipt, QPageLayout page);
QByteArray buildDebtReceiptTicketBytes(const DebtReceipt& receipt);

} // namespace kesoru
