#pragma once

#include "core/json.h"
#include "utils/company_header.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QPageLayout>
#include <QString>

#include <vector>

namespace kesoru {

// An order's invoice, "FACTURE COMMANDE": the order display map as the orders screen lists it,
// the company header and who took the order. Amounts are printed in the order's own currency.
struct CommandeInvoice {
    CompanyHeader header;
    Json order = Json::object();
    QString agent = QStringLiteral("—");

    // The typed name, or the linked client's names; "Client de passage" when that is empty.
    QString clientLabel() const;
    QString statusLabel() const;
    QString symbol() const; // "$" or "FC"
    QString money(double value) const; // "12.50 $", "12500 FC"
    QString date() const;   // dd/MM/yyyy HH:mm
    double reste() const;

    // The agent: "—" without `created_by`, else the user's display name.
    static QString agentOf(const Json& order);
    static CommandeInvoice of(Json order, CompanyHeader header);
};

class PdfFlow;
struct PdfTheme;

// One line of an invoice's table, as printed.
struct InvoiceItemRow {
    QString name; // bold, at most two lines
    QString unitPrice; // "PU: …", grey under the name
    QString quantity;
    QString amount;
};
// PRODUIT | QTÉ | PRIX in the proportion 5 : 1 : 2, a shaded heading, rules between rows only.
void addInvoiceItemsTable(PdfFlow& flow, const PdfTheme& theme, const std::vector<InvoiceItemRow>& rows);

// The proposal for the print dialog: A4 with 2 cm margins.
QPageLayout commandeInvoicePage();
// One page of the layout's size (content taller than it is scaled down).
QCoro::Task<QByteArray> buildCommandeInvoicePdf(CommandeInvoice invoice, QPageLayout page);
// The 58 mm ESC/POS ticket.
QByteArray buildCommandeThermalTicketBytes(const CommandeInvoice& invoice);

} // namespace kesoru
