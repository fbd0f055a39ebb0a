/*
 * Guides a person in front of the camera and decides when to take the still. For each frame,
 * `accepts` must agree first, `analysed` then takes the boxes found, and `analysisEnded` must
 * follow whatever happened, or no later frame is accepted. When a step asks for a capture,
 * `beginCapture` blocks further frames until `captureFailed`.
 */
#include "viewmodels/face_capture.h"

#include <cmath>

namespace kesoru::face_capture {

QString statusText(GuideState state) {
    switch (state) {
    case GuideState::noFace: return QStringLiteral("Placez votre visage dans le cadre");
    case GuideState::tooFar: return QStringLiteral("Rapprochez-vous un peu");
    case GuideState::tooClose: return QStringLiteral("Éloignez-vous un peu");
    case GuideState::multipleFaces: return QStringLiteral("Un seul visage à la fois");
    case GuideState::good: return QStringLiteral("Parfait, ne bougez plus...");
    }
    return {};
}

GuideState evaluate(const std::vector<QRectF>& faces, double w, double h) {
    if (faces.empty()) return GuideState::noFace;
    if (faces.size() > 1) return GuideState::multipleFaces;
    const QRectF& b = faces.front();
    const double mx = 0.02 * w;
    const double my = 0.02 * h;
    // Touching the 2% margin wins over the width test. In a 640 by 480 frame the margins are 12.8
    // and 9.6 pixels; clear of them, a face 100 wide (0.156) is too far and one 128 wide (0.2) is
    // good.
    if (b.left() <= mx || b.top() <= my || b.right() >= w - mx || b.bottom() >= h - my) return GuideState::tooClose;
    return (b.right() - b.left()) / w < 0.18 ? GuideState::tooFar : GuideState::good;
}

bool isStable(const QRectF& cur, const QRectF& ref, double w, double h) {
    const double dx = std::abs((cur.left() + cur.right()) / 2 - (ref.left() + ref.right()) / 2) / w;
    const double dy = std::abs((cur.top() + cur.bottom()) / 2 - (ref.top() + ref.bottom()) / 2) / h;
    const double refWidth = ref.right() - ref.left();
    // The reference comes from a frame judged good, so its width is not zero.
    const double size = std::abs((cur.right() - cur.left()) - refWidth) / refWidth;
    return dx < 0.04 && dy < 0.04 && size < 0.15;
}

bool Guide::accepts(int64_t nowUs) {
    if (_busy || _capturing) return false;
    if (nowUs - _lastAnalysedUs < kIntervalleAnalyseUs) return false;
    // Set only for an accepted frame: refused ones do not push the next analysis back.
    _lastAnalysedUs = nowUs;
    _busy = true;
    return true;
}

Guide::Step Guide::analysed(const std::vector<QRectF>& faces, double w, double h, int64_t nowUs) {
    Step step;
    const GuideState result = evaluate(faces, w, h);
    if (result == GuideState::good) {
        const QRectF current = faces.front();
        // The reference stays the first frame of the period, so a slow drift adds up and restarts
        // the wait.
        if (!_stableSince || !_reference || !isStable(current, *_reference, w, h)) {
            _stableSince = nowUs;
            _reference = current;
        } else if (nowUs - *_stableSince >= kDureeStableUs) {
            // Cleared so that another capture needs a full new stable period.
            _stableSince.reset();
            _reference.reset();
            step.capture = true;
        }
    } else {
        _stableSince.reset();
        _reference.reset();
    }
    if (result != _state) {
        _state = result;
        step.stateChanged = true;
    }
    return step;
}

bool Guide::beginCapture() {
    if (_capturing) return false;
    _capturing = true;
    return true;
}

} // namespace kesoru::face_capture
