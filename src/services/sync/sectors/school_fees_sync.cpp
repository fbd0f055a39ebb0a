/*
 * Carries school fees, their assignment to pupils and the payments taken for them between the
 * local database and the server. Queued payment rows are grouped by batch into receipts, and a
 * receipt waits until its pupil and fees have server ids. An accepted receipt leaves the queue;
 * one sent without an answer is looked for in the server's history by _lookForUncertainReceipts.
 * Until it is settled, pupilsAwaitingAnswer makes mergeFeeDues and fetchHistory hold back what the
 * server shows of that pupil, so the same money is not counted twice.
 */
#include "services/sync/sectors/school_fees_sync.h"

#include "core/clock.h"
#include "core/fields.h"
#include "core/log.h"
#include "core/readers.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/database_service.h"
#include "services/database/school_payments_store.h"
#include "services/database/school_store.h"
#include "services/database/sync_keys.h"
#include "services/sync/declared_key.h"
#include "services/sync/push_protocol.h"
#include "services/sync/families/doc_refs.h"
#include "services/sync/sectors/school_rows.h"
#include "services/sync/sectors/sector_frame.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace kesoru::sync {

using school::isDelete;

namespace {

const QString kFees = QStringLiteral("school_fees.php");
const QString kDues = QStringLiteral("school_fee_students.php");
const QString kReception = QStringLiteral("school_reception.php");
const QString kHistory = QStringLiteral("school_payments_history.php");

SchoolPaymentsStore payments() { return SchoolPaymentsStore(SyncService::_db()); }
SchoolStore schoolStore() { return SchoolStore(SyncService::_db()); }


// Money goes to the server in cents: 0.1 + 0.2 is sent as 0.3.
double cents(double amount) { return std::round(amount * 100.0) / 100.0; }

// Reads an amount that may arrive as a number or as text: 12.5 and "12.50" give the same value. A
// missing key, an unreadable text or another type counts as 0 and does not stop the list being
// read.
double realOf(const Json& item, std::string_view key) {
    const Json* v = lookup(item, key);
    if (!v) return 0;
    if (v->is_string()) return parseDecimalText(v->get<std::string>()).value_or(0);
    return v->is_number() ? v->get<double>() : 0;
}

// Gives the value's text form without surrounding spaces, so it can be compared directly; a
// missing key gives an empty text.
QString textOf(const Json& item, std::string_view key) {
    const Json* v = lookup(item, key);
    return v ? fields::textFormOf(*v).trimmed() : QString();
}

// The pupils with a receipt whose "pay" went out without an answer, each with the day its first
// such receipt was taken. The server's balances and booked lines may already hold it while the
// queue still does: until a push settles it (the server's record read first), the queue alone
// counts it, and what the server shows of those pupils since that day waits.
std::unordered_map<int64_t, QString> pupilsAwaitingAnswer(int64_t companyId) {
    std::unordered_map<int64_t, QString> out;
    // A queued receipt is pushed as a create: its first row carries the unknown outcome.
    const std::unordered_map<int64_t, QString> unknown = SyncKeys(SyncService::_db()).unknownOutcomes("pending_school_payments");
    for (const SchoolFeesSync::Receipt& r : SchoolFeesSync::receiptsOf(payments().getAllPendingSchoolPayments(companyId))) {
        // receiptsOf creates a receipt only when it has a row to put in it, so front() always
        // exists.
        const PendingSchoolPayment& first = r.rows.front();
        if (!first.id || !unknown.count(*first.id)) continue;
        const QString day = first.createdAt.toDateOnly();
        auto [it, added] = out.try_emplace(first.studentId, day);
        // The earliest day wins whatever the order of the queue: with uncertain receipts of the
        // 5th and then the 2nd, the pupil's entry moves back to the 2nd. Days are compared as text
        // here and in fetchHistory, so both must keep the same format.
        if (!added && day < it->second) it->second = day;
    }
    return out;
}

} // namespace

// ---- fees -----------------------------------------------------------------------------------------

QCoro::Task<void> SchoolFeesSync::_syncSchoolFeesToServer() {
    SectorPush<SchoolFee> p;
    p.family = Family::schoolFees;
    p.table = "school_fees";
    p.endpoint = kFees;
    p.idKey = "fee_id";
    p.label = QStringLiteral("frais");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression frais: ");
    // A fee's body needs the server id of its school year, hence the years as parent family.
    p.parents = {Family::schoolYears};
    p.pending = [](int64_t companyId) { return payments().getUnsyncedSchoolFees(companyId); };
    p.name = [](const SchoolFee& fee) { return fee.nom; };
    p.fields = [](const SchoolFee& fee, bool update) -> std::optional<Json> {
        // Created and updated only once its year is on the server.
        const auto year = SectorFrame::parentRef("school_years", fee.schoolYearId, fee.companyId);
        if (!year.serverId) return std::nullopt;
        Json f = Json::object();
        f["nom"] = toStd(fee.nom);
        f["type"] = toStd(fee.type);
        f["montant"] = fee.montant;
        f["devise"] = toStd(fee.devise);
        // The year is named only at creation. An update does not carry it, yet the check above
        // holds an update back too while the year has no server id.
        if (!update) f["school_year_id"] = toStd(QString::number(*year.serverId));
        return f;
    };
    p.mark = [](const SchoolFee& fee, const QString& serverId, const Json&) {
        payments().markSchoolFeeSynced(*fee.id, serverId);
    };
    p.deleteLocal = [](int64_t id) { payments().deleteSchoolFeeLocal(id); };
    p.clearPendingAction = [](int64_t id) { payments().clearSchoolFeePendingAction(id); };
    auto run = push(SectorFrame::declaration(p));
    co_await run;
}

const Reconciler& SchoolFeesSync::feeReconciler() {
    static const Reconciler r = SectorFrame::keyReconciler<SchoolFee>(
        "school_fees", [](int64_t rowId, const QString& serverId) {
            // Storing the id on the existing row ties it to the server's fee, so it no longer
            // counts as one the server has never seen.
            payments().markSchoolFeeSynced(rowId, serverId);
            log(QStringLiteral("  🔗 Frais déjà enregistré sur le serveur: #%1").arg(serverId));
        });
    return r;
}

// Only the fees are taken from the reception reply; the assignments have their own fetch,
// _fetchStudentFeeDuesFromServer.
QCoro::Task<void> SchoolFeesSync::_fetchSchoolFeesAndDuesFromServer(FetchArgs args) {
    // A missing branch and branch 0 are treated alike: nothing is asked.
    const int64_t branch = args.succursaleId.value_or(0);
    if (branch == 0) co_return;
    try {
        auto reading = SectorFrame::readList(kReception, args, true);
        const std::optional<Reply> reply = co_await reading;
        // No reply to use, or a refusal, ends here without touching the stored fees.
        if (!reply || !reply->success()) co_return;
        const Json items = SectorFrame::listOf(*reply, "fees_of_year");
        // Runs before the merge on purpose: the local fees are read just after it, so they already
        // carry the server ids adopted here.
        reconcileFetched(feeReconciler(), items, args.companyId);
        const auto years = SectorFrame::_buildSchoolYearSyncIdMap(args.companyId);
        SectorFrame::merge<SchoolFee>(items, payments().getAllSchoolFees(args.companyId, {}, false), feeReconciler(),
                                      [&](const Json& item) {
                                          // The item names its year by the server's id, which the
                                          // map turns into the local one before the fee is built.
                                          SchoolFee fee =
                                              SchoolFee::fromJson(item, years.local(lookup(item, "school_year_id")));
                                          fee.companyId = args.companyId;
                                          return fee;
                                      });
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur récupération frais école: ") + errorText(e));
    }
}

// ---- fee assignments ------------------------------------------------------------------------------

QCoro::Task<void> SchoolFeesSync::_syncStudentFeeDuesToServer() {
    // The two look-ups an assignment needs: the server id of its fee and that of its pupil.
    struct Refs {
        SyncIdMap fees;
        std::unordered_map<int64_t, QString> students;
    };
    // Filled at the first request and shared through the pointer by the lambdas that copy it, so a
    // run reads the tables once. The price is that a server id gained later in the same run is
    // seen only by the next one.
    auto refs = std::make_shared<std::optional<Refs>>();
    const auto lookups = [refs](int64_t companyId) -> const Refs& {
        if (!*refs)
            *refs = Refs{SectorFrame::_buildSchoolFeeSyncIdMap(companyId),
                         school::serverIds(schoolStore().getAllStudents(SectorFrame::currentBranch(), companyId, false))};
        return **refs;
    };
    // Turns the map's empty text into nullopt, so that a fee without a server id cannot slip into
    // a body as an empty id.
    const auto feeServerId = [lookups](int64_t feeId, int64_t companyId) -> std::optional<QString> {
        const QString serverId = lookups(companyId).fees.server(feeId);
        if (serverId.isEmpty()) return std::nullopt;
        return serverId;
    };
    const auto isCreate = [](const StudentFeeDue& d) { return d.pendingAction == QStringLiteral("create"); };

    PushDeclaration<StudentFeeDue> decl;
    decl.family = Family::studentFeeDues;
    decl.table = "student_fee_dues";
    // An assignment refers to both a fee and a pupil, and a creation has to name each by its
    // server id.
    decl.parents = {Family::schoolFees, Family::students};
    decl.oneAtATime = true;
    decl.pending = [](int64_t companyId) { return payments().getUnsyncedStudentFeeDues(companyId); };
    decl.rowId = [](const StudentFeeDue& d) { return d.id; };
    decl.isCreate = isCreate;
    decl.name = [](const StudentFeeDue& d) { return QStringLiteral("Assignation frais #%1").arg(*d.id); };
    decl.isDelete = &isDelete<StudentFeeDue>;
    decl.deleteLocal = [](const StudentFeeDue& d) { payments().deleteStudentFeeDueLocal(*d.id); };
    decl.request = [lookups, feeServerId, isCreate](const StudentFeeDue& d, int64_t companyId) {
        // Deletion is handled before any look-up, because it needs only the assignment's own id
        // and must not wait for a fee that has no server id.
        if (isDelete(d))
            return school::deleteRequest(d, kDues, "remove", "assignment_id", [](int64_t id) { payments().deleteStudentFeeDueLocal(id); });
        const std::optional<QString> fee = feeServerId(d.schoolFeeId, companyId);
        // The empty text makes the wait silent. This check applies to updates as well, although
        // their body does not name the fee.
        if (!fee) return Prepared::wait(QString());
        Json body = Json::object();
        if (isCreate(d)) {
            const std::optional<QString> student = school::found(lookups(companyId).students, d.studentId);
            if (!student) return Prepared::wait(QString());
            body["action"] = "add";
            body["fee_id"] = *fee;
            body["student_id"] = *student;
        } else if (d.pendingAction == QStringLiteral("update") && hasServerId(d.syncId)) {
            // An update changes the amount only; pupil and fee are not sent, so a change to either
            // would not reach the server this way.
            body["action"] = "update_montant";
            body["assignment_id"] = *d.syncId;
        } else {
            // Catches what is neither a creation nor an update of a row the server knows. An
            // update without a server id, for instance, stays where it is, since there is no
            // assignment to address.
            return Prepared::wait(QString());
        }
        // Common to both actions: the amount due at creation, or the new amount on an update.
        body["montant_du"] = d.montantDu;
        return Prepared::send(SectorFrame::writeCall(kDues, std::move(body)));
    };
    // Settles the local row from the reply, with the same split as the request: deletion,
    // creation, then update.
    decl.read = [isCreate](const StudentFeeDue& d, const Reply& reply, int64_t) {
        if (isDelete(d)) {
            // An accepted deletion removes the row. A refused one keeps it and clears its pending
            // action, so the assignment stays in place and the deletion is no longer waiting.
            if (reply.success()) payments().deleteStudentFeeDueLocal(*d.id);
            else payments().clearStudentFeeDuePendingAction(*d.id);
            return reply.success() ? Outcome::accepted : Outcome::refused;
        }
        if (isCreate(d)) {
            if (!reply.success()) {
                // The server will not have this assignment: it goes, without a word.
                payments().deleteStudentFeeDueLocal(*d.id);
                return Outcome::refused;
            }
            const Json data = reply.data();
            // Empty data goes on and ends as an unknown outcome below; data of any other shape but
            // an object is an error.
            if (!data.is_null() && !data.is_object()) throw std::runtime_error("data n'est pas un objet");
            const std::optional<QString> serverId = SectorFrame::idOf(data);
            // The server said yes but gave no usable id. The row can be neither marked synced nor
            // treated as refused, so the outcome stays unknown and the row is kept.
            if (!serverId) return Outcome::unknown;
            payments().markStudentFeeDueSynced(*d.id, *serverId);
            return Outcome::accepted;
        }
        if (!reply.success()) return Outcome::refused;
        // The server id is present here, because the request sends an update only after
        // hasServerId has accepted it.
        payments().markStudentFeeDueSynced(*d.id, *d.syncId);
        return Outcome::accepted;
    };
    decl.failureLine = [](const StudentFeeDue&, const QString& why) {
        return QStringLiteral("  ❌ Erreur sync assignation frais: ") + why;
    };
    auto run = push(std::move(decl));
    co_await run;
}

// Ties an assignment made here to the server's copy by storing its id.
// _fetchStudentFeeDuesFromServer relies on this before it merges, since the merge's last step
// deletes idle rows that have no server id.
const Reconciler& SchoolFeesSync::dueReconciler() {
    static const Reconciler r = SectorFrame::keyReconciler<StudentFeeDue>(
        "student_fee_dues", [](int64_t rowId, const QString& serverId) {
            payments().markStudentFeeDueSynced(rowId, serverId);
            log(QStringLiteral("  🔗 Assignation de frais déjà enregistrée sur le serveur: #%1").arg(serverId));
        });
    return r;
}

QCoro::Task<void> SchoolFeesSync::_fetchStudentFeeDuesFromServer(FetchArgs args) {
    const int64_t branch = args.succursaleId.value_or(0);
    if (branch == 0) co_return;
    try {
        auto reading = SectorFrame::readList(kDues, args, false);
        const std::optional<Reply> reply = co_await reading;
        if (!reply || !reply->success()) co_return;
        const Json data = SectorFrame::listOf(*reply, "data");
        // Has to precede mergeFeeDues, and stands outside its transaction: ids adopted here remain
        // even if the merge then fails.
        reconcileFetched(dueReconciler(), data, args.companyId);
        mergeFeeDues(data, args);
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur récupération assignations de frais: ") + errorText(e));
    }
}

// Merges the server's assignments into the local ones. args must hold a branch, which is read
// without a check; the fetch above returns early when there is none.
void SchoolFeesSync::mergeFeeDues(const Json& data, const FetchArgs& args) {
    if (!data.is_array()) throw std::runtime_error("data n'est pas une liste");
    const auto fees = SectorFrame::_buildSchoolFeeSyncIdMap(args.companyId);
    const auto students = SectorFrame::_buildStudentSyncIdMap(*args.succursaleId, args.companyId);
    const auto classes = SectorFrame::_buildSchoolClassSyncIdMap(*args.succursaleId, args.companyId);
    const auto awaiting = pupilsAwaitingAnswer(args.companyId);
    // Assignments of a pupil or fee not stored here are not kept.
    const Json known = school::itemsWhere(data, [&](const Json& item) {
        const std::optional<int64_t> student = students.local(lookup(item, "student_id"));
        // Pupils with an unanswered receipt are left out, so their stored balance stays as it is.
        // Suppose 40 of 100 is in such a receipt: if the server has already booked it, taking its
        // 40 paid while the queue still holds 40 would show 80.
        return student && fees.local(lookup(item, "school_fee_id")) && !awaiting.count(*student);
    });
    // The merge and the clean-up after it belong together: both take effect at the commit, not one
    // without the other.
    TransactionScope transaction(SyncService::_db().database());
    SectorFrame::merge<StudentFeeDue>(
        known, payments().getAllStudentFeeDues(args.companyId, false), dueReconciler(), [&](const Json& item) {
            StudentFeeDue d;
            // The filter above kept only items whose pupil and fee were found, so both look-ups
            // hold a value and can be read directly.
            d.studentId = *students.local(lookup(item, "student_id"));
            d.schoolFeeId = *fees.local(lookup(item, "school_fee_id"));
            d.montantDu = realOf(item, "montant_du");
            d.montantPaye = realOf(item, "montant_paye");
            // Worked out from the two amounts and not read from the item, so the three always
            // agree: 100 due and 40 paid leave 60.
            d.reste = d.montantDu - d.montantPaye;
            const Json* devise = lookup(item, "devise");
            // CDF is the default when the item names no currency.
            d.devise = devise ? fields::textFormOf(*devise) : QStringLiteral("CDF");
            // A class that is not found does not drop the item; unlike the pupil and the fee, it
            // plays no part in the filter above.
            d.classeId = classes.local(lookup(item, "classe_id"));
            d.companyId = args.companyId;
            d.isSynced = 1;
            return d;
        });
    // Assignments made here that never reached the server and wait for nothing are the
    // server's to give back.
    FamilyStore(SyncService::_db(), "student_fee_dues", SyncKind::StateFlag)
        .deleteWhere("company_id = ? AND sync_id IS NULL AND pending_action IS NULL", {args.companyId});
    // Reached only when merge and clean-up have both gone through; an exception on the way skips
    // it.
    transaction.commit();
}

// ---- the receipts queue ---------------------------------------------------------------------------

double SchoolFeesSync::Receipt::total() const {
    // Rounded once, after the whole sum, with the same rounding as the amounts payBody sends.
    double sum = 0;
    for (const PendingSchoolPayment& p : rows) sum += p.montant;
    return cents(sum);
}

// Groups queue rows by batch; the rows of a batch need not follow one another. Batches A, B, A
// give two receipts, A with two rows and then B with one. Receipts keep the order of their first
// rows, and none is ever empty, which the uses of rows.front() depend on.
std::vector<SchoolFeesSync::Receipt> SchoolFeesSync::receiptsOf(const std::vector<PendingSchoolPayment>& queue) {
    std::vector<Receipt> out;
    std::unordered_map<QString, size_t> byBatch;
    for (const PendingSchoolPayment& p : queue) {
        // The size before the insertion is the position the new receipt is about to take, so the
        // map always points to the right element of out.
        auto [it, added] = byBatch.try_emplace(p.localBatchId, out.size());
        if (added) out.push_back({p.localBatchId, {}});
        out[it->second].rows.push_back(p);
    }
    return out;
}

// Needs at least one row, and feeSyncIds must match the rows one for one. Rows with a fee id are
// added up per fee, the others go to the general amount: 50 and 25 for fee 7 plus 10 without a fee
// give 75 under "7" and a general amount of 10.
Json SchoolFeesSync::payBody(const Receipt& r, const QString& studentSyncId,
                             const std::vector<std::optional<QString>>& feeSyncIds) {
    const PendingSchoolPayment& first = r.rows.front();
    Json feeAmounts = Json::object();
    std::vector<std::pair<QString, double>> sums; // first appearance order
    double general = 0;
    // Stays at CDF when each row has a fee; the general amount sent is then 0.
    QString generalDevise = QStringLiteral("CDF");
    for (size_t i = 0; i < r.rows.size(); ++i) {
        const PendingSchoolPayment& p = r.rows[i];
        if (!feeSyncIds[i]) {
            general += p.montant;
            generalDevise = p.devise;
            continue;
        }
        auto it = std::find_if(sums.begin(), sums.end(), [&](const auto& s) { return s.first == *feeSyncIds[i]; });
        if (it == sums.end()) sums.emplace_back(*feeSyncIds[i], p.montant);
        else it->second += p.montant;
    }
    Json body = Json::object();
    body["action"] = "pay";
    const auto student = serverIdOf(studentSyncId);
    // An id that cannot be read as a server id goes out as null.
    body["student_id"] = student ? Json(*student) : Json();
    body["succursale_id"] = first.succursaleId;
    body["mode_paiement"] = first.modePaiement;
    // Rounded here, after the rows of a fee have been added up, and not while adding.
    for (const auto& [fee, amount] : sums) feeAmounts[toStd(fee)] = cents(amount);
    body["fee_amounts"] = feeAmounts;
    body["general_amount"] = cents(general);
    body["general_devise"] = generalDevise;
    return body;
}

namespace {

// What the queue's look-ups read once per run, after the pupils' push.
struct ReceiptRefs {
    std::unordered_map<int64_t, QString> students; // current branch, with server id
    std::set<int64_t> knownStudents;
    std::unordered_map<int64_t, QString> fees; // with server id, pending deletion left out
    std::set<int64_t> existingFees;            // every fee row, pending deletion included

    static ReceiptRefs load(int64_t branch, int64_t companyId) {
        ReceiptRefs r;
        // The pupils are read once for two uses: the map keeps those with a server id, while the
        // set holds every pupil read. A pupil in the set alone exists here but cannot be named to
        // the server yet.
        const auto pupils = schoolStore().getAllStudents(branch, companyId, false);
        r.students = school::serverIds(pupils);
        for (const Student& s : pupils) r.knownStudents.insert(*s.id);
        // The fees are read twice, first without those awaiting deletion and then with them. The
        // difference lets the request tell a fee that is gone from one that merely cannot be used
        // now.
        r.fees = school::serverIds(payments().getAllSchoolFees(companyId));
        for (const SchoolFee& f : payments().getAllSchoolFees(companyId, {}, false)) r.existingFees.insert(*f.id);
        return r;
    }
};

} // namespace

// Pushes the queue receipt by receipt: each one is sent whole once its pupil and all its fees have
// server ids, removed when accepted and kept otherwise. Without a current branch nothing is
// pushed.
QCoro::Task<void> SchoolFeesSync::_syncPendingSchoolPaymentsToServer() {
    const int64_t branch = SectorFrame::currentBranch();
    if (branch == 0) co_return;
    auto refs = std::make_shared<std::optional<ReceiptRefs>>();
    // The branch is copied into the lambda, so the run keeps the one it started with even if the
    // user changes branch meanwhile.
    const auto lookups = [refs, b = branch](int64_t companyId) -> const ReceiptRefs& {
        if (!*refs) *refs = ReceiptRefs::load(b, companyId);
        return **refs;
    };
    PushDeclaration<Receipt> decl;
    decl.family = Family::pendingSchoolPayments;
    decl.table = "pending_school_payments";
    decl.reconciler = &receiptReconciler();
    decl.parents = {Family::students};
    decl.oneAtATime = true;
    // The unit pushed is the receipt and not the row, so one request and one reply settle all its
    // rows together.
    decl.pending = [](int64_t companyId) { return receiptsOf(payments().getAllPendingSchoolPayments(companyId)); };
    // The first row's id stands for the whole receipt. Unknown outcomes are looked up by this id
    // in pupilsAwaitingAnswer and _lookForUncertainReceipts, so a batch must keep the same first
    // row from one reading to the next.
    decl.rowId = [](const Receipt& r) { return r.rows.front().id; };
    // A receipt is a create the server books once: its first row's key goes with every attempt.
    decl.isCreate = [](const Receipt&) { return true; };
    decl.name = [](const Receipt& r) { return QStringLiteral("Paiement école ") + r.batchId; };
    decl.request = [lookups](const Receipt& r, int64_t companyId) {
        const ReceiptRefs& refs = lookups(companyId);
        const QString waiting =
            QStringLiteral("  ⚠️ Paiement école %1 en attente : élève ou frais introuvable").arg(r.batchId);
        const int64_t studentId = r.rows.front().studentId;
        const std::optional<QString> student = school::found(refs.students, studentId);
        std::vector<std::optional<QString>> feeIds;
        // A pupil of another branch waits without a word; one deleted here is said once a run.
        bool missing = !refs.knownStudents.count(studentId) && !SectorFrame::parentRef("students", studentId, companyId).found;
        // Two kinds of obstacle are kept apart: missing means a row that no longer exists here,
        // unsent means one that exists but has no usable server id.
        bool unsent = !student;
        for (const PendingSchoolPayment& p : r.rows) {
            // One entry is added for each row, even an empty one, to keep the list aligned with
            // the rows as payBody requires.
            feeIds.push_back(school::found(refs.fees, p.schoolFeeId));
            // A row without a fee is a general payment and not an obstacle; its empty entry is
            // what sends its amount to the general part.
            if (!p.schoolFeeId) continue;
            if (!refs.existingFees.count(*p.schoolFeeId)) missing = true;
            else if (!feeIds.back()) unsent = true;
        }
        // Tested first, so a receipt with both obstacles gives the message. One whose fee row is
        // gone is reported; one whose fee only lacks its server id waits in silence.
        if (missing) return Prepared::wait(waiting);
        // Past this point the pupil and each fee named by a row have their server ids. Without the
        // check, payBody would take a fee lacking its id for a general payment and book the money
        // in the wrong place.
        if (unsent) return Prepared::wait(QString());
        return Prepared::send(SectorFrame::writeCall(kReception, payBody(r, *student, feeIds)));
    };
    decl.read = [](const Receipt& r, const Reply& reply, int64_t) {
        // A refusal is logged and the rows stay in the queue; nothing here deletes a payment the
        // server has not accepted.
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync paiement école: ") + reply.message());
            return Outcome::refused;
        }
        // The whole batch goes at once. A row left behind would form a smaller receipt at the next
        // reading and be sent as a new payment.
        payments().deletePendingSchoolPaymentsByBatch(r.batchId);
        return Outcome::accepted;
    };
    decl.failureLine = [](const Receipt&, const QString& why) {
        return QStringLiteral("  ❌ Erreur sync paiement école: ") + why;
    };
    auto run = push(std::move(decl));
    co_await run;
}

namespace {
// A queued line's key takes its whole receipt's total, the one amount the server books.
NaturalKey receiptKey() {
    // The amount is worked out in SQL from all rows of the batch, so three rows of 20, 30 and 50
    // each compare as 100. _lookForUncertainReceipts adds up the history lines the same way, and
    // the two sides match only as long as both use the total.
    NaturalKey key = declaredKey<PendingSchoolPayment>(
        "pending_school_payments", 0,
        {{"montant", WorkedOutPart{.rowSql = "(SELECT SUM(q.montant) FROM pending_school_payments q "
                                             "WHERE q.local_batch_id = pending_school_payments.local_batch_id)"}}});
    key.parts.push_back(SectorFrame::senderPart("caissier_nom"));
    return key;
}
} // namespace

const Reconciler& SchoolFeesSync::receiptReconciler() {
    // The pupil, the receipt's total and its cashier; the server dates a receipt when it books it.
    // The history names no branch: a pupil is one branch's.
    static const Reconciler r{
        .table = "pending_school_payments",
        .keys = {receiptKey()},
        .storedAt = "date_paiement",
        .adopt =
            [](int64_t rowId, const QString& serverId, const Json&, int64_t) {
                // A match concerns a single row, but the receipt must leave the queue whole, so
                // its batch is looked up first.
                const auto rows = sqlite::query(SyncService::_db().database(),
                                                "SELECT local_batch_id FROM pending_school_payments WHERE id = ?", {rowId});
                // The row may already have gone with its batch, when another row of the same
                // receipt was matched earlier; there is then nothing to settle or log.
                if (rows.empty()) return;
                payments().deletePendingSchoolPaymentsByBatch(toQString(rows.front()["local_batch_id"].get<std::string>()));
                log(QStringLiteral("  🔗 Paiement école déjà enregistré sur le serveur: %1").arg(serverId));
            },
    };
    return r;
}

// Finds out what became of receipts sent without an answer. It asks for the payment history of
// each pupil concerned, rebuilds the server's receipts from the lines, and lets the reconciler
// remove from the queue those already booked. Receipts it does not find stay queued.
QCoro::Task<void> SchoolFeesSync::_lookForUncertainReceipts(FetchArgs args) {
    try {
        const auto uncertain = SyncKeys(SyncService::_db()).unknownOutcomes("pending_school_payments");
        // Each pupil's lines from the first receipt of theirs sent without an answer.
        std::map<QString, DateTime> from;
        for (const Receipt& r : receiptsOf(payments().getAllPendingSchoolPayments(args.companyId))) {
            if (!r.rows.front().id || !uncertain.count(*r.rows.front().id)) continue;
            const auto student = SectorFrame::parentRef("students", r.rows.front().studentId, args.companyId).serverId;
            // A pupil without a server id cannot be asked about, so the receipt is passed over and
            // stays in the queue.
            if (!student) continue;
            // One entry per pupil, holding the date of the earliest uncertain receipt: with
            // several of them, a single request starting there covers them all.
            const auto [it, fresh] = from.try_emplace(QString::number(*student), r.rows.front().createdAt);
            if (!fresh && r.rows.front().createdAt < it->second) it->second = r.rows.front().createdAt;
        }
        // A receipt's lines, one per fee, add up to what was paid.
        Json records = Json::array();
        for (const auto& [student, since] : from) {
            Call call;
            call.endpoint = kHistory;
            call.addQuery(QStringLiteral("date_from"), SyncService::_formatDate(since));
            // The window runs to today, since the server may have booked the receipt on a later
            // day than the one it was taken.
            call.addQuery(QStringLiteral("date_to"), SyncService::_formatDate(Clock::now()));
            call.addQuery(QStringLiteral("student_id"), student);
            auto sent = send(std::move(call));
            const Reply reply = co_await sent;
            // Not read: the receipts wait rather than go again unseen.
            if (!reply.ok() || !reply.isObject() || !reply.success()) co_return;
            // New for each pupil, although its positions point into the shared records. The same
            // receipt number found for two pupils therefore gives two records.
            std::map<QString, size_t> byNumber;
            for (const Json& line : reply.dataList()) {
                // The pupil is checked again on each line, so a line of someone else never adds to
                // this pupil's totals.
                if (!line.is_object() || SectorFrame::idOf(line, "student_id").value_or(QString()) != student) continue;
                // A cancelled line is not money received; counting it could make a receipt look
                // booked when it no longer is.
                if (textOf(line, "statut") == QStringLiteral("annule")) continue;
                const QString number = SectorFrame::idOf(line, "numero_recu").value_or(QString());
                // Without a number the line cannot be tied to a receipt, and its amount alone
                // would be misleading.
                if (number.isEmpty()) continue;
                const auto [at, first] = byNumber.try_emplace(number, records.size());
                if (first) {
                    // The first line gives the receipt its date and cashier, and the amount starts
                    // at zero because each line, this one included, is added below. Lines of 60
                    // and 40 under one number end as a single record of 100.
                    records.push_back({{"numero_recu", toStd(number)}, {"student_id", toStd(student)}, {"montant", 0.0},
                                       {"date_paiement", lookup(line, "date_paiement") ? *lookup(line, "date_paiement") : Json()},
                                       {"caissier_nom", lookup(line, "caissier_nom") ? *lookup(line, "caissier_nom") : Json()}});
                }
                // Taken after the insertion, which may move the array's elements and would leave
                // an earlier reference dangling.
                Json& record = records[at->second];
                record["montant"] = record["montant"].get<double>() + realOf(line, "montant");
            }
        }
        // A copy, because the identifying field differs here: the records are known by their
        // receipt number. Changing the shared reconciler would also change it for the push.
        Reconciler byReceipt = receiptReconciler();
        byReceipt.idField = "numero_recu";
        // Called once, after the histories of all pupils have been read; an unreadable one ends
        // the method earlier and nothing is settled in that run.
        reconcileFetched(byReceipt, records, args.companyId);
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur récupération historique école: ") + errorText(e));
    }
}

// ---- the history ----------------------------------------------------------------------------------

QCoro::Task<SyncResult> SchoolFeesSync::fetchHistory(QString dateFrom, QString dateTo, std::optional<int64_t> studentId) {
    // Replaces the stored payment lines of a period with the server's, for one pupil or for all.
    // Each way out before the replacement leaves the stored lines untouched and returns an error.
    try {
        AuthService& auth = SyncService::_authService();
        const std::optional<int64_t> companyId = auth.getCompanyId();
        const std::optional<int64_t> branch = auth.getCurrentSuccursale().id;
        const std::optional<QString> token = auth.getToken();
        // Company, branch and token are all required; without one of them the caller gets an error
        // and not an empty success.
        if (!companyId || !branch || !token) co_return SyncResult::error;
        const auto students = SectorFrame::_buildStudentSyncIdMap(*branch, *companyId);
        std::optional<int64_t> narrowedTo;
        http::QueryItems query{{QStringLiteral("date_from"), dateFrom}, {QStringLiteral("date_to"), dateTo}};
        // The request is narrowed only if the pupil has a server id. Otherwise the whole period is
        // read, and narrowedTo stays empty so that the replacement covers the same pupils as the
        // request did.
        if (const QString serverId = studentId ? students.server(*studentId) : QString(); !serverId.isEmpty()) {
            query.push_back({QStringLiteral("student_id"), serverId});
            narrowedTo = studentId;
        }
        const FetchArgs args{*token, *companyId, *branch};
        auto reading = SectorFrame::readList(kHistory, args, false, query);
        const std::optional<Reply> reply = co_await reading;
        if (!reply || !reply->success()) co_return SyncResult::error;
        const Json data = SectorFrame::listOf(*reply, "data");
        const auto classes = SectorFrame::_buildSchoolClassSyncIdMap(*branch, *companyId);
        const auto fees = SectorFrame::_buildSchoolFeeSyncIdMap(*companyId);
        // Read after the reply has arrived, so it reflects the queue as it stands when the lines
        // are filtered.
        const auto awaiting = pupilsAwaitingAnswer(*companyId);
        std::vector<SchoolPaymentLine> lines;
        lines.reserve(data.size());
        for (const Json& item : data) {
            // A bad element throws before the replacement below, so the stored period is never
            // swapped for part of a list.
            if (!item.is_object()) throw std::runtime_error("élément de la liste invalide");
            SchoolPaymentLine line =
                SchoolPaymentLine::fromJson(item, classes.local(lookup(item, "classe_id")),
                                            fees.local(lookup(item, "school_fee_id")),
                                            students.local(lookup(item, "student_id")));
            // With an unanswered receipt from the 5th, this pupil's lines of the 4th are kept and
            // those of the 5th onwards are left out. A line whose pupil is not known here is never
            // held back.
            if (const auto waits = line.studentId ? awaiting.find(*line.studentId) : awaiting.end();
                waits != awaiting.end() && keyDate(line.datePaiement, 10) >= waits->second)
                continue;
            line.companyId = *companyId;
            lines.push_back(std::move(line));
        }
        // Done in one call with the complete list. An empty list is passed on as well, since a
        // period without payments is a valid answer.
        payments().replaceSchoolPaymentLinesForWindow(*companyId, dateFrom, dateTo, lines, narrowedTo);
        co_return SyncResult::success;
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur récupération historique paiements: ") + errorText(e));
    }
    co_return SyncResult::error;
}

} // namespace kesoru::sync

// ---- entry points and registration ------------------------------------------------------------

namespace kesoru {

using sync::Family;
using sync::SectorFrame;

QCoro::Task<SyncResult> SyncService::syncSchoolFeesOnly() {
    // Without a branch the two fetches do nothing.
    return SectorFrame::runEntry({.start = {}, .end = {}, .errorPrefix = QStringLiteral("  ❌ Erreur sync frais: ")}, [] {
        // The fees are listed before the assignments, which need the fees' server ids to be
        // pushed.
        return SectorFrame::pushThenFetch({Family::schoolFees, Family::studentFeeDues},
                                          {Family::schoolFees, Family::studentFeeDues});
    });
}

QCoro::Task<SyncResult> SyncService::syncSchoolReceptionOnly() {
    return SectorFrame::runEntry(
        {.start = {}, .end = {}, .errorPrefix = QStringLiteral("  ❌ Erreur sync réception école: ")}, [] {
            // The payments pushed change what pupils still owe, so the assignments are fetched
            // again along with the fees they refer to.
            return SectorFrame::pushThenFetch({Family::studentFeeDues, Family::pendingSchoolPayments},
                                              {Family::schoolFees, Family::studentFeeDues});
        });
}

QCoro::Task<SyncResult> SyncService::fetchSchoolPaymentHistory(QString dateFrom, QString dateTo,
                                                               std::optional<int64_t> studentId) {
    // The dates and the pupil are captured by value, so the body does not depend on this
    // function's parameters still being alive when it runs.
    return SectorFrame::runEntry({}, [dateFrom = std::move(dateFrom), dateTo = std::move(dateTo), studentId] {
        return sync::SchoolFeesSync::fetchHistory(dateFrom, dateTo, studentId);
    });
}

} // namespace kesoru

namespace kesoru::sync {

void registerSchoolFeesFamilies() {
    registerFamily(Family::schoolFees, {.name = QStringLiteral("frais scolaires"),
                                        .push = &SchoolFeesSync::_syncSchoolFeesToServer,
                                        .fetch = &SchoolFeesSync::_fetchSchoolFeesAndDuesFromServer});
    registerFamily(Family::studentFeeDues, {.name = QStringLiteral("assignations de frais"),
                                            .push = &SchoolFeesSync::_syncStudentFeeDuesToServer,
                                            .fetch = &SchoolFeesSync::_fetchStudentFeeDuesFromServer});
    // The fetch of this family brings no rows in: it only removes from the queue the receipts that
    // the server's history shows as booked.
    registerFamily(Family::pendingSchoolPayments, {.name = QStringLiteral("paiements école"),
                                                   .push = &SchoolFeesSync::_syncPendingSchoolPaymentsToServer,
                                                   .fetch = &SchoolFeesSync::_lookForUncertainReceipts});
}

} // namespace kesoru::sync
