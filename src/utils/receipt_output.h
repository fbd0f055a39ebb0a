#pragma once

#include "core/json.h"
#include "utils/company_header.h"
#include "utils/escpos.h"
#include "utils/print_context.h"
#include "utils/print_share_service.h"
#include "utils/thermal_print.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace kesoru {

class PdfFlow;
struct PdfTheme;

// The 58 mm ticket every receipt prints: the CP1252 code table, the logo (at most 180 × 90),
// the company name without accents in `nameStyle`, then `body`, then a 2-line feed and a cut.
using TicketBody = std::function<QByteArray(escpos::Generator&)>;
QByteArray buildReceiptTicket(const CompanyHeader& company, escpos::Style nameStyle, const TicketBody& body);

// One 80 mm page (226.77 pt) as tall as its content, 8.5 pt margins on every side.
using PdfBody = std::function<void(PdfFlow&, const PdfTheme&)>;
QCoro::Task<QByteArray> buildReceiptRollPdf(PdfBody body);

// `prefix` + the number + ".pdf", with "/", "\", ":" and control characters of the number as "-".
QString receiptPdfFileName(const QString& prefix, const QString& number);

// One screen's receipt printing. Copies share the screen's `_printing` flag, so a running
// coroutine keeps it alive after the screen is gone.
class ReceiptOutput {
public:
    explicit ReceiptOutput(std::shared_ptr<PrintContext> context);

    bool printing() const { return _state->printing; }
    PrintContext& context() const { return *_state->context; }

    // Bluetooth printing: a second call while one runs is dropped (false at once); then the
    // shared flow (switch, saved printer or choice, one retry, "Reçu envoyé à l'imprimante").
    QCoro::Task<bool> printBluetooth(TicketBuilder build) const;

    // What a receipt is made of, from the detail map.
    using TicketFor = std::function<QByteArray(const Json& detail)>;
    using PdfPath = std::function<QCoro::Task<void>(Json detail)>;

    // The Bluetooth switch alone decides: on, the ticket; off, the screen's PDF path.
    QCoro::Task<void> printDetail(Json detail, TicketFor ticket, PdfPath pdf) const;
    // The detail from the server when it can be reached (services/receipt_detail.h), then
    // printDetail; silent whenever nothing can be printed.
    QCoro::Task<void> autoPrint(QString endpoint, QString queryKey, QString id, TicketFor ticket, PdfPath pdf) const;

private:
    struct State {
        std::shared_ptr<PrintContext> context;
        bool printing = false;
    };
    std::shared_ptr<State> _state;
};

// The salon receipts' PDF path: the roll is handed to the share service under `fileName`.
// A failure is shown red as it stands.
QCoro::Task<void> shareReceiptPdf(std::shared_ptr<PrintContext> context, QByteArray pdf, QString fileName);
// The rental receipts' PDF path: the print dialog (job "Document", A4 proposed) lays out the
// document on the page it settles on.
QCoro::Task<void> printReceiptWithDialog(std::shared_ptr<PrintContext> context, PdfLayoutBuilder build);

} // namespace kesoru
