/*
 * Prints PDF bytes through the system print dialog and saves them through a file dialog, behind a
 * service that can be swapped. Both dialogs are opened without blocking: print and share return at
 * once, and the work runs in a lambda when the user accepts. The lambdas therefore hold their own
 * copies of what they need, and failures go to the log because no caller is waiting.
 */
#include "widgets/pdf_share_service.h"

#include "core/log.h"
#include "core/private_file.h"

#include <QDir>
#include <QFileDialog>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace kesoru {

namespace {
// The one owner of the current service, built on first use; instance() and setInstance() both go
// through it.
std::unique_ptr<PdfShareService>& slot() {
    static std::unique_ptr<PdfShareService> s;
    return s;
}

// Renders each page at the printer's resolution onto its page.
void printPages(const QByteArray& pdf, QPrinter& printer) {
    // Loading from a file is synchronous; from a device it may not be.
    QTemporaryFile file;
    // The flush matters: the document opens the file by name and would miss bytes still in this
    // object's buffer.
    if (!file.open() || file.write(pdf) != pdf.size() || !file.flush()) {
        log(QStringLiteral("❌ Erreur impression: fichier temporaire impossible"));
        return;
    }
    QPdfDocument document;
    if (document.load(file.fileName()) != QPdfDocument::Error::None) {
        log(QStringLiteral("❌ Erreur impression: document PDF illisible"));
        return;
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        log(QStringLiteral("❌ Erreur impression: imprimante indisponible"));
        return;
    }
    const QRectF pageRect = printer.pageRect(QPrinter::DevicePixel);
    for (int i = 0; i < document.pageCount(); ++i) {
        // begin() already opened the first page, so a new one is started only from the second on.
        if (i > 0) printer.newPage();
        const QSizeF points = document.pagePointSize(i);
        // The smaller ratio fits the whole page without distortion: 600 x 800 points on 4800 x
        // 7200 pixels gives min(8, 9) = 8, so an image of 4800 x 6400.
        const qreal scale = qMin(pageRect.width() / points.width(), pageRect.height() / points.height());
        const QSize pixels = (points * scale).toSize();
        const QImage image = document.render(i, pixels);
        painter.drawImage(QPointF(0, 0), image);
    }
    painter.end();
}
} // namespace

PdfShareService& PdfShareService::instance() {
    auto& s = slot();
    if (!s) s = std::make_unique<DesktopPdfShareService>();
    return *s;
}

// Destroys the previous service, so a reference taken earlier from instance() must not be used
// afterwards.
void PdfShareService::setInstance(std::unique_ptr<PdfShareService> service) { slot() = std::move(service); }

void DesktopPdfShareService::print(QWidget* parent, const QByteArray& pdf, const QString& documentName) {
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(documentName);
    auto* dialog = new QPrintDialog(printer.get(), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog has only a raw pointer to the printer; the shared pointer captured here keeps it
    // alive after print() returns.
    QObject::connect(dialog, &QDialog::accepted, dialog, [printer, pdf] { printPages(pdf, *printer); });
    dialog->open();
}

void DesktopPdfShareService::share(QWidget* parent, const QByteArray& pdf, const QString& fileName) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    auto* dialog = new QFileDialog(parent, QStringLiteral("Enregistrer le document"), QDir(folder).filePath(fileName),
                                   QStringLiteral("Documents PDF (*.pdf)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [pdf](const QString& path) {
        QSaveFile file(path);
        const bool opened = file.open(QIODevice::WriteOnly);
        if (opened) makeOwnerOnly(file);
        // QSaveFile replaces the target only on commit(), so after a failed or short write a file
        // already at that path stays as it was.
        if (!opened || file.write(pdf) != pdf.size() || !file.commit())
            log(QStringLiteral("❌ Erreur partage: ") + file.errorString());
    });
    dialog->open();
}

} // namespace kesoru
