#pragma once

#include "models/analyse_labo.h"
#include "models/examen_imagerie.h"
#include "models/facture_ligne.h"
#include "models/facture_paiement.h"
#include "models/facture_patient.h"
#include "models/hospitalisation.h"
#include "services/database/hospital_store.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kesoru {

class DatabaseService;

// Hospital stays, laboratory analyses, imaging examinations and patient invoices with their lines
// and payments. Nothing here is soft-deleted or deleted.
class HospitalCareStore {
public:
    explicit HospitalCareStore(DatabaseService& service);
    HospitalCareStore();

    // --- Lists and lookups.
    std::vector<Hospitalisation> getAllHospitalisations(int64_t succursaleId, int64_t companyId) const; // newest first
    // The patient's stay in the house (latest entry), any branch.
    std::optional<Hospitalisation> getHospitalisationEnCoursByPatient(int64_t patientId, int64_t companyId) const;
    std::vector<AnalyseLabo> getAllAnalysesLabo(int64_t succursaleId, int64_t companyId) const;       // newest first
    std::vector<ExamenImagerie> getAllExamensImagerie(int64_t succursaleId, int64_t companyId) const; // newest first
    std::vector<FacturePatient> getAllFacturesPatient(int64_t succursaleId, int64_t companyId) const; // newest first
    std::vector<FactureLigne> getLignesByFactureId(int64_t factureId) const;
    // No order.
    std::vector<FacturePaiement> getAllFacturePaiements(int64_t succursaleId, int64_t companyId) const;
    // Newest first.
    std::vector<FacturePaiement> getPaiementsByFactureId(int64_t factureId) const;

    // --- Writes of the screens, which set the synchronisation columns themselves.
    int64_t insertHospitalisation(const Hospitalisation& hospitalisation) const;
    int updateHospitalisation(const Hospitalisation& hospitalisation) const;
    int64_t insertAnalyseLabo(const AnalyseLabo& analyse) const;
    int updateAnalyseLabo(const AnalyseLabo& analyse) const;
    int64_t insertExamenImagerie(const ExamenImagerie& examen) const;
    int updateExamenImagerie(const ExamenImagerie& examen) const;
    int64_t insertFacturePatient(const FacturePatient& facture) const;
    int updateFacturePatient(const FacturePatient& facture) const;
    int64_t insertFactureLigne(const FactureLigne& ligne) const;
    // The invoice and its lines (their `facture_id` set to it) in one transaction: an invoice
    // left without its lines would never be pushed. The invoice's new local id.
    int64_t insertFacturePatientWithLignes(const FacturePatient& facture, std::vector<FactureLigne> lignes) const;
    int64_t insertFacturePaiement(const FacturePaiement& paiement) const;

    // --- The desks' writes, each in one transaction.
    // The stay and its bed made "occupe". The bed is read again inside the transaction: it is
    // taken only while it is "libre", known to the server and not waiting for its deletion; else
    // nothing is written and none comes back. The new stay's id.
    std::optional<int64_t> admettre(const Hospitalisation& sejour) const;
    // The stay "sortie" on `dateSortie`, queued as an update once the server has it (else its
    // creation still to send), and its bed "libre". False, nothing written, for a stay that is no
    // longer in the house.
    bool sortir(int64_t sejourId, const QString& dateSortie) const;
    // A payment on its invoice: the payment stored, its amount added to the stored paid amount,
    // the status worked out again, and the part of the payment the medication lines stand for
    // (over what was still due before it, in francs at `usdRate` for a dollar invoice) spread
    // over the patient's unpaid counter sales. All or nothing. The invoice as stored afterwards
    // and the francs applied to the sales.
    struct Encaissement {
        FacturePatient facture;
        int64_t paiementId = 0;
        double regleVentes = 0;
    };
    Encaissement encaisser(const FacturePaiement& paiement, std::optional<Patient> patient, double usdRate) const;
    // The server refused the payment: its invoice no longer counts it (the first refusal only)
    // and the server's message is kept with it, to be shown.
    void refuserPaiement(const FacturePaiement& paiement, const QString& message) const;
    // The server took the payment under `serverId`; one it had refused before counts again.
    void accepterPaiement(const FacturePaiement& paiement, const QString& serverId) const;
    // The server's messages of the refused payments, by payment id.
    std::unordered_map<int64_t, QString> paiementsRefuses() const;

    // A request's step: only its status and, when given, its result (report) with `dateResultat`;
    // queued as an "update" once the server has the request, else its creation still to send.
    // Rows changed.
    int avancerAnalyseLabo(int64_t id, const QString& statut, const std::optional<QString>& resultat,
                           const QString& dateResultat) const;
    int avancerExamenImagerie(int64_t id, const QString& statut, const std::optional<QString>& rapport,
                              const QString& dateResultat) const;

    // --- Synchronisation. Invoice lines travel with their invoice and have no list of their own.
    std::vector<Hospitalisation> getUnsyncedHospitalisations(int64_t companyId) const;
    std::vector<AnalyseLabo> getUnsyncedAnalysesLabo(int64_t companyId) const;
    std::vector<ExamenImagerie> getUnsyncedExamensImagerie(int64_t companyId) const;
    std::vector<FacturePatient> getUnsyncedFacturesPatient(int64_t companyId) const;
    std::vector<FacturePaiement> getUnsyncedFacturePaiements(int64_t companyId) const;

    void markHospitalisationSynced(int64_t id, const QString& serverId,
                                   const std::optional<QString>& numeroHospitalisation) const;
    void markAnalyseLaboSynced(int64_t id, const QString& serverId, const std::optional<QString>& numeroAnalyse) const;
    void markExamenImagerieSynced(int64_t id, const QString& serverId, const std::optional<QString>& numeroExamen) const;
    void markFactureSynced(int64_t id, const QString& serverId, const std::optional<QString>& numeroFacture) const;
    void markFactureLigneSynced(int64_t id, const QString& serverId) const;
    void markFacturePaiementSynced(int64_t id, const QString& serverId) const;
    // A creation taken by the server whose discharge or status step was not: the server id and
    // number are kept while the row stays "update", unsynced, for that step to go next run.
    void recordHospitalisationCreation(int64_t id, const QString& serverId,
                                       const std::optional<QString>& numeroHospitalisation) const;
    void recordAnalyseLaboCreation(int64_t id, const QString& serverId, const std::optional<QString>& numeroAnalyse) const;
    void recordExamenImagerieCreation(int64_t id, const QString& serverId,
                                      const std::optional<QString>& numeroExamen) const;
    void clearAnalyseLaboPending(int64_t id) const;
    void clearExamenImageriePending(int64_t id) const;

    // Server copies built by the fetch, one transaction per list; the local id of each copy.
    // Stays, analyses, examinations and invoices take the server's values unless a local change
    // waits for its push; lines and payments already stored are kept as they are.
    std::vector<int64_t> upsertHospitalisations(const std::vector<Hospitalisation>& hospitalisations) const;
    std::vector<int64_t> upsertAnalysesLabo(const std::vector<AnalyseLabo>& analyses) const;
    std::vector<int64_t> upsertExamensImagerie(const std::vector<ExamenImagerie>& examens) const;
    std::vector<int64_t> upsertFacturesPatient(const std::vector<FacturePatient>& factures) const;
    std::vector<int64_t> upsertFactureLignes(const std::vector<FactureLigne>& lignes) const;
    std::vector<int64_t> upsertFacturePaiements(const std::vector<FacturePaiement>& paiements) const;

private:
    DatabaseService& _service;
    RecordTable<Hospitalisation> _hospitalisations;
    RecordTable<AnalyseLabo> _analyses;
    RecordTable<ExamenImagerie> _examens;
    RecordTable<FacturePatient> _factures;
    RecordTable<FactureLigne> _lignes;
    RecordTable<FacturePaiement> _paiements;
};

} // namespace kesoru
