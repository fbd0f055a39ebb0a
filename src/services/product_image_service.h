#pragma once

#include "core/json.h"
#include "services/endpoint_action.h"
#include "services/sync/call_session.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>
#include <optional>

namespace kesoru {

namespace http {
struct Response;
}

// The product photo calls of the products endpoint. The photo lives on the server only: the
// local row learns its address through the products synchronisation. Each call goes to the server
// and with the token of the session it is given: the press's own.
class ProductImageService {
public:
    // Multipart upload (`action` update_image, `id`, `company_id`, file part `image`); the reply's
    // object ({success, message, image_url}) is read whatever its status.
    static QCoro::Task<ServiceResult> updateImage(int64_t companyId, QString imagePath, int64_t productServerId,
                                                  sync::CallSession session);
    // Form-encoded `delete_image` ({success, message}).
    static QCoro::Task<ServiceResult> deleteImage(int64_t companyId, int64_t productServerId, sync::CallSession session);

    // The picture scaled down to at most 1280 pixels wide and written as a JPEG of quality 80
    // into the temporary folder; none when the file is not a picture.
    static std::optional<QString> prepareForUpload(const QString& sourcePath);
    static constexpr int kMaxWidth = 1280;
    static constexpr int kJpegQuality = 80;
};

} // namespace kesoru
