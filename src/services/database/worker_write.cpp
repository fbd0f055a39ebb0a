#include "services/database/worker_write.h"

namespace kesoru {

std::unique_ptr<DatabaseService> writerConnection(const QString& path) {
    DatabaseService::ConnectionSettings settings;
    // One job's rows, not the main connection's whole working set.
    settings.pageCacheKiB = 8 * 1024;
    // Not the file's own writer: its close leaves the other kept connections be.
    settings.closesKeptReaders = false;
    return std::make_unique<DatabaseService>(path, DatabaseService::migrationSteps(), settings);
}

} // namespace kesoru
