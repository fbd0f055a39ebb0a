/*
 * Builds receipt tickets and roll PDFs and runs a screen's receipt printing. autoPrint fetches the
 * detail and passes it to printDetail, which asks for the Bluetooth state and then takes either
 * the ticket route through printBluetooth or the PDF route its caller supplied. Failures on the
 * PDF routes are caught and shown once the wait is over, provided the screen is still there.
 * Copies of ReceiptOutput share one state, which keeps the context and the printing flag alive for
 * running coroutines.
 */
#include "utils/receipt_output.h"

#include "core/log.h"
#include "services/receipt_detail.h"
#include "utils/file_name_part.h"
#include "utils/pdf_helpers.h"
#include "utils/pdf_layout.h"

#include <exception>

namespace kesoru {

namespace {

constexpr qreal kRollMargin = 8.5; // 3 mm

} // namespace

// ---- ticket and PDF -----------------------------------------------------------------------

QByteArray buildReceiptTicket(const CompanyHeader& company, escpos::Style nameStyle, const TicketBody& body) {
    escpos::Generator g;
    // Goes out before any text, since it governs how the printer reads the bytes that follow.
    QByteArray out = g.setGlobalCodeTable();
    if (company.logo) {
        // A logo that yields no ticket image is left out, and the ticket goes on with the name.
        if (const std::optional<QImage> logo = ticketLogo(*company.logo)) out += g.image(*logo, escpos::Align::Center);
    }
    out += g.text(stripAccentsForThermal(company.name()), nameStyle);
    out += body(g);
    out += g.feed(2);
    out += g.cut();
    return out;
}

QCoro::Task<QByteArray> buildReceiptRollPdf(PdfBody body) {
    const PdfTheme theme = co_await PdfFonts::theme();
    PdfCanvas canvas;
    // The margin comes off both sides: 226.77 less 17 leaves 209.77 points for the content.
    PdfFlow flow(canvas, kRoll80Width - 2 * kRollMargin);
    body(flow, theme);
    co_return flow.renderRoll(kRoll80Width, kRollMargin);
}

QString receiptPdfFileName(const QString& prefix, const QString& number) {
    return prefix + fileNamePart(number) + QStringLiteral(".pdf");
}

QCoro::Task<void> shareReceiptPdf(std::shared_ptr<PrintContext> context, QByteArray pdf, QString fileName) {
    std::exception_ptr failure;
    try {
        // instance() throws when no service is installed; inside the try, that too ends as a
        // notice.
        QCoro::Task<void> sharing = PrintShareService::instance().sharePdf(context->object(), std::move(pdf), fileName);
        co_await sharing;
    } catch (...) {
        failure = std::current_exception();
    }
    // The screen may have closed during the wait, in which case the failure stays silent.
    if (failure && context->isShown()) context->showNotice(describeError(failure), NoticeKind::Error);
}

QCoro::Task<void> printReceiptWithDialog(std::shared_ptr<PrintContext> context, PdfLayoutBuilder build) {
    std::exception_ptr failure;
    try {
        QCoro::Task<void> printing = PrintShareService::instance().printPdf(
            context->object(), std::move(build), QStringLiteral("Document"), PrintShareService::defaultLayout());
        co_await printing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && context->isShown()) context->showNotice(describeError(failure), NoticeKind::Error);
}

// ---- the screen's printing ----------------------------------------------------------------

ReceiptOutput::ReceiptOutput(std::shared_ptr<PrintContext> context) : _state(std::make_shared<State>()) {
    _state->context = std::move(context);
}

QCoro::Task<bool> ReceiptOutput::printBluetooth(TicketBuilder build) const {
    // The flag is checked and set before the first suspension: a second request is dropped.
    const std::shared_ptr<State> state = _state;
    if (state->printing) co_return false;
    state->printing = true;
    bool sent = false;
    try {
        QCoro::Task<bool> sending =
            printTicketOnBluetooth(state->context, std::move(build), QStringLiteral("Reçu envoyé à l'imprimante"));
        sent = co_await sending;
    } catch (...) {
        // printTicketOnBluetooth reports its own failures; nothing may keep the flag set.
    }
    state->printing = false;
    co_return sent;
}

namespace {
// Takes both arguments by value so that they live in the coroutine itself; an exception from the
// callback comes out where the task is awaited.
QCoro::Task<QByteArray> ticketOf(ReceiptOutput::TicketFor ticket, Json detail) { co_return ticket(detail); }
} // namespace

QCoro::Task<void> ReceiptOutput::printDetail(Json detail, TicketFor ticket, PdfPath pdf) const {
    // This copy keeps the shared state and its context alive across the waits.
    const ReceiptOutput self = *this;
    bool bluetoothOn = false;
    try {
        QCoro::Task<bool> asking = PrinterLink::instance().isBluetoothOn();
        bluetoothOn = co_await asking;
    } catch (...) {
        // An error while asking counts as Bluetooth off, so the receipt still has the PDF route.
        bluetoothOn = false;
    }
    if (!self.context().isShown()) co_return;
    if (bluetoothOn) {
        TicketBuilder build = [ticket, detail] { return ticketOf(ticket, detail); };
        QCoro::Task<bool> printing = self.printBluetooth(std::move(build));
        co_await printing;
        // Ends here whatever the ticket's outcome: a failed or dropped Bluetooth print does not
        // fall back to the PDF.
        co_return;
    }
    std::exception_ptr failure;
    try {
        QCoro::Task<void> making = pdf(std::move(detail));
        co_await making;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self.context().isShown()) self.context().showNotice(describeError(failure), NoticeKind::Error);
}

QCoro::Task<void> ReceiptOutput::autoPrint(QString endpoint, QString queryKey, QString id, TicketFor ticket,
                                           PdfPath pdf) const {
    const ReceiptOutput self = *this;
    QCoro::Task<std::optional<Json>> asking =
        fetchReceiptDetailWhenOnline(std::move(endpoint), std::move(queryKey), std::move(id));
    std::optional<Json> detail = co_await asking;
    if (!detail || !self.context().isShown()) co_return;
    QCoro::Task<void> printing = self.printDetail(std::move(*detail), std::move(ticket), std::move(pdf));
    co_await printing;
}

} // namespace kesoru
