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
class AuthService;
class SchoolStore;
}

// The school's set-up lists (years, sections and options, classes, pupils, enrolments, parents,
// teachers, subjects): the session they need, who may write, the reads, the checks and the
// writes with their synchronisation marks. No widget here.
namespace kesoru::ecole {

inline const QString kSessionInvalide = QStringLiteral("Session invalide, reconnectez-vous.");
inline const QString kLectureLocale = QStringLiteral("Erreur de lecture locale : ");
inline const QString kNonDefinie = QStringLiteral("Non définie");
// The key of a form's verdict that is a session failure (a red message, not an orange one).
inline const QString kSessionKey = QStringLiteral("session");

// A failed read: "Erreur de lecture locale : " + its text, as the error page shows it.
template <class F>
auto lectureLocale(F read) {
    try {
        return read();
    } catch (const std::exception& e) {
        throw std::runtime_error((kLectureLocale + QString::fromUtf8(e.what())).toStdString());
    }
}

// ---- session and access

struct Session {
    std::optional<int64_t> companyId;
    std::optional<int64_t> branchId;
};
Session lireSession(const AuthService& auth);

// A load that finds no company (or no branch where the list needs one).
struct SessionInvalide : std::runtime_error {
    SessionInvalide() : std::runtime_error(kSessionInvalide.toStdString()) {}
};
int64_t societe(const Session& s);                            // throws SessionInvalide
std::pair<int64_t, int64_t> societeEtSuccursale(const Session& s); // (company, branch); throws

// By `access_level` only; no stored user is no administrator.
bool estAdministrateur(const std::optional<User>& user);
// Pupils: administrators and `manage_ecole_eleves`.
bool peutGererEleves(const std::optional<User>& user);

// ---- marks

bool aUnIdServeur(const std::optional<QString>& syncId);
// An edit: "update" once the server has the row, else the creation still to be sent.
QString marqueEdition(const std::optional<QString>& syncId);


// ---- plain search: the trimmed text lower-cased, found as one piece (no accent folding, no
// split into words)

QString requete(const QString& typed);
// The texts a row is searched by, lower-cased, each kept apart so a search never spans two.
QString cleRecherche(const QStringList& texts);
bool correspond(const QString& cle, const QString& requeteMinuscule);

// ---- dates: yyyy-MM-dd

std::optional<QDate> lireDate(const std::optional<QString>& text);
QDate aujourdhui(); // the clock's day
QString texteDate(const std::optional<QDate>& date); // the date, or "Non définie"
// What a form's date field saves: the date shown when one is (picked or read), else the stored
// text unchanged (absent, or a text the form could not read).
std::optional<QString> dateAEnregistrer(const std::optional<QString>& stored, const QString& shown);

// A form's text or choice by its key; empty when the form holds none.
QString champ(const Json& values, const char* key);

// A choice between ids held as text ("" for none): the id, none when empty or unreadable.
std::optional<int64_t> idChoisi(const QString& value);
QString texteId(const std::optional<int64_t>& id);
// Choices shown for a stored id none of the entries stands for (kept unless another is picked).
inline const QString kChoixAbsent = QStringLiteral("—");

// ---- school years

std::vector<SchoolYear> chargerAnnees(const Session& s, const SchoolStore& store);
// "2024-09-02 → 2025-07-01", "? → 2025-07-01", or empty without dates.
QString plageAnnee(const SchoolYear& y);
struct SaisieAnnee {
    QString libelle;
    QString debut; // the field's text: a date or "Non définie"
    QString fin;
};
// Empty verdict: saved. `id` none: a new year.
FormErrors enregistrerAnnee(std::optional<int64_t> id, const SaisieAnnee& saisie, const Session& s,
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
FormErrors enregistrerSection(std::optional<int64_t> id, const QString& nom, const Session& s, const SchoolStore& store);
FormErrors enregistrerOption(std::optional<int64_t> id, const QString& nom, std::optional<int64_t> sectionId,
                             const Session& s, const SchoolStore& store);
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
struct SaisieClasse {
    QString nom;
    std::optional<int64_t> anneeId;
    std::optional<int64_t> sectionId;
    std::optional<int64_t> optionId;
    QString capacite;
};
FormErrors enregistrerClasse(std::optional<int64_t> id, const SaisieClasse& saisie, const Session& s,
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
struct SaisieEleve {
    QString nom, postnom, prenom, sexe, dateNaissance, lieuNaissance, adresse;
    std::optional<int64_t> classeId; // a new pupil only
    QString pereNom, mereNom, tuteurNom, telephoneContact, numeroIdNational, numeroPermanent;
};
FormErrors enregistrerEleve(std::optional<int64_t> id, const SaisieEleve& saisie, const std::vector<SchoolClass>& classes,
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
struct SaisieInscription {
    std::optional<int64_t> eleveId;
    std::optional<SchoolClass> classe;
    QDate date;
    QString documents;
};
FormErrors enregistrerInscription(const SaisieInscription& saisie, std::optional<int64_t> companyId,
                                  std::optional<int64_t> branchId, const SchoolStore& store);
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
struct SaisieParent {
    QString nomComplet, telephone, telephone2, adresse, profession;
};
FormErrors enregistrerParent(std::optional<int64_t> id, const SaisieParent& saisie, const Session& s,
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
struct SaisieEnseignant {
    QString nom, prenom, telephone, email, qualification, dateEmbauche, status;
};
FormErrors enregistrerEnseignant(std::optional<int64_t> id, const SaisieEnseignant& saisie, const Session& s,
                                 const SchoolStore& store);
Deletion supprimerEnseignant(int64_t id, const SchoolStore& store);

// ---- subjects

std::vector<Subject> chargerMatieres(const Session& s, const SchoolStore& store);
FormErrors enregistrerMatiere(std::optional<int64_t> id, const QString& nom, const QString& code, const Session& s,
                              const SchoolStore& store);
Deletion supprimerMatiere(int64_t id, const SchoolStore& store);

} // namespace kesoru::ecole
