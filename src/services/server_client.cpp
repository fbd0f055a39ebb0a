/*
 * Builds calls for endpoints that read the token from a header, under one process-wide limit. The
 * limit is read as each call is built, so changing it leaves calls already built alone.
 */
#include "services/server_client.h"

#include <atomic>

namespace kesoru {

namespace {
std::atomic<std::chrono::milliseconds::rep> gTimeoutMs{http::kDefaultTimeout.count()};
} // namespace

std::chrono::milliseconds bearerTimeout() { return std::chrono::milliseconds(gTimeoutMs.load()); }
void setBearerTimeout(std::chrono::milliseconds t) { gTimeoutMs = t.count(); }
void resetBearerTimeout() { gTimeoutMs = http::kDefaultTimeout.count(); }

sync::Call bearerCall(const QString& endpointFile, const sync::CallSession& session, http::Method method) {
    sync::Call call = sync::tokenCall(endpointFile, session, bearerTimeout());
    call.method = method;
    // Replaces the query placement that tokenCall sets up.
    call.token = sync::TokenPlacement::Bearer;
    return call;
}

} // namespace kesoru
