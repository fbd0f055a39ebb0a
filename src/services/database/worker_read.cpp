#include "services/database/worker_read.h"

namespace kesoru {

std::unique_ptr<DatabaseService> readerConnection(const QString& path) {
    DatabaseService::ConnectionSettings settings;
    settings.readOnly = true;
    // One read at a time, not the writer's whole working set.
    settings.pageCacheKiB = 8 * 1024;
    return std::make_unique<DatabaseService>(path, DatabaseService::MigrationSteps{}, settings);
}

} // namespace kesoru
