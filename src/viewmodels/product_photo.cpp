#include "viewmodels/product_photo.h"

#include "core/readers.h"
#include "services/product_image_service.h"

#include <QFile>

namespace kesoru::product_photo {

namespace {

std::optional<QString> urlOf(const Json& object) {
    const Json* url = object.is_object() ? lookup(object, "image_url") : nullptr;
    if (!url || !url->is_string() || url->get<std::string>().empty()) return std::nullopt;
    return QString::fromStdString(url->get<std::string>());
}

// The product as the server lists it now; `recorded` says from its address whether it holds the
// operation. None when the list could not be read or does not hold the product.
QCoro::Task<std::optional<ReadBack>> relirePhoto(int64_t companyId, int64_t serverId,
                                                 std::function<bool(const std::optional<QString>&)> recorded) {
    http::QueryItems query;
    query.append({QStringLiteral("company_id"), QString::number(companyId)});
    QCoro::Task<std::optional<Json>> reading = readBackListItem(QStringLiteral("products.php"), std::move(query), serverId);
    const std::optional<Json> item = co_await reading;
    if (!item) co_return std::nullopt;
    ReadBack found;
    found.recorded = recorded(urlOf(*item));
    found.record = *item;
    co_return found;
}

OperationAttempt attemptOf(const ServiceResult& reply) {
    OperationAttempt a = OperationAttempt::of(reply);
    a.data = reply.reply; // the address is beside `data`, in the reply itself
    return a;
}

// The prepared copy is removed whatever becomes of the reply.
QCoro::Task<OperationAttempt> upload(int64_t companyId, QString file, int64_t serverId, ReadBackSession session) {
    QCoro::Task<ServiceResult> sending = ProductImageService::updateImage(companyId, file, serverId, std::move(session));
    const ServiceResult reply = co_await sending;
    QFile::remove(file);
    co_return attemptOf(reply);
}

QCoro::Task<OperationAttempt> removal(int64_t companyId, int64_t serverId, ReadBackSession session) {
    QCoro::Task<ServiceResult> sending = ProductImageService::deleteImage(companyId, serverId, std::move(session));
    co_return attemptOf(co_await sending);
}

// An upload left unchecked stands for a later upload of the product, not for its removal.
QString subjectOf(const char* kind, int64_t serverId) { return QLatin1String(kind) + QString::number(serverId); }

} // namespace

QCoro::Task<OperationResult> envoyer(ServerOperation& op, int64_t companyId, QString preparedFile, int64_t serverId,
                                     std::optional<QString> before) {
    ServerOperation::Send send = [companyId, preparedFile, serverId](ReadBackSession session) {
        return upload(companyId, preparedFile, serverId, std::move(session));
    };
    ServerOperation::Verify verify = [companyId, serverId, before] {
        return relirePhoto(companyId, serverId, [before](const std::optional<QString>& now) { return now && now != before; });
    };
    // The screen only works online: the request itself tells when the server cannot be reached.
    return op.run(QString(), std::move(send), std::move(verify), subjectOf("photo+", serverId));
}

QCoro::Task<OperationResult> supprimer(ServerOperation& op, int64_t companyId, int64_t serverId) {
    ServerOperation::Send send = [companyId, serverId](ReadBackSession session) { return removal(companyId, serverId, std::move(session)); };
    ServerOperation::Verify verify = [companyId, serverId] {
        return relirePhoto(companyId, serverId, [](const std::optional<QString>& now) { return !now.has_value(); });
    };
    return op.run(QString(), std::move(send), std::move(verify), subjectOf("photo-", serverId));
}

std::optional<QString> adresse(const OperationResult& result) { return result.done() ? urlOf(result.data) : std::nullopt; }

} // namespace kesoru::product_photo
