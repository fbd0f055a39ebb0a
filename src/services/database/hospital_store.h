#pragma once

#include "core/json.h"
#include "models/consultation.h"
#include "models/fiche_consultation.h"
#include "models/hopital_chambre.h"
#include "models/hopital_lit.h"
#include "models/hopital_personnel.h"
#include "models/hopital_service.h"
#include "models/patient.h"
#include "services/database/patient_nom.h"
#include "services/database/record_table.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kesoru {

class DatabaseService;

// The registry records other hospital rows refer to.
enum class HospitalParent { Patient, Service, Chambre, Lit };

// The hospital registry: patients, staff, priced services, rooms and their beds, the consultation
// tickets sold at reception and the consultations that consume them.
class HospitalStore {
public:
    explicit HospitalStore(DatabaseService& service);
    HospitalStore();

    // --- Lists of the branch; rows marked for deletion hidden unless asked for.
    std::vector<Patient> getAllPatients(int64_t succursaleId, int64_t companyId,
                                        bool excludePendingDelete = true) const; // by name
    // The patients getAllPatients lists, in its order, with only what their cards show and search
    // (ids, names, file number, phone, sync state): the rest of each file is left blank, so an edit
    // reads the whole file again (getPatient).
    std::vector<Patient> getPatientsListes(int64_t succursaleId, int64_t companyId) const;
    // The patients getAllPatients lists, their ids and names only, in no set order: for looking
    // a name up by id.
    std::vector<PatientNom> getNomsPatients(int64_t succursaleId, int64_t companyId) const;
    // The whole file of the company's patient of that local id, a pending deletion included.
    std::optional<Patient> getPatient(int64_t id, int64_t companyId) const;
    std::vector<HopitalPersonnel> getAllHopitalPersonnel(int64_t succursaleId, int64_t companyId,
                                                         bool excludePendingDelete = true) const;
    std::vector<HopitalService> getAllHopitalServices(int64_t succursaleId, int64_t companyId,
                                                      bool excludePendingDelete = true) const;
    // By number, compared as text ("10" before "2").
    std::vector<HopitalChambre> getAllHopitalChambres(int64_t succursaleId, int64_t companyId,
                                                      bool excludePendingDelete = true) const;
    std::vector<HopitalLit> getAllHopitalLits(int64_t succursaleId, int64_t companyId,
                                              bool excludePendingDelete = true) const;
    // Every bed of the room, whatever its state, pending deletions included.
    std::vector<HopitalLit> getLitsByChambreId(int64_t chambreId) const;
    // In one read, every bed of the rooms the branch lists (rooms awaiting deletion left out),
    // pending deletions included, by number.
    std::vector<HopitalLit> getLitsDesChambres(int64_t succursaleId, int64_t companyId) const;
    // Free beds the server knows as they are: what an admission may take.
    std::vector<HopitalLit> getLitsDisponibles(int64_t succursaleId, int64_t companyId) const;
    // Newest purchase first.
    std::vector<FicheConsultation> getAllFichesConsultation(int64_t succursaleId, int64_t companyId) const;
    // The cards getAllFichesConsultation lists, in its order, with what the list, its receipts,
    // history and report show (number, patient, amount, payment, status, day, branch, sync state):
    // the server's id, the day of use, the pending action and the creation time are left blank.
    std::vector<FicheConsultation> getFichesListes(int64_t succursaleId, int64_t companyId) const;
    // The patient's paid tickets the server has and no local consultation names, newest purchase
    // first, any branch.
    std::vector<FicheConsultation> getFichesDisponiblesPourPatient(int64_t patientId, int64_t companyId) const;
    // Newest first.
    std::vector<Consultation> getAllConsultations(int64_t succursaleId, int64_t companyId) const;

    // --- Writes of the screens, which set the synchronisation columns themselves.
    int64_t insertPatient(const Patient& patient) const;
    int64_t insertHopitalPersonnel(const HopitalPersonnel& personnel) const;
    int64_t insertHopitalService(const HopitalService& service) const;
    int64_t insertHopitalChambre(const HopitalChambre& chambre) const;
    int64_t insertHopitalLit(const HopitalLit& lit) const;
    int64_t insertFicheConsultation(const FicheConsultation& fiche) const;
    int64_t insertConsultation(const Consultation& consultation) const;
    int updatePatient(const Patient& patient) const;
    int updateHopitalPersonnel(const HopitalPersonnel& personnel) const;
    int updateHopitalService(const HopitalService& service) const;
    int updateHopitalChambre(const HopitalChambre& chambre) const;
    int updateHopitalLit(const HopitalLit& lit) const;
    // The edits of the registry forms: only the form's columns (see editQueued). The bed
    // form writes its number and room, never its status.
    int editPatient(const Patient& patient) const;
    int editHopitalPersonnel(const HopitalPersonnel& personnel) const;
    int editHopitalService(const HopitalService& service) const;
    int editHopitalChambre(const HopitalChambre& chambre) const;
    int editHopitalLit(const HopitalLit& lit) const;
    // A row not pushed yet names the record (a patient's card, consultation, stay, analysis,
    // examination or invoice; the stay of a service, room or bed): deleting the record now would
    // leave that row without its parent on the server.
    bool hasUnpushedDependents(HospitalParent parent, int64_t id) const;
    // See isKnownToServer: a deletion of such a row must reach the server.
    bool isPatientKnownToServer(int64_t id) const;
    bool isHopitalPersonnelKnownToServer(int64_t id) const;
    bool isHopitalServiceKnownToServer(int64_t id) const;
    bool isHopitalChambreKnownToServer(int64_t id) const;
    bool isHopitalLitKnownToServer(int64_t id) const;
    // The bed's stored row, pending deletions included.
    std::optional<Json> litRow(int64_t id) const;
    // Local moves only: the push of the stay or consultation carries them to the server.
    void setHopitalLitStatutLocal(int64_t id, const QString& statut) const;
    void markFicheUtiliseeLocal(int64_t id, const QString& dateUtilisation) const;
    // The consultation and its card made "utilisee" on `date`, in one transaction that reads the
    // card again: it is consumed only while it is "payee", known to the server and named by no
    // consultation; else nothing is written and none comes back. The new consultation's id.
    std::optional<int64_t> enregistrerConsultation(const Consultation& consultation, const QString& date) const;

    // The patient's commerce client, created from his names when he has none, so that his counter
    // sales can be settled from a hospital invoice. The stored link wins over the caller's copy
    // (a patient picked twice from one list gets one client). The client and the patient's link
    // are written together; `patient` is updated once they are.
    int64_t ensurePatientClientId(Patient& patient) const;

    // --- Synchronisation.
    std::vector<Patient> getUnsyncedPatients(int64_t companyId) const;
    std::vector<HopitalPersonnel> getUnsyncedHopitalPersonnel(int64_t companyId) const;
    std::vector<HopitalService> getUnsyncedHopitalServices(int64_t companyId) const;
    std::vector<HopitalChambre> getUnsyncedHopitalChambres(int64_t companyId) const;
    std::vector<HopitalLit> getUnsyncedHopitalLits(int64_t companyId) const;
    std::vector<FicheConsultation> getUnsyncedFichesConsultation(int64_t companyId) const;
    std::vector<Consultation> getUnsyncedConsultations(int64_t companyId) const;

    void markPatientSyncedWithNumero(int64_t id, const QString& serverId,
                                     const std::optional<QString>& numeroDossier) const;
    void markHopitalPersonnelSynced(int64_t id, const QString& serverId, const std::optional<QString>& matricule) const;
    void markHopitalServiceSynced(int64_t id, const QString& serverId) const;
    void markHopitalChambreSynced(int64_t id, const QString& serverId) const;
    void markHopitalLitSynced(int64_t id, const QString& serverId) const;
    void markFicheSynced(int64_t id, const QString& serverId, const std::optional<QString>& numeroFiche) const;
    void markConsultationSynced(int64_t id, const QString& serverId,
                                const std::optional<QString>& numeroConsultation) const;

    void markPatientPendingDelete(int64_t id) const;
    void markHopitalPersonnelPendingDelete(int64_t id) const;
    void markHopitalServicePendingDelete(int64_t id) const;
    void markHopitalChambrePendingDelete(int64_t id) const;
    void markHopitalLitPendingDelete(int64_t id) const;
    int deletePatientLocal(int64_t id) const;
    int deleteHopitalPersonnelLocal(int64_t id) const;
    int deleteHopitalServiceLocal(int64_t id) const;
    int deleteHopitalChambreLocal(int64_t id) const; // its beds stay
    int deleteHopitalLitLocal(int64_t id) const;

    // Server copies built by the fetch (see RecordRows::upsertFromServer): one transaction per
    // list; a row whose local change waits for its push keeps it. The local id of each copy.
    std::vector<int64_t> upsertPatients(const std::vector<Patient>& patients) const;
    std::vector<int64_t> upsertHopitalPersonnel(const std::vector<HopitalPersonnel>& personnel) const;
    std::vector<int64_t> upsertHopitalServices(const std::vector<HopitalService>& services) const;
    std::vector<int64_t> upsertHopitalChambres(const std::vector<HopitalChambre>& chambres) const;
    std::vector<int64_t> upsertHopitalLits(const std::vector<HopitalLit>& lits) const;
    std::vector<int64_t> upsertFichesConsultation(const std::vector<FicheConsultation>& fiches) const;
    std::vector<int64_t> upsertConsultations(const std::vector<Consultation>& consultations) const;

private:
    DatabaseService& _service;
    RecordTable<Patient> _patients;
    RecordTable<HopitalPersonnel> _personnel;
    RecordTable<HopitalService> _services;
    RecordTable<HopitalChambre> _chambres;
    RecordTable<HopitalLit> _lits;
    RecordTable<FicheConsultation> _fiches;
    RecordTable<Consultation> _consultations;
};

} // namespace kesoru
