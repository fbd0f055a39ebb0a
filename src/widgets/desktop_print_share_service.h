#pragma once

#include "utils/print_share_service.h"

namespace kesoru {

// The system print dialog (the document is built for the page it settles on, then each page
// printed), and sharing as saving where the user picks, the documents folder by default.
class DesktopPrintShareService : public PrintShareService {
public:
    QCoro::Task<void> printPdf(QObject* context, PdfLayoutBuilder build, QString documentName,
                               QPageLayout proposed) override;
    QCoro::Task<void> sharePdf(QObject* context, QByteArray pdf, QString fileName) override;
};

// The installed service, the desktop one when none was installed.
PrintShareService& printShareService();

} // namespace kesoru
