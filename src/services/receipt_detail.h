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
// The same read, asked only when the server can be reached: offline, none and no request.
QCoro::Task<std::optional<Json>> fetchReceiptDetailWhenOnline(QString endpoint, QString queryKey, QString id);
std::chrono::milliseconds receiptDetailTimeout(); // 15 s
void setReceiptDetailTimeout(std::chrono::milliseconds timeout);
void resetReceiptDetailTimeout();

} // namespace kesoru
