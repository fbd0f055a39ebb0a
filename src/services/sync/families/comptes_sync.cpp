/*
 * Keeps the chart of accounts and the journal in step with the server, in both directions. The two
 * push methods describe to the shared push routine how a pending row becomes a request and how the
 * reply settles it. The fetch reads both lists from one reply, first matching rows whose create
 * had no answer, then merging the rest. Accounts come before entries both ways, because an entry
 * refers to two accounts by local id here and by server id there. That translation needs the
 * accounts' sync ids to be stored first.
 */
#include "services/sync/families/comptes_sync.h"

#include "core/fields.h"
#include "core/http.h"
#include "core/log.h"
#include "core/readers.h"
#include "core/record_declaration.h"
#include "services/auth_service.h"
#include "services/database/accounting_store.h"
#include "services/database/database_service.h"
#include "services/database/transaction.h"
#include "services/sync/declared_key.h"
#include "services/sync/families/doc_refs.h"
#include "services/sync/families/families.h"
#include "services/sync/push_protocol.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"

#include <stdexcept>
#include <unordered_map>

namespace kesoru::sync {

namespace {

// Accounts and entries share this address; the "action" field of the body tells the server which
// operation is meant.
const QString kEndpoint = QStringLiteral("plan_comptable.php");

// Built afresh on each call, so the lambdas below need no captures and stay valid after the
// declaration has been moved into push.
AccountingStore store() { return AccountingStore(SyncService::_db()); }

// A list of the reply: absent or null is empty; anything but a list of objects is an error.
Json objectList(const Reply& reply, std::string_view key) {
    const Json* value = reply.field(key);
    if (!value) return Json::array();
    if (!value->is_array()) throw std::runtime_error(std::string(key) + " n'est pas une liste");
    // One bad item rejects the whole list. The exception ends the fetch in its catch block, before
    // this list is reconciled or merged.
    for (const Json& item : *value)
        if (!item.is_object()) throw std::runtime_error(std::string(key) + ": élément qui n'est pas un objet");
    return *value;
}

} // namespace

std::map<QString, int64_t> ComptesSync::_buildCompteSyncIdMap(int64_t companyId) {
    std::map<QString, int64_t> map;
    // Accounts without a server id are left out, since no fetched entry can refer to them. If two
    // accounts held the same server id, the later one in the list would win.
    for (const CompteComptable& c : store().getAllComptes(companyId, false))
        if (c.id && hasServerId(c.syncId)) map[*c.syncId] = *c.id;
    return map;
}

namespace {
// An empty optional compares unequal to any text, so a row with no pending action is not a
// deletion.
bool isDelete(const std::optional<QString>& action) { return action == QStringLiteral("delete"); }

} // namespace

QCoro::Task<void> ComptesSync::_syncComptesToServer() {
    PushDeclaration<CompteComptable> decl;
    decl.family = Family::comptes;
    decl.table = "plan_comptable";
    decl.oneAtATime = true;
    decl.pending = [](int64_t companyId) { return store().getUnsyncedComptes(companyId); };
    decl.rowId = [](const CompteComptable& c) { return c.id; };
    // An account edited before it reached the server is still an addition.
    decl.isCreate = [](const CompteComptable& c) { return !isDelete(c.pendingAction) && !hasServerId(c.syncId); };
    decl.name = [](const CompteComptable& c) { return QStringLiteral("Compte ") + c.compteNumero; };
    decl.isDelete = [](const CompteComptable& c) { return isDelete(c.pendingAction); };
    decl.deleteLocal = [](const CompteComptable& c) { store().deleteCompteLocal(*c.id); };
    decl.request = [](const CompteComptable& c, int64_t) {
        if (isDelete(c.pendingAction)) {
            // The server never heard of this account, so removing the local row settles the
            // deletion without a request.
            if (!hasServerId(c.syncId)) {
                store().deleteCompteLocal(*c.id);
                return Prepared::done();
            }
            Json body = {{"action", "delete_compte"}, {"id", *c.syncId}};
            return Prepared::send(docs::writeCall(kEndpoint, std::move(body)));
        }
        // Must come before the choice of action below: an empty serverId selects add_compte, so an
        // account whose stored id cannot be read could otherwise be added a second time.
        if (auto waiting = docs::unreadableServerId(c.syncId, QStringLiteral("Compte ") + c.compteNumero)) return *waiting;
        const std::optional<int64_t> serverId = serverIdOf(c.syncId);
        Json body = Json::object();
        body["action"] = serverId ? "update_compte" : "add_compte";
        if (serverId) body["id"] = *c.syncId; // as stored: the server gave it
        // Merges the declared fields into the body. A declared field named "action" or "id" would
        // replace the value set above.
        body.update(CompteComptable::declared().pushedValues(c));
        return Prepared::send(docs::writeCall(kEndpoint, std::move(body)));
    };
    decl.read = [](const CompteComptable& c, const Reply& reply, int64_t) {
        if (isDelete(c.pendingAction)) {
            // The local row is removed only once the server confirms, so a deletion that gets no
            // answer keeps its row.
            if (reply.success()) {
                store().deleteCompteLocal(*c.id);
                return Outcome::accepted;
            }
            // Back in the lists; the deletion is not tried again.
            store().clearComptePendingAction(*c.id);
            return Outcome::refused;
        }
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync compte %1: %2").arg(c.compteNumero, reply.message()));
            return Outcome::refused;
        }
        // An update may be answered without an id, and then the stored one is kept: an account
        // with sync id "42" is marked synced under "42" again. An addition has no such fallback.
        std::optional<QString> serverId = SyncService::_idText(reply.field("id"));
        if (!serverId && hasServerId(c.syncId)) serverId = *c.syncId;
        // Stored there under an id we were not told: the next fetch finds it by its number.
        if (!serverId) return Outcome::unknown;
        store().markCompteSynced(*c.id, *serverId);
        return Outcome::accepted;
    };
    decl.failureLine = [](const CompteComptable& c, const QString& why) -> QString {
        if (isDelete(c.pendingAction)) return QStringLiteral("  ❌ Erreur suppression compte: ") + why;
        // Both texts go in through a single arg call, so a "%1" inside the error text is not taken
        // for a placeholder.
        return QStringLiteral("  ❌ Erreur sync compte %1: %2").arg(c.compteNumero, why);
    };
    auto run = push(std::move(decl));
    co_await run;
}

QCoro::Task<void> ComptesSync::_syncEcrituresToServer() {
    PushDeclaration<EcritureJournal> decl;
    decl.family = Family::ecritures;
    decl.table = "ecritures_journal";
    decl.oneAtATime = true;
    decl.pending = [](int64_t companyId) { return store().getUnsyncedEcritures(companyId); };
    decl.rowId = [](const EcritureJournal& e) { return e.id; };
    // Any pending value but a deletion is sent as a new entry.
    decl.isCreate = [](const EcritureJournal& e) { return !isDelete(e.pendingAction); };
    decl.name = [](const EcritureJournal& e) { return QStringLiteral("Écriture ") + e.numeroPiece; };
    decl.isDelete = [](const EcritureJournal& e) { return isDelete(e.pendingAction); };
    decl.deleteLocal = [](const EcritureJournal& e) { store().deleteEcritureLocal(*e.id); };
    decl.request = [](const EcritureJournal& e, int64_t) {
        if (isDelete(e.pendingAction)) {
            // As with accounts, an entry that never reached the server is simply removed here.
            if (!hasServerId(e.syncId)) {
                store().deleteEcritureLocal(*e.id);
                return Prepared::done();
            }
            Json body = {{"action", "delete_ecriture"}, {"id", *e.syncId}};
            return Prepared::send(docs::writeCall(kEndpoint, std::move(body)));
        }
        AccountingStore accounting = store();
        // The entry holds local account ids, so both accounts are read to learn their server ids.
        // An account that is missing locally makes the entry wait just as one without a server id
        // does, and the entry stays pending.
        const std::optional<CompteComptable> debit = accounting.getCompteById(e.compteDebitId, e.companyId);
        const std::optional<CompteComptable> credit = accounting.getCompteById(e.compteCreditId, e.companyId);
        if (!debit || !credit || !hasServerId(debit->syncId) || !hasServerId(credit->syncId))
            return Prepared::wait(QStringLiteral("  ⏳ Écriture %1 en attente (comptes pas encore synchronisés)").arg(e.numeroPiece));
        Json body = Json::object();
        body["action"] = "add_ecriture";
        body.update(EcritureJournal::declared().pushedValues(e));
        // The accounts as the server knows them.
        body["compte_debit_id"] = *debit->syncId;
        // Written after the merge so that the server ids replace any local ones under the same
        // keys. With debit account 3 known there as "57" and credit account 8 as "61", the body
        // carries "57" and "61".
        body["compte_credit_id"] = *credit->syncId;
        return Prepared::send(docs::writeCall(kEndpoint, std::move(body)));
    };
    decl.read = [](const EcritureJournal& e, const Reply& reply, int64_t) {
        if (isDelete(e.pendingAction)) {
            if (reply.success()) {
                store().deleteEcritureLocal(*e.id);
                return Outcome::accepted;
            }
            // A refused deletion drops the pending action, so the entry is no longer waiting to be
            // deleted.
            store().clearEcriturePendingAction(*e.id);
            return Outcome::refused;
        }
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync écriture %1: %2").arg(e.numeroPiece, reply.message()));
            return Outcome::refused;
        }
        const std::optional<QString> serverId = SyncService::_idText(reply.field("id"));
        // The entry was accepted but its server id is not known, so it is not marked synced. The
        // reconciler below can match it in a later fetch.
        if (!serverId) return Outcome::unknown;
        store().markEcritureSynced(*e.id, *serverId);
        return Outcome::accepted;
    };
    decl.failureLine = [](const EcritureJournal& e, const QString& why) -> QString {
        if (isDelete(e.pendingAction)) return QStringLiteral("  ❌ Erreur suppression écriture: ") + why;
        return QStringLiteral("  ❌ Erreur sync écriture %1: %2").arg(e.numeroPiece, why);
    };
    auto run = push(std::move(decl));
    co_await run;
}

const Reconciler& ComptesSync::compteReconciler() {
    // Built on the first call and kept for the life of the program, so the pointer the fetch
    // passes to mergeDocuments stays valid.
    static const Reconciler r{
        .table = "plan_comptable",
        .keys = {declaredKey<CompteComptable>("plan_comptable")},
        .adopt =
            [](int64_t rowId, const QString& serverId, const Json&, int64_t) {
                // Records the server id just as an accepted push does, so the account counts as
                // known to the server and is not added again.
                store().markCompteSynced(rowId, serverId);
                log(QStringLiteral("  🔗 Compte déjà enregistré sur le serveur: #%1").arg(serverId));
            },
    };
    return r;
}

const Reconciler& ComptesSync::ecritureReconciler() {
    // The voucher number, the day and the amount of an entry.
    static const Reconciler r{
        .table = "ecritures_journal",
        .keys = {declaredKey<EcritureJournal>("ecritures_journal")},
        .adopt =
            [](int64_t rowId, const QString& serverId, const Json&, int64_t) {
                // The entry's counterpart of the account adoption above: the matched row takes the
                // server id through the same call as an accepted push.
                store().markEcritureSynced(rowId, serverId);
                log(QStringLiteral("  🔗 Écriture déjà enregistrée sur le serveur: #%1").arg(serverId));
            },
    };
    return r;
}

QCoro::Task<void> ComptesSync::_fetchComptesFromServer(FetchArgs args) {
    try {
        http::QueryItems none;
        const Reply reply = co_await docs::getJson(kEndpoint, args.token, std::move(none), timeouts().standard);
        if (reply.status != 200 || !reply.isObject() || !reply.success()) co_return;
        const Json comptes = objectList(reply, "comptes");
        // Runs before the local accounts are read for the merge, so a row that has just been given
        // its server id is seen with it. In the other order, the merge would get that row without
        // an id.
        reconcileFetched(compteReconciler(), comptes, args.companyId);
        AccountingStore accounting = store();

        docs::mergeDocuments<CompteComptable>(comptes, accounting.getAllComptes(args.companyId, false),
                                              {.table = "plan_comptable",
                                               .key = &compteReconciler(),
                                               .build =
                                                   [&](const Json& item) {
                                                       CompteComptable c = CompteComptable::fromJson(item);
                                                       // The company comes from the fetch arguments,
                                                       // whatever the item itself says.
                                                       c.companyId = args.companyId;
                                                       return c;
                                                   }});
        log(QStringLiteral("✅ Comptes: %1 synchronisés").arg(comptes.size()));
        // Read only after the accounts are merged, so a malformed journal list raises its error
        // without undoing the accounts.
        const Json ecritures = objectList(reply, "ecritures");
        reconcileFetched(ecritureReconciler(), ecritures, args.companyId);
        if (ecritures.empty()) co_return;

        // Built after the account merge, so accounts that arrived in this same reply can already
        // be found.
        const std::map<QString, int64_t> accounts = _buildCompteSyncIdMap(args.companyId);
        // An entry on account 0 would vanish from every ledger; the next fetch brings it again.
        Json known = Json::array();
        for (const Json& item : ecritures) {
            if (recordId(item) && (!docs::mapped(accounts, lookup(item, "compte_debit_id")) ||
                                   !docs::mapped(accounts, lookup(item, "compte_credit_id")))) {
                const Json* piece = lookup(item, "numero_piece");
                // An entry whose voucher number is missing or unreadable is logged with a blank in
                // its place.
                log(QStringLiteral("  ⚠️ Écriture %1 ignorée (comptes inconnus localement)")
                        .arg(SyncService::_idText(piece).value_or(QString())));
                continue;
            }
            known.push_back(item);
        }
        docs::mergeDocuments<EcritureJournal>(
            known, accounting.getAllEcritures(args.companyId, false),
            {.table = "ecritures_journal",
             .key = &ecritureReconciler(),
             .build =
                 [&](const Json& item) {
                     // The reverse of the push: server account ids become local ones, so "57" and
                     // "61" turn back into accounts 3 and 8.
                     EcritureJournal e = EcritureJournal::fromJson(item, *docs::mapped(accounts, lookup(item, "compte_debit_id")),
                                                                   *docs::mapped(accounts, lookup(item, "compte_credit_id")));
                     e.companyId = args.companyId;
                     return e;
                 }});
        log(QStringLiteral("✅ Écritures: %1 synchronisées").arg(ecritures.size()));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération plan comptable: ") + errorText(e));
    }
}

void registerComptesFamilies() {
    // These methods already have the signatures the registry expects, so they are passed directly.
    // Either family's fetch refreshes both accounts and entries.
    registerFamily(Family::comptes, {.name = QStringLiteral("plan comptable"),
                                     .push = &ComptesSync::_syncComptesToServer,
                                     .fetch = &ComptesSync::_fetchComptesFromServer});
    // Entries come back with the accounts: their fetch is the chart's.
    registerFamily(Family::ecritures, {.name = QStringLiteral("écritures"),
                                       .push = &ComptesSync::_syncEcrituresToServer,
                                       .fetch = &ComptesSync::_fetchComptesFromServer});
}

} // namespace kesoru::sync
