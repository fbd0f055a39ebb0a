#pragma once

#include "models/employe.h"
#include "screens/administration/face_capture_screen.h"
#include "viewmodels/enrolement.h"
#include "widgets/module_list_screen.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace kesoru {

class FaceRecognitionService;
class RecordFormSheet;

// "/employes": the company's employees from the local rows, searched, created offline first, and
// enrolled by face once the server knows them.
class EmployesScreen : public ModuleList<Employe> {
    Q_OBJECT
public:
    // Where the photo comes from: the capture page by default.
    using Capture = std::function<QCoro::Task<std::optional<FaceCaptureResult>>(QWidget* from)>;

    explicit EmployesScreen(QWidget* parent = nullptr);
    ~EmployesScreen() override;

    // Tests: the photo and the face pieces the enrolment uses.
    void setCapture(Capture capture) { _capture = std::move(capture); }
    void setVisage(enrolement::Visage visage) { _visage = std::move(visage); }

    RecordFormSheet* openCreateForm();
    void capturerVisage(Employe employe);
    bool isBusy() const { return _busy; }
    ServerOperation* enrolementOperation() { return &_enrolement; }

protected:
    void _charger() override;

private:
    QCoro::Task<std::vector<Employe>> _loadFromLocal();
    void _syncInBackground();
    void _pushEmployes();

    std::unique_ptr<FaceRecognitionService> _faces;
    Capture _capture;
    enrolement::Visage _visage;
    ServerOperation _enrolement; // the face upload, one at a time, a lost reply read back
    bool _busy = false;
    bool _syncAfterLoad = false;
};

} // namespace kesoru
