/*
 * Carries patient invoices, their lines and their payments between the local database and the
 * server. Going out, each declaration turns a row into one call and the reply into an outcome: an
 * invoice takes its lines along in its own create, while a payment is a separate call that needs
 * its invoice's server id. Coming in, a fetch reads the lists, lets reconcileFetched settle the
 * rows whose create had no answer, and only then merges the records. The invoice and payment
 * reconcilers serve both of those steps; the one for lines is used by the merge alone.
 */
#include "services/sync/sectors/hospital_billing_sync.h"

#include "core/fields.h"
#include "core/log.h"
#include "core/readers.h"
#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"
#include "services/database/hospital_care_store.h"
#include "services/database/transaction.h"
#include "services/sync/push_protocol.h"
#include "services/sync/sectors/hospital_rows.h"
#include "services/sync/sectors/sector_frame.h"
#include "services/sync/sync_service.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace kesoru::sync {

namespace {

// Invoices and payments share this endpoint for reading and writing; a write is told apart by the
// "action" in its body.
const QString kFacturation = QStringLiteral("hopital_facturation.php");
const QString kFactureFailure = QStringLiteral("  ❌ Erreur sync facture patient: ");
const QString kPaiementFailure = QStringLiteral("  ❌ Erreur sync paiement facture: ");

// A new store over SyncService's database at each call, so the lambdas below reach it without
// capturing one.
HospitalCareStore store() { return HospitalCareStore(SyncService::_db()); }
SQLite::Database& database() { return SyncService::_db().database(); }

// ---- invoices ---------------------------------------------------------------------------------

PushDeclaration<FacturePatient> facturesDeclaration() {
    const hospital::LazyMap patients{&SectorFrame::_buildPatientSyncIdMap};
    // The lines each invoice was sent with, in the order sent: the reply's ids name them by place.
    auto sentLines = std::make_shared<std::unordered_map<int64_t, std::vector<int64_t>>>();
    PushDeclaration<FacturePatient> decl;
    decl.family = Family::facturesPatient;
    decl.table = "factures_patient";
    // The request needs the patient's server id, and an invoice whose patient has none waits.
    decl.parents = {Family::patients};
    decl.oneAtATime = true;
    decl.pending = [](int64_t companyId) { return store().getUnsyncedFacturesPatient(companyId); };
    decl.rowId = [](const FacturePatient& f) { return f.id; };
    decl.isCreate = [](const FacturePatient& f) { return !hasServerId(f.syncId); };
    decl.name = [](const FacturePatient& f) { return QStringLiteral("Facture #%1").arg(*f.id); };
    decl.request = [patients, sentLines](const FacturePatient& f, int64_t companyId) {
        // The server has it: a local change of its amount paid is no new invoice.
        if (hasServerId(f.syncId)) {
            // The row's own server id and number are passed back unchanged, and no call is built.
            store().markFactureSynced(*f.id, *f.syncId, f.numeroFacture);
            return Prepared::done();
        }
        const QString patient = patients.server(f.patientId, companyId);
        if (patient.isEmpty()) return Prepared::wait(QString());
        const std::vector<FactureLigne> lignes = store().getLignesByFactureId(*f.id);
        // Its lines are written right after it: the next run takes them all.
        if (lignes.empty()) return Prepared::wait(QString());
        Json body = Json::object();
        body["action"] = "create_facture";
        body["patient_id"] = hospital::numberOrNull(patient);
        body["succursale_id"] = f.succursaleId;
        body["devise"] = toStd(f.devise);
        body["montant_assurance"] = f.montantAssurance;
        body["assureur"] = hospital::textOrEmpty(f.assureur);
        body["date_facture"] = toStd(f.dateFacture);
        Json lines = Json::array();
        // Kept under the invoice's local id for `read`. Without the clear, a second request for
        // the same invoice would add its ids after those of the first, and place 0 of the reply
        // would still point to a line of the earlier attempt.
        std::vector<int64_t>& ids = (*sentLines)[*f.id];
        ids.clear();
        // Body and ids are filled in the same pass, so place i is the same line in both. A line
        // skipped or sorted in one of them only would give lines each other's server ids.
        for (const FactureLigne& l : lignes) {
            lines.push_back({{"type", toStd(l.type)}, {"libelle", toStd(l.libelle)}, {"montant", l.montant}});
            ids.push_back(*l.id);
        }
        body["lignes"] = std::move(lines);
        return Prepared::send(SectorFrame::writeCall(kFacturation, std::move(body)));
    };
    decl.read = [sentLines](const FacturePatient& f, const Reply& reply, int64_t) {
        if (!reply.success()) return Outcome::refused;
        Json data;
        // A success that names no invoice is unknown and not refused: the server may have stored
        // it, and sending it again as new could make a second one.
        const std::optional<QString> serverId = hospital::createdId(reply, data);
        if (!serverId) return Outcome::unknown;
        // The list is optional. Without it the invoice alone is marked, and its lines can still
        // take their server ids by key in mergeFactures. Anything that is not a list throws here,
        // before a row is marked.
        const Json* given = lookup(data, "lignes_ids");
        if (given && !given->is_array()) throw std::runtime_error("lignes_ids n'est pas une liste");
        const std::vector<int64_t>& lines = (*sentLines)[*f.id];
        // The invoice and the lines the server named are marked together or not at all.
        runInTransaction(database(), [&] {
            store().markFactureSynced(*f.id, *serverId, SectorFrame::idOf(data, "numero_facture"));
            for (size_t i = 0; given && i < lines.size() && i < given->size(); ++i)
                if (const std::optional<QString> id = SyncService::_idText(&(*given)[i]))
                    store().markFactureLigneSynced(lines[i], *id);
        });
        return Outcome::accepted;
    };
    decl.failureLine = [](const FacturePatient&, const QString& why) { return kFactureFailure + why; };
    return decl;
}

// ---- payments ---------------------------------------------------------------------------------

PushDeclaration<FacturePaiement> paiementsDeclaration() {
    const hospital::LazyMap factures{&SectorFrame::_buildFactureSyncIdMap};
    PushDeclaration<FacturePaiement> decl;
    decl.family = Family::facturePaiements;
    decl.table = "facture_paiements";
    decl.parents = {Family::facturesPatient};
    decl.oneAtATime = true;
    decl.pending = [](int64_t companyId) { return store().getUnsyncedFacturePaiements(companyId); };
    decl.rowId = [](const FacturePaiement& p) { return p.id; };
    // Every payment is a creation: there is no update or deletion of one.
    decl.isCreate = [](const FacturePaiement&) { return true; };
    decl.name = [](const FacturePaiement& p) { return QStringLiteral("Paiement facture #%1").arg(*p.id); };
    decl.request = [factures](const FacturePaiement& p, int64_t companyId) {
        const QString facture = factures.server(p.factureId, companyId);
        // The invoice has no server id yet, so the payment cannot name it and waits for a later
        // run.
        if (facture.isEmpty()) return Prepared::wait(QString());
        // No currency is sent. A payment read back takes that of its local invoice in
        // mergePaiements.
        Json body = Json::object();
        body["action"] = "add_paiement";
        body["facture_id"] = hospital::numberOrNull(facture);
        body["succursale_id"] = p.succursaleId;
        body["montant"] = p.montant;
        body["mode_paiement"] = toStd(p.modePaiement);
        body["date_paiement"] = toStd(p.datePaiement);
        return Prepared::send(SectorFrame::writeCall(kFacturation, std::move(body)));
    };
    decl.read = [](const FacturePaiement& p, const Reply& reply, int64_t) {
        if (!reply.success()) {
            // Taken here, above what the server has left to pay: the user sees why it is not counted.
            const QString message = refusalText(reply);
            // Unlike a refused invoice, a refused payment goes to the store with its reason.
            // mergeFactures depends on recorded refusals to stop such a payment from holding its
            // invoice's paid amount.
            store().refuserPaiement(p, message);
            log(kPaiementFailure + message);
            return Outcome::refused;
        }
        Json data;
        const std::optional<QString> serverId = hospital::createdId(reply, data);
        // Neither accepted nor refused is written here: the server may already count this payment,
        // and a second add_paiement could count it twice.
        if (!serverId) return Outcome::unknown;
        store().accepterPaiement(p, *serverId);
        return Outcome::accepted;
    };
    decl.failureLine = [](const FacturePaiement&, const QString& why) { return kPaiementFailure + why; };
    return decl;
}

} // namespace

// The declaration is built anew for each push, so the lines remembered as sent never pass from one
// push to the next.
QCoro::Task<void> HospitalBillingSync::_syncFacturesPatientToServer() {
    return hospital::pushInBranch(facturesDeclaration());
}
QCoro::Task<void> HospitalBillingSync::_syncFacturePaiementsToServer() {
    return hospital::pushInBranch(paiementsDeclaration());
}

const Reconciler& HospitalBillingSync::factureReconciler() {
    static const Reconciler r = SectorFrame::keyReconciler<FacturePatient>(
        "factures_patient", [](int64_t rowId, const QString& serverId) {
            // Only the server id reaches this callback, not the record, so there is no invoice
            // number to give.
            store().markFactureSynced(rowId, serverId, std::nullopt);
            log(QStringLiteral("  🔗 Facture patient déjà enregistrée sur le serveur: #%1").arg(serverId));
        });
    return r;
}

// mergeFactures hands on the address of this object, which is why it is a static built on the
// first call and not a value returned.
const Reconciler& HospitalBillingSync::ligneReconciler() {
    // A line goes out only inside its invoice's create: its invoice, kind, text and amount.
    static const Reconciler r = SectorFrame::keyReconciler<FactureLigne>(
        "facture_lignes", [](int64_t rowId, const QString& serverId) { store().markFactureLigneSynced(rowId, serverId); });
    return r;
}

const Reconciler& HospitalBillingSync::paiementReconciler() {
    static const Reconciler r = SectorFrame::keyReconciler<FacturePaiement>(
        "facture_paiements", [](int64_t rowId, const QString& serverId) {
            // Only the row's id is at hand here, so the payment is marked by id; accepterPaiement
            // needs the whole payment.
            store().markFacturePaiementSynced(rowId, serverId);
            log(QStringLiteral("  🔗 Paiement facture déjà enregistré sur le serveur: #%1").arg(serverId));
        });
    return r;
}

// Works in a fixed order: keep the invoices whose patient is stored here, merge them, then look up
// their local ids and merge the lines. A line needs its invoice's local id, which an invoice seen
// for the first time has only after its own merge.
void HospitalBillingSync::mergeFactures(const Json& factures, const Json& lignes, const FetchArgs& args) {
    // The fetch below turns back when the branch is 0 or absent, so the fallback is not reached
    // from there.
    const int64_t branch = args.succursaleId.value_or(0);
    const SyncIdMap patients = SectorFrame::_buildPatientSyncIdMap(branch, args.companyId);
    // An invoice of a patient not stored here waits, and its lines with it.
    Json known = Json::array();
    std::unordered_set<QString> ofReply;
    for (const Json& item : factures) {
        hospital::requireObject(item);
        const std::optional<QString> id = SectorFrame::idOf(item);
        // An invoice dropped here is missing from `ofReply` too, and that is what keeps its lines
        // out further down. If 41 has an unknown patient and 40 a known one, only 40 and the lines
        // of 40 go on.
        if (!id || !patients.local(lookup(item, "patient_id"))) continue;
        known.push_back(item);
        ofReply.insert(*id);
    }
    TransactionScope transaction(database());
    // An invoice with a payment not pushed yet keeps the paid amount and status that payment gave
    // it: the server's copy does not count it until the payment reaches it. A payment the server
    // refused holds nothing: the server's copy is the invoice's.
    std::unordered_map<QString, std::pair<double, QString>> heldPayment;
    // Read before the merge, which may overwrite these two columns. One unsynced payment without a
    // recorded refusal is enough to hold the invoice, even if another of its payments was refused.
    // The map is keyed by server id because the builder below sees only the server's record.
    for (const Json& row :
         sqlite::query(database(),
                       "SELECT f.sync_id, f.montant_paye, f.statut FROM factures_patient f WHERE f.company_id = ? AND "
                       "f.sync_id IS NOT NULL AND EXISTS (SELECT 1 FROM facture_paiements p WHERE p.facture_id = f.id "
                       "AND p.is_synced = 0 AND NOT EXISTS (SELECT 1 FROM sync_row_keys k WHERE k.table_name = 'facture_paiements' "
                       "AND k.row_id = p.id AND k.refusal IS NOT NULL))",
                       {args.companyId}))
        heldPayment.try_emplace(fields::textFormOf(row["sync_id"]),
                                std::pair{_toDouble(row, "montant_paye"), fields::textFormOf(row["statut"])});
    SectorFrame::merge<FacturePatient>(known, store().getAllFacturesPatient(branch, args.companyId),
                                       factureReconciler(), [&](const Json& item) {
                                           // The patient can be dereferenced because `known` holds
                                           // only invoices whose patient was found.
                                           FacturePatient f = FacturePatient::fromJson(
                                               item, *patients.local(lookup(item, "patient_id")));
                                           hospital::scopeOf(f, item, args);
                                           // Applied last, over what the record gave. If the
                                           // server says 0 paid and a local payment of 30 is still
                                           // unsent, the invoice keeps 30 and its local status;
                                           // otherwise this merge would undo the payment on screen
                                           // until it is pushed.
                                           if (const std::optional<QString> id = SectorFrame::idOf(item))
                                               if (const auto held = heldPayment.find(*id); held != heldPayment.end()) {
                                                   f.montantPaye = held->second.first;
                                                   f.statut = held->second.second;
                                               }
                                           return f;
                                       });
    // Only the invoices of this reply take lines, pending ones included.
    std::unordered_map<QString, int64_t> invoiceOf;
    // Queried after the merge so that invoices just inserted are found. Should two rows carry the
    // same server id, the order by id and try_emplace give the lines to the lower one: of rows 3
    // and 9, row 3.
    for (const Json& row : sqlite::query(database(), "SELECT id, sync_id FROM factures_patient WHERE company_id = ? AND "
                                                     "sync_id IS NOT NULL AND sync_id != '' ORDER BY id",
                                         {args.companyId})) {
        const QString syncId = fields::textFormOf(row["sync_id"]);
        if (ofReply.count(syncId)) invoiceOf.try_emplace(syncId, row["id"].get<int64_t>());
    }
    // A line sent with its invoice that the server did not name takes the server's line of its key
    // rather than having the server's copy stored beside it. A line stored is never written again.
    Json ofInvoices = Json::array();
    for (const Json& item : lignes) {
        hospital::requireObject(item);
        // A line without an invoice id, or of an invoice not kept above, is left out. The builder
        // below counts on this.
        const std::optional<QString> invoice = SectorFrame::idOf(item, "facture_id");
        if (invoice && invoiceOf.count(*invoice)) ofInvoices.push_back(item);
    }
    const HospitalCareStore care = store();
    mergeFetched<FactureLigne>(
        ofInvoices, FamilyStore(SyncService::_db(), "facture_lignes", SyncKind::StateFlag).listAs<FactureLigne>(args.companyId),
        {.store = FamilyStore(SyncService::_db(), "facture_lignes", SyncKind::StateFlag),
         .build = [&](const Json& item) {
             // The dereference and at() hold only because of the filter above. An unknown invoice
             // would make at() throw, and the merge would end before its commit.
             return FactureLigne::fromJson(item, args.companyId, invoiceOf.at(*SectorFrame::idOf(item, "facture_id")));
         },
         .byKey = &ligneReconciler(),
         .unpushedTakesKey = true,
         .insertOnly = true,
         .takeServerId = [&](int64_t id, const QString& serverId) { care.markFactureLigneSynced(id, serverId); }});
    // Reached only once invoices and lines are both merged; an exception before it goes to the
    // fetch's catch without committing.
    transaction.commit();
}

// Expects the invoices to be stored already, since a payment is placed by its invoice's local id
// and takes its currency.
void HospitalBillingSync::mergePaiements(const Json& paiements, const FetchArgs& args) {
    const int64_t branch = args.succursaleId.value_or(0);
    const SyncIdMap factures = SectorFrame::_buildFactureSyncIdMap(branch, args.companyId);
    std::unordered_map<int64_t, QString> deviseOf;
    for (const FacturePatient& f : store().getAllFacturesPatient(branch, args.companyId))
        if (f.id) deviseOf.try_emplace(*f.id, f.devise);
    // A payment of an invoice not stored here waits for it.
    Json known = Json::array();
    for (const Json& item : paiements) {
        hospital::requireObject(item);
        if (factures.local(lookup(item, "facture_id"))) known.push_back(item);
    }
    // A payment is never changed once made: one stored is not written again. One here whose reply
    // was lost counts alone until the reconciler settles it: the records it may be wait beside it.
    // One waiting to be sent is its own, whatever the server holds of the same amount and day.
    const FamilyStore rows(SyncService::_db(), "facture_paiements", SyncKind::StateFlag);
    // The waiting payment does not take a record by its key, as an unpushed invoice line does. Two
    // payments of 20 on one invoice the same day can both be real, so a row not yet sent must not
    // pass for the one the server holds. holdsChange marks such rows, and those with a pending
    // action.
    mergeFetched<FacturePaiement>(
        known, rows.listAs<FacturePaiement>(args.companyId),
        {.store = rows,
         .build = [&](const Json& item) {
             const int64_t facture = *factures.local(lookup(item, "facture_id"));
             // CDF serves only when the id map knows the invoice but the list read above did not
             // give it.
             const auto devise = deviseOf.find(facture);
             // Paid in the invoice's currency, whatever the item says.
             FacturePaiement p = FacturePaiement::fromJson(
                 item, devise == deviseOf.end() ? QStringLiteral("CDF") : devise->second, facture);
             hospital::scopeOf(p, item, args);
             return p;
         },
         .byKey = &paiementReconciler(),
         .insertOnly = true,
         .holdsChange = [](const FacturePaiement& p) { return p.isSynced == 0 || p.pendingAction.has_value(); }});
}

QCoro::Task<void> HospitalBillingSync::_fetchFacturesPatientFromServer(FetchArgs args) {
    // A failure while reading, reconciling or merging is logged and ends this fetch; it does not
    // reach the caller.
    try {
        if (args.succursaleId.value_or(0) == 0) co_return;
        auto read = hospital::readLists(kFacturation, args, {"factures", "lignes"});
        const std::optional<std::vector<Json>> lists = co_await read;
        // No lists is not the same as empty ones: nothing was learned, so the table is not marked
        // as looked at and no row in doubt is settled.
        if (!lists) co_return;
        // Must come before the merge: a row in doubt first takes its record, which could otherwise
        // be stored as a second invoice beside it.
        reconcileFetched(factureReconciler(), (*lists)[0], args.companyId);
        mergeFactures((*lists)[0], (*lists)[1], args);
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur récupération factures patient: ") + errorText(e));
    }
}

QCoro::Task<void> HospitalBillingSync::_fetchFacturePaiementsFromServer(FetchArgs args) {
    try {
        if (args.succursaleId.value_or(0) == 0) co_return;
        auto read = hospital::readLists(kFacturation, args, {"paiements"});
        const std::optional<std::vector<Json>> lists = co_await read;
        if (!lists) co_return;
        reconcileFetched(paiementReconciler(), (*lists)[0], args.companyId);
        // Checked after reconciling on purpose, because an empty list is still an answer: it marks
        // the table as looked at, and a payment in doubt with no record can go again.
        if ((*lists)[0].empty()) co_return;
        mergePaiements((*lists)[0], args);
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur récupération paiements facture: ") + errorText(e));
    }
}

// Lines have no family of their own, since they travel with their invoice in both directions.
void registerHospitalBillingFamilies() {
    registerFamily(Family::facturesPatient, {.name = QStringLiteral("factures patient"),
                                             .push = &HospitalBillingSync::_syncFacturesPatientToServer,
                                             .fetch = &HospitalBillingSync::_fetchFacturesPatientFromServer});
    registerFamily(Family::facturePaiements, {.name = QStringLiteral("paiements facture"),
                                              .push = &HospitalBillingSync::_syncFacturePaiementsToServer,
                                              .fetch = &HospitalBillingSync::_fetchFacturePaiementsFromServer});
}

} // namespace kesoru::sync
