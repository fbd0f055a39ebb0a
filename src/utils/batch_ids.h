#pragma once

#include <QString>

#include <functional>

namespace kesoru {

// The id of a new offline batch: `prefix` + the clock's microseconds since the epoch. A value the
// queue already holds takes the next free microsecond, so that accepting one batch never deletes
// another one's rows.
QString nextFreeBatchId(const QString& prefix, const std::function<bool(const QString&)>& taken);

} // namespace kesoru
