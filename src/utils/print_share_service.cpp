/*
 * Holds the one installed print service, and prints finished PDFs by wrapping their bytes in a
 * builder that ignores the page chosen.
 */
#include "utils/print_share_service.h"

#include <stdexcept>

namespace kesoru {

namespace {
std::unique_ptr<PrintShareService>& slot() {
    static std::unique_ptr<PrintShareService> s;
    return s;
}

QCoro::Task<QByteArray> asMade(QByteArray pdf) { co_return pdf; }
} // namespace

PrintShareService& PrintShareService::instance() {
    if (!slot()) throw std::runtime_error("Service d'impression indisponible");
    return *slot();
}

bool PrintShareService::hasInstance() { return slot() != nullptr; }

// Destroys the service installed before, so a reference obtained earlier from instance() must not
// be kept across this call.
void PrintShareService::setInstance(std::unique_ptr<PrintShareService> service) { slot() = std::move(service); }

QCoro::Task<void> PrintShareService::printFinishedPdf(QObject* context, QByteArray pdf, QString documentName) {
    // The builder owns a copy of the bytes, so each call can hand out the whole document again.
    PdfLayoutBuilder same = [pdf](QPageLayout) { return asMade(pdf); };
    QCoro::Task<void> printing = printPdf(context, std::move(same), std::move(documentName), defaultLayout());
    co_await printing;
}

QPageLayout PrintShareService::defaultLayout() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

} // namespace kesoru
