/*
 * Counts up from the clock's microseconds until `taken` refuses no more; an empty `taken` accepts
 * the first id.
 */
#include "utils/batch_ids.h"

#include "core/clock.h"

namespace kesoru {

QString nextFreeBatchId(const QString& prefix, const std::function<bool(const QString&)>& taken) {
    int64_t us = Clock::nowMicroseconds();
    QString id = prefix + QString::number(us);
    while (taken && taken(id)) id = prefix + QString::number(++us);
    return id;
}

} // namespace kesoru
