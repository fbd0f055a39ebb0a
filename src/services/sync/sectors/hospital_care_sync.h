#pragma once

#include "core/json.h"
#include "services/sync/family.h"

#include <QCoro/QCoroTask>

namespace kesoru::sync {

struct Reconciler;

// Hospital care of the current branch: consultation tickets ("hopital_fiches.php"), consultations,
// stays with their discharge ("sortie"), laboratory analyses and imaging examinations with their
// status step ("update_statut"). Rows are created once; a row whose parent has no server id yet
// waits, silently, for a later run.
class HospitalCareSync {
public:
    static QCoro::Task<void> _syncFichesConsultationToServer();
    static QCoro::Task<void> _syncConsultationsToServer();
    static QCoro::Task<void> _syncHospitalisationsToServer();
    static QCoro::Task<void> _syncAnalysesLaboToServer();
    static QCoro::Task<void> _syncExamensImagerieToServer();

    static QCoro::Task<void> _fetchFichesConsultationFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchConsultationsFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchHospitalisationsFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchAnalysesLaboFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchExamensImagerieFromServer(FetchArgs args);

    static const Reconciler& ficheReconciler();
    static const Reconciler& consultationReconciler();
    static const Reconciler& hospitalisationReconciler();
    static const Reconciler& analyseReconciler();
    static const Reconciler& examenReconciler();
};

void registerHospitalCareFamilies(); // tickets, consultations, stays, analyses, imaging

} // namespace kesoru::sync
