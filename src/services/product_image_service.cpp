/*
 * Prepares a product photo on disk and sends or deletes it on the server. prepareForUpload comes
 * first and yields the path of a JPEG, which updateImage then posts as a multipart body;
 * deleteImage needs only the identifiers. Both calls start from productsCall and use the same form
 * fields, differing in action and time limit.
 */
#include "services/product_image_service.h"

#include "core/http.h"
#include "services/sync/server_call.h"
#include "core/log.h"
#include "services/endpoint_action.h"
#include "services/server_client.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QUuid>

namespace kesoru {

namespace {
using namespace std::chrono_literals;
constexpr std::chrono::milliseconds kUploadTimeout = 60s;
constexpr std::chrono::milliseconds kDeleteTimeout = 20s;

// The photo calls carry the token in the bearer header only, under their own limits.
sync::Call productsCall(std::chrono::milliseconds timeout, const sync::CallSession& session) {
    sync::Call call = bearerCall(QStringLiteral("products.php"), session, http::Method::Post);
    // Set after bearerCall so that the photo's own limit replaces the one the call came with.
    call.timeout = timeout;
    return call;
}

http::FormFields idFields(const QString& action, int64_t companyId, int64_t productServerId) {
    http::FormFields fields;
    fields.append({QStringLiteral("action"), action});
    fields.append({QStringLiteral("id"), QString::number(productServerId)});
    fields.append({QStringLiteral("company_id"), QString::number(companyId)});
    return fields;
}
} // namespace

QCoro::Task<ServiceResult> ProductImageService::updateImage(int64_t companyId, QString imagePath, int64_t productServerId,
                                                            sync::CallSession session) {
    sync::Call call = productsCall(kUploadTimeout, session);
    http::Multipart body;
    body.fields = idFields(QStringLiteral("update_image"), companyId, productServerId);
    http::FilePart part;
    part.fieldName = QStringLiteral("image");
    part.filePath = imagePath;
    // The type is stated, not detected, so the path must lead to a JPEG such as prepareForUpload
    // writes.
    part.contentType = "image/jpeg";
    body.files.append(part);
    call.body = std::move(body);
    auto exchange = sendEndpointAction(std::move(call));
    ServiceResult result = co_await exchange;
    // Anything but Accepted is logged as refused; the returned result keeps the exact kind.
    log(result.kind() == ServiceResult::Kind::Accepted
            ? QStringLiteral("✅ Photo du produit %1 envoyée").arg(productServerId)
            : QStringLiteral("❌ Envoi de la photo du produit %1 refusé").arg(productServerId));
    co_return result;
}

QCoro::Task<ServiceResult> ProductImageService::deleteImage(int64_t companyId, int64_t productServerId,
                                                            sync::CallSession session) {
    sync::Call call = productsCall(kDeleteTimeout, session);
    call.addHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded"));
    call.body = idFields(QStringLiteral("delete_image"), companyId, productServerId);
    return sendEndpointAction(std::move(call));
}

std::optional<QString> ProductImageService::prepareForUpload(const QString& sourcePath) {
    QImageReader reader(sourcePath);
    // Must be set before read(): the orientation stored in the photo is then applied to the
    // pixels, and the width tested below is the one seen. A 4000 by 3000 photo marked as turned a
    // quarter comes out 3000 wide.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // Only shrinks, with the height following in proportion; a narrower picture keeps its size.
    if (image.width() > kMaxWidth) image = image.scaledToWidth(kMaxWidth, Qt::SmoothTransformation);
    // A new UUID in each name keeps two preparations from overwriting each other's file.
    const QString path = QDir::temp().filePath(QStringLiteral("kesoru_photo_%1.jpg")
                                                   .arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    if (!image.save(path, "JPEG", kJpegQuality)) return std::nullopt;
    // The temporary file now belongs to the caller; it must stay in place until the upload has
    // finished.
    return path;
}

} // namespace kesoru
