/*
 * Reads, sells and describes consultation cards for one branch. Loads run inside lecture(), so a
 * failed local read comes back with a readable message, while a sale checks the form and the
 * session before it builds a fresh record and inserts it. The default price follows its own path:
 * a refresh fetches it from the server and stores it in the preferences, lireDefautsFiche reads it
 * back, and montantInitial turns it into the text of the amount field.
 */
#include "viewmodels/hopital_fiches.h"

#include "core/clock.h"
#include "core/preferences.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/hospital_store.h"
#include "services/sync/call_session.h"
#include "viewmodels/hopital_facturation.h"

#include <QStringList>

#include <algorithm>

namespace kesoru::hopital {

namespace {
const QString kEndpoint = QStringLiteral("hopital_fiches.php");
constexpr std::chrono::seconds kDefautsLimite{20};

QString deux(double v) { return QString::number(v, 'f', 2); }
} // namespace

Fiches chargerFiches(const Session& s, const HospitalStore& store) {
    const auto [c, b] = sector::societeEtSuccursale(s);
    // The init-captures turn the structured bindings into ordinary variables, since lambdas could
    // not capture bindings directly before C++20. The pair comes as company then branch, but the
    // store's reads take the branch first.
    return lecture([&, c = c, b = b] {
        Fiches d;
        d.patients = store.getNomsPatients(b, c);
        d.fiches = store.getFichesListes(b, c);
        // Runs once both lists are filled; a list changed afterwards needs another call.
        d.indexer();
        return d;
    });
}

StatutFiche statutFiche(const QString& statut) {
    if (statut == QLatin1String("payee")) return {QStringLiteral("En attente de consultation"), StatusTone::Success};
    if (statut == QLatin1String("utilisee")) return {QStringLiteral("Utilisée"), StatusTone::Neutral};
    if (statut == QLatin1String("annulee")) return {QStringLiteral("Annulée"), StatusTone::Danger};
    return {statut, StatusTone::Neutral};
}

QString detailsFiche(const FicheConsultation& f) {
    return f.numeroAffiche() + QStringLiteral(" · ") + montant(f.montant, f.devise) + QStringLiteral(" · ") +
           statutFiche(f.statut).label;
}

// With nothing stored yet this gives 0 and "CDF", and the 0 leaves the amount field of a new sheet
// empty.
DefautsFiche lireDefautsFiche(const Preferences& prefs) {
    DefautsFiche d;
    d.prix = prefs.getDouble(kPrixFicheKey).value_or(0);
    d.devise = prefs.getString(kDeviseFicheKey).value_or(QStringLiteral("CDF"));
    return d;
}

std::optional<DefautsFiche> defautsDeReponse(const Json& data) {
    if (!data.is_object()) return std::nullopt;
    const auto prix = data.find("prix_defaut");
    const auto devise = data.find("devise_defaut");
    // Numeric text is no number: a reply that sends it is not trusted with the price.
    if (prix == data.end() || !prix->is_number()) return std::nullopt;
    if (devise == data.end() || devise->is_null()) return std::nullopt;
    DefautsFiche d;
    d.prix = prix->get<double>();
    // A currency that is not a string is kept as its JSON text, so the number 5 becomes "5".
    d.devise = devise->is_string() ? toQString(devise->get<std::string>()) : toQString(devise->dump());
    return d;
}

// Both references are used after suspension points, so the caller must keep auth and prefs alive
// until the task has finished.
QCoro::Task<std::optional<DefautsFiche>> rafraichirDefautsFiche(const AuthService& auth, Preferences& prefs) {
    QCoro::Task<bool> probing = auth.hasInternet();
    if (!co_await probing) co_return std::nullopt;
    // Token and branch are read after the connectivity probe, so they reflect the session as it
    // stands when the call is built.
    const std::optional<QString> token = auth.getToken();
    const std::optional<int64_t> branch = auth.getCurrentSuccursale().id;
    if (!token || !branch) co_return std::nullopt;
    sync::Call call = sync::tokenCall(kEndpoint, *token, kDefautsLimite);
    call.addQuery(QStringLiteral("succursale_id"), QString::number(*branch));
    auto exchange = sync::send(std::move(call));
    const sync::Reply reply = co_await exchange;
    if (!reply.ok() || !reply.isObject() || !reply.success()) co_return std::nullopt;
    const std::optional<DefautsFiche> d = defautsDeReponse(reply.data());
    if (!d) co_return std::nullopt;
    // Price and currency are written together, after the whole reply has been accepted, so a
    // refused reply cannot replace just one of them.
    prefs.setDouble(kPrixFicheKey, d->prix);
    prefs.setString(kDeviseFicheKey, d->devise);
    co_return d;
}

QString montantInitial(const DefautsFiche& d) { return d.prix > 0 ? deux(d.prix) : QString(); }

Vente vendreFiche(const FicheConsultation& saisie, const Session& s, const HospitalStore& store) {
    Vente out;
    if (!saisie.patientId) {
        out.refus = kChoisirPatient;
        return out;
    }
    // Written as a negated comparison so that NaN is refused too: every comparison with NaN is
    // false, and "montant <= 0" would let it through.
    if (!(saisie.montant > 0)) {
        out.refus = kMontantInvalide;
        return out;
    }
    if (!s.companyId || !s.succursaleId) {
        out.session = sector::kSessionInvalide;
        return out;
    }
    // Starts from an empty record and copies just the form's four columns; an id, status or date
    // held in saisie has no effect on the card sold.
    FicheConsultation f;
    f.patientId = saisie.patientId;
    f.montant = saisie.montant;
    f.devise = saisie.devise.isEmpty() ? QStringLiteral("CDF") : saisie.devise;
    f.modePaiement = saisie.modePaiement.isEmpty() ? QStringLiteral("cash") : saisie.modePaiement;
    f.statut = QStringLiteral("payee");
    f.dateAchat = sector::aujourdhui().toString(QStringLiteral("yyyy-MM-dd"));
    f.succursaleId = *s.succursaleId;
    f.companyId = *s.companyId;
    f.isSynced = 0;
    f.pendingAction = QStringLiteral("create");
    f.createdAt = Clock::now();
    // The id comes from the insert, so it has to be set before the record is moved into the
    // result.
    f.id = store.insertFicheConsultation(f);
    out.fiche = std::move(f);
    return out;
}

QString bandeFiches(const TotauxFiches& t) {
    QStringList montants;
    for (const TotauxFiches::ParDevise& d : t.parDevise) montants << montant(d.montant, d.devise);
    // arg() is applied before the total is appended, so a "%1" inside a currency text would not be
    // replaced.
    return QStringLiteral("%1 fiche(s) · Total : ").arg(t.nombre()) +
           (montants.isEmpty() ? QStringLiteral("0.00") : montants.join(QStringLiteral(" + ")));
}

QString detailsHistoriqueFiche(const FicheConsultation& f) {
    // Shortens the label of a paid card for the history line; the other statuses keep the wording
    // of statutFiche.
    const QString statut = f.statut == QLatin1String("payee") ? QStringLiteral("En attente") : statutFiche(f.statut).label;
    return QStringList{f.numeroAffiche(), f.dateAchat, montant(f.montant, f.devise), statut}.join(QStringLiteral(" · "));
}

} // namespace kesoru::hopital
