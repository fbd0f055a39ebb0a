/*
 * Keeps hospital stays, laboratory and imaging requests, patient invoices, invoice lines and
 * payments in local tables, with the state of their exchange with the server. Each family has its
 * own table member, set up once in the constructor, and the plain reads, writes and
 * synchronisation marks pass straight to it. Steps that touch several rows or tables, such as
 * admission, discharge and cashing a payment, run in one transaction. The paid amount stored in an
 * invoice is a running total: encaisser raises it, a refusal by the server takes the payment off,
 * and a later acceptance puts it back.
 */
#include "services/database/hospital_care_store.h"

#include "core/readers.h"
#include "services/database/clients_store.h"
#include "services/database/database_service.h"
#include "services/database/sync_keys.h"

#include <algorithm>
#include <stdexcept>

namespace kesoru {

namespace {
// Absent, null and non-text values all read as an empty string, so the state tests in admettre and
// sortir compare without throwing. A caller that must tell an empty text from a missing one cannot
// use this.
std::string textOf(const Json& row, const char* key) {
    const Json* v = lookup(row, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

// The id settles equal dates: of two requests dated the same day, ids 7 and 9, the one with id 9
// comes first.
constexpr const char* kRequestsNewestFirst = "date_demande DESC, id DESC";
// Payments are dated by the day: among one day's payments the later one stored comes first.
constexpr const char* kPaymentsNewestFirst = "date_paiement DESC, id DESC";
} // namespace

// Invoices, their lines and payments are always pushed as creations, so a row edited during its
// push (an invoice whose amount paid a payment raised) is settled by the mark, not sent again:
// the payment travels on its own.
HospitalCareStore::HospitalCareStore(DatabaseService& service)
    : _service(service), _hospitalisations(service, "hospitalisations", {.orderBy = "date_entree DESC, id DESC"}),
      _analyses(service, "analyses_labo", {.orderBy = kRequestsNewestFirst}),
      _examens(service, "examens_imagerie", {.orderBy = kRequestsNewestFirst}),
      _factures(service, "factures_patient", {.orderBy = "date_facture DESC, id DESC", .push = PushMode::CreateOnly}),
      _lignes(service, "facture_lignes", {.push = PushMode::CreateOnly}),
      _paiements(service, "facture_paiements", {.push = PushMode::CreateOnly}) {}

HospitalCareStore::HospitalCareStore() : HospitalCareStore(DatabaseService::instance()) {}

// Rows marked for deletion are listed as well: this read, like the others of this store, turns off
// the default that hides them.
std::vector<Hospitalisation> HospitalCareStore::getAllHospitalisations(int64_t succursaleId, int64_t companyId) const {
    return _hospitalisations.list(companyId, {.branch = succursaleId, .excludePendingDelete = false});
}

// If the patient has several stays "en_cours", the latest date_entree wins, then the highest id.
// None is returned when every stay has ended.
std::optional<Hospitalisation> HospitalCareStore::getHospitalisationEnCoursByPatient(int64_t patientId,
                                                                                     int64_t companyId) const {
    return recordOf<Hospitalisation>(
        _hospitalisations.rows().findFirst({.where = "patient_id = ? AND company_id = ? AND statut = ?",
                                            .values = {patientId, companyId, "en_cours"},
                                            .orderBy = "date_entree DESC, id DESC",
                                            .excludePendingDelete = false}));
}

std::vector<AnalyseLabo> HospitalCareStore::getAllAnalysesLabo(int64_t succursaleId, int64_t companyId) const {
    return _analyses.list(companyId, {.branch = succursaleId, .excludePendingDelete = false});
}

std::vector<ExamenImagerie> HospitalCareStore::getAllExamensImagerie(int64_t succursaleId, int64_t companyId) const {
    return _examens.list(companyId, {.branch = succursaleId, .excludePendingDelete = false});
}

std::vector<FacturePatient> HospitalCareStore::getAllFacturesPatient(int64_t succursaleId, int64_t companyId) const {
    return _factures.list(companyId, {.branch = succursaleId, .excludePendingDelete = false});
}

// The id is the invoice's local one, and no company or branch is checked. No order is asked for,
// so the lines come in table order. encaisser uses this read to find the share of medicines in an
// invoice.
std::vector<FactureLigne> HospitalCareStore::getLignesByFactureId(int64_t factureId) const {
    return recordsOf<FactureLigne>(
        _lignes.rows().select({.where = "facture_id = ?", .values = {factureId}, .excludePendingDelete = false}));
}

std::vector<FacturePaiement> HospitalCareStore::getAllFacturePaiements(int64_t succursaleId, int64_t companyId) const {
    return _paiements.list(companyId, {.branch = succursaleId, .excludePendingDelete = false});
}

std::vector<FacturePaiement> HospitalCareStore::getPaiementsByFactureId(int64_t factureId) const {
    return recordsOf<FacturePaiement>(_paiements.rows().select(
        {.where = "facture_id = ?", .values = {factureId}, .orderBy = kPaymentsNewestFirst, .excludePendingDelete = false}));
}

int64_t HospitalCareStore::insertHospitalisation(const Hospitalisation& hospitalisation) const {
    return _hospitalisations.insert(hospitalisation);
}
int HospitalCareStore::updateHospitalisation(const Hospitalisation& hospitalisation) const {
    return _hospitalisations.update(hospitalisation);
}
int64_t HospitalCareStore::insertAnalyseLabo(const AnalyseLabo& analyse) const {
    return _analyses.insert(analyse);
}
int HospitalCareStore::updateAnalyseLabo(const AnalyseLabo& analyse) const {
    return _analyses.update(analyse);
}
int64_t HospitalCareStore::insertExamenImagerie(const ExamenImagerie& examen) const {
    return _examens.insert(examen);
}
int HospitalCareStore::updateExamenImagerie(const ExamenImagerie& examen) const {
    return _examens.update(examen);
}
int64_t HospitalCareStore::insertFacturePatient(const FacturePatient& facture) const {
    return _factures.insert(facture);
}
int HospitalCareStore::updateFacturePatient(const FacturePatient& facture) const {
    return _factures.update(facture);
}
// The lines are taken by value because each is given the new invoice's id before it is stored; the
// caller's own copies are not changed.
int64_t HospitalCareStore::insertFacturePatientWithLignes(const FacturePatient& facture,
                                                          std::vector<FactureLigne> lignes) const {
    // The invoice and its lines go in together: if one line fails to insert, the error leaves the
    // lambda and the invoice must not remain without its lines.
    return runInTransaction(_factures.rows().db(), [&] {
        const int64_t id = insertFacturePatient(facture);
        for (FactureLigne& ligne : lignes) {
            // The invoice's local id exists only after its insert, so whatever factureId the line
            // came with is overwritten here.
            ligne.factureId = id;
            insertFactureLigne(ligne);
        }
        return id;
    });
}
int64_t HospitalCareStore::insertFactureLigne(const FactureLigne& ligne) const { return _lignes.insert(ligne); }
int64_t HospitalCareStore::insertFacturePaiement(const FacturePaiement& paiement) const {
    return _paiements.insert(paiement);
}

std::optional<int64_t> HospitalCareStore::admettre(const Hospitalisation& sejour) const {
    // The bed is checked and taken in the same transaction, so the state tested is the state that
    // the stay is written against. The return type is spelled out because the lambda returns both
    // nullopt and an id.
    return _service.runInTransaction([&]() -> std::optional<int64_t> {
        const HospitalStore registry(_service);
        const std::optional<Json> lit = registry.litRow(sejour.litId);
        // The bed must exist, be "libre", have no change waiting for the server (is_synced = 1)
        // and not be marked for deletion. A bed without a pending_action reads as an empty text
        // and passes the last test. Any failed test returns none before anything is written.
        if (!lit || textOf(*lit, "statut") != "libre" || _toInt(*lit, "is_synced") != 1 ||
            textOf(*lit, "pending_action") == "delete")
            return std::nullopt;
        const int64_t id = insertHospitalisation(sejour);
        registry.setHopitalLitStatutLocal(sejour.litId, QStringLiteral("occupe"));
        return id;
    });
}

// Ends a stay and frees its bed. False means that the stay was not found or is not "en_cours", and
// nothing was written.
bool HospitalCareStore::sortir(int64_t sejourId, const QString& dateSortie) const {
    return _service.runInTransaction([&] {
        const std::optional<Json> row = _hospitalisations.rows().findById(sejourId);
        // This test also protects the bed: discharging the same stay twice would otherwise set to
        // "libre" a bed that may since have been given to another patient.
        if (!row || textOf(*row, "statut") != "en_cours") return false;
        _hospitalisations.edit(sejourId, {{"statut", "sortie"}, {"date_sortie", dateSortie}});
        // The bed comes from the stored stay, not from the caller, so the bed freed is the one the
        // row names.
        HospitalStore(_service).setHopitalLitStatutLocal(_toInt(*row, "lit_id"), QStringLiteral("libre"));
        return true;
    });
}

namespace {
// What is left within half a cent is paid.
constexpr double kSettled = 0.009;
} // namespace

// Stores a payment, raises the invoice's paid amount and settles the patient's medicine sales for
// the matching share. All of it is one transaction, so a failure in the sales step must not leave
// a payment counted on the invoice alone. `usdRate` matters only for an invoice in USD.
HospitalCareStore::Encaissement HospitalCareStore::encaisser(const FacturePaiement& paiement,
                                                             std::optional<Patient> patient, double usdRate) const {
    return _service.runInTransaction([&] {
        const std::optional<Json> row = _factures.rows().findById(paiement.factureId);
        // Thrown before the payment is inserted, so no payment is stored for an invoice that does
        // not exist.
        if (!row) throw std::runtime_error("facture introuvable");
        FacturePatient facture = FacturePatient::fromMap(*row);
        Encaissement out;
        out.paiementId = insertFacturePaiement(paiement);
        // The stored paid amount, not the screen's copy: another payment may have come since.
        const double resteAvant = facture.montantPatient - facture.montantPaye;
        // The amount still due was taken just above and must stay before this addition, or the
        // payment would reduce its own share. The status is then worked out from the new total.
        facture.montantPaye += paiement.montant;
        facture.statut = FacturePatient::statutPour(facture.montantPaye, facture.montantPatient);
        // Only these two columns are named, so this update does not itself touch the invoice's
        // synchronisation columns, nor other fields of the row.
        _factures.rows().updateById(paiement.factureId,
                                    {{"montant_paye", facture.montantPaye}, {"statut", facture.statut}});

        double medicaments = 0;
        for (const FactureLigne& l : getLignesByFactureId(paiement.factureId))
            if (l.type == QLatin1String("medicament")) medicaments += l.montant;
        // The test on montantPatient also keeps the division below away from zero. Without
        // medicine lines, or without a patient already stored with an id, the payment is recorded
        // but no sale is settled and regleVentes keeps its initial value.
        if (medicaments > kSettled && facture.montantPatient > kSettled && patient && patient->id) {
            // Patient amount 100, medicines 40, already paid 70, payment 50: the ratio is 0.4, 30
            // was still due, so 0.4 x 30 = 12 goes to the sales. The cap at 1 serves invoices
            // whose medicine lines exceed the patient's amount: 120 against 80 gives 1, not 1.5.
            const double ratio = std::min(1.0, medicaments / facture.montantPatient);
            // Only what was still due is the patient's debt: an overpayment settles no more sales.
            double regle = ratio * std::min(paiement.montant, std::max(0.0, resteAvant));
            // The conversion comes after the share is computed, while every amount is still in the
            // invoice's currency: the 12 above at a rate of 600 settles 7200.
            if (facture.devise == QLatin1String("USD")) regle *= usdRate;
            const int64_t client = HospitalStore(_service).ensurePatientClientId(*patient);
            ClientsStore(_service).appliquerPaiementVentes(client, facture.companyId, regle);
            out.regleVentes = regle;
        }
        // Moved last, since the currency and company of the invoice are read above. The caller
        // gets the invoice with its new paid amount and status, without reading it again.
        out.facture = std::move(facture);
        return out;
    });
}

namespace {
// The invoice with `delta` more paid, its status following.
void addToPaid(const RecordRows& factures, int64_t factureId, double delta) {
    // `delta` is negative for a refusal. The invoice is read afresh, so payments recorded in the
    // meantime stay counted. Unlike encaisser, a missing invoice is passed over silently, and the
    // caller goes on to record its refusal or acceptance.
    const std::optional<Json> row = factures.rows().findById(factureId);
    if (!row) return;
    FacturePatient facture = FacturePatient::fromMap(*row);
    facture.montantPaye += delta;
    facture.statut = FacturePatient::statutPour(facture.montantPaye, facture.montantPatient);
    factures.rows().updateById(factureId, {{"montant_paye", facture.montantPaye}, {"statut", facture.statut}});
}
// Key under which refusals are recorded, looked up and cleared; the calls must use the same text
// or a refusal would not be found again.
constexpr std::string_view kPaiements = "facture_paiements";
} // namespace

// Takes a payment the server refused off its invoice and keeps the server's message. The payment
// row itself stays. The payment must have its local id.
void HospitalCareStore::refuserPaiement(const FacturePaiement& paiement, const QString& message) const {
    _service.runInTransaction([&] {
        const SyncKeys keys(_service);
        // The earlier refusal is looked up before the new one is recorded, so the amount comes off
        // once however often the push is refused: a payment of 30 on an invoice with 30 paid
        // leaves 0 after the first refusal and still 0 after the second, which only records its
        // message.
        if (!keys.refusalOf(kPaiements, *paiement.id)) addToPaid(_factures, paiement.factureId, -paiement.montant);
        keys.markRefused(kPaiements, *paiement.id, message);
    });
}

// A payment never refused is still counted since encaisser, so it is only marked. One refused
// earlier had its amount taken off and gets it back here.
void HospitalCareStore::accepterPaiement(const FacturePaiement& paiement, const QString& serverId) const {
    _service.runInTransaction([&] {
        const SyncKeys keys(_service);
        if (keys.refusalOf(kPaiements, *paiement.id)) {
            addToPaid(_factures, paiement.factureId, paiement.montant);
            // Cleared in the same transaction as the addition: a refusal left behind would make
            // another acceptance add the amount again.
            keys.clearRefusal(kPaiements, *paiement.id);
        }
        markFacturePaiementSynced(*paiement.id, serverId);
    });
}

std::unordered_map<int64_t, QString> HospitalCareStore::paiementsRefuses() const {
    return SyncKeys(_service).refusalsOf(kPaiements);
}

std::vector<Hospitalisation> HospitalCareStore::getUnsyncedHospitalisations(int64_t companyId) const {
    return _hospitalisations.unsynced(companyId);
}
std::vector<AnalyseLabo> HospitalCareStore::getUnsyncedAnalysesLabo(int64_t companyId) const {
    return _analyses.unsynced(companyId);
}
std::vector<ExamenImagerie> HospitalCareStore::getUnsyncedExamensImagerie(int64_t companyId) const {
    return _examens.unsynced(companyId);
}
std::vector<FacturePatient> HospitalCareStore::getUnsyncedFacturesPatient(int64_t companyId) const {
    return _factures.unsynced(companyId);
}
// What becomes of each payment sent is reported through accepterPaiement or refuserPaiement;
// calling markFacturePaiementSynced alone would leave an earlier refusal, and the amount it took
// off, in place.
std::vector<FacturePaiement> HospitalCareStore::getUnsyncedFacturePaiements(int64_t companyId) const {
    return _paiements.unsynced(companyId);
}

void HospitalCareStore::markHospitalisationSynced(int64_t id, const QString& serverId,
                                                  const std::optional<QString>& numeroHospitalisation) const {
    _hospitalisations.markSynced(id, serverId, "numero_hospitalisation", numeroHospitalisation);
}
void HospitalCareStore::markAnalyseLaboSynced(int64_t id, const QString& serverId,
                                              const std::optional<QString>& numeroAnalyse) const {
    _analyses.markSynced(id, serverId, "numero_analyse", numeroAnalyse);
}
void HospitalCareStore::markExamenImagerieSynced(int64_t id, const QString& serverId,
                                                 const std::optional<QString>& numeroExamen) const {
    _examens.markSynced(id, serverId, "numero_examen", numeroExamen);
}
void HospitalCareStore::markFactureSynced(int64_t id, const QString& serverId,
                                          const std::optional<QString>& numeroFacture) const {
    _factures.markSynced(id, serverId, "numero_facture", numeroFacture);
}
void HospitalCareStore::markFactureLigneSynced(int64_t id, const QString& serverId) const {
    _lignes.markSynced(id, serverId);
}
void HospitalCareStore::markFacturePaiementSynced(int64_t id, const QString& serverId) const {
    _paiements.markSynced(id, serverId);
}
// Stays, analyses and imaging requests have this call beside their mark; invoices, lines and
// payments, opened with PushMode::CreateOnly, have the mark alone.
void HospitalCareStore::recordHospitalisationCreation(int64_t id, const QString& serverId,
                                                      const std::optional<QString>& numeroHospitalisation) const {
    _hospitalisations.recordCreation(id, serverId, "numero_hospitalisation", numeroHospitalisation);
}
void HospitalCareStore::recordAnalyseLaboCreation(int64_t id, const QString& serverId,
                                                  const std::optional<QString>& numeroAnalyse) const {
    _analyses.recordCreation(id, serverId, "numero_analyse", numeroAnalyse);
}
void HospitalCareStore::recordExamenImagerieCreation(int64_t id, const QString& serverId,
                                                     const std::optional<QString>& numeroExamen) const {
    _examens.recordCreation(id, serverId, "numero_examen", numeroExamen);
}
namespace {
// Columns of one status step. Without a value only the status is written, so a result and date
// already stored are kept and `date` is ignored. A value that is present but empty still counts:
// it replaces the stored text and sets date_resultat. `texte` must name a column of the table
// being edited, "resultat" for analyses and "rapport" for imaging.
Json etape(const QString& statut, const char* texte, const std::optional<QString>& valeur, const QString& date) {
    Json columns = {{"statut", statut}};
    if (valeur) {
        columns[texte] = *valeur;
        columns["date_resultat"] = date;
    }
    return columns;
}
} // namespace

int HospitalCareStore::avancerAnalyseLabo(int64_t id, const QString& statut, const std::optional<QString>& resultat,
                                          const QString& dateResultat) const {
    return _analyses.edit(id, etape(statut, "resultat", resultat, dateResultat));
}
int HospitalCareStore::avancerExamenImagerie(int64_t id, const QString& statut, const std::optional<QString>& rapport,
                                             const QString& dateResultat) const {
    return _examens.edit(id, etape(statut, "rapport", rapport, dateResultat));
}

// A further status step made while this one was on the way is left queued, still to be sent.
void HospitalCareStore::clearAnalyseLaboPending(int64_t id) const { _analyses.clearPendingAction(id, {{"is_synced", 1}}); }
void HospitalCareStore::clearExamenImageriePending(int64_t id) const { _examens.clearPendingAction(id, {{"is_synced", 1}}); }

std::vector<int64_t> HospitalCareStore::upsertHospitalisations(const std::vector<Hospitalisation>& hospitalisations) const {
    return _hospitalisations.upsert(hospitalisations, ServerCopy::Overwrites);
}
std::vector<int64_t> HospitalCareStore::upsertAnalysesLabo(const std::vector<AnalyseLabo>& analyses) const {
    return _analyses.upsert(analyses, ServerCopy::Overwrites);
}
std::vector<int64_t> HospitalCareStore::upsertExamensImagerie(const std::vector<ExamenImagerie>& examens) const {
    return _examens.upsert(examens, ServerCopy::Overwrites);
}
std::vector<int64_t> HospitalCareStore::upsertFacturesPatient(const std::vector<FacturePatient>& factures) const {
    return _factures.upsert(factures, ServerCopy::Overwrites);
}
// Lines and payments pass KeepsLocal, where the four families above pass Overwrites; a new family
// has to choose between the two.
std::vector<int64_t> HospitalCareStore::upsertFactureLignes(const std::vector<FactureLigne>& lignes) const {
    return _lignes.upsert(lignes, ServerCopy::KeepsLocal);
}
std::vector<int64_t> HospitalCareStore::upsertFacturePaiements(const std::vector<FacturePaiement>& paiements) const {
    return _paiements.upsert(paiements, ServerCopy::KeepsLocal);
}

} // namespace kesoru
