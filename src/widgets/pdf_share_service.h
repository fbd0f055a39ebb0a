#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QWidget;

namespace kesoru {

// Prints and shares finished PDF documents. The bytes are handed over as they are: no page
// format is asked for and nothing is re-rendered for sharing. Tests install a fake.
class PdfShareService {
public:
    virtual ~PdfShareService() = default;

    // Asks for a printer and prints every page.
    virtual void print(QWidget* parent, const QByteArray& pdf, const QString& documentName) = 0;
    // Hands a copy of the document, named `fileName`, to the user (on the desktop: saved where
    // they choose, the documents folder by default).
    virtual void share(QWidget* parent, const QByteArray& pdf, const QString& fileName) = 0;

    static PdfShareService& instance();
    // Null puts the desktop service back.
    static void setInstance(std::unique_ptr<PdfShareService> service);
};

// The print dialog and a save dialog of the desktop.
class DesktopPdfShareService : public PdfShareService {
public:
    void print(QWidget* parent, const QByteArray& pdf, const QString& documentName) override;
    void share(QWidget* parent, const QByteArray& pdf, const QString& fileName) override;
};

} // namespace kesoru
