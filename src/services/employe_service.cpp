#include "services/employe_service.h"

#include "services/endpoint_action.h"
#include "services/face_recognition_service.h"

#include <QFileInfo>

namespace kesoru {

QString EmployeService::embeddingJson(const std::vector<double>& embedding) {
    return FaceRecognitionService::embeddingToJson(embedding);
}

QCoro::Task<EndpointActionReply> EmployeService::uploadFace(QString employeServerId, std::vector<double> embedding, QString photoPath) {
    try {
        http::Multipart body;
        body.fields = {{QStringLiteral("token"), currentSession().token.value_or(QString())},
                       {QStringLiteral("employe_id"), employeServerId},
                       {QStringLiteral("embedding"), embeddingJson(embedding)}};
        body.files = {http::FilePart{QStringLiteral("image"), photoPath, QFileInfo(photoPath).fileName()}};
        const QUrl url = http::endpointUrl(QStringLiteral("employes.php"));
        QCoro::Task<http::Response> sending = http::postMultipart(url, std::move(body), std::chrono::seconds(60));
        const http::Response response = co_await sending;
        co_return readEndpointReply(response);
    } catch (const std::exception& e) {
        EndpointActionReply failed;
        failed.message = http::networkErrorMessage(QString::fromUtf8(e.what()));
        co_return failed;
    }
}

} // namespace kesoru
