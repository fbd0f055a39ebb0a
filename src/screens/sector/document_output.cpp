/*
 * Runs the work behind a document through the screen's `run`, then hands the result to a viewer
 * page, the share service, the system print or a Bluetooth ticket. Reports and receipts start with
 * the company's header, which `report` or `showReceipt` passes to the caller's builder. Sharing
 * chains two runs, the build and the share, under one busy state. The busy flags taken by
 * reference are written when a run ends, so they must live at least that long.
 */
#include "screens/sector/document_output.h"

#include "services/bluetooth_printer_service.h"
#include "theme/busy_button.h"
#include "utils/print_share_service.h"
#include "widgets/kesoru_screen.h"
#include "widgets/navigator.h"
#include "widgets/pdf_viewer_screen.h"
#include "widgets/receipt_viewer_screen.h"
#include "widgets/widget_print_context.h"

#include <memory>

namespace kesoru {

namespace {

// The payment is queued whatever the printer does; the history prints it again.
QCoro::Task<std::optional<QByteArray>> builtQuietly(QCoro::Task<QByteArray> building) {
    // The await stays inside the try because a failed build rethrows there; the caller then gets
    // nullopt, which is distinct from a PDF with no bytes.
    try {
        co_return co_await building;
    } catch (...) {
        co_return std::nullopt;
    }
}
QCoro::Task<void> printedQuietly(QCoro::Task<void> printing) {
    // A failed print ends like a finished one, so the run around it has no error to show.
    try {
        co_await printing;
    } catch (...) {
    }
}

// Tells only whether an address is stored; the printer is not contacted, so true does not mean it
// is switched on or in reach.
QCoro::Task<bool> printerSaved() {
    QCoro::Task<std::optional<QString>> reading = BluetoothPrinterService().getSavedPrinterMac();
    const std::optional<QString> saved = co_await reading;
    co_return saved.has_value();
}

// The report is made (on the worker, the window free meanwhile), then shared only if its screen
// is still there; busy from the start to the end of both.
void sharedWhileBusy(KesoruScreen* screen, std::function<void(bool)> setBusy, std::function<QCoro::Task<QByteArray>()> build,
                     QString fileName, QString what) {
    setBusy(true);
    // Shared by both callbacks of the first run. Build succeeds: it turns true, the first run's
    // end leaves busy alone and the share's end clears it. Build fails: it stays false and the
    // first run's end clears busy, since no share will.
    auto sharing = std::make_shared<bool>(false); // busy until the share is over
    screen->run(
        build(), what,
        [screen, setBusy, fileName, what, sharing](QByteArray pdf) {
            *sharing = true;
            // Nothing is left to do on success; the end callback clears busy whether the share
            // worked or failed.
            screen->run(PrintShareService::instance().sharePdf(screen, pdf, fileName), what, [] {}, [setBusy] { setBusy(false); });
        },
        [setBusy, sharing] {
            if (!*sharing) setBusy(false);
        });
}

} // namespace

PdfViewerScreen* DocumentOutput::showPdf(QWidget* from, const QByteArray& pdf, const QString& fileName, const QString& title) {
    Navigator* nav = Navigator::of(from);
    if (!nav) return nullptr;
    auto* page = new PdfViewerScreen(pdf, fileName, title);
    (void)nav->push(page, QString());
    return page;
}

// Both parameters are taken by value, so the coroutine keeps its own `build` while it waits for
// the header. A header that fails to load ends the task before `build` is called.
QCoro::Task<QByteArray> DocumentOutput::report(std::optional<int64_t> companyId,
                                               std::function<QCoro::Task<QByteArray>(CompanyHeader)> build) {
    QCoro::Task<CompanyHeader> reading = CompanyHeader::load(companyId);
    CompanyHeader entete = co_await reading;
    QCoro::Task<QByteArray> building = build(std::move(entete));
    co_return co_await building;
}

void DocumentOutput::showReport(KesoruScreen* screen, std::optional<int64_t> companyId,
                                std::function<QCoro::Task<QByteArray>(CompanyHeader)> build, QString fileName,
                                QString title, QString what) {
    screen->run(report(companyId, std::move(build)), std::move(what),
                [screen, fileName, title](QByteArray pdf) { showPdf(screen, pdf, fileName, title); });
}

void DocumentOutput::showReceipt(KesoruScreen* screen, std::optional<int64_t> companyId,
                                 std::function<ReceiptViewerScreen*(const CompanyHeader&)> make, QString what,
                                 std::function<void(ReceiptViewerScreen*)> then) {
    screen->run(CompanyHeader::load(companyId), std::move(what), [screen, make, then](CompanyHeader entete) {
        // Looked up once the header is there, and before `make`, so no viewer is created that
        // nothing would own.
        Navigator* nav = Navigator::of(screen);
        if (!nav) return;
        ReceiptViewerScreen* viewer = make(entete);
        (void)nav->push(viewer, QString());
        // Called after the push, so `then` gets a viewer already handed to the navigator; an empty
        // `then` is skipped.
        if (then) then(viewer);
    });
}

void DocumentOutput::share(KesoruScreen* screen, BusyButton* button, std::function<QCoro::Task<QByteArray>()> build, QString fileName) {
    // The button's own busy state is the guard: a second click during the build or the share
    // starts nothing.
    if (button->isBusy()) return;
    sharedWhileBusy(screen, [button](bool busy) { button->setBusy(busy); }, std::move(build), std::move(fileName),
                    QStringLiteral("Erreur lors de la génération du PDF : "));
}

void DocumentOutput::share(KesoruScreen* screen, bool& busy, std::function<QCoro::Task<QByteArray>()> build, QString fileName,
                           QString what) {
    if (busy) return;
    // The flag is captured by reference and written again when the work ends, so it is best a
    // member of the screen, never a local of the caller.
    sharedWhileBusy(screen, [&busy](bool b) { busy = b; }, std::move(build), std::move(fileName), std::move(what));
}

void DocumentOutput::printSilently(KesoruScreen* screen, QCoro::Task<QByteArray> building, QString documentName) {
    // Both runs get an empty error prefix because the wrappers swallow the failures first. Without
    // a PDF the chain stops here and no print is started.
    screen->run(builtQuietly(std::move(building)), QString(), [screen, documentName](std::optional<QByteArray> pdf) {
        if (pdf) screen->run(printedQuietly(PrintShareService::instance().printFinishedPdf(screen, *pdf, documentName)), QString());
    });
}

void DocumentOutput::ticketOrPdf(KesoruScreen* screen, std::function<void()> ticket, std::function<void()> pdf) {
    // Exactly one of the two actions runs, and only after the stored printer has been read.
    screen->run(printerSaved(), QStringLiteral("Erreur impression : "),
                [ticket = std::move(ticket), pdf = std::move(pdf)](bool saved) { saved ? ticket() : pdf(); });
}

void DocumentOutput::ticketOnce(KesoruScreen* screen, bool& busy, TicketBuilder build, QString sent, QString what) {
    if (busy) return;
    // Set before the run starts, so a second call arriving while the ticket is under way is turned
    // away.
    busy = true;
    // The bool result is ignored here; the end callback alone frees the flag, whatever the
    // outcome.
    screen->run(printTicketOnBluetooth(WidgetPrintContext::of(screen), std::move(build), std::move(sent)), std::move(what),
                [](bool) {}, [&busy] { busy = false; });
}

} // namespace kesoru
