/*
 * Turns camera frames into attendance punches stored locally, and into a short-lived banner. A
 * frame passes the throttle in onFrame, then processFrame awaits the recogniser and hands a match
 * to enregistrerPointage, which writes the row, calls the push and shows the result. One busy flag
 * covers that whole path, so frames are handled one at a time. Once dispose has run, the roster is
 * no longer reloaded, new frames are dropped and the banner stays as it is.
 */
#include "viewmodels/kiosk.h"

#include "core/clock.h"
#include "core/log.h"
#include "services/database/staff_store.h"

#include <QPointer>

namespace kesoru {

KioskViewModel::KioskViewModel(std::optional<int64_t> companyId, std::optional<int64_t> succursaleId,
                               Recognize recognize, PushPointages push, QObject* parent)
    : QObject(parent), _companyId(companyId), _succursaleId(succursaleId), _recognize(std::move(recognize)),
      _push(std::move(push)) {
    _feedbackTimer.setSingleShot(true);
    connect(&_feedbackTimer, &QTimer::timeout, this, &KioskViewModel::clearFeedback);
    _rosterTimer.setInterval(20'000);
    connect(&_rosterTimer, &QTimer::timeout, this, &KioskViewModel::loadRoster);
}

void KioskViewModel::loadRoster() {
    if (!_companyId || _disposed) return;
    const std::vector<Employe> rows = StaffStore().getEmployesWithEmbedding(*_companyId);
    _roster = QList<Employe>(rows.begin(), rows.end());
    emit rosterChanged();
}

QString KioskViewModel::rosterCountText() const {
    return QString::number(_roster.size()) + QStringLiteral(" employé(s) enrôlé(s)");
}

void KioskViewModel::startRosterTimer() { _rosterTimer.start(); }

void KioskViewModel::onFrame(const CameraFrame& frame, const std::optional<CameraDescription>& camera) {
    if (_busy || _disposed) return;
    const int64_t now = Clock::monotonicMicroseconds();
    // The interval runs from the start of the last accepted frame, not its end: after one at 0 s,
    // a frame at 1.1 s is dropped and one at 1.2 s passes.
    if (_lastFrameUs && now - *_lastFrameUs < kIntervalleUs) return;
    _lastFrameUs = now;
    // Set before the coroutine starts, so frames delivered while it is suspended are turned away.
    _busy = true;
    // Runs on its own; busy covers the recognition and the punch.
    (void)processFrame(frame, camera);
}

QCoro::Task<void> KioskViewModel::processFrame(CameraFrame frame, std::optional<CameraDescription> camera) {
    // The view model may be destroyed while the recogniser is awaited, so `self` is tested before
    // members are touched again.
    QPointer<KioskViewModel> self(this);
    try {
        if (!camera) {
            log(QStringLiteral("[kiosque] pas de caméra disponible pour cette frame"));
        } else if (_roster.isEmpty()) {
            log(QStringLiteral("[kiosque] roster vide, aucune reconnaissance possible"));
        } else {
            // The roster goes by value: a timer reload during the recognition does not change the
            // list being compared.
            QCoro::Task<FaceScanResult> scanning = _recognize(std::move(frame), *camera, _roster);
            const FaceScanResult result = co_await scanning;
            if (self && !_disposed) {
                if (result.outcome == FaceScanOutcome::matched && result.match) {
                    log(QStringLiteral("[kiosque] pointage pour ") + result.match->employe.fullName());
                    QCoro::Task<void> punching = enregistrerPointage(result.match->employe);
                    co_await punching;
                } else if (result.outcome == FaceScanOutcome::unrecognized) {
                    afficherVisageNonReconnu();
                }
            }
        }
    } catch (const std::exception& e) {
        // A failed read or write ends this analysis only; the next frame is analysed as usual.
        log(QStringLiteral("[kiosque] échec du pointage : ") + QString::fromUtf8(e.what()));
    }
    // Reached after a failure too; a flag left set would stop further frames from being analysed.
    if (self) _busy = false;
}

QCoro::Task<void> KioskViewModel::enregistrerPointage(Employe employe) {
    if (!_companyId || !_succursaleId || !employe.id) {
        log(QStringLiteral("[kiosque] companyId/succursaleId manquant, pointage annulé"));
        co_return;
    }
    const int64_t now = Clock::monotonicMicroseconds();
    // The window counts from the last accepted punch and an ignored one does not extend it: after
    // a punch at 10 s, 13 s is ignored and 15 s passes.
    if (const auto last = _lastPunchUs.find(*employe.id); last != _lastPunchUs.end() && now - last->second < kRepetitionUs)
        co_return;
    _lastPunchUs[*employe.id] = now;

    StaffStore store;
    const std::optional<Pointage> last = store.getLastPointageTodayForEmploye(*employe.id, *_companyId);
    // No punch today, or a last one of "sortie", gives an entry; otherwise it is an exit.
    const bool entree = !last || last->type == QStringLiteral("sortie");
    Pointage p;
    p.userId = 0;
    p.employeId = employe.id;
    p.companyId = *_companyId;
    p.succursaleId = *_succursaleId;
    p.type = entree ? QStringLiteral("entree") : QStringLiteral("sortie");
    p.methode = QStringLiteral("visage");
    p.datePointage = Clock::now();
    p.isSynced = 0;
    p.pendingAction = QStringLiteral("create");
    p.createdAt = p.datePointage;
    store.insertPointage(p);
    if (_push) _push();
    // The punch is already stored and pushed here; only the banner is skipped.
    if (_disposed) co_return;
    _showFeedback(QStringLiteral("Bonjour, ") + employe.fullName() + QLatin1Char('\n') +
                      (entree ? QStringLiteral("Entrée enregistrée") : QStringLiteral("Sortie enregistrée")),
                  kVert, 5000);
}

void KioskViewModel::afficherVisageNonReconnu() {
    // The same banner only gets 2 s more, without a signal, so an unknown face that stays causes
    // no repeated redraw.
    if (_feedbackText == kNonReconnu) {
        _feedbackTimer.start(2000);
        return;
    }
    _showFeedback(kNonReconnu, kRouge, 2000);
}

void KioskViewModel::_showFeedback(const QString& text, const QColor& color, int ms) {
    _feedbackTimer.stop();
    _feedbackShown = true;
    _feedbackText = text;
    _feedbackColor = color;
    emit feedbackChanged();
    _feedbackTimer.start(ms);
}

void KioskViewModel::clearFeedback() {
    if (_disposed) return;
    _feedbackShown = false;
    // Emptying the text also lets the next unrecognised face count as a new banner.
    _feedbackText.reset();
    emit feedbackChanged();
}

void KioskViewModel::dispose() {
    _disposed = true;
    _feedbackTimer.stop();
    _rosterTimer.stop();
}

} // namespace kesoru
