/*
 * Runs an unattended attendance terminal. Each camera frame is handed to the view model, whose
 * signals then redraw the stage, counter and banner, while recorded punches are pushed to the
 * server and the ones it turned down come back as marks at the top. _charger starts the work once,
 * and _init orders it: marks, session check, roster, background sync, roster timer, camera.
 * _ready, _error and _description hold the state of the camera, and _render derives the widgets
 * from them and from the view model. Teardown goes through dispose, which both the closing signal
 * and the destructor call.
 */
#include "screens/administration/kiosk_screen.h"

#include "core/http.h"
#include "core/log.h"
#include "services/connectivity_service.h"
#include "services/database/database_service.h"
#include "services/database/staff_store.h"
#include "services/face_recognition_service.h"
#include "services/sync/sync_service.h"
#include "documents/presence_report.h"
#include "utils/print_share_service.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/navigator.h"
#include "widgets/oval_face_guide.h"
#include "widgets/snack_bar.h"

#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

namespace kesoru {

namespace {

// The NV21 image travels as a single plane together with its row stride, so the reader can step
// over any padding at the end of a row.
CameraFrame toFrame(const CameraImage& image) { return {image.width, image.height, {{image.nv21, image.bytesPerRow}}}; }

CameraDescription toDescription(const CameraInfo& info) {
    return {info.name, info.front ? CameraLensDirection::front : CameraLensDirection::back, info.sensorOrientation};
}

// The punches go at once (the screen then shows what the server made of them).
QCoro::Task<void> pushPointages() {
    // Without a connection the coroutine ends here and sends nothing. The sync's own result is
    // dropped: the constructor's callback reads the marks again and shows what became of the
    // punches.
    QCoro::Task<bool> probing = ConnectivityService::hasInternet();
    if (!co_await probing) co_return;
    QCoro::Task<SyncResult> syncing = SyncService::syncPointagesOnly();
    co_await syncing;
}

// Day, month and time are zero-padded and the year is left out: 5 March at 8:07 gives "05/03
// 08:07".
QString punchTime(const DateTime& at) {
    return QString::asprintf("%02d/%02d %02d:%02d", at.day(), at.month(), at.hour(), at.minute());
}

} // namespace

KioskScreen::KioskScreen(std::unique_ptr<CameraSource> camera, KioskViewModel::Recognize recognize, QWidget* parent)
    : KesoruScreen(parent), _camera(std::move(camera)) {
    setObjectName(QStringLiteral("KioskScreen"));
    setPaintsPageBackground(false);
    // With no recogniser supplied, the screen owns one and lends the view model a raw pointer
    // through this lambda. That holds because _faces is declared before _vm, so the view model is
    // destroyed first. With a recogniser supplied, _faces stays null.
    if (!recognize) {
        _faces = std::make_unique<FaceRecognitionService>();
        FaceRecognitionService* faces = _faces.get();
        recognize = [faces](CameraFrame f, CameraDescription d, QList<Employe> roster) {
            return faces->recognizeFromCameraImage(std::move(f), std::move(d), std::move(roster));
        };
    }
    const SessionInfo session = currentSession();
    // The company and branch are fixed here from the session at construction. The last argument is
    // the view model's way to have punches sent; the marks are read again afterwards.
    _vm = std::make_unique<KioskViewModel>(session.companyId, session.succursaleId, std::move(recognize),
                                         [this] { run(pushPointages(), QString(), [this] { showSyncMarks(); }); });

    _stage = new CameraStage(_camera.get(), this);

    // Only a long press leaves: a passing hand must not end the terminal.
    _close = cameraRoundButton(QStringLiteral("✕"), this);
    _close->setObjectName(QStringLiteral("closeButton"));
    _longPress = new QTimer(this);
    _longPress->setSingleShot(true);
    _longPress->setInterval(600);
    // A press starts the timer and a release stops it: a touch of 300 ms does nothing, while a
    // hold of 700 ms has already brought up the question at 600 ms. The empty qOverload picks the
    // start() without argument, which keeps the interval set above.
    connect(_close, &QToolButton::pressed, _longPress, qOverload<>(&QTimer::start));
    connect(_close, &QToolButton::released, _longPress, &QTimer::stop);
    connect(_longPress, &QTimer::timeout, this, [this] { confirmExit(); });

    _counter = new QLabel(this);
    _counter->setObjectName(QStringLiteral("rosterCounter"));
    _counter->setStyleSheet(QStringLiteral("QLabel { color: white; font-size: 12pt; background: rgba(0,0,0,128);"
                                           " border-radius: 20px; padding: 8px 14px; }"));
    _menuButton = cameraRoundButton(QStringLiteral("⋮"), this);
    _menuButton->setObjectName(QStringLiteral("menuButton"));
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
    _syncMarks = new SyncMarksBox(this);
    _syncMarks->setObjectName(QStringLiteral("kioskSyncMarks"));
    _syncMarks->setDark(true);
    // A tap acts only while showSyncMarks has a punch marked and the screen is not read-only. The
    // callback reads the marks again after a settlement, so the box does not keep a settled one.
    connect(_syncMarks, &SyncMarksBox::clicked, this, [this] {
        if (_markedPunch && !isReadOnly())
            openSettlementMenu(this, QCursor::pos(), _marks.table(), *_markedPunch, [this] { showSyncMarks(); });
    });

    // Frames can arrive before the camera's description is known; until _ready is set they go on
    // with no description.
    connect(_camera.get(), &CameraSource::frameReady, this, [this](const CameraImage& image) {
        _vm->onFrame(toFrame(image), _ready ? _description : std::nullopt);
    });
    // Slots run in the order they were connected, so a new roster redraws the counter first and
    // then names the marked punch again.
    connect(_vm.get(), &KioskViewModel::rosterChanged, this, &KioskScreen::_render);
    connect(_vm.get(), &KioskViewModel::rosterChanged, this, &KioskScreen::showSyncMarks);
    connect(_vm.get(), &KioskViewModel::feedbackChanged, this, &KioskScreen::_render);
    connect(this, &KesoruScreen::screenClosed, this, [this] { dispose(); });
    _render();
}

// The flag is raised before anything is released, so a late answer from the camera's opening
// returns without touching this object. The callback holds its own shared copy of the flag, which
// therefore outlives the screen.
KioskScreen::~KioskScreen() {
    *_closed = true;
    dispose();
}

// std::exchange returns the old value while setting the new one: the first call sees false and
// starts, and later calls see true and return.
void KioskScreen::_charger() {
    if (std::exchange(_started, true)) return;
    _init();
}

void KioskScreen::_init() {
    // The company's punches the server turned down show whatever the terminal can do now.
    showSyncMarks();
    // An invalid session stops here with its message: no roster, timer or camera is started, and
    // _ready stays false.
    if (!_vm->sessionValid()) {
        _error = KioskViewModel::kSessionInvalide;
        _render();
        return;
    }
    // The roster is loaded at once, so the terminal need not wait for the network; the background
    // sync loads it again if it succeeds.
    _vm->loadRoster();
    showSyncMarks();
    _syncRosterInBackground();
    _vm->startRosterTimer();
    const std::shared_ptr<bool> closed = _closed;
    _stage->open(*this, [this, closed](CameraStage::Opened opened) {
        if (*closed) return;
        // The description is stored before _ready is set, because the frame handler passes it on
        // only when _ready is true. A failed opening leaves _ready false and the error shown.
        if (opened.camera) _description = toDescription(*opened.camera);
        _ready = opened.camera.has_value();
        _error = opened.error;
        _render();
    });
}

void KioskScreen::_syncRosterInBackground() {
    // The lambda captures nothing on purpose of lifetime: a coroutine lambda's captures live in
    // the lambda object, which is gone once this function returns. The screen is used only in the
    // callback given to run.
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

// Works in two chained steps, the connection check and then the report. The company id is copied
// into the callbacks, and without one nothing happens at all.
void KioskScreen::genererRapportPresencePdf() {
    const std::optional<int64_t> company = _vm->companyId();
    if (!company) return;
    run(ConnectivityService::hasInternet(), presence::kEchec, [this, company](bool online) {
        if (!online) {
            SnackBar::warning(this, presence::kOffline, std::chrono::seconds(4));
            return;
        }
        SnackBar::plain(this, presence::kEnCours, std::chrono::seconds(2));
        run(presence::genererEnLigne(*company), presence::kEchec, [this](const presence::Outcome& out) {
            // Only a ready report is passed on for sharing. An empty one is plain information, a
            // failed one is an error, and other kinds show nothing.
            switch (out.kind) {
            case presence::Outcome::Kind::Ready:
                run(PrintShareService::instance().sharePdf(this, out.pdf, out.fileName), presence::kEchec);
                break;
            case presence::Outcome::Kind::Empty: SnackBar::plain(this, out.message, std::chrono::seconds(4)); break;
            case presence::Outcome::Kind::Failed: SnackBar::error(this, out.message); break;
            default: break;
            }
        });
    });
}

void KioskScreen::confirmExit() {
    run(KesoruDialog::ask(this, {QStringLiteral("Quitter le mode présence ?"), QString(),
                                 {{QStringLiteral("Annuler")}, {QStringLiteral("Quitter"), KesoruDialogButton::Style::Destructive}}}),
        QString(), [this](int choice) {
            // 1 is the place of "Quitter" in the button list, counted from 0; any other answer
            // keeps the terminal running.
            if (choice != 1) return;
            if (Navigator* nav = Navigator::of(this)) nav->pop();
        });
}

// The view model, which consumes the frames, is stopped before the camera and the recogniser it
// relies on. This can run twice on one screen, at closing and at destruction, so each of these
// calls has to bear being repeated. The objects themselves are kept until the destructor ends.
void KioskScreen::dispose() {
    if (_vm) _vm->dispose();
    if (_camera) _camera->release();
    if (_faces) _faces->dispose();
}

// The previous punch and label are cleared first, so that when nothing is marked any more, both
// marks are emptied and a tap finds no punch.
void KioskScreen::showSyncMarks() {
    _marks.read();
    _markedPunch.reset();
    _syncMarksLabel.clear();
    std::optional<QString> refusal, conflict;
    if (!_marks.empty() && _vm->companyId()) {
        // The oldest punch the server turned down or could not place, with whose and when.
        try {
            const StaffStore staff(DatabaseService::instance());
            std::optional<Pointage> oldest;
            // The lowest id counts as the oldest. With marked punches 12, 7 and 9, 12 is taken
            // first, 7 replaces it and 9 is passed over.
            for (const Pointage& p : staff.getAllPointagesForCompany(*_vm->companyId())) {
                if (!_marks.refusalOf(p.id) && !_marks.conflictOf(p.id)) continue;
                if (oldest && *p.id > *oldest->id) continue;
                oldest = p;
            }
            if (oldest) {
                const Pointage& p = *oldest;
                _markedPunch = p.id;
                refusal = _marks.refusalOf(p.id);
                conflict = _marks.conflictOf(p.id);
                // Named from the company's employees: the roster is only read once the session is valid.
                QString who;
                for (const Employe& e : staff.getAllEmployes(*_vm->companyId()))
                    if (e.id == p.employeId) who = e.fullName();
                // An employee who is not found leaves the name out: "Pointage du 05/03 08:07".
                _syncMarksLabel = QStringLiteral("Pointage ") + (who.isEmpty() ? QString() : who + QLatin1Char(' ')) +
                                  QStringLiteral("du ") + punchTime(p.datePointage);
            }
        } catch (const std::exception& e) {
            log(QStringLiteral("❌ Erreur lecture pointages: ") + QString::fromUtf8(e.what()));
        }
    }
    _syncMarks->setMarks(refusal ? std::optional<QString>(_syncMarksLabel + QStringLiteral(" : ") + *refusal) : std::nullopt,
                         conflict ? std::optional<QString>(_syncMarksLabel + QStringLiteral(" : ") + *conflict) : std::nullopt);
    // The box is given its own current height in _place, so the layout is redone after its content
    // changes.
    _place();
}

// Redraws everything from the current state and keeps nothing of its own, so it can be called
// after any change and in any order.
void KioskScreen::_render() {
    _stage->show(_ready, _error);
    const bool feedback = _vm->feedbackText().has_value();
    preview()->setGuide({feedback ? _vm->feedbackColor() : QColor(Qt::white), feedback});
    _counter->setText(_vm->rosterCountText());
    // The invitation shows only when the camera works and no feedback is up; it shares the bottom
    // of the screen with the banner.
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

// Children are placed by hand over the full-size stage. At a width of 800 with a 48-pixel menu
// button, the button starts at 740 and the banner is 752 wide. The hint and the banner both end 40
// pixels above the bottom edge.
void KioskScreen::_place() {
    _stage->setGeometry(rect());
    _close->move(12, 12);
    _menuButton->move(width() - 12 - _menuButton->width(), 12);
    // The counter must take the size of its new text first, since its position is worked out from
    // its width and height.
    _counter->adjustSize();
    _counter->move(_menuButton->x() - 8 - _counter->width(), 12 + (_menuButton->height() - _counter->height()) / 2);
    _hint->setGeometry(0, height() - 40 - 30, width(), 30);
    const int bannerWidth = std::max(0, width() - 48);
    // heightForWidth is not positive for a label that cannot compute a wrapped height; the size
    // hint then serves.
    const int bannerHeight = _banner->heightForWidth(bannerWidth) > 0 ? _banner->heightForWidth(bannerWidth)
                                                                      : _banner->sizeHint().height();
    _banner->setGeometry(24, height() - 40 - bannerHeight, bannerWidth, bannerHeight);
    _syncMarks->setGeometry(24, 12 + _menuButton->height() + 8, std::max(0, width() - 48), _syncMarks->height());
    _syncMarks->raise();
    // Each raise puts a widget on top of those before it, so the controls end above the marks box
    // and the banner above them all.
    for (QWidget* w : {static_cast<QWidget*>(_close), static_cast<QWidget*>(_counter),
                       static_cast<QWidget*>(_menuButton), static_cast<QWidget*>(_hint), static_cast<QWidget*>(_banner)})
        w->raise();
}

} // namespace kesoru
