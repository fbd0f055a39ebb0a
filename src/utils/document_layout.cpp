#include "utils/document_layout.h"

#include "services/database/worker_read.h"

#include <utility>

namespace kesoru {

QCoro::Task<QByteArray> layOutOnWorker(std::function<QByteArray(const PdfTheme&)> layout) {
    QCoro::Task<PdfTheme> loading = PdfFonts::theme();
    const PdfTheme theme = co_await loading;
    // The layout's captures (the document's rows) are freed on the worker with the job.
    QCoro::Task<QByteArray> laying = runOnWorker<QByteArray>([layout = std::move(layout), theme] { return layout(theme); });
    co_return co_await laying;
}

} // namespace kesoru
