#pragma once

#include "viewmodels/server_operation.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>
#include <optional>

namespace kesoru::product_photo {

// The photo of a product the server knows, sent or removed through `op` (one request at a time
// for the product form). A lost reply is settled by the product's `image_url` on the server: a
// new address for an upload (`before` is the address shown when it was pressed), none for a
// removal.
QCoro::Task<OperationResult> envoyer(ServerOperation& op, int64_t companyId, QString preparedFile, int64_t serverId,
                                     std::optional<QString> before);
QCoro::Task<OperationResult> supprimer(ServerOperation& op, int64_t companyId, int64_t serverId);

// The address the server now holds once it holds the operation: the reply's `image_url`, or the
// read-back record's; none for a removal or without one.
std::optional<QString> adresse(const OperationResult& result);

} // namespace kesoru::product_photo
