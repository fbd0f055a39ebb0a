#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <chrono>
#include <optional>

namespace kesoru {

// GET on `endpoint` with the session token and `queryKey`=`id`, read whatever the status: the
// `data` object when `success` is true; none for anything else, silently.
QCoro::Task<std::optional<Json>> fetchReceiptDetail(QString endpoint, QString queryKey, QString id);
std::chrono::milliseconds receiptDetailTimeout(); // 15 s
void setReceiptDetailTimeout(std::chrono::milliseconds timeout);
void resetReceiptDetailTimeout();

} // namespace kesoru
