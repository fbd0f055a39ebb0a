#pragma once

#include "screens/administration/camera_stage.h"
#include "services/camera_source.h"
#include "viewmodels/kiosk.h"
#include "widgets/kesoru_screen.h"
#include "widgets/sync_marks.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QTimer;
class QToolButton;

namespace kesoru {

class CameraPreview;
class FaceRecognitionService;

// "/kiosk": the attendance terminal. Enrolled employees show their face to the camera and punch in
// and out; the menu prints the month's attendance report.
class KioskScreen : public KesoruScreen {
    Q_OBJECT
public:
    explicit KioskScreen(std::unique_ptr<CameraSource> camera = CameraSource::create(),
                         KioskViewModel::Recognize recognize = {}, QWidget* parent = nullptr);
    ~KioskScreen() override;

    KioskViewModel* viewModel() const { return _vm.get(); }
    const std::optional<QString>& errorText() const { return _error; }
    bool cameraReady() const { return _ready; }
    QToolButton* closeButton() const { return _close; }
    QToolButton* menuButton() const { return _menuButton; }
    QMenu* menu() const { return _menu; }
    QLabel* counter() const { return _counter; }
    QLabel* banner() const { return _banner; }
    QLabel* hint() const { return _hint; }
    CameraPreview* preview() const { return _stage->preview(); }

    // The menu's "Rapport de présence (PDF)".
    void genererRapportPresencePdf();
    void confirmExit();
    void dispose();
    // Reads again what the server made of the punches: the oldest refused or in conflict shows, with
    // whose it is and when, at the top (a tap on a conflict offers its settlements).
    void showSyncMarks();
    SyncMarksBox* syncMarks() const { return _syncMarks; }

protected:
    void _charger() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _init();
    void _syncRosterInBackground();
    void _render();
    void _place();

    std::unique_ptr<CameraSource> _camera;
    std::unique_ptr<FaceRecognitionService> _faces;
    std::unique_ptr<KioskViewModel> _vm;
    std::optional<CameraDescription> _description;
    bool _started = false;
    bool _ready = false;
    std::optional<QString> _error;
    std::shared_ptr<bool> _closed = std::make_shared<bool>(false);

    CameraStage* _stage = nullptr;
    QToolButton* _close = nullptr;
    QTimer* _longPress = nullptr;
    QLabel* _counter = nullptr;
    QToolButton* _menuButton = nullptr;
    QMenu* _menu = nullptr;
    QLabel* _hint = nullptr;
    QLabel* _banner = nullptr;
    SyncMarksBox* _syncMarks = nullptr;
    TableMarks _marks{"pointages"};
    std::optional<int64_t> _markedPunch;
    QString _syncMarksLabel;
};

} // namespace kesoru
