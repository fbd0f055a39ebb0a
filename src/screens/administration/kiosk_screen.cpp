#include "screens/administration/kiosk_screen.h"

#include "app/navigator.h"
#include "core/http.h"
#include "core/log.h"
#include "services/connectivity_service.h"
#include "services/face_recognition_service.h"
#include "services/sync/sync_service.h"
#include "utils/presence_report.h"
#include "utils/print_share_service.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_spinner.h"
#include "widgets/oval_face_guide.h"
#include "widgets/snack_bar.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {

QString roundButtonStyle() {
    return QStringLiteral("QToolButton { background: rgba(0,0,0,128); color: white; border: none; border-radius: 22px;"
                          " font-size: 20px; } QToolButton::menu-indicator { image: none; }");
}

CameraFrame toFrame(const CameraImage& image) { return {image.width, image.height, {{image.nv21, image.bytesPerRow}}}; }

CameraDescription toDescription(const CameraInfo& info) {
    return {info.name, info.front ? CameraLensDirection::front : CameraLensDirection::back, info.sensorOrientation};
}

void pushPointages() {
    auto work = []() -> QCoro::Task<void> {
        QCoro::Task<bool> probing = ConnectivityService::hasInternet();
        if (!co_await probing) co_return;
        QCoro::Task<SyncResult> syncing = SyncService::syncPointagesOnly();
        co_await syncing;
    };
    (void)work();
}

} // namespace

KioskScreen::KioskScreen(std::unique_ptr<CameraSource> camera, KioskViewModel::Recognize recognize, QWidget* parent)
    : KesoruScreen(parent), _camera(std::move(camera)) {
    setObjectName(QStringLiteral("KioskScreen"));
    setPaintsPageBackground(false);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    if (!recognize) {
        _faces = std::make_unique<FaceRecognitionService>();
        FaceRecognitionService* faces = _faces.get();
        recognize = [faces](CameraFrame f, CameraDescription d, QList<Employe> roster) {
            return faces->recognizeFromCameraImage(std::move(f), std::move(d), std::move(roster));
        };
    }
    const SessionInfo session = currentSession();
    _vm = std::make_unique<KioskViewModel>(session.companyId, session.succursaleId, std::move(recognize), &pushPointages);

    _base = new QStackedWidget(this);
    auto* spinnerPage = new QWidget(_base);
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    spinnerLayout->addWidget(new KesoruSpinner(Qt::white, 40, spinnerPage), 0, Qt::AlignCenter);
    _errorLabel = new QLabel(_base);
    _errorLabel->setObjectName(QStringLiteral("kioskError"));
    _errorLabel->setAlignment(Qt::AlignCenter);
    _errorLabel->setWordWrap(true);
    _errorLabel->setContentsMargins(24, 24, 24, 24);
    _errorLabel->setStyleSheet(QStringLiteral("color: white; font-size: 16px;"));
    _preview = new CameraPreview(_base);
    _base->addWidget(spinnerPage);
    _base->addWidget(_errorLabel);
    _base->addWidget(_preview);

    // Only a long press leaves: a passing hand must not end the terminal.
    _close = new QToolButton(this);
    _close->setObjectName(QStringLiteral("closeButton"));
    _close->setText(QStringLiteral("✕"));
    _close->setFixedSize(44, 44);
    _close->setStyleSheet(roundButtonStyle());
    _longPress = new QTimer(this);
    _longPress->setSingleShot(true);
    _longPress->setInterval(600);
    connect(_close, &QToolButton::pressed, _longPress, qOverload<>(&QTimer::start));
    connect(_close, &QToolButton::released, _longPress, &QTimer::stop);
    connect(_longPress, &QTimer::timeout, this, [this] { run(confirmExit(), QString()); });

    _counter = new QLabel(this);
    _counter->setObjectName(QStringLiteral("rosterCounter"));
    _counter->setStyleSheet(QStringLiteral("QLabel { color: white; font-size: 12pt; background: rgba(0,0,0,128);"
                                           " border-radius: 20px; padding: 8px 14px; }"));
    _menuButton = new QToolButton(this);
    _menuButton->setObjectName(QStringLiteral("menuButton"));
    _menuButton->setText(QStringLiteral("⋮"));
    _menuButton->setFixedSize(44, 44);
    _menuButton->setStyleSheet(roundButtonStyle());
    _menuButton->setPopupMode(QToolButton::InstantPopup);
    _menu = new QMenu(_menuButton);
    _menu->addAction(QStringLiteral("📄 Rapport de présence (PDF)"), this, [this] { genererRapportPresencePdf(); })
        ->setObjectName(QStringLiteral("rapport_pdf"));
    _menuButton->setMenu(_menu);

    _hint = new QLabel(QStringLiteral("Approchez votre visage de la caméra"), this);
    _hint->setObjectName(QStringLiteral("kioskHint"));
    _hint->setAlignment(Qt::AlignCenter);
    _hint->setStyleSheet(QStringLiteral("color: rgba(255,255,255,178); font-size: 14pt;"));
    _banner = new QLabel(this);
    _banner->setObjectName(QStringLiteral("kioskBanner"));
    _banner->setAlignment(Qt::AlignCenter);
    _banner->setWordWrap(true);

    connect(_camera.get(), &CameraSource::previewReady, _preview, &CameraPreview::setPicture);
    connect(_camera.get(), &CameraSource::frameReady, this, [this](const CameraImage& image) {
        _vm->onFrame(toFrame(image), _ready ? _description : std::nullopt);
    });
    connect(_vm.get(), &KioskViewModel::rosterChanged, this, &KioskScreen::_render);
    connect(_vm.get(), &KioskViewModel::feedbackChanged, this, &KioskScreen::_render);
    connect(this, &KesoruScreen::screenClosed, this, [this] { dispose(); });
    _render();
}

KioskScreen::~KioskScreen() {
    *_closed = true;
    dispose();
}

void KioskScreen::_charger() {
    if (std::exchange(_started, true)) return;
    (void)_init();
}

QCoro::Task<void> KioskScreen::_init() {
    QPointer<KioskScreen> self(this);
    const std::shared_ptr<bool> closed = _closed;
    if (!_vm->sessionValid()) {
        _error = KioskViewModel::kSessionInvalide;
        _render();
        co_return;
    }
    _vm->loadRoster();
    _syncRosterInBackground();
    _vm->startRosterTimer();
    try {
        const std::optional<CameraInfo> chosen = chooseCamera(_camera->cameras());
        if (!chosen) {
            _error = QStringLiteral("Aucune caméra disponible sur cet appareil.");
            _render();
            co_return;
        }
        QCoro::Task<void> opening = _camera->open(*chosen);
        co_await opening;
        if (*closed || !self) co_return;
        _description = toDescription(*chosen);
        _camera->startStream();
        _ready = true;
    } catch (const std::exception& e) {
        if (*closed || !self) co_return;
        _error = QStringLiteral("Erreur caméra : ") + QString::fromUtf8(e.what());
    }
    _render();
}

void KioskScreen::_syncRosterInBackground() {
    auto work = []() -> QCoro::Task<bool> {
        QCoro::Task<bool> probing = ConnectivityService::hasInternet();
        if (!co_await probing) co_return false;
        QCoro::Task<SyncResult> syncing = SyncService::syncEmployesOnly();
        co_return co_await syncing == SyncResult::success;
    };
    run(work(), QString(), [this](bool ok) {
        if (ok) _vm->loadRoster();
    });
}

void KioskScreen::genererRapportPresencePdf() { run(_rapport(), presence::kEchec); }

QCoro::Task<void> KioskScreen::_rapport() {
    QPointer<KioskScreen> self(this);
    const std::optional<int64_t> company = _vm->companyId();
    if (!company) co_return;
    QCoro::Task<bool> probing = ConnectivityService::hasInternet();
    const bool online = co_await probing;
    if (!self) co_return;
    if (!online) {
        SnackBar::warning(this, presence::kOffline, std::chrono::seconds(4));
        co_return;
    }
    SnackBar::plain(this, presence::kEnCours, std::chrono::seconds(2));
    QCoro::Task<presence::Outcome> making = presence::genererEnLigne(*company);
    const presence::Outcome out = co_await making;
    if (!self) co_return;
    switch (out.kind) {
    case presence::Outcome::Kind::Ready: {
        QCoro::Task<void> sharing = PrintShareService::instance().sharePdf(this, out.pdf, out.fileName);
        co_await sharing;
        break;
    }
    case presence::Outcome::Kind::Empty: SnackBar::plain(this, out.message, std::chrono::seconds(4)); break;
    case presence::Outcome::Kind::Failed: SnackBar::error(this, out.message); break;
    default: break;
    }
}

QCoro::Task<void> KioskScreen::confirmExit() {
    QPointer<KioskScreen> self(this);
    QCoro::Task<int> asking = KesoruDialog::ask(
        this, {QStringLiteral("Quitter le mode présence ?"), QString(),
               {{QStringLiteral("Annuler")}, {QStringLiteral("Quitter"), KesoruDialogButton::Style::Destructive}}});
    const int choice = co_await asking;
    if (!self || choice != 1) co_return;
    if (Navigator* nav = Navigator::of(this)) nav->pop();
}

void KioskScreen::dispose() {
    if (_vm) _vm->dispose();
    if (_camera) _camera->release();
    if (_faces) _faces->dispose();
}

void KioskScreen::_render() {
    if (_error) {
        _errorLabel->setText(*_error);
        _base->setCurrentWidget(_errorLabel);
    } else {
        _base->setCurrentIndex(_ready ? 2 : 0);
    }
    const bool feedback = _vm->feedbackText().has_value();
    _preview->setGuideVisible(_ready && !_error);
    _preview->setGuide({feedback ? _vm->feedbackColor() : QColor(Qt::white), feedback});
    _counter->setText(_vm->rosterCountText());
    _hint->setVisible(!_vm->feedbackShown() && _ready);
    _banner->setVisible(feedback);
    _banner->setText(_vm->feedbackText().value_or(QString()));
    const QColor c = _vm->feedbackColor();
    _banner->setStyleSheet(QStringLiteral("QLabel { background: rgb(%1,%2,%3); color: white; border-radius: 16px;"
                                          " padding: 18px; font-size: 16pt; font-weight: bold; }")
                               .arg(c.red())
                               .arg(c.green())
                               .arg(c.blue()));
    _place();
}

void KioskScreen::resizeEvent(QResizeEvent* event) {
    KesoruScreen::resizeEvent(event);
    _place();
}

void KioskScreen::_place() {
    _base->setGeometry(rect());
    _close->move(12, 12);
    _menuButton->move(width() - 12 - _menuButton->width(), 12);
    _counter->adjustSize();
    _counter->move(_menuButton->x() - 8 - _counter->width(), 12 + (_menuButton->height() - _counter->height()) / 2);
    _hint->setGeometry(0, height() - 40 - 30, width(), 30);
    const int bannerWidth = std::max(0, width() - 48);
    const int bannerHeight = _banner->heightForWidth(bannerWidth) > 0 ? _banner->heightForWidth(bannerWidth)
                                                                      : _banner->sizeHint().height();
    _banner->setGeometry(24, height() - 40 - bannerHeight, bannerWidth, bannerHeight);
    for (QWidget* w : {static_cast<QWidget*>(_close), static_cast<QWidget*>(_counter),
                       static_cast<QWidget*>(_menuButton), static_cast<QWidget*>(_hint), static_cast<QWidget*>(_banner)})
        w->raise();
}

} // namespace kesoru
