#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>

namespace kesoru::test {

// A PDF read back with QtPdf: its pages' sizes in points and their text.
struct ReadPdf {
    bool ok = false;
    QList<QSizeF> pageSizes;
    QStringList pageTexts;

    int pageCount() const { return int(pageSizes.size()); }
    QString text() const { return pageTexts.join(QLatin1Char('\n')); }
};

ReadPdf readPdf(const QByteArray& pdf);
// Page `page` rendered at `scale` pixels per point.
QImage renderPdfPage(const QByteArray& pdf, int page, qreal scale = 2.0);
// Writes the bytes under the test binary's folder, in "documents/"; returns the path.
QString savePdf(const QByteArray& pdf, const QString& name);

} // namespace kesoru::test
