#pragma once

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QPageLayout>
#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace kesoru {

// Builds a document for the page the print dialog settled on (its full size; the builder keeps
// its own margins).
using PdfLayoutBuilder = std::function<QCoro::Task<QByteArray>(QPageLayout page)>;

// The system print dialog and the handing of a PDF to the user, as the document builders see
// them. The desktop side lives with the widgets; tests install a fake.
class PrintShareService {
public:
    virtual ~PrintShareService() = default;

    // Opens the print dialog over `context` (proposing `proposed`), builds the document for the
    // page it settles on and prints it; completes when the dialog is done. A failure while
    // building or printing throws.
    virtual QCoro::Task<void> printPdf(QObject* context, PdfLayoutBuilder build, QString documentName,
                                       QPageLayout proposed) = 0;
    // Hands the bytes to the user under `fileName`; completes when that is done. Throws on failure.
    virtual QCoro::Task<void> sharePdf(QObject* context, QByteArray pdf, QString fileName) = 0;
    // Prints a finished document as it was made: whatever page the dialog settles on, the same
    // bytes are printed (each page scaled to fit).
    QCoro::Task<void> printFinishedPdf(QObject* context, QByteArray pdf, QString documentName);

    // The installed service; throws when none was installed.
    static PrintShareService& instance();
    static bool hasInstance();
    static void setInstance(std::unique_ptr<PrintShareService> service);

    // The proposal of a print with no page of its own: A4 portrait.
    static QPageLayout defaultLayout();
};

} // namespace kesoru
