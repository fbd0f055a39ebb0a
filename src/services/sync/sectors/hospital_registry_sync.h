#pragma once

#include "core/json.h"
#include "models/hopital_chambre.h"
#include "models/hopital_lit.h"
#include "models/hopital_personnel.h"
#include "models/hopital_service.h"
#include "models/patient.h"
#include "services/sync/family.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace kesoru::sync {

struct Reconciler;

// The hospital registry of the current branch: patients ("hopital_patients.php"), staff, priced
// services, rooms and their beds. The parents of every other hospital row; nothing is pushed or
// fetched without a current branch.
class HospitalRegistrySync {
public:
    static QCoro::Task<void> _syncPatientsToServer();
    static QCoro::Task<void> _syncHopitalPersonnelToServer();
    static QCoro::Task<void> _syncHopitalServicesToServer();
    static QCoro::Task<void> _syncHopitalChambresToServer();
    static QCoro::Task<void> _syncHopitalLitsToServer();

    static QCoro::Task<void> _fetchPatientsFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchHopitalPersonnelFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchHopitalServicesFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchHopitalChambresFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchHopitalLitsFromServer(FetchArgs args);

    // A patient's body after "action" and the id key; none while his client, stored here, has no
    // server id yet.
    static std::optional<Json> patientFields(const Patient& p, bool update);
    static void mergePatients(const Json& data, const FetchArgs& args);

    static const Reconciler& patientReconciler();
    static const Reconciler& personnelReconciler();
    static const Reconciler& serviceReconciler();
    static const Reconciler& chambreReconciler();
    static const Reconciler& litReconciler();
};

void registerHospitalRegistryFamilies(); // patients, staff, services, rooms, beds

} // namespace kesoru::sync
