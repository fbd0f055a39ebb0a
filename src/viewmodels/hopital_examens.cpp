/*
 * Runs laboratory and imaging requests through one shared set of steps, with the request type
 * choosing the words, the columns and the store calls. A load turns either kind of record into the
 * common Demande form and adds the patients and doctors that cards name. A new request starts at
 * "demande"; statutDemande then tells a card which step comes next, and avancerDemande writes the
 * status that step leads to. The functions keep no state between calls: the session, the stores
 * and the loaded lists are passed in.
 */
#include "viewmodels/hopital_examens.h"

#include "core/clock.h"
#include "services/database/hospital_care_store.h"
#include "services/database/hospital_store.h"
#include "utils/file_name_part.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace kesoru::hopital {

namespace {

// Year first and zero-padded, so comparing two of these days as text also compares them by date.
QString jour() { return sector::aujourdhui().toString(QStringLiteral("yyyy-MM-dd")); }

// The initialisers must stay in the order in which Vocabulaire declares its fields, or the code
// does not compile. The motsDemande calls run during static initialisation, so that function must
// not depend on a global of another source file being ready.
const Vocabulaire kAnalyse{
    .droit = &User::manageHopitalLaboratoire,
    .titre = QStringLiteral("Laboratoire"),
    .objectName = QStringLiteral("HopitalLaboratoireScreen"),
    .icone = QStringLiteral("biotech"),
    .vide = QStringLiteral("Aucune analyse"),
    .entete = QStringLiteral("Nouvelle demande d'analyse"),
    .champType = QStringLiteral("Type d'analyse *"),
    .indiceType = QStringLiteral("Ex: Glycémie, Hémoglobine..."),
    .typeRequis = QStringLiteral("Le type d'analyse est requis"),
    .titreDialogue = QStringLiteral("Saisir le résultat"),
    .champTexte = motsDemande(TypeDemande::Analyse).champTexte,
    .libelleType = motsDemande(TypeDemande::Analyse).libelleType,
    .titrePdf = motsDemande(TypeDemande::Analyse).titrePdf,
    .prefixeFichier = QStringLiteral("analyse_"),
    .prefixeTitre = QStringLiteral("Analyse "),
};
const Vocabulaire kExamen{
    .droit = &User::manageHopitalImagerie,
    .titre = QStringLiteral("Imagerie"),
    .objectName = QStringLiteral("HopitalImagerieScreen"),
    .icone = QStringLiteral("medical_information"),
    .vide = QStringLiteral("Aucun examen"),
    .entete = QStringLiteral("Nouvelle demande d'examen"),
    .champType = QStringLiteral("Type d'examen *"),
    .indiceType = QStringLiteral("Ex: Échographie, Radiographie..."),
    .typeRequis = QStringLiteral("Le type d'examen est requis"),
    .titreDialogue = QStringLiteral("Saisir le rapport"),
    .champTexte = motsDemande(TypeDemande::Examen).champTexte,
    .libelleType = motsDemande(TypeDemande::Examen).libelleType,
    .titrePdf = motsDemande(TypeDemande::Examen).titrePdf,
    .prefixeFichier = QStringLiteral("examen_"),
    .prefixeTitre = QStringLiteral("Examen "),
};

// The request of today both desks write, `libelle` naming its type's column; `inserer` stores it.
template <class R>
Creation creer(TypeDemande type, const R& saisie, QString R::*libelle, const Session& s,
               const std::function<int64_t(const R&)>& inserer) {
    // The checks run in the order patient, type, session, and the first failure returns at once
    // with nothing inserted. At most one of `id`, `refus` and `session` is therefore set.
    Creation out;
    if (saisie.patientId <= 0) {
        out.refus = QStringLiteral("Choisissez un patient");
        return out;
    }
    // `libelle` points to the member holding the type, typeAnalyse or typeExamen, which lets one
    // template serve both records. Blanks alone count as no type.
    const QString texte = (saisie.*libelle).trimmed();
    if (texte.isEmpty()) {
        out.refus = vocabulaire(type).typeRequis;
        return out;
    }
    if (!s.companyId || !s.succursaleId) {
        out.session = sector::kSessionInvalide;
        return out;
    }
    // A fresh record is filled rather than the form's copy stored, so an id, number, status or
    // result present in `saisie` does not reach the store. A new column that the form should
    // supply has to be copied here too.
    R r;
    r.patientId = saisie.patientId;
    r.medecinId = saisie.medecinId;
    r.*libelle = texte;
    r.prix = saisie.prix;
    r.devise = saisie.devise.isEmpty() ? QStringLiteral("CDF") : saisie.devise;
    r.dateDemande = jour();
    r.statut = QStringLiteral("demande");
    r.succursaleId = *s.succursaleId;
    r.companyId = *s.companyId;
    r.isSynced = 0;
    r.pendingAction = QStringLiteral("create");
    r.createdAt = Clock::now();
    out.id = inserer(r);
    return out;
}

} // namespace

std::optional<double> prixSaisi(const QString& text) {
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The reference stays valid for the whole run, as both vocabularies are namespace constants. A
// type added later would get the imaging words until it has its own case.
const Vocabulaire& vocabulaire(TypeDemande type) { return type == TypeDemande::Analyse ? kAnalyse : kExamen; }

// The values are matched to Demande's fields by position. Swapping neighbours of the same type,
// such as the day and the status, would still compile, so keep both overloads in step with the
// struct. A record without an id gets 0.
Demande demandeDe(const AnalyseLabo& a) {
    return {a.id.value_or(0), a.numeroAnalyse, a.patientId, a.medecinId, a.typeAnalyse, a.prix, a.devise,
            a.dateDemande, a.statut, a.resultat, a.isSynced};
}
// The report takes the place that the result has for an analysis, so later code reads one text
// field for both.
Demande demandeDe(const ExamenImagerie& e) {
    return {e.id.value_or(0), e.numeroExamen, e.patientId, e.medecinId, e.typeExamen, e.prix, e.devise,
            e.dateDemande, e.statut, e.rapport, e.isSynced};
}

// The index goes stale when `patients` is changed or reordered; call this again after doing so,
// before patientNom is used.
void Demandes::indexer() { indexPatients = indexParId(patients); }

QString Demandes::patientNom(int64_t id) const {
    if (const PatientNom* p = hopital::trouverPatient(patients, indexPatients, id)) return p->fullName();
    return QStringLiteral("Patient");
}

QString Demandes::medecinNom(const std::optional<int64_t>& id) const {
    if (!id) return {};
    for (const HopitalPersonnel& m : medecins)
        if (m.id == id) return m.fullName();
    return {};
}

Demandes chargerDemandes(TypeDemande type, const Session& s, const HospitalCareStore& care, const HospitalStore& store) {
    // The pair comes as company then branch, but the store calls below take branch then company.
    // The lambda copies both by name because a structured binding cannot portably be captured by
    // reference.
    const auto [c, b] = sector::societeEtSuccursale(s);
    return lecture([&, c = c, b = b] {
        Demandes d;
        d.type = type;
        if (type == TypeDemande::Analyse)
            for (const AnalyseLabo& a : care.getAllAnalysesLabo(b, c)) d.demandes.push_back(demandeDe(a));
        else
            for (const ExamenImagerie& e : care.getAllExamensImagerie(b, c)) d.demandes.push_back(demandeDe(e));
        d.patients = store.getNomsPatients(b, c);
        // The loop variable is a non-const reference so that each doctor kept can be moved into
        // the list instead of copied.
        for (HopitalPersonnel& m : store.getAllHopitalPersonnel(b, c))
            if (m.fonction == QLatin1String("medecin") && m.status == QLatin1String("actif")) d.medecins.push_back(std::move(m));
        // Must follow the filling of `patients`, since the index is built from that list.
        d.indexer();
        return d;
    });
}

// Holds the order of the steps: an analysis goes demande, preleve, analyse, valide, and an
// examination goes demande, realise, valide. The final `true` marks the steps that ask for a text
// first. A status outside its type's path, such as "preleve" on an examination, reaches the last
// return and shows its raw text in grey with no step.
StatutDemande statutDemande(TypeDemande type, const QString& statut) {
    const QString valider = QStringLiteral("Valider");
    if (statut == QLatin1String("demande")) {
        if (type == TypeDemande::Analyse)
            return {QStringLiteral("Demandée"), QStringLiteral("#D68A0F"),
                    Etape{QStringLiteral("prelever"), QStringLiteral("Prélever"), QStringLiteral("preleve")}};
        return {QStringLiteral("Demandé"), QStringLiteral("#D68A0F"),
                Etape{QStringLiteral("saisir"), QStringLiteral("Rapport"), QStringLiteral("realise"), true}};
    }
    if (type == TypeDemande::Analyse && statut == QLatin1String("preleve"))
        return {QStringLiteral("Prélevée"), QStringLiteral("#2E8FD6"),
                Etape{QStringLiteral("saisir"), QStringLiteral("Résultat"), QStringLiteral("analyse"), true}};
    if (type == TypeDemande::Analyse && statut == QLatin1String("analyse"))
        return {QStringLiteral("Analysée"), QStringLiteral("#7C3AED"),
                Etape{QStringLiteral("valider"), valider, QStringLiteral("valide")}};
    if (type == TypeDemande::Examen && statut == QLatin1String("realise"))
        return {QStringLiteral("Réalisé"), QStringLiteral("#7C3AED"),
                Etape{QStringLiteral("valider"), valider, QStringLiteral("valide")}};
    if (statut == QLatin1String("valide"))
        return {type == TypeDemande::Analyse ? QStringLiteral("Validée") : QStringLiteral("Validé"), QStringLiteral("#16A874"),
                std::nullopt};
    return {statut, QStringLiteral("#9E9E9E"), std::nullopt};
}

QString prixDemande(const Demande& d) { return d.prix ? montant(*d.prix, d.devise) : QString(); }

QString detailsDemande(const Demandes& d, const Demande& r) {
    return QStringList{numeroDemande(r), d.patientNom(r.patientId), r.dateDemande}.join(QStringLiteral(" · "));
}

// The lambda may hold `care` by reference because creer calls it before returning and does not
// keep it.
Creation creerDemande(const AnalyseLabo& saisie, const Session& s, const HospitalCareStore& care) {
    return creer<AnalyseLabo>(TypeDemande::Analyse, saisie, &AnalyseLabo::typeAnalyse, s,
                              [&care](const AnalyseLabo& a) { return care.insertAnalyseLabo(a); });
}

Creation creerDemande(const ExamenImagerie& saisie, const Session& s, const HospitalCareStore& care) {
    return creer<ExamenImagerie>(TypeDemande::Examen, saisie, &ExamenImagerie::typeExamen, s,
                                 [&care](const ExamenImagerie& e) { return care.insertExamenImagerie(e); });
}

// Writes the status it is given without comparing it to the current one; the order of steps comes
// from statutDemande, so callers pass the `suivant` of the step offered.
void avancerDemande(TypeDemande type, int64_t id, const QString& statut, const std::optional<QString>& texte,
                    const HospitalCareStore& care) {
    // Keeps "no text" apart from "empty text": none stays none, while a text of blanks becomes an
    // empty one that is still passed on.
    const std::optional<QString> t = texte ? std::optional<QString>(texte->trimmed()) : std::nullopt;
    const int changed = type == TypeDemande::Analyse ? care.avancerAnalyseLabo(id, statut, t, jour())
                                                     : care.avancerExamenImagerie(id, statut, t, jour());
    // Exactly one row must change, so an id that matches no request ends in an exception instead
    // of passing silently.
    if (changed != 1) throw std::runtime_error("demande introuvable");
}

// value_or makes the text present in every case, so this path differs from a plain status change,
// which may pass none. A missing id goes on as 0.
void saisirResultat(const AnalyseLabo& saisie, const QString& statut, const HospitalCareStore& care) {
    avancerDemande(TypeDemande::Analyse, saisie.id.value_or(0), statut, saisie.resultat.value_or(QString()), care);
}

void saisirResultat(const ExamenImagerie& saisie, const QString& statut, const HospitalCareStore& care) {
    avancerDemande(TypeDemande::Examen, saisie.id.value_or(0), statut, saisie.rapport.value_or(QString()), care);
}

// Only the number goes through fileNamePart; the prefix and the extension are fixed text.
QString nomFichierDemande(TypeDemande type, const Demande& d) {
    return vocabulaire(type).prefixeFichier + fileNamePart(numeroDemande(d)) + QStringLiteral(".pdf");
}
QString titreDemande(TypeDemande type, const Demande& d) { return vocabulaire(type).prefixeTitre + numeroDemande(d); }

} // namespace kesoru::hopital
