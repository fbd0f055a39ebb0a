#include "services/sync/sectors/sector_frame.h"

#include "core/fields.h"
#include "core/http_bytes.h"
#include "core/readers.h"
#include "core/sqlite_helpers.h"
#include "core/worker_run.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/database_service.h"
#include "services/database/sync_keys.h"
#include "services/sync/sync_service.h"

namespace kesoru::sync {

// ---- sync-id maps -------------------------------------------------------------------------

void SyncIdMap::set(const QString& syncId, int64_t localId) {
    _reverseBuilt = false;
    if (const auto found = _byServer.find(syncId); found != _byServer.end()) {
        _entries[found->second].second = localId;
        return;
    }
    _byServer.emplace(syncId, _entries.size());
    _entries.emplace_back(syncId, localId);
}

std::optional<int64_t> SyncIdMap::local(const QString& syncId) const {
    const auto found = _byServer.find(syncId);
    if (found == _byServer.end()) return std::nullopt;
    return _entries[found->second].second;
}

std::optional<int64_t> SyncIdMap::local(const Json* serverId) const {
    const std::optional<QString> text = SyncService::_idText(serverId);
    return text ? local(*text) : std::nullopt;
}

QString SyncIdMap::server(int64_t localId) const {
    if (!_reverseBuilt) {
        _byLocal.clear();
        for (size_t i = 0; i < _entries.size(); ++i) _byLocal.try_emplace(_entries[i].second, i);
        _reverseBuilt = true;
    }
    const auto found = _byLocal.find(localId);
    return found == _byLocal.end() ? QString() : _entries[found->second].first;
}

FamilyStore SectorFrame::table(std::string_view name) {
    return FamilyStore(SyncService::_db(), name, SyncKind::StateFlag);
}

SyncIdMap SectorFrame::buildMap(const MapSource& source, int64_t companyId, std::optional<int64_t> succursaleId) {
    RowFilter filter;
    filter.orderBy = std::string(source.orderBy);
    filter.excludePendingDelete = !source.withPendingDeletes;
    if (source.branchScoped) {
        filter.where = "succursale_id = ?";
        filter.values = {succursaleId.value_or(0)};
    }
    SyncIdMap map;
    // Two columns, not whole rows: a merge builds maps of tens of thousands of pupils.
    auto stmt = table(source.table).listStatement(companyId, filter, {"id", "sync_id"});
    sqlite::RowCells cells(*stmt);
    while (stmt->step()) {
        cells.next();
        const Json* id = cells.at(0);
        const Json* syncId = cells.at(1);
        if (!id || !id->is_number_integer() || !syncId) continue;
        const QString text = syncId->is_string() ? toQString(syncId->get<std::string>()) : toQString(syncId->dump());
        // Fees alone leave out an empty server id; the other maps take what the column holds.
        if (text.isEmpty() && source.table == "school_fees") continue;
        map.set(text, id->get<int64_t>());
    }
    return map;
}

SyncIdMap SectorFrame::_buildSchoolYearSyncIdMap(int64_t companyId) {
    return buildMap({"school_years", "libelle DESC"}, companyId);
}
SyncIdMap SectorFrame::_buildSchoolSectionSyncIdMap(int64_t companyId) {
    return buildMap({"school_sections", "nom ASC"}, companyId);
}
SyncIdMap SectorFrame::_buildSchoolOptionSyncIdMap(int64_t companyId) {
    return buildMap({"school_options", "nom ASC"}, companyId);
}
SyncIdMap SectorFrame::_buildSchoolClassSyncIdMap(int64_t succursaleId, int64_t companyId) {
    return buildMap({"school_classes", "nom ASC", true}, companyId, succursaleId);
}
SyncIdMap SectorFrame::_buildStudentSyncIdMap(int64_t succursaleId, int64_t companyId) {
    return buildMap({"students", "nom ASC", true}, companyId, succursaleId);
}
SyncIdMap SectorFrame::_buildSchoolParentSyncIdMap(int64_t companyId) {
    return buildMap({"school_parents", "nom_complet ASC"}, companyId);
}
SyncIdMap SectorFrame::_buildSchoolFeeSyncIdMap(int64_t companyId) {
    return buildMap({"school_fees", "nom ASC", false, true}, companyId);
}
SyncIdMap SectorFrame::_buildLocationCategorieSyncIdMap(int64_t companyId) {
    return buildMap({"location_categories", "nom ASC"}, companyId);
}
SyncIdMap SectorFrame::_buildPatientSyncIdMap(int64_t succursaleId, int64_t companyId) {
    return buildMap({"patients", "nom ASC", true, true}, companyId, succursaleId);
}
SyncIdMap SectorFrame::_buildHopitalPersonnelSyncIdMap(int64_t succursaleId, int64_t companyId) {
    return buildMap({"hopital_personnel", "nom ASC", true, true}, companyId, succursaleId);
}
SyncIdMap SectorFrame::_buildHopitalChambreSyncIdMap(int64_t succursaleId, int64_t companyId) {
    return buildMap({"hopital_chambres", "numero ASC", true, true}, companyId, succursaleId);
}
SyncIdMap SectorFrame::_buildFicheSyncIdMap(int64_t succursaleId, int64_t companyId) {
    return buildMap({"fiches_consultation", "date_achat DESC, id DESC", true, true}, companyId, succursaleId);
}
SyncIdMap SectorFrame::_buildFactureSyncIdMap(int64_t succursaleId, int64_t companyId) {
    return buildMap({"factures_patient", "date_facture DESC, id DESC", true, true}, companyId, succursaleId);
}

// ---- entry points -------------------------------------------------------------------------

QCoro::Task<bool> SectorFrame::online() {
    try {
        auto probe = ConnectivityService::hasInternet();
        co_return co_await probe;
    } catch (...) {
        co_return false;
    }
}

namespace {
QCoro::Task<SyncResult> entryBody(SectorFrame::Entry entry, SectorFrame::EntryBody body) {
    auto reachable = SectorFrame::online();
    if (!co_await reachable) co_return SyncResult::noConnection;
    if (!SyncService::_authService().isLoggedIn()) co_return SyncResult::success;
    try {
        const RunScope run;
        if (!entry.start.isEmpty()) log(entry.start);
        auto running = body();
        const SyncResult result = co_await running;
        if (result == SyncResult::success && !entry.end.isEmpty()) log(entry.end);
        co_return withRefusals(result);
    } catch (const std::exception& e) {
        log(entry.errorPrefix + errorText(e));
    } catch (...) {
        log(entry.errorPrefix + QStringLiteral("erreur inconnue"));
    }
    co_return SyncResult::error;
}
} // namespace

QCoro::Task<SyncResult> SectorFrame::runEntry(Entry entry, EntryBody body) {
    return SyncService::_withSyncGuard(
        [entry = std::move(entry), body = std::move(body)] { return entryBody(entry, body); });
}

QCoro::Task<SyncResult> SectorFrame::pushThenFetch(std::vector<Family> pushes, std::vector<Family> fetches) {
    for (Family family : pushes) {
        auto run = pushFamily(family);
        co_await run;
    }
    const FetchArgs args = sessionArgs();
    for (Family family : fetches) {
        auto run = fetchFamily(family, args);
        co_await run;
    }
    co_return SyncResult::success;
}

FetchArgs SectorFrame::sessionArgs() {
    AuthService& auth = SyncService::_authService();
    FetchArgs args;
    args.token = auth.getToken().value_or(QString());
    args.companyId = auth.getCompanyId().value_or(0);
    args.succursaleId = auth.getCurrentSuccursale().id;
    return args;
}

int64_t SectorFrame::currentBranch() { return SyncService::_authService().getCurrentSuccursale().id.value_or(0); }

// ---- push ---------------------------------------------------------------------------------

Call SectorFrame::writeCall(const QString& endpoint, Json body) {
    Call call;
    call.method = http::Method::Post;
    call.endpoint = endpoint;
    call.token = TokenPlacement::Query;
    call.body = std::move(body);
    return call;
}

SectorFrame::LinkedRow SectorFrame::linkedRow(std::string_view tableName, std::optional<int64_t> localId,
                                              int64_t companyId) {
    LinkedRow linked;
    if (!localId) return linked;
    const auto rows = sqlite::query(SyncService::_db().database(),
                                    "SELECT sync_id FROM " + std::string(tableName) + " WHERE id = ? AND company_id = ?",
                                    {*localId, companyId});
    if (rows.empty()) return linked;
    linked.found = true;
    const Json& syncId = rows.front()["sync_id"];
    if (syncId.is_string()) linked.serverId = toQString(syncId.get<std::string>());
    else if (syncId.is_number_integer()) linked.serverId = QString::number(syncId.get<int64_t>());
    return linked;
}

SectorFrame::ParentRef SectorFrame::parentRef(std::string_view tableName, std::optional<int64_t> localId,
                                              int64_t companyId) {
    const LinkedRow linked = linkedRow(tableName, localId, companyId);
    return ParentRef{.found = linked.found, .serverId = serverIdOf(linked.serverId)};
}

Reconciler SectorFrame::keyReconciler(std::string_view tableName, NaturalKey key, Adopt adopt) {
    Reconciler r;
    r.table = tableName;
    r.keys = {std::move(key)};
    r.storedAt = "created_at";
    r.adopt = [adopt = std::move(adopt)](int64_t rowId, const QString& serverId, const Json&, int64_t) {
        adopt(rowId, serverId);
    };
    return r;
}

KeyPart SectorFrame::senderPart(std::string field) {
    KeyPart part{Key::Text, std::move(field)};
    // Who was signed in when the row went out, whoever is signed in now; a row never sent yet
    // goes under the signed-in user.
    part.sender = [](std::string_view table, int64_t rowId) {
        const std::optional<QString> kept = SyncKeys(SyncService::_db()).senderOf(table, rowId);
        const QString name = kept ? *kept : signedInSender();
        return name.isEmpty() ? Json() : Json(toStd(name));
    };
    return part;
}

QString SectorFrame::messageOf(const Reply& reply) {
    return reply.field("message") ? reply.message() : QStringLiteral("null");
}

// ---- fetch --------------------------------------------------------------------------------

std::optional<QString> SectorFrame::idOf(const Json& item, std::string_view key) {
    return SyncService::_idText(lookup(item, key));
}

void SectorFrame::notAnObject() { throw std::runtime_error("élément de la liste qui n'est pas un objet"); }

Call SectorFrame::listCall(QString endpoint, const FetchArgs& args, bool branchScoped, http::QueryItems query) {
    Call call;
    call.endpoint = std::move(endpoint);
    call.token = TokenPlacement::Query;
    call.tokenValue = args.token;
    call.query = std::move(query);
    if (branchScoped) call.addQuery(QStringLiteral("succursale_id"), QString::number(args.succursaleId.value_or(0)));
    return call;
}

QCoro::Task<std::optional<Reply>> SectorFrame::readList(QString endpoint, FetchArgs args, bool branchScoped,
                                                        http::QueryItems query) {
    auto exchange = send(listCall(std::move(endpoint), args, branchScoped, std::move(query)));
    Reply reply = co_await exchange;
    if (!reply.replied()) throw std::runtime_error(toStd(reply.error));
    if (reply.status != 200) co_return std::nullopt;
    if (!reply.isObject()) throw std::runtime_error(toStd(http::invalidReplyMessage()));
    refuseFailed(reply);
    co_return reply;
}

QCoro::Task<std::optional<FetchedList>> SectorFrame::readPacked(QString endpoint, FetchArgs args, bool branchScoped,
                                                                http::QueryItems query) {
    auto exchange = sendForBytes(listCall(std::move(endpoint), args, branchScoped, std::move(query)));
    http::Response response = co_await exchange;
    if (!response.replied()) throw std::runtime_error(toStd(response.error));
    if (response.status != 200) co_return std::nullopt;
    std::optional<FetchedList> list;
    if (response.body.size() < http::kReadOnWorkerFrom) {
        list = FetchedList::read(response, "data");
    } else {
        // Checking the whole text of a long list is the worker's; the list shares the bytes.
        WorkerRun<FetchedList> reading([response] { return FetchedList::read(response, "data"); });
        list = co_await std::move(reading);
    }
    // The frame lives as long as the caller's task: the bytes go now, not after the merge.
    response = http::Response();
    if (list->saysFailed()) throw std::runtime_error(toStd(list->message()));
    co_return list;
}

Json SectorFrame::listOf(const Reply& reply, const char* key) {
    const Json* list = reply.field(key);
    if (list && !list->is_array()) throw std::runtime_error(std::string(key) + " n'est pas une liste");
    return list ? *list : Json::array();
}

Json SectorFrame::listOf(Reply&& reply, const char* key) {
    if (!reply.field(key)) return Json::array();
    Json& list = *reply.json->find(key);
    if (!list.is_array()) throw std::runtime_error(std::string(key) + " n'est pas une liste");
    return std::move(list);
}

QCoro::Task<void> SectorFrame::fetch(SectorFetch f, FetchArgs args) {
    try {
        if (f.branchScoped && args.succursaleId.value_or(0) == 0) co_return;
        const http::QueryItems extra = f.query ? f.query() : http::QueryItems();
        Json list;
        if (f.mergeList) {
            auto read = readPacked(f.endpoint, args, f.branchScoped, extra);
            std::optional<FetchedList> packed = co_await read;
            if (!packed) co_return;
            if (!f.reconciler || !waitsOnRecords(*f.reconciler)) {
                if (f.reconciler) markLookedAt(*f.reconciler);
                if (!packed->empty()) f.mergeList(*packed, args);
                co_return;
            }
            list = wholeList(*packed);
        } else {
            auto read = readList(f.endpoint, args, f.branchScoped, extra);
            std::optional<Reply> reply = co_await read;
            if (!reply) co_return;
            // The list alone is kept for the merge: the reply's text and the rest of it go first.
            list = listOf(std::move(*reply), "data");
        }
        if (f.reconciler) reconcileFetched(*f.reconciler, list, args.companyId);
        if (list.empty()) co_return;
        if (f.reconciler) list = withoutHeld(*f.reconciler, std::move(list));
        f.merge(list, args);
    } catch (const std::exception& e) {
        log(f.failurePrefix + errorText(e));
    }
}

} // namespace kesoru::sync
