#pragma once

#include "models/employe.h"
#include "services/face_recognition_service.h"

#include <QCoro/QCoroTask>

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace kesoru {

// The attendance terminal's logic: the enrolled roster, which frames are analysed, the punch that
// alternates entry and exit within the day, and the banner that tells the employee.
class KioskViewModel : public QObject {
    Q_OBJECT
public:
    using Recognize = std::function<QCoro::Task<FaceScanResult>(CameraFrame, CameraDescription, QList<Employe>)>;
    // Starts the attendance push when the server answers; not waited for.
    using PushPointages = std::function<void()>;

    static inline const QColor kVert = QColor(0x35, 0xD0, 0xA0);
    static inline const QColor kRouge = QColor(0xD3, 0x2F, 0x2F);
    static inline const QString kNonReconnu = QStringLiteral("Visage non reconnu\nVous n'êtes pas enrôlé(e)");
    static inline const QString kSessionInvalide = QStringLiteral("Session invalide, reconnectez-vous.");
    static constexpr int64_t kIntervalleUs = 1'200'000;
    static constexpr int64_t kRepetitionUs = 5'000'000;

    KioskViewModel(std::optional<int64_t> companyId, std::optional<int64_t> succursaleId, Recognize recognize,
                   PushPointages push, QObject* parent = nullptr);

    bool sessionValid() const { return _companyId && _succursaleId; }
    std::optional<int64_t> companyId() const { return _companyId; }

    void loadRoster();
    const QList<Employe>& roster() const { return _roster; }
    QString rosterCountText() const; // "3 employé(s) enrôlé(s)"
    // The 20 s reload of the roster from the local rows.
    void startRosterTimer();
    QTimer* rosterTimer() { return &_rosterTimer; }

    // A frame arriving now: dropped while one is analysed and within 1.2 s of the last one's start.
    void onFrame(const CameraFrame& frame, const std::optional<CameraDescription>& camera);
    bool busy() const { return _busy; }

    QCoro::Task<void> processFrame(CameraFrame frame, std::optional<CameraDescription> camera);
    QCoro::Task<void> enregistrerPointage(Employe employe);
    void afficherVisageNonReconnu();
    void clearFeedback();

    bool feedbackShown() const { return _feedbackShown; }
    const std::optional<QString>& feedbackText() const { return _feedbackText; }
    QColor feedbackColor() const { return _feedbackColor; }
    QTimer* feedbackTimer() { return &_feedbackTimer; }

    // The screen closed: timers stop, and an analysis still running no longer changes the banner.
    void dispose();

signals:
    void rosterChanged();
    void feedbackChanged();

private:
    void _showFeedback(const QString& text, const QColor& color, int ms);

    std::optional<int64_t> _companyId;
    std::optional<int64_t> _succursaleId;
    Recognize _recognize;
    PushPointages _push;
    QList<Employe> _roster;
    bool _busy = false;
    bool _disposed = false;
    std::optional<int64_t> _lastFrameUs; // on the monotonic clock
    // Per employee: a face held in front of the camera while a colleague punches is not counted twice.
    std::map<int64_t, int64_t> _lastPunchUs;
    bool _feedbackShown = false;
    std::optional<QString> _feedbackText;
    QColor _feedbackColor = kVert;
    QTimer _feedbackTimer;
    QTimer _rosterTimer;
};

} // namespace kesoru
