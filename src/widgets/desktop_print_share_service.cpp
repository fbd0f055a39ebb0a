#include "widgets/desktop_print_share_service.h"

#include "core/private_file.h"
#include "widgets/dialog_wait.h"

#include <QCoro/QCoroSignal>

#include <QDir>
#include <QFileDialog>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QWidget>

#include <memory>
#include <stdexcept>

namespace kesoru {

namespace {

QWidget* parentWidget(QObject* context) {
    if (auto* w = qobject_cast<QWidget*>(context)) return w->window();
    return nullptr;
}

// Renders each page at the printer's resolution, scaled to fit its printable area.
void printPages(const QByteArray& pdf, QPrinter& printer) {
    QTemporaryFile file;
    if (!file.open() || file.write(pdf) != pdf.size() || !file.flush())
        throw std::runtime_error("fichier temporaire impossible");
    QPdfDocument document;
    if (document.load(file.fileName()) != QPdfDocument::Error::None) throw std::runtime_error("document PDF illisible");
    QPainter painter;
    if (!painter.begin(&printer)) throw std::runtime_error("imprimante indisponible");
    const QRectF pageRect = printer.pageRect(QPrinter::DevicePixel);
    for (int i = 0; i < document.pageCount(); ++i) {
        if (i > 0) printer.newPage();
        const QSizeF points = document.pagePointSize(i);
        const qreal scale = qMin(pageRect.width() / points.width(), pageRect.height() / points.height());
        const QImage image = document.render(i, (points * scale).toSize());
        painter.drawImage(QPointF(0, 0), image);
    }
    painter.end();
}

} // namespace

QCoro::Task<void> DesktopPrintShareService::printPdf(QObject* context, PdfLayoutBuilder build, QString documentName,
                                                     QPageLayout proposed) {
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(documentName);
    printer->setPageLayout(proposed);
    QPointer<QPrintDialog> dialog = new QPrintDialog(printer.get(), parentWidget(context));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const int result = co_await openAndWait(QPointer<QDialog>(dialog.data()));
    if (result != QDialog::Accepted) co_return;
    const QByteArray pdf = co_await build(printer->pageLayout());
    printPages(pdf, *printer);
}

QCoro::Task<void> DesktopPrintShareService::sharePdf(QObject* context, QByteArray pdf, QString fileName) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QPointer<QFileDialog> dialog = new QFileDialog(parentWidget(context), QStringLiteral("Enregistrer le document"),
                                                   QDir(folder).filePath(fileName), QStringLiteral("Documents PDF (*.pdf)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QString chosen;
    QObject::connect(dialog.data(), &QFileDialog::fileSelected, dialog.data(), [&chosen](const QString& path) { chosen = path; });
    co_await openAndWait(QPointer<QDialog>(dialog.data()));
    if (chosen.isEmpty()) co_return;
    QSaveFile file(chosen);
    const bool opened = file.open(QIODevice::WriteOnly);
    if (opened) makeOwnerOnly(file);
    if (!opened || file.write(pdf) != pdf.size() || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());
}

PrintShareService& printShareService() {
    if (!PrintShareService::hasInstance()) PrintShareService::setInstance(std::make_unique<DesktopPrintShareService>());
    return PrintShareService::instance();
}

} // namespace kesoru
