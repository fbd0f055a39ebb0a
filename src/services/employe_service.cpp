/*
 * Sends a face's embedding and photo in a single multipart POST, and turns a standard exception
 * raised on the way into a failed ServiceResult.
 */
#include "services/employe_service.h"

#include "services/endpoint_action.h"
#include "services/face_recognition_service.h"

#include <QFileInfo>

namespace kesoru {

QString EmployeService::embeddingJson(const std::vector<double>& embedding) {
    return FaceRecognitionService::embeddingToJson(embedding);
}

QCoro::Task<ServiceResult> EmployeService::uploadFace(QString employeServerId, std::vector<double> embedding, QString photoPath,
                                                     sync::CallSession session) {
    try {
        http::Multipart body;
        // A session without a token still sends this field, with empty text.
        body.fields = {{QStringLiteral("token"), session.token.value_or(QString())},
                       {QStringLiteral("employe_id"), employeServerId},
                       {QStringLiteral("embedding"), embeddingJson(embedding)}};
        // Only the last part of the path is used as the file's name: "faces/a.jpg" gives "a.jpg".
        body.files = {http::FilePart{QStringLiteral("image"), photoPath, QFileInfo(photoPath).fileName()}};
        // The token travels among the form's fields.
        sync::Call call;
        call.method = http::Method::Post;
        call.endpoint = QStringLiteral("employes.php");
        call.base = session.endpointsBase;
        call.token = sync::TokenPlacement::None;
        call.body = std::move(body);
        call.timeout = std::chrono::seconds(60);
        QCoro::Task<ServiceResult> sending = sendEndpointAction(std::move(call));
        // Awaited inside the try block so that an exception from the sending reaches the catch
        // below; handing the task back unawaited would let it escape.
        co_return co_await sending;
    } catch (const std::exception& e) {
        ServiceResult failed;
        failed.message = http::networkErrorMessage(QString::fromUtf8(e.what()));
        co_return failed;
    }
}

} // namespace kesoru
