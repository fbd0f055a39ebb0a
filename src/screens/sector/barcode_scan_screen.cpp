/*
 * Reads barcodes from a camera for two screens: one stays open and adds each product read to the
 * sale's cart, the other returns a single code to its caller. Both get a BarcodeScanner from a
 * replaceable factory, build the same page with buildCameraPage, connect to detected and only then
 * start the camera. Frames pass from the video sink to the decoder, then as a list of codes to the
 * screen's _onDetect, which uses the first. The preview, aim frame and overlays lie in no layout,
 * so each screen places them itself whenever it is resized.
 */
#include "screens/sector/barcode_scan_screen.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/stock_tolerance.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "utils/barcode_decoder.h"
#include "utils/money_format.h"
#include "viewmodels/vente_viewmodel.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"

#include <QCamera>
#include <QCameraDevice>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

namespace kesoru {
namespace {

// Two seconds, in microseconds like the DateTime differences it is compared with; the interval
// below is in milliseconds.
constexpr int64_t kRepeatMicroseconds = 2000000;
// Limits decoding to about four frames a second.
constexpr int kReportIntervalMs = 250;

// Shows the camera in a video widget and decodes frames taken from that widget's own sink. The
// camera exists only after createPreview has found a device; until then start, stop and
// toggleTorch do nothing.
class CameraBarcodeScanner : public BarcodeScanner {
public:
    QWidget* createPreview(QWidget* parent) override {
        const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
        // Without a camera a label stands in for the preview and _camera stays null, so the page
        // still opens and can be left as usual.
        if (inputs.isEmpty()) {
            auto* none = new QLabel(QStringLiteral("Aucune caméra disponible"), parent);
            none->setObjectName(QStringLiteral("noCamera"));
            none->setAlignment(Qt::AlignCenter);
            none->setStyleSheet(QStringLiteral("color: %1; background: black;").arg(styleColor(KesoruDesktopPalette(true).mutedText())));
            log(QStringLiteral("📱 Aucune caméra disponible pour le scanner"));
            return none;
        }
        // Starts from the system's default camera and replaces it with a back-facing one if there
        // is any; with several, the last in the list wins.
        QCameraDevice device = QMediaDevices::defaultVideoInput();
        for (const QCameraDevice& d : inputs)
            if (d.position() == QCameraDevice::BackFace) device = d;
        // The scanner owns the camera, while the video widget belongs to the page it is shown on.
        _camera = new QCamera(device, this);
        _session.setCamera(_camera);
        auto* video = new QVideoWidget(parent);
        video->setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
        _session.setVideoOutput(video);
        connect(video->videoSink(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            // Drops a frame before the costly conversion to an image when the last one taken is
            // too recent: after one taken at 0 ms, a frame at 249 ms is skipped and one at 250 ms
            // is decoded.
            if (_clock.isValid() && _clock.elapsed() < kReportIntervalMs) return;
            // Restarted before decoding, so the time spent decoding counts towards the interval.
            _clock.restart();
            const QStringList codes = decodeBarcodes(frame.toImage());
            if (!codes.isEmpty()) emit detected(codes);
        });
        connect(_camera, &QCamera::errorOccurred, this,
                [](QCamera::Error, const QString& text) { log(QStringLiteral("❌ Caméra: ") + text); });
        return video;
    }
    void start() override {
        if (_camera) _camera->start();
    }
    void stop() override {
        if (_camera) _camera->stop();
    }
    QCoro::Task<void> toggleTorch() override {
        if (_camera && _camera->isTorchModeSupported(QCamera::TorchOn))
            _camera->setTorchMode(_camera->torchMode() == QCamera::TorchOn ? QCamera::TorchOff : QCamera::TorchOn);
        co_return;
    }

private:
    QMediaCaptureSession _session;
    QCamera* _camera = nullptr;
    QElapsedTimer _clock;
};

// A function-local static is created at first use, so it is ready however early a factory is set.
// It starts empty, which makeBarcodeScanner takes to mean the camera.
BarcodeScannerFactory& factory() {
    static BarcodeScannerFactory f;
    return f;
}

QToolButton* makeTorchButton(KesoruTitleBar* bar, std::function<void()> action) {
    QToolButton* b = bar->addAction(KesoruIcon::Info, QStringLiteral("Torche"), std::move(action));
    // Replaces the Info icon passed to addAction just above.
    b->setIcon(materialIcon(QStringLiteral("flash_off"), Qt::white));
    return b;
}

void showTorch(QToolButton* b, bool on) {
    b->setIcon(materialIcon(on ? QStringLiteral("flash_on") : QStringLiteral("flash_off"), Qt::white));
    // Keeps the torch state readable on the button itself, since an icon cannot be queried for it.
    b->setProperty("torchOn", on);
}

QWidget* aimFrame(QWidget* parent) {
    auto* frame = new QWidget(parent);
    frame->setObjectName(QStringLiteral("scanFrame"));
    // The frame lies over the preview and must not catch clicks meant for what is under it.
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    frame->setAttribute(Qt::WA_StyledBackground);
    QColor edge = KesoruDesktopPalette(true).text();
    edge.setAlphaF(0.85);
    frame->setStyleSheet(QStringLiteral("#scanFrame { border: 2px solid %1; border-radius: 14px; background: transparent; }")
                             .arg(styleColor(edge)));
    frame->setFixedSize(260, 160);
    return frame;
}

void leave(KesoruScreen* screen, QVariant result = {}) {
    // Pops only when this screen is the page on top, otherwise another page would be removed in
    // its place. On the close path the result is dropped.
    if (Navigator* nav = Navigator::of(screen); nav && nav->currentPage() == screen) nav->pop(std::move(result));
    else screen->close();
}

QWidget* blackBody(QWidget* parent) {
    auto* body = new QWidget(parent);
    body->setObjectName(QStringLiteral("scanBody"));
    body->setAttribute(Qt::WA_StyledBackground);
    body->setStyleSheet(QStringLiteral("#scanBody { background: black; }"));
    return body;
}

// The camera page both readers share: back and torch in the title bar, the black body, the
// camera's preview and the aim frame over it.
struct CameraPage {
    KesoruTitleBar* titleBar = nullptr;
    QToolButton* torch = nullptr;
    QWidget* body = nullptr;
    QWidget* preview = nullptr;
    QWidget* frame = nullptr;
};

// Builds the page and returns plain pointers; the widgets belong to their Qt parents, not to the
// struct. The preview is created before the aim frame because later siblings stack on top. Neither
// gets a position here: that is left to the screen.
CameraPage buildCameraPage(KesoruScreen* screen, BarcodeScanner& scanner, const QString& title,
                           std::function<void()> toggleTorch) {
    screen->setPaintsPageBackground(false);
    auto* column = new QVBoxLayout(screen);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    CameraPage page;
    page.titleBar = new KesoruTitleBar(title, screen);
    page.titleBar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour"), [screen] { leave(screen); });
    page.torch = makeTorchButton(page.titleBar, std::move(toggleTorch));
    column->addWidget(page.titleBar);
    page.body = blackBody(screen);
    column->addWidget(page.body, 1);
    page.preview = scanner.createPreview(page.body);
    page.frame = aimFrame(page.body);
    return page;
}

// The torch flag and icon change once the camera did switch it.
void toggleTorchOf(KesoruScreen* screen, BarcodeScanner& scanner, bool& torch, QToolButton* button) {
    // The callback writes through a reference to the screen's own flag, so the flag and the button
    // must outlive the task.
    screen->run(scanner.toggleTorch(), QStringLiteral("Erreur: "), [&torch, button] {
        torch = !torch;
        showTorch(button, torch);
    });
}

} // namespace

std::unique_ptr<BarcodeScanner> makeCameraBarcodeScanner() { return std::make_unique<CameraBarcodeScanner>(); }

// Affects only scanners made afterwards; an empty function brings the camera back.
void setBarcodeScannerFactory(BarcodeScannerFactory f) { factory() = std::move(f); }

std::unique_ptr<BarcodeScanner> makeBarcodeScanner() {
    return factory() ? factory()() : makeCameraBarcodeScanner();
}

// ---- scan to sell ------------------------------------------------------------------------

BarcodeScanScreen::BarcodeScanScreen(std::shared_ptr<VenteViewModel> vm, QWidget* parent)
    : KesoruScreen(parent), _vm(std::move(vm)), _scanner(makeBarcodeScanner()) {
    setObjectName(QStringLiteral("barcodeScanScreen"));
    const CameraPage page = buildCameraPage(this, *_scanner, QStringLiteral("Vendre par code-barres"), [this] { _toggleTorch(); });
    _titleBar = page.titleBar;
    _torchButton = page.torch;
    _body = page.body;
    _preview = page.preview;
    _frame = page.frame;
    // The banner comes first and its call to _place returns early, as there is no summary yet.
    // Building the summary then places everything at once.
    _buildFeedbackBanner();
    _buildCartSummary();
    connect(_scanner.get(), &BarcodeScanner::detected, this, [this](const QStringList& codes) { _onDetect(codes); });
    connect(_vm.get(), &VenteViewModel::changed, this, [this] { _buildCartSummary(); });
    // Stops the camera as soon as the screen closes, without waiting for the object to be
    // destroyed.
    connect(this, &KesoruScreen::screenClosed, this, [this] { _scanner->stop(); });
    _scanner->start();
}

BarcodeScanScreen::~BarcodeScanScreen() {
    // Covers a screen destroyed without having been closed. After a normal close this is a second
    // call, so a scanner's stop must accept being repeated.
    if (_scanner) _scanner->stop();
}

void BarcodeScanScreen::_buildFeedbackBanner() {
    // Created on the first call; later calls only change text, colour and visibility.
    if (!_banner) {
        _banner = new QLabel(_body);
        _banner->setObjectName(QStringLiteral("scanFeedback"));
        _banner->setAlignment(Qt::AlignCenter);
        _banner->setWordWrap(true);
        _banner->setFont(kesoruFont(15, QFont::DemiBold));
    }
    _banner->setVisible(_feedback.has_value());
    if (_feedback) {
        _banner->setText(*_feedback);
        _banner->setStyleSheet(styles::toneBox(_feedbackTone, false));
    }
    _place();
}

void BarcodeScanScreen::_buildCartSummary() {
    // Runs again at each change of the view model, so the widgets are made once and only the two
    // figures below are rewritten.
    if (!_summary) {
        _summary = new QWidget(_body);
        _summary->setObjectName(QStringLiteral("scanSummary"));
        _summary->setAttribute(Qt::WA_StyledBackground);
        const KesoruDesktopPalette light(false);
        _summary->setStyleSheet(QStringLiteral("#scanSummary { background: %1; border-radius: 16px; }").arg(styleColor(light.panel())));
        auto* row = new QHBoxLayout(_summary);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(10);
        _count = new QLabel(_summary);
        _count->setObjectName(QStringLiteral("scanCount"));
        _count->setAlignment(Qt::AlignCenter);
        _count->setMinimumWidth(30);
        _count->setFont(kesoruFont(14, QFont::Bold));
        _count->setStyleSheet(styles::badge(StatusTone::Info, false));
        row->addWidget(_count);
        auto* words = new QLabel(QStringLiteral("article(s) dans le panier"), _summary);
        words->setStyleSheet(styles::textColor(toneColors(StatusTone::Neutral, false).onTint));
        row->addWidget(words, 1);
        _total = new QLabel(_summary);
        _total->setObjectName(QStringLiteral("scanTotal"));
        _total->setFont(kesoruFont(16, QFont::Bold));
        _total->setStyleSheet(styles::textColor(light.text()));
        row->addWidget(_total);
        _terminer = new QPushButton(QStringLiteral("Terminer"), _summary);
        _terminer->setObjectName(QStringLiteral("scanTerminer"));
        _terminer->setCursor(Qt::PointingHandCursor);
        _terminer->setStyleSheet(styles::primaryButton(StatusTone::Success));
        connect(_terminer, &QPushButton::clicked, this, [this] { leave(this); });
        row->addWidget(_terminer);
    }
    _count->setText(QString::number(_vm->panier().size()));
    // Discounted total plus TVA minus the loyalty discount, with no decimals: 10000 + 1600 - 500
    // gives 11100.
    _total->setText(money::fixe(_vm->totalApresRemise() + _vm->totalTva() - _vm->fideliteDiscount(), 0) +
                    QStringLiteral(" FC"));
    _place();
}

void BarcodeScanScreen::_place() {
    // Can be called while the page is still being built, before the summary exists.
    if (!_body || !_summary) return;
    const QRect area = _body->rect();
    if (_preview) _preview->setGeometry(area);
    // Centres the 260 by 160 frame: in a 400 by 800 body the centre is (199, 399), so its corner
    // goes to (69, 319).
    if (_frame) _frame->move(area.center() - QPoint(_frame->width() / 2, _frame->height() / 2));
    if (_banner) {
        const int w = area.width() - 32;
        // Leaves 16 pixels on each side. The floor of 40 avoids a negative width while the body is
        // still tiny, and the width is fixed before adjustSize so that the height fits the wrapped
        // text.
        _banner->setFixedWidth(std::max(40, w));
        _banner->adjustSize();
        _banner->move(16, 16);
        _banner->raise();
    }
    const int h = _summary->sizeHint().height();
    // Pins the summary 12 pixels from the sides and bottom: with a height of 60 in a 400 by 800
    // body, it starts at y = 728 and is 376 wide.
    _summary->setGeometry(12, area.height() - h - 12, area.width() - 24, h);
    _summary->raise();
    if (_frame) _frame->raise();
}

void BarcodeScanScreen::resizeEvent(QResizeEvent* event) {
    KesoruScreen::resizeEvent(event);
    // The column layout resizes the body but not the widgets laid over it, so they are moved by
    // hand.
    _place();
}

void BarcodeScanScreen::_onDetect(const QStringList& codes) {
    if (codes.isEmpty() || codes.first().isEmpty()) return;
    const QString text = codes.first();
    const DateTime now = Clock::now();
    // A code kept in view counts again every 2 seconds; another code at once.
    if (_lastCode == text && _lastAt && now - *_lastAt < kRepeatMicroseconds) return;
    // Recorded only for a read that counts, so ignored reads do not extend the wait: a code
    // accepted at 0 s is ignored at 1.9 s and accepted again at 2 s. Being set before the lookup,
    // it also spaces out the message for an unknown code. Only the last code is remembered, so
    // reading A, B, A counts A twice.
    _lastCode = text;
    _lastAt = now;
    const Product* p = _vm->produitParCodeBarreExact(text);
    if (!p) {
        _feedback = QStringLiteral("Aucun produit pour le code ") + text;
        _feedbackTone = StatusTone::Danger;
    } else if (p->nature == QStringLiteral("service") || !stockEpuise(p->stock)) {
        // A service gets here whatever its stock, any other product only if its stock is not used
        // up. The copy keeps the name valid for the message below, even if changing the cart
        // affects what p points to.
        const Product product = *p;
        _vm->ajouterAuPanier(product);
        _feedback = QStringLiteral("Ajouté : ") + product.name;
        _feedbackTone = StatusTone::Success;
    } else {
        _feedback = QStringLiteral("Stock insuffisant : ") + p->name;
        _feedbackTone = StatusTone::Danger;
    }
    // Every outcome ends here, so each counted read replaces the previous message.
    _buildFeedbackBanner();
}

void BarcodeScanScreen::_toggleTorch() { toggleTorchOf(this, *_scanner, _torch, _torchButton); }

// ---- one-shot ----------------------------------------------------------------------------

SimpleBarcodeScannerScreen::SimpleBarcodeScannerScreen(QWidget* parent)
    : KesoruScreen(parent), _scanner(makeBarcodeScanner()) {
    setObjectName(QStringLiteral("simpleBarcodeScanner"));
    const CameraPage page = buildCameraPage(this, *_scanner, QStringLiteral("Scanner le code-barres"), [this] { _toggleTorch(); });
    _titleBar = page.titleBar;
    _torchButton = page.torch;
    _body = page.body;
    _preview = page.preview;
    _frame = page.frame;
    connect(_scanner.get(), &BarcodeScanner::detected, this, [this](const QStringList& codes) { _onDetect(codes); });
    connect(this, &KesoruScreen::screenClosed, this, [this] { _scanner->stop(); });
    // Started last, once the handler is connected, so that no read is lost.
    _scanner->start();
}

SimpleBarcodeScannerScreen::~SimpleBarcodeScannerScreen() {
    if (_scanner) _scanner->stop();
}

void SimpleBarcodeScannerScreen::resizeEvent(QResizeEvent* event) {
    KesoruScreen::resizeEvent(event);
    if (_preview) _preview->setGeometry(_body->rect());
    _frame->move(_body->rect().center() - QPoint(_frame->width() / 2, _frame->height() / 2));
    // Keeps the aim frame above the preview after both have been placed.
    _frame->raise();
}

void SimpleBarcodeScannerScreen::_onDetect(const QStringList& codes) {
    // More frames may be decoded before the camera stops; the flag lets only the first code leave
    // the screen, so the page is not left twice.
    if (_done || codes.isEmpty() || codes.first().isEmpty()) return;
    _done = true;
    leave(this, codes.first());
}

void SimpleBarcodeScannerScreen::_toggleTorch() { toggleTorchOf(this, *_scanner, _torch, _torchButton); }

// Opens the one-shot reader and waits for its page to be popped. The answer is the code read, or
// nullopt if the caller has no navigator or the user went back without a read.
QCoro::Task<std::optional<QString>> scanBarcodeSimple(QWidget* caller) {
    Navigator* nav = Navigator::of(caller);
    if (!nav) co_return std::nullopt;
    auto* page = new SimpleBarcodeScannerScreen;
    auto pushed = nav->push(page, QString());
    const QVariant result = co_await pushed;
    // The back button pops with a default QVariant, which is not a string; the type test tells
    // that apart from a code.
    if (result.typeId() != QMetaType::QString || result.toString().isEmpty()) co_return std::nullopt;
    co_return result.toString();
}

} // namespace kesoru
