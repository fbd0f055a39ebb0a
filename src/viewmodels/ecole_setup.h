#pragma once

#include "core/deletion.h"
#include "core/json.h"
#include "models/school_class.h"
#include "models/school_option.h"
#include "models/school_parent.h"
#include "models/school_section.h"
#include "models/school_year.h"
#include "models/student.h"
#include "models/student_enrollment.h"
#include "models/student_parent.h"
#include "models/subject.h"
#include "models/teacher.h"
#include "models/user.h"
#include "viewmodels/form_errors.h"
#include "viewmodels/sector_session.h"
#include "viewmodels/sector_values.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kesoru {
class SchoolStore;
}

// The school's set-up lists (years, sections and options, classes, pupils, enrolments, parents,
// teachers, subjects): the session they need, who may write, the reads, the checks and the
// writes with their synchronisation marks. No widget here.
namespace kesoru::ecole {

using sector::kChoixAbsent;
using sector::kLectureLocale;
using sector::kNonDefinie;
using sector::kSessionInvalide;
using sector::kSessionKey;
using sector::lectureLocale;

using sector::Session;
using sector::SessionInvalide;
using sector::lireSession;
using sector::societe;
using sector::societeEtSuccursale;

using sector::estAdministrateur;
// Pupils: administrators and `manage_ecole_eleves`.
bool peutGererEleves(const std::optional<User>& user);

using sector::aUnIdServeur;
using sector::marqueEdition;

using sector::cleRecherche;
using sector::correspond;
using sector::requete;

using sector::aujourdhui;
using sector::dateAEnregistrer;
using sector::lireDate;
using sector::texteDate;

using sector::idChoisi;
using sector::texteId;

// ---- school years

std::vector<SchoolYear> chargerAnnees(const Session& s, const SchoolStore& store);
// "2024-09-02 → 2025-07-01", "? → 2025-07-01", or empty without dates.
QString plageAnnee(const SchoolYear& y);
// Empty verdict: saved. `id` none: a new year. `saisie`: the form's columns as typed, its days as
// the form shows them (a date or "Non définie").
FormErrors enregistrerAnnee(std::optional<int64_t> id, const SchoolYear& saisie, const Session& s,
                            const SchoolStore& store);
// False without a company (nothing done).
bool activerAnnee(int64_t id, const Session& s, const SchoolStore& store);
Deletion supprimerAnnee(int64_t id, const SchoolStore& store);

// ---- sections and options

struct SectionsOptions {
    std::vector<SchoolSection> sections;
    std::vector<SchoolOption> options;
};
SectionsOptions chargerSectionsOptions(const Session& s, const SchoolStore& store);
// The name of the option's section among those loaded, "-" otherwise.
QString nomSection(const std::optional<int64_t>& sectionId, const std::vector<SchoolSection>& sections);
// The typed record's form columns are stored (its name trimmed); the record's other members are
// the stored row's, or a new row's.
FormErrors enregistrerSection(std::optional<int64_t> id, const SchoolSection& saisie, const Session& s,
                              const SchoolStore& store);
FormErrors enregistrerOption(std::optional<int64_t> id, const SchoolOption& saisie, const Session& s,
                             const SchoolStore& store);
Deletion supprimerSection(int64_t id, const SchoolStore& store);
Deletion supprimerOption(int64_t id, const SchoolStore& store);

// ---- classes

// Names by local id, made once per read.
struct Libelles {
    std::unordered_map<int64_t, QString> annees;
    std::unordered_map<int64_t, QString> sections;
    std::unordered_map<int64_t, QString> options;
    std::unordered_map<int64_t, QString> classes;
};
struct Classes {
    std::vector<SchoolClass> classes;
    std::vector<SchoolYear> annees;
    std::vector<SchoolSection> sections;
    std::vector<SchoolOption> options;
    Libelles libelles;
};
Classes chargerClasses(const Session& s, const SchoolStore& store);
// "2024-2025 · Primaire · 30 places": year and section ("-" when unknown), option and places
// when there are.
QString detailsClasse(const SchoolClass& c, const Libelles& l);
// The active year, else the first one; none without years.
std::optional<int64_t> anneeParDefaut(const std::vector<SchoolYear>& annees);
// The options of that section, in their order.
std::vector<SchoolOption> optionsDeSection(const std::vector<SchoolOption>& options, std::optional<int64_t> sectionId);
// A whole number, else none (letters are dropped silently).
std::optional<int64_t> lireCapacite(const QString& text);
// `saisie`: the form's columns as typed, its capacity already read (`lireCapacite`).
FormErrors enregistrerClasse(std::optional<int64_t> id, const SchoolClass& saisie, const Session& s,
                             const SchoolStore& store);
Deletion supprimerClasse(int64_t id, const SchoolStore& store);

// ---- pupils

struct Eleves {
    std::vector<Student> eleves;
    std::vector<SchoolClass> classes;
};
Eleves chargerEleves(const Session& s, const SchoolStore& store);
QString avatarEleve(const Student& e);  // the first letter of the name in capitals, or "?"
QString detailsEleve(const Student& e); // matricule or "En attente de synchronisation" · class or "Non inscrit"
QString cleEleve(const Student& e);     // full name and matricule
// `saisie`: the form's columns as typed (the birth day as the form shows it); a blank text stores an
// empty one. A new pupil takes the chosen class (`classeActuelleId`) when it is one of `classes`;
// an edit keeps its class.
FormErrors enregistrerEleve(std::optional<int64_t> id, const Student& saisie, const std::vector<SchoolClass>& classes,
                            const Session& s, const SchoolStore& store);
// Bloquee while a payment of the pupil waits in the offline queue.
Deletion supprimerEleve(int64_t id, const SchoolStore& store);
inline const QString kEleveAvecPaiements =
    QStringLiteral("Suppression impossible : des paiements de cet élève attendent la synchronisation");

// ---- enrolments

struct InscriptionRow {
    StudentEnrollment inscription;
    QString eleve;   // full name, or "Élève #12"
    QString details; // number, class, year and date, the empty ones left out
    QString cle;     // what the search reads
};
struct Inscriptions {
    std::vector<InscriptionRow> rows;
    std::vector<Student> eleves;
    std::vector<SchoolClass> classes;
    int64_t companyId = 0;
    int64_t branchId = 0;
};
Inscriptions chargerInscriptions(const Session& s, const SchoolStore& store);
QString libelleStatut(const QString& statut);
// The menu's entries for that status: (value, label); none for a transferred enrolment.
std::vector<std::pair<QString, QString>> actionsInscription(const QString& statut);
std::vector<Student> filtrerEleves(const std::vector<Student>& eleves, const QString& typed);
// `saisie`: the form's columns as typed, the pupil and class as local ids (0: none chosen), the day
// as "yyyy-MM-dd". The class must be one of `classes`, and gives the year; blank documents store none.
FormErrors enregistrerInscription(const StudentEnrollment& saisie, const std::vector<SchoolClass>& classes,
                                  std::optional<int64_t> companyId, std::optional<int64_t> branchId,
                                  const SchoolStore& store);
void changerStatut(int64_t id, const QString& statut, const SchoolStore& store);
Deletion supprimerInscription(int64_t id, const SchoolStore& store);

// ---- parents

struct ParentRow {
    SchoolParent parent;
    int enfants = 0;
};
struct Parents {
    std::vector<ParentRow> rows;
    std::vector<Student> eleves;
};
Parents chargerParents(const Session& s, const SchoolStore& store);
QString texteEnfants(int n); // "0 enfant lié", "3 enfants liés"
QString detailsParent(const ParentRow& p);
QString libelleRelation(const QString& relation);
std::vector<std::pair<QString, QString>> relations();
// `saisie`: the form's columns as typed; `id` none: a new parent.
FormErrors enregistrerParent(std::optional<int64_t> id, const SchoolParent& saisie, const Session& s,
                             const SchoolStore& store);
Deletion supprimerParent(int64_t id, const SchoolStore& store);
std::vector<StudentParent> liensDuParent(int64_t parentId, const Session& s, const SchoolStore& store);
std::vector<Student> elevesLiables(const std::vector<Student>& eleves, const std::vector<StudentParent>& liens);
QString nomEleve(int64_t id, const std::vector<Student>& eleves);
// False without a company (nothing written).
bool lierEnfant(int64_t parentId, int64_t eleveId, const QString& relation, const Session& s, const SchoolStore& store);
Deletion delierEnfant(int64_t lienId, const SchoolStore& store);

// ---- teachers

std::vector<Teacher> chargerEnseignants(const Session& s, const SchoolStore& store);
QString detailsEnseignant(const Teacher& t);
// `saisie`: the form's columns as typed (the hiring day as the form shows it); a blank text stores
// none. A new teacher is "actif"; an edit keeps "inactif" when chosen, else "actif".
FormErrors enregistrerEnseignant(std::optional<int64_t> id, const Teacher& saisie, const Session& s,
                                 const SchoolStore& store);
Deletion supprimerEnseignant(int64_t id, const SchoolStore& store);

// ---- subjects

std::vector<Subject> chargerMatieres(const Session& s, const SchoolStore& store);
// A code left blank is stored as none.
FormErrors enregistrerMatiere(std::optional<int64_t> id, const Subject& saisie, const Session& s, const SchoolStore& store);
Deletion supprimerMatiere(int64_t id, const SchoolStore& store);

} // namespace kesoru::ecole
