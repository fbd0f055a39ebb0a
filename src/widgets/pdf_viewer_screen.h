#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

namespace kesoru {

class KesoruTitleBar;
class PdfPreview;

// A generated document on a page of its own: the title on the brand's dark teal title bar, in
// both palettes, over the preview with its print and share actions under the file name.
class PdfViewerScreen : public QWidget {
    Q_OBJECT
public:
    PdfViewerScreen(const QByteArray& pdf, const QString& fileName, const QString& title, QWidget* parent = nullptr);

    KesoruTitleBar* titleBar() const { return _titleBar; }
    PdfPreview* preview() const { return _preview; }

private:
    KesoruTitleBar* _titleBar = nullptr;
    PdfPreview* _preview = nullptr;
};

} // namespace kesoru
