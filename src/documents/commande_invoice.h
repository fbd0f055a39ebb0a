#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/client.h"
#include "utils/company_header.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QPageLayout>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// How an order's or a delivery's values read and print, on its documents and on the screens that
// list them alike.
namespace kesoru::commandes {

// A value of a display map as a number: null 0, a number as is, text parsed (0 when it is not
// a number).
double asNum(const Json& value);
// A value as an integer id: a whole number or its text; none otherwise.
std::optional<int64_t> asId(const Json& value);
// A value as text; empty for null.
QString asText(const Json& value);
// The value of `key` in a map; null when absent or when `map` is not an object.
const Json& valueAt(const Json& map, const char* key);
// The client a card or a document names: the typed `client_name` without `client_id`, else the
// linked client's first and last names; `fallback` when that comes out empty or the typed name
// is absent.
QString clientLabel(const Json& map, const QString& fallback);
QString clientLabel(const std::optional<int64_t>& clientId, const std::optional<QString>& clientName,
                    const std::optional<Client>& client, const QString& fallback);
// The name a form shows for who an order or a delivery names: the linked client's first and last
// names (empty when it is not found), else the typed name.
QString formClientName(const std::optional<int64_t>& clientId, const std::optional<QString>& clientName,
                       const std::optional<Client>& client);
// A debt only above 0.01 (after the float noise of a subtraction: 100 − 99.99 is no debt).
bool isDebt(double reste);
// "05/03/2025 14:07" in local time; empty for no text; a text that is not a date as it stands.
QString formatDateTime(const Json& text);
QString formatDateTime(const DateTime& at);

} // namespace kesoru::commandes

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
