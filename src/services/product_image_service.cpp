#include "services/product_image_service.h"

#include "core/http.h"
#include "core/log.h"
#include "services/auth_service.h"
#include "services/endpoint_action.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QUuid>

#include <memory>

namespace kesoru {

namespace {
using namespace std::chrono_literals;
constexpr std::chrono::milliseconds kUploadTimeout = 60s;
constexpr std::chrono::milliseconds kDeleteTimeout = 20s;

// The service's own session reader, made at first use.
AuthService& auth() {
    static std::unique_ptr<AuthService> service = std::make_unique<AuthService>();
    return *service;
}

QUrl productsUrl() { return http::endpointUrl(QStringLiteral("products.php")); }

http::FormFields idFields(const QString& action, int64_t companyId, int64_t productServerId) {
    http::FormFields fields;
    fields.append({QStringLiteral("action"), action});
    fields.append({QStringLiteral("id"), QString::number(productServerId)});
    fields.append({QStringLiteral("company_id"), QString::number(companyId)});
    return fields;
}
} // namespace

QCoro::Task<EndpointActionReply> ProductImageService::updateImage(int64_t companyId, QString imagePath, int64_t productServerId) {
    http::Request request;
    request.method = http::Method::Post;
    request.url = productsUrl();
    request.bearer = auth().getToken().value_or(QString());
    http::Multipart body;
    body.fields = idFields(QStringLiteral("update_image"), companyId, productServerId);
    http::FilePart part;
    part.fieldName = QStringLiteral("image");
    part.filePath = imagePath;
    part.contentType = "image/jpeg";
    body.files.append(part);
    request.body = std::move(body);
    request.timeout = kUploadTimeout;
    auto exchange = http::send(std::move(request));
    const http::Response response = co_await exchange;
    EndpointActionReply result = readEndpointReply(response);
    log(result.kind == EndpointActionReply::Kind::Accepted
            ? QStringLiteral("✅ Photo du produit %1 envoyée").arg(productServerId)
            : QStringLiteral("❌ Envoi de la photo du produit %1 refusé").arg(productServerId));
    co_return result;
}

QCoro::Task<EndpointActionReply> ProductImageService::deleteImage(int64_t companyId, int64_t productServerId) {
    http::Request request;
    request.method = http::Method::Post;
    request.url = productsUrl();
    request.bearer = auth().getToken().value_or(QString());
    request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")});
    request.body = idFields(QStringLiteral("delete_image"), companyId, productServerId);
    request.timeout = kDeleteTimeout;
    auto exchange = http::send(std::move(request));
    const http::Response response = co_await exchange;
    co_return readEndpointReply(response);
}

std::optional<QString> ProductImageService::prepareForUpload(const QString& sourcePath) {
    QImageReader reader(sourcePath);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    if (image.width() > kMaxWidth) image = image.scaledToWidth(kMaxWidth, Qt::SmoothTransformation);
    const QString path = QDir::temp().filePath(QStringLiteral("kesoru_photo_%1.jpg")
                                                   .arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    if (!image.save(path, "JPEG", kJpegQuality)) return std::nullopt;
    return path;
}

} // namespace kesoru
