#pragma once

#include "widgets/kesoru_screen.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;
class QToolButton;

namespace kesoru {

class KesoruTitleBar;

// Builds the document again each time it is called.
using PdfBytesBuilder = std::function<QCoro::Task<QByteArray>()>;

// A finished document on screen (the caller's preview), shared as a PDF or printed through the
// system print dialog. Knows nothing of the document's content.
class ReceiptViewerScreen : public KesoruScreen {
    Q_OBJECT
public:
    ReceiptViewerScreen(QString title, QWidget* preview, PdfBytesBuilder buildPdfBytes, QString fileName,
                        QWidget* parent = nullptr);

    bool isSharing() const { return _sharing; }
    bool isPrinting() const { return _printing; }
    QToolButton* shareButton() const { return _shareButton; }
    QToolButton* printButton() const { return _printButton; }
    QPushButton* shareFab() const { return _fab; }
    KesoruTitleBar* titleBar() const { return _titleBar; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> _sharePdf();
    QCoro::Task<void> _printSystem();
    void _render();
    void _placeFab();

    PdfBytesBuilder _build;
    QString _fileName;
    bool _sharing = false;
    bool _printing = false;
    KesoruTitleBar* _titleBar = nullptr;
    QToolButton* _shareButton = nullptr;
    QToolButton* _printButton = nullptr;
    QPushButton* _fab = nullptr;
};

// Shows a spinner in place of the tool button's icon and disables it while `busy`.
void setToolButtonBusy(QToolButton* button, bool busy);

} // namespace kesoru
