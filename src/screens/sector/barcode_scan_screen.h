#pragma once

#include "core/date_time.h"
#include "theme/kesoru_tokens.h"
#include "widgets/kesoru_screen.h"

#include <QCoro/QCoroTask>

#include <QColor>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace kesoru {

class KesoruTitleBar;
class VenteViewModel;

// The camera barcode scanner as the scanning screens use it: a preview that fills its area, a
// start, a torch and, with each frame where codes were read, the list of their texts.
class BarcodeScanner : public QObject {
    Q_OBJECT
public:
    ~BarcodeScanner() override = default;
    // The preview, made once, owned by `parent`.
    virtual QWidget* createPreview(QWidget* parent) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual QCoro::Task<void> toggleTorch() = 0;

signals:
    void detected(const QStringList& codes);
};

// The camera through QtMultimedia, frames decoded with ZXing at most every 250 ms.
std::unique_ptr<BarcodeScanner> makeCameraBarcodeScanner();
// Every scanning screen asks this for its scanner; tests install a fake (empty: the camera).
using BarcodeScannerFactory = std::function<std::unique_ptr<BarcodeScanner>()>;
void setBarcodeScannerFactory(BarcodeScannerFactory factory);
std::unique_ptr<BarcodeScanner> makeBarcodeScanner();

// "Vendre par code-barres": one retail unit for each code read, on the sale screen's view model.
class BarcodeScanScreen : public KesoruScreen {
    Q_OBJECT
public:
    explicit BarcodeScanScreen(std::shared_ptr<VenteViewModel> vm, QWidget* parent = nullptr);
    ~BarcodeScanScreen() override;

    void _onDetect(const QStringList& codes);
    void _toggleTorch();

    std::optional<QString> feedback() const { return _feedback; }
    QColor feedbackColor() const { return toneColors(_feedbackTone, false).solid; }
    bool torchOn() const { return _torch; }
    KesoruTitleBar* titleBar() const { return _titleBar; }
    QToolButton* torchButton() const { return _torchButton; }
    QPushButton* terminerButton() const { return _terminer; }
    QLabel* countPill() const { return _count; }
    QLabel* totalLabel() const { return _total; }
    QLabel* feedbackBanner() const { return _banner; }
    BarcodeScanner* scanner() const { return _scanner.get(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _buildFeedbackBanner();
    void _buildCartSummary();
    void _place();

    std::shared_ptr<VenteViewModel> _vm;
    std::unique_ptr<BarcodeScanner> _scanner;
    std::optional<QString> _lastCode;
    std::optional<DateTime> _lastAt;
    std::optional<QString> _feedback;
    StatusTone _feedbackTone = StatusTone::Success;
    bool _torch = false;
    KesoruTitleBar* _titleBar = nullptr;
    QToolButton* _torchButton = nullptr;
    QWidget* _body = nullptr;
    QWidget* _preview = nullptr;
    QWidget* _frame = nullptr;
    QLabel* _banner = nullptr;
    QWidget* _summary = nullptr;
    QLabel* _count = nullptr;
    QLabel* _total = nullptr;
    QPushButton* _terminer = nullptr;
};

// "Scanner le code-barres": closes with the first code read.
class SimpleBarcodeScannerScreen : public KesoruScreen {
    Q_OBJECT
public:
    explicit SimpleBarcodeScannerScreen(QWidget* parent = nullptr);
    ~SimpleBarcodeScannerScreen() override;

    void _onDetect(const QStringList& codes);
    void _toggleTorch();
    bool torchOn() const { return _torch; }
    bool isDone() const { return _done; }
    KesoruTitleBar* titleBar() const { return _titleBar; }
    QToolButton* torchButton() const { return _torchButton; }
    BarcodeScanner* scanner() const { return _scanner.get(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<BarcodeScanner> _scanner;
    bool _done = false;
    bool _torch = false;
    KesoruTitleBar* _titleBar = nullptr;
    QToolButton* _torchButton = nullptr;
    QWidget* _body = nullptr;
    QWidget* _preview = nullptr;
    QWidget* _frame = nullptr;
};

// Opens the one-shot reader above `caller`'s page; the code read, or nothing when the user left.
QCoro::Task<std::optional<QString>> scanBarcodeSimple(QWidget* caller);

} // namespace kesoru
