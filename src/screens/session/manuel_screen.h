#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QStackedWidget;

namespace kesoru {

class KesoruTitleBar;
class PdfPreview;

// "/manuel": the user manual shipped with the application, with print and share.
class ManuelScreen : public QWidget {
    Q_OBJECT
public:
    static QString defaultAssetPath(); // ":/assets/manuel/manuel_kesoru.pdf"

    explicit ManuelScreen(QWidget* parent = nullptr);
    // Another asset in place of the packaged manual.
    explicit ManuelScreen(QString assetPath, QWidget* parent = nullptr);

    std::optional<QByteArray> bytes() const { return _bytes; }
    std::optional<QString> errorMessage() const { return _error; }
    PdfPreview* preview() const { return _preview; }
    KesoruTitleBar* titleBar() const { return _titleBar; }
    QLabel* errorLabel() const { return _errorLabel; }

private:
    void _load();
    void _render();

    QString _assetPath;
    std::optional<QByteArray> _bytes;
    std::optional<QString> _error;
    KesoruTitleBar* _titleBar = nullptr;
    QStackedWidget* _pages = nullptr;
    QLabel* _errorLabel = nullptr;
    PdfPreview* _preview = nullptr;
};

} // namespace kesoru
