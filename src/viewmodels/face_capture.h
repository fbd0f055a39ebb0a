#pragma once

#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru::face_capture {

// How the person stands in the latest analysed frame.
enum class GuideState { noFace, tooFar, tooClose, multipleFaces, good };

QString statusText(GuideState state);
inline const QString kCaptureEnCours = QStringLiteral("Capture en cours...");
inline const QString kAucuneCamera = QStringLiteral("Aucune caméra disponible sur cet appareil.");
inline const QString kErreurCamera = QStringLiteral("Erreur caméra : ");
inline const QString kErreurCapture = QStringLiteral("Erreur de capture : ");

inline constexpr int64_t kIntervalleAnalyseUs = 200'000;
inline constexpr int64_t kDureeStableUs = 1'500'000;

// Boxes in frame pixels (left, top, right, bottom).
GuideState evaluate(const std::vector<QRectF>& faces, double width, double height);
bool isStable(const QRectF& current, const QRectF& reference, double width, double height);

// The frames' pacing and the stable period that ends in one capture.
class Guide {
public:
    // Whether a frame arriving now is analysed; when it is, the analysis counts as running.
    bool accepts(int64_t nowUs);
    // The analysis ended (whatever its outcome).
    void analysisEnded() { _busy = false; }

    struct Step {
        bool stateChanged = false;
        bool capture = false; // take the still now
    };
    Step analysed(const std::vector<QRectF>& faces, double width, double height, int64_t nowUs);

    // The still is being taken: no frame is analysed, no second capture starts.
    bool beginCapture();
    void captureFailed() { _capturing = false; }

    GuideState state() const { return _state; }
    bool capturing() const { return _capturing; }
    bool busy() const { return _busy; }
    std::optional<int64_t> stableSince() const { return _stableSince; }

private:
    GuideState _state = GuideState::noFace;
    bool _busy = false;
    bool _capturing = false;
    int64_t _lastAnalysedUs = 0; // the epoch: the first frame is analysed at once
    std::optional<int64_t> _stableSince;
    std::optional<QRectF> _reference;
};

} // namespace kesoru::face_capture
