/*
 * Turns PDF bytes into page sizes, text and images that tests can check, and can save them to
 * disk. Reading and rendering both go through a temporary file.
 */
#include "support/pdf_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QTemporaryFile>

namespace kesoru::test {

namespace {
// Loading from a file is synchronous; from a device it may not be.
bool load(QPdfDocument& document, QTemporaryFile& file, const QByteArray& pdf) {
    // The flush matters because the document opens the file by name and would miss bytes still
    // buffered here.
    if (!file.open() || file.write(pdf) != pdf.size() || !file.flush()) return false;
    return document.load(file.fileName()) == QPdfDocument::Error::None;
}
} // namespace

ReadPdf readPdf(const QByteArray& pdf) {
    ReadPdf out;
    // Declared before the document so that it is destroyed after it.
    QTemporaryFile file;
    QPdfDocument document;
    if (!load(document, file, pdf)) return out;
    out.ok = true;
    for (int i = 0; i < document.pageCount(); ++i) {
        out.pageSizes.append(document.pagePointSize(i));
        out.pageTexts.append(document.getAllText(i).text());
    }
    return out;
}

QImage renderPdfPage(const QByteArray& pdf, int page, qreal scale) {
    QTemporaryFile file;
    QPdfDocument document;
    // Bytes that do not load and a page past the end both give a null image.
    if (!load(document, file, pdf) || page >= document.pageCount()) return {};
    const QSizeF points = document.pagePointSize(page);
    // Scale is pixels per point: 600 by 800 points at 2 gives 1200 by 1600 pixels.
    return document.render(page, (points * scale).toSize());
}

QString savePdf(const QByteArray& pdf, const QString& name) {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/documents");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(pdf);
    return path;
}

} // namespace kesoru::test
