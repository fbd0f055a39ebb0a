/*
 * Builds the query items, sends the reads and drives the branch entries that the sector files
 * call. readAccepted turns a reply into a list, nothing, or an exception, so a caller can tell a
 * refusal from an unreadable answer. runOwnBranchEntry hands ownBranchBody to
 * SectorFrame::runEntry, and that body finishes its pushes before its fetches, all under one
 * branch id.
 */
#include "services/sync/sectors/keyed_catalogue.h"

#include "core/clock.h"
#include "core/readers.h"
#include "services/auth_service.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"

#include <stdexcept>

namespace kesoru::sync {

int64_t itemBranch(const Json& item, const FetchArgs& args) {
    const Json* branch = lookup(item, "succursale_id");
    return branch ? SyncService::_toInt(*branch) : args.succursaleId.value_or(0);
}

QCoro::Task<std::optional<Json>> readAccepted(QString endpoint, QString token, http::QueryItems query) {
    Call call;
    call.endpoint = endpoint;
    call.token = TokenPlacement::Query;
    call.tokenValue = token;
    call.query = query;
    auto exchange = send(std::move(call));
    const Reply reply = co_await exchange;
    if (!reply.replied()) throw std::runtime_error(toStd(reply.error));
    if (reply.status != 200) co_return std::nullopt;
    if (!reply.isObject()) throw std::runtime_error(toStd(http::invalidReplyMessage()));
    if (!reply.success()) co_return std::nullopt;
    Json list = SectorFrame::listOf(reply, "data");
    co_return list;
}

http::QueryItems branchQuery(const FetchArgs& args) {
    http::QueryItems query;
    query.append({QStringLiteral("succursale_id"), QString::number(args.succursaleId.value_or(0))});
    return query;
}

void addWholeHistory(http::QueryItems& query) {
    query.append({QStringLiteral("date_from"), QStringLiteral("2000-01-01")});
    query.append({QStringLiteral("date_to"), SyncService::_formatDate(Clock::now())});
}

namespace {
QCoro::Task<SyncResult> ownBranchBody(OwnBranchEntry entry) {
    const std::optional<int64_t> branch = SyncService::_authService().getSuccursaleId();
    // A user without a branch is not an error: the entry reports success with nothing logged or
    // sent.
    if (!branch) co_return SyncResult::success;
    if (!entry.start.isEmpty()) log(entry.start);
    // Pushes are awaited one by one, in list order, so the fetches below start after the last push
    // has ended.
    for (Family family : entry.pushes) {
        auto run = pushFamily(family);
        co_await run;
    }
    FetchArgs args = SectorFrame::sessionArgs();
    args.succursaleId = *branch;
    for (Family family : entry.fetches) {
        auto run = fetchFamily(family, args);
        co_await run;
    }
    if (!entry.end.isEmpty()) log(entry.end);
    co_return SyncResult::success;
}
} // namespace

QCoro::Task<SyncResult> runOwnBranchEntry(OwnBranchEntry entry) {
    // Copied before the call because the lambda moves `entry`, and the order in which arguments
    // are evaluated is not fixed.
    const QString prefix = entry.errorPrefix;
    return SectorFrame::runEntry({QString(), QString(), prefix},
                                 [entry = std::move(entry)] { return ownBranchBody(entry); });
}

} // namespace kesoru::sync
