/*
 * Loads, checks and saves the records of a school's setup: years, sections, options, classes,
 * pupils, enrolments, parents, teachers and subjects. The loads take the company, and where needed
 * the branch, from the session and read the lists through one local read. A save refuses a missing
 * field first, or a missing session, then either marks a new record for creation or rereads the
 * stored row, applies the form and marks it edited. Deletions either leave a mark for the server
 * or remove the row at once. The returned form errors are empty when the save succeeded.
 */
#include "viewmodels/ecole_setup.h"

#include "core/clock.h"
#include "services/database/school_store.h"
#include "viewmodels/form_record.h"

#include <algorithm>
#include <string>

namespace kesoru::ecole {

namespace {

const QString kCreate = QStringLiteral("create");

// A load hands over all its reads as one callable, so the lists of a screen are fetched within a
// single call of lectureLocale.
template <class F>
auto lecture(F read) {
    return lectureLocale(std::move(read));
}

// The record as stored now: the list's copy may predate a push that gave it its server id.
template <class R>
R actuel(std::optional<R> stored) {
    // Thrown before anything is written: a record deleted while its form was open is not created
    // again by the save.
    if (!stored) throw std::runtime_error("l'enregistrement n'existe plus");
    return std::move(*stored);
}

// Called last before the insert, so that the company, the sync state and the creation time set
// here replace whatever the form's copy carried.
template <class R>
void marquerNouveau(R& r, int64_t companyId) {
    r.companyId = companyId;
    r.isSynced = 0;
    r.pendingAction = kCreate;
    r.createdAt = Clock::now();
}

// The pending action is derived from the record's sync id, so r must already hold the stored one.
// Company and creation time are left as they are.
template <class R>
void marquerEdite(R& r) {
    r.isSynced = 0;
    r.pendingAction = marqueEdition(r.syncId);
}

// The message goes under the field to fill (its key in the form).
FormErrors refus(const QString& field, const QString& message) { return {{field, message}}; }
// Filed under the session's key rather than a field's, since no input of the form can cure it.
FormErrors sessionRefusee() { return {{kSessionKey, kSessionInvalide}}; }

// Known to the server (or possibly): marked; otherwise removed at once, nothing to send.
template <bool (SchoolStore::*Known)(int64_t) const, void (SchoolStore::*Mark)(int64_t) const,
          int (SchoolStore::*Delete)(int64_t) const>
Deletion marquerOuSupprimer(int64_t id, const SchoolStore& store) {
    // Asked of the store at the moment of deletion, not read from the list's copy. The returned
    // value lets the caller tell a row still waiting for the server from one that is gone.
    if ((store.*Known)(id)) {
        (store.*Mark)(id);
        return Deletion::MarkedForServer;
    }
    (store.*Delete)(id);
    return Deletion::Removed;
}

// Blank input becomes no value rather than an empty text: "  MAT  " gives "MAT", "   " gives none.
std::optional<QString> texteOuAucun(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// No trimming here: a text of spaces counts as filled, unlike in texteOuAucun.
bool vide(const std::optional<QString>& text) { return !text || text->isEmpty(); }

// Takes the member to read as a pointer, so one function serves years, sections, options and
// classes. Rows without an id are left out, as nothing could refer to them.
template <class R>
std::unordered_map<int64_t, QString> nomsParId(const std::vector<R>& rows, QString R::*name) {
    std::unordered_map<int64_t, QString> out;
    out.reserve(rows.size());
    for (const R& r : rows)
        if (r.id) out.emplace(*r.id, r.*name); // the first row of an id wins
    return out;
}

// No id and an unknown id both give an empty text; a caller that must tell a missing entry from an
// empty name has to look in the map itself.
QString nomDans(const std::unordered_map<int64_t, QString>& names, const std::optional<int64_t>& id) {
    if (!id) return {};
    const auto it = names.find(*id);
    return it == names.end() ? QString() : it->second;
}

} // namespace

// ---- access

bool peutGererEleves(const std::optional<User>& user) {
    // The right is read only once a user is known to be there, as the optional may be empty. An
    // administrator passes without holding it.
    return estAdministrateur(user) || (user && user->manageEcoleEleves);
}

// ---- school years

std::vector<SchoolYear> chargerAnnees(const Session& s, const SchoolStore& store) {
    // The company is resolved before the read starts, so a failure of the session does not pass
    // through lectureLocale.
    const int64_t company = societe(s);
    return lecture([&] { return store.getAllSchoolYears(company); });
}

// With a start of 2026-09-01 and no end the text is "2026-09-01 → ?"; when neither end is filled
// it is empty, not "? → ?".
QString plageAnnee(const SchoolYear& y) {
    if (vide(y.dateDebut) && vide(y.dateFin)) return {};
    const auto side = [](const std::optional<QString>& d) { return d ? *d : QStringLiteral("?"); };
    return side(y.dateDebut) + QStringLiteral(" → ") + side(y.dateFin);
}

FormErrors enregistrerAnnee(std::optional<int64_t> id, const SchoolYear& saisie, const Session& s,
                            const SchoolStore& store) {
    if (saisie.libelle.trimmed().isEmpty())
        return refus(QStringLiteral("libelle"), QStringLiteral("Le libellé est requis (ex: 2026-2027)"));
    if (!s.companyId) return sessionRefusee();
    // Read before the merge because both the form's copy and the two dates need the stored values;
    // for a new year it stays empty.
    const std::optional<SchoolYear> stored = id ? std::optional<SchoolYear>(actuel(store.getSchoolYear(*id))) : std::nullopt;
    SchoolYear y = sector::depuisFormulaire(stored, saisie);
    // The dates are set after the merge, which would otherwise overwrite them: dateAEnregistrer
    // weighs the typed text against the stored date.
    y.dateDebut = dateAEnregistrer(stored ? stored->dateDebut : std::nullopt, saisie.dateDebut.value_or(QString()));
    y.dateFin = dateAEnregistrer(stored ? stored->dateFin : std::nullopt, saisie.dateFin.value_or(QString()));
    if (!id) {
        // A new year starts inactive whatever the form says; activerAnnee is the step that makes
        // it the active one.
        y.isActive = false;
        marquerNouveau(y, *s.companyId);
        store.insertSchoolYear(y);
        return {};
    }
    marquerEdite(y);
    store.updateSchoolYear(y);
    return {};
}

// False means the session has no company and nothing was written. True says only that the store
// was called.
bool activerAnnee(int64_t id, const Session& s, const SchoolStore& store) {
    if (!s.companyId) return false;
    store.setActiveSchoolYear(id, *s.companyId);
    return true;
}

// The store's methods are template arguments. Mark returns void and Delete int, so exchanging
// these two does not compile, but a method of another table would be accepted and would act on an
// unrelated row with the same id.
Deletion supprimerAnnee(int64_t id, const SchoolStore& store) {
    return marquerOuSupprimer<&SchoolStore::isSchoolYearKnownToServer, &SchoolStore::markSchoolYearPendingDelete,
                              &SchoolStore::deleteSchoolYearLocal>(id, store);
}

// ---- sections and options

SectionsOptions chargerSectionsOptions(const Session& s, const SchoolStore& store) {
    const int64_t company = societe(s);
    return lecture([&] { return SectionsOptions{store.getAllSchoolSections(company), store.getAllSchoolOptions(company)}; });
}

// The search runs only with an id: comparing two empty optionals would be true and would pick a
// section not yet given one. An unknown section reads "-", like none.
QString nomSection(const std::optional<int64_t>& sectionId, const std::vector<SchoolSection>& sections) {
    if (sectionId)
        for (const SchoolSection& sec : sections)
            if (sec.id == sectionId) return sec.nom;
    return QStringLiteral("-");
}

// The form supplies the name alone. An edit therefore starts from the stored row and replaces just
// that, which keeps its order and company; a new section gets order 0.
FormErrors enregistrerSection(std::optional<int64_t> id, const SchoolSection& saisie, const Session& s,
                              const SchoolStore& store) {
    const QString n = saisie.nom.trimmed();
    if (n.isEmpty()) return refus(QStringLiteral("nom"), QStringLiteral("Le nom est requis"));
    if (!s.companyId) return sessionRefusee();
    if (!id) {
        SchoolSection sec;
        sec.nom = n;
        sec.ordre = 0;
        marquerNouveau(sec, *s.companyId);
        store.insertSchoolSection(sec);
        return {};
    }
    SchoolSection sec = actuel(store.getSchoolSection(*id));
    sec.nom = n;
    marquerEdite(sec);
    store.updateSchoolSection(sec);
    return {};
}

FormErrors enregistrerOption(std::optional<int64_t> id, const SchoolOption& saisie, const Session& s,
                             const SchoolStore& store) {
    const QString n = saisie.nom.trimmed();
    const std::optional<int64_t> sectionId = saisie.sectionId;
    // One message covers both fields, but it is placed under the first one missing: with neither
    // filled it goes under "nom", with a name alone under "section_id".
    if (n.isEmpty() || !sectionId)
        return refus(n.isEmpty() ? QStringLiteral("nom") : QStringLiteral("section_id"),
                     QStringLiteral("Le nom et la section sont requis"));
    if (!s.companyId) return sessionRefusee();
    if (!id) {
        SchoolOption o;
        o.nom = n;
        o.sectionId = sectionId;
        o.ordre = 0;
        marquerNouveau(o, *s.companyId);
        store.insertSchoolOption(o);
        return {};
    }
    SchoolOption o = actuel(store.getSchoolOption(*id));
    o.nom = n;
    o.sectionId = sectionId;
    marquerEdite(o);
    store.updateSchoolOption(o);
    return {};
}

Deletion supprimerSection(int64_t id, const SchoolStore& store) {
    return marquerOuSupprimer<&SchoolStore::isSchoolSectionKnownToServer, &SchoolStore::markSchoolSectionPendingDelete,
                              &SchoolStore::deleteSchoolSectionLocal>(id, store);
}

Deletion supprimerOption(int64_t id, const SchoolStore& store) {
    return marquerOuSupprimer<&SchoolStore::isSchoolOptionKnownToServer, &SchoolStore::markSchoolOptionPendingDelete,
                              &SchoolStore::deleteSchoolOptionLocal>(id, store);
}

// ---- classes

Classes chargerClasses(const Session& s, const SchoolStore& store) {
    const auto [company, branch] = societeEtSuccursale(s);
    // Not every compiler lets a lambda capture a structured binding by reference, hence the named
    // copies of company and branch here and in the other loads.
    return lecture([&, company = company, branch = branch] {
        // The braces follow the declaration order of the members, so a list added to Classes must
        // be added at the same place here. The labels start empty, as they are built from the
        // lists just read.
        Classes c{store.getAllSchoolClasses(branch, company), store.getAllSchoolYears(company),
                  store.getAllSchoolSections(company), store.getAllSchoolOptions(company), {}};
        c.libelles.annees = nomsParId(c.annees, &SchoolYear::libelle);
        c.libelles.sections = nomsParId(c.sections, &SchoolSection::nom);
        c.libelles.options = nomsParId(c.options, &SchoolOption::nom);
        c.libelles.classes = nomsParId(c.classes, &SchoolClass::nom);
        return c;
    });
}

// Year and section keep their place with "-" when unresolved, while option and capacity are
// dropped. A known year 2026-2027, an unknown section, no option and 40 places give "2026-2027 · -
// · 40 places".
QString detailsClasse(const SchoolClass& c, const Libelles& l) {
    const auto orDash = [](const QString& t, const std::optional<int64_t>& id, const std::unordered_map<int64_t, QString>& m) {
        return id && m.count(*id) ? t : QStringLiteral("-");
    };
    QStringList parts{orDash(nomDans(l.annees, c.schoolYearId), c.schoolYearId, l.annees),
                      orDash(nomDans(l.sections, c.sectionId), c.sectionId, l.sections)};
    if (c.optionId && l.options.count(*c.optionId)) parts << l.options.at(*c.optionId);
    if (c.capacite) parts << QString::number(*c.capacite) + QStringLiteral(" places");
    return parts.join(QStringLiteral(" · "));
}

// The first active year wins; with none active the first of the list is proposed, so the result
// depends on the order the list comes in. An empty list gives none.
std::optional<int64_t> anneeParDefaut(const std::vector<SchoolYear>& annees) {
    for (const SchoolYear& y : annees)
        if (y.isActive) return y.id;
    return annees.empty() ? std::nullopt : annees.front().id;
}

// Without a chosen section the result is empty rather than the full list, so no option can be
// picked before its section.
std::vector<SchoolOption> optionsDeSection(const std::vector<SchoolOption>& options, std::optional<int64_t> sectionId) {
    std::vector<SchoolOption> out;
    if (!sectionId) return out;
    for (const SchoolOption& o : options)
        if (o.sectionId == sectionId) out.push_back(o);
    return out;
}

// The whole text must be a number: " 40 " gives 40, while "40 places", an empty text or a number
// too large for 64 bits gives none. The form then holds no capacity rather than 0.
std::optional<int64_t> lireCapacite(const QString& text) {
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<int64_t>(n) : std::nullopt;
}

FormErrors enregistrerClasse(std::optional<int64_t> id, const SchoolClass& saisie, const Session& s,
                             const SchoolStore& store) {
    const bool sansNom = saisie.nom.trimmed().isEmpty();
    // The message goes under the first gap in the order name, year, section: a named class with
    // neither year nor section is refused under "school_year_id".
    if (sansNom || !saisie.schoolYearId || !saisie.sectionId)
        return refus(sansNom                ? QStringLiteral("nom")
                     : !saisie.schoolYearId ? QStringLiteral("school_year_id")
                                            : QStringLiteral("section_id"),
                     QStringLiteral("Nom, année scolaire et section sont requis"));
    // The branch is required for an edit too, although only a new class has it written.
    if (!s.companyId || !s.succursaleId) return sessionRefusee();
    if (!id) {
        // The type is spelled out because it cannot be deduced from nullopt; the edit below wraps
        // its record in an optional for the same deduction.
        SchoolClass c = sector::depuisFormulaire<SchoolClass>(std::nullopt, saisie);
        c.succursaleId = *s.succursaleId;
        marquerNouveau(c, *s.companyId);
        store.insertSchoolClass(c);
        return {};
    }
    SchoolClass c = sector::depuisFormulaire(std::optional<SchoolClass>(actuel(store.getSchoolClass(*id))), saisie);
    marquerEdite(c);
    store.updateSchoolClass(c);
    return {};
}

Deletion supprimerClasse(int64_t id, const SchoolStore& store) {
    return marquerOuSupprimer<&SchoolStore::isSchoolClassKnownToServer, &SchoolStore::markSchoolClassPendingDelete,
                              &SchoolStore::deleteSchoolClassLocal>(id, store);
}

// ---- pupils

Eleves chargerEleves(const Session& s, const SchoolStore& store) {
    const auto [company, branch] = societeEtSuccursale(s);
    return lecture([&, company = company, branch = branch] {
        // Pupils and classes come from the same branch, so the form offers only classes the
        // pupil's own branch has.
        return Eleves{store.getAllStudents(branch, company), store.getAllSchoolClasses(branch, company)};
    });
}

QString avatarEleve(const Student& e) { return e.nom.isEmpty() ? QStringLiteral("?") : e.nom.left(1).toUpper(); }

// The parentheses around each choice are needed, as + binds tighter than ?:. A pupil with neither
// matricule nor class reads "En attente de synchronisation · Non inscrit".
QString detailsEleve(const Student& e) {
    return (vide(e.matricule) ? QStringLiteral("En attente de synchronisation") : *e.matricule) + QStringLiteral(" · ") +
           (vide(e.classeActuelleNom) ? QStringLiteral("Non inscrit") : *e.classeActuelleNom);
}

// The search covers the full name and the matricule; a pupil still without a matricule is found by
// name alone. filtrerEleves matches against this same key.
QString cleEleve(const Student& e) { return cleRecherche({e.fullName(), e.matricule.value_or(QString())}); }

FormErrors enregistrerEleve(std::optional<int64_t> id, const Student& saisie, const std::vector<SchoolClass>& classes,
                            const Session& s, const SchoolStore& store) {
    if (saisie.nom.trimmed().isEmpty()) return refus(QStringLiteral("nom"), QStringLiteral("Le nom de l'élève est requis"));
    if (!s.companyId || !s.succursaleId) return sessionRefusee();
    const QString naissance = saisie.dateNaissance.value_or(QString());
    // Two values are stored: anything other than "F", an absent choice included, is saved as "M".
    const QString sexe = saisie.sexe == QLatin1String("F") ? QStringLiteral("F") : QStringLiteral("M");
    if (!id) {
        Student e = sector::depuisFormulaire<Student>(std::nullopt, saisie);
        e.sexe = sexe;
        e.dateNaissance = dateAEnregistrer(std::nullopt, naissance);
        e.status = QStringLiteral("actif");
        // Only a class of the screen's list is taken, with the name it has now.
        e.classeActuelleId = std::nullopt;
        for (const SchoolClass& c : classes) {
            // The first test matters: without it an empty choice would equal a listed class that
            // has no id yet, both being empty optionals.
            if (!saisie.classeActuelleId || c.id != saisie.classeActuelleId) continue;
            e.classeActuelleId = c.id;
            e.classeActuelleNom = c.nom;
            break;
        }
        e.succursaleId = *s.succursaleId;
        marquerNouveau(e, *s.companyId);
        store.insertStudent(e);
        return {};
    }
    // Kept whole beside the merged copy, since the birth date and the class are taken from it
    // after the form has been applied.
    const Student stored = actuel(store.getStudent(*id));
    Student e = sector::depuisFormulaire(std::optional<Student>(stored), saisie);
    e.sexe = sexe;
    e.dateNaissance = dateAEnregistrer(stored.dateNaissance, naissance);
    // The class changes by an enrolment, never by the pupil's edit.
    e.classeActuelleId = stored.classeActuelleId;
    marquerEdite(e);
    store.updateStudent(e);
    return {};
}

Deletion supprimerEleve(int64_t id, const SchoolStore& store) {
    // Checked before either kind of deletion: a pupil with payments still waiting is neither
    // marked nor removed, and Blocked tells the caller that nothing changed.
    if (store.hasPendingSchoolPayments(id)) return Deletion::Blocked;
    if (store.isStudentKnownToServer(id)) {
        store.markStudentPendingDelete(id);
        return Deletion::MarkedForServer;
    }
    store.deleteNeverPushedStudent(id);
    return Deletion::Removed;
}

// ---- enrolments

Inscriptions chargerInscriptions(const Session& s, const SchoolStore& store) {
    const auto [company, branch] = societeEtSuccursale(s);
    return lecture([&, company = company, branch = branch] {
        Inscriptions out;
        // The ids travel with the lists, so that an enrolment made from them can be saved for the
        // company and branch they were read for; enregistrerInscription takes ids instead of a
        // session.
        out.companyId = company;
        out.branchId = branch;
        out.eleves = store.getAllStudents(branch, company);
        out.classes = store.getAllSchoolClasses(branch, company);
        const std::vector<SchoolYear> annees = store.getAllSchoolYears(company);
        const std::vector<StudentEnrollment> inscriptions = store.getAllStudentEnrollments(branch, company);
        // Each id resolved through a map made once: thousands of enrolments, no scan per card.
        std::unordered_map<int64_t, const Student*> eleves;
        eleves.reserve(out.eleves.size());
        // The map points into out.eleves, so that vector must not grow or be replaced until the
        // rows are built.
        for (const Student& e : out.eleves)
            if (e.id) eleves.emplace(*e.id, &e);
        const auto classes = nomsParId(out.classes, &SchoolClass::nom);
        const auto libelles = nomsParId(annees, &SchoolYear::libelle);
        out.rows.reserve(inscriptions.size());
        for (const StudentEnrollment& i : inscriptions) {
            InscriptionRow row{i, {}, {}, {}};
            const auto eleve = eleves.find(i.studentId);
            const Student* e = eleve == eleves.end() ? nullptr : eleve->second;
            // An enrolment whose pupil is not in the branch's list still gets a row, named by the
            // id, such as "Élève #12".
            row.eleve = e ? e->fullName() : QStringLiteral("Élève #") + QString::number(i.studentId);
            const auto classe = classes.find(i.schoolClassId);
            const QString nomClasse = classe == classes.end() ? QString() : classe->second;
            QStringList parts{vide(i.numeroInscription) ? QStringLiteral("En attente de synchro") : *i.numeroInscription,
                              classe == classes.end() ? QStringLiteral("Classe #") + QString::number(i.schoolClassId)
                                                      : nomClasse,
                              nomDans(libelles, i.schoolYearId), i.dateInscription};
            // Drops the empty pieces, such as a year that does not resolve, which would otherwise
            // leave two separators in a row.
            parts.removeAll(QString());
            row.details = parts.join(QStringLiteral(" · "));
            // What does not resolve adds nothing to the search.
            row.cle = cleRecherche({e ? e->fullName() : QString(), e ? e->matricule.value_or(QString()) : QString(),
                                    nomClasse, i.numeroInscription.value_or(QString())});
            out.rows.push_back(std::move(row));
        }
        return out;
    });
}

// A status outside the four known ones is shown as stored rather than hidden.
QString libelleStatut(const QString& statut) {
    if (statut == QLatin1String("en_attente")) return QStringLiteral("En attente");
    if (statut == QLatin1String("validee")) return QStringLiteral("Validée");
    if (statut == QLatin1String("annulee")) return QStringLiteral("Annulée");
    if (statut == QLatin1String("transferee")) return QStringLiteral("Transférée (ancienne classe)");
    return statut;
}

// The first text of each pair is the key, the second the label. A validated enrolment offers
// "Annuler" and "Supprimer", a pending one all three actions, a transferred one none. "validee"
// and "annulee" are also the statuses to store, whereas "delete" is not one.
std::vector<std::pair<QString, QString>> actionsInscription(const QString& statut) {
    if (statut == QLatin1String("transferee")) return {};
    std::vector<std::pair<QString, QString>> out;
    if (statut != QLatin1String("validee")) out.emplace_back(QStringLiteral("validee"), QStringLiteral("Valider"));
    if (statut != QLatin1String("annulee")) out.emplace_back(QStringLiteral("annulee"), QStringLiteral("Annuler"));
    out.emplace_back(QStringLiteral("delete"), QStringLiteral("Supprimer"));
    return out;
}

std::vector<Student> filtrerEleves(const std::vector<Student>& eleves, const QString& typed) {
    // Emptiness is judged on the prepared query, not on the typed text; an empty query returns the
    // full list in its order.
    const QString q = requete(typed);
    if (q.isEmpty()) return eleves;
    std::vector<Student> out;
    for (const Student& e : eleves)
        if (correspond(cleEleve(e), q)) out.push_back(e);
    return out;
}

FormErrors enregistrerInscription(const StudentEnrollment& saisie, const std::vector<SchoolClass>& classes,
                                  std::optional<int64_t> companyId, std::optional<int64_t> branchId,
                                  const SchoolStore& store) {
    // Without the screen's session nothing could be chosen either: the session is what to repair.
    if (!companyId || !branchId) return sessionRefusee();
    const auto classe = std::find_if(classes.begin(), classes.end(), [&](const SchoolClass& c) {
        return c.id && *c.id == saisie.schoolClassId;
    });
    // A pupil id of 0 or less means none chosen. The class must be in the given list, whatever id
    // the form carries, because its year is read from there below.
    if (saisie.studentId <= 0 || classe == classes.end())
        return refus(saisie.studentId <= 0 ? QStringLiteral("eleve") : QStringLiteral("classe_id"),
                     QStringLiteral("Sélectionnez un élève et une classe"));
    StudentEnrollment i = sector::depuisFormulaire<StudentEnrollment>(std::nullopt, saisie, sector::TexteVide::Aucun);
    // An enrolment's year is always its class's.
    i.schoolYearId = classe->schoolYearId;
    // A day that is none stays an empty text.
    const QString jour = QStringLiteral("yyyy-MM-dd");
    // Parsed and printed in one pattern: " 2026-09-01 " becomes "2026-09-01", while "2026-02-30"
    // is no valid date and prints as nothing.
    i.dateInscription = QDate::fromString(saisie.dateInscription.trimmed(), jour).toString(jour);
    // A new enrolment starts pending whatever the form holds; changerStatut moves it on
    // afterwards.
    i.statut = QStringLiteral("en_attente");
    i.succursaleId = *branchId;
    marquerNouveau(i, *companyId);
    store.insertStudentEnrollment(i);
    return {};
}

// The text is passed on as given, with no check against the known statuses, so the "delete" key of
// actionsInscription must go to supprimerInscription instead.
void changerStatut(int64_t id, const QString& statut, const SchoolStore& store) {
    store.setStudentEnrollmentStatutLocal(id, statut);
}

Deletion supprimerInscription(int64_t id, const SchoolStore& store) {
    return marquerOuSupprimer<&SchoolStore::isStudentEnrollmentKnownToServer,
                              &SchoolStore::markStudentEnrollmentPendingDelete,
                              &SchoolStore::deleteStudentEnrollmentLocal>(id, store);
}

// ---- parents

Parents chargerParents(const Session& s, const SchoolStore& store) {
    const auto [company, branch] = societeEtSuccursale(s);
    return lecture([&, company = company, branch = branch] {
        const std::vector<SchoolParent> parents = store.getAllSchoolParents(company);
        const std::vector<StudentParent> liens = store.getAllStudentParents(company);
        Parents out{{}, store.getAllStudents(branch, company)};
        std::unordered_map<int64_t, int> enfants;
        // Counts the links of each parent in one pass; a parent's first link starts from 0. Links
        // are the whole company's while the pupils are the branch's, so a count may include
        // children absent from out's pupils.
        for (const StudentParent& l : liens) ++enfants[l.parentId];
        out.rows.reserve(parents.size());
        for (const SchoolParent& p : parents) {
            // A parent without an id cannot be looked up and gets the end iterator, hence 0
            // children.
            const auto it = p.id ? enfants.find(*p.id) : enfants.end();
            out.rows.push_back({p, it == enfants.end() ? 0 : it->second});
        }
        return out;
    });
}

// French keeps the singular for 0 and 1: "0 enfant lié", "1 enfant lié", "2 enfants liés".
QString texteEnfants(int n) {
    const QString s = n >= 2 ? QStringLiteral("s") : QString();
    return QString::number(n) + QStringLiteral(" enfant") + s + QStringLiteral(" lié") + s;
}

QString detailsParent(const ParentRow& p) {
    QStringList parts;
    if (!vide(p.parent.telephone)) parts << *p.parent.telephone;
    parts << texteEnfants(p.enfants);
    return parts.join(QStringLiteral(" · "));
}

// The first text is the value stored in a link, the second its label. libelleRelation reads the
// same table, so a relation added here is labelled there too.
std::vector<std::pair<QString, QString>> relations() {
    return {{QStringLiteral("pere"), QStringLiteral("Père")},
            {QStringLiteral("mere"), QStringLiteral("Mère")},
            {QStringLiteral("tuteur"), QStringLiteral("Tuteur")}};
}

QString libelleRelation(const QString& relation) {
    for (const auto& [value, label] : relations())
        if (value == relation) return label;
    return relation;
}

FormErrors enregistrerParent(std::optional<int64_t> id, const SchoolParent& saisie, const Session& s,
                             const SchoolStore& store) {
    if (saisie.nomComplet.trimmed().isEmpty())
        return refus(QStringLiteral("nom_complet"), QStringLiteral("Le nom du parent est requis"));
    // Only the company is needed: a parent is not tied to a branch, unlike a pupil or a class.
    if (!s.companyId) return sessionRefusee();
    if (!id) {
        SchoolParent p = sector::depuisFormulaire<SchoolParent>(std::nullopt, saisie);
        marquerNouveau(p, *s.companyId);
        store.insertSchoolParent(p);
        return {};
    }
    SchoolParent p = sector::depuisFormulaire(std::optional<SchoolParent>(actuel(store.getSchoolParent(*id))), saisie);
    marquerEdite(p);
    store.updateSchoolParent(p);
    return {};
}

// Follows the rule of marquerOuSupprimer, but with the store's own removal for a parent that was
// never pushed.
Deletion supprimerParent(int64_t id, const SchoolStore& store) {
    if (store.isSchoolParentKnownToServer(id)) {
        store.markSchoolParentPendingDelete(id);
        return Deletion::MarkedForServer;
    }
    store.deleteNeverPushedSchoolParent(id);
    return Deletion::Removed;
}

// Without a company the list is empty rather than an error. The read does not go through lecture,
// so a failure of the store reaches the caller as it is.
std::vector<StudentParent> liensDuParent(int64_t parentId, const Session& s, const SchoolStore& store) {
    if (!s.companyId) return {};
    return store.getStudentParentsForParent(parentId, *s.companyId);
}

// Keeps the pupils not found among the given links, in their order. A pupil without an id equals
// no link and so stays in the list.
std::vector<Student> elevesLiables(const std::vector<Student>& eleves, const std::vector<StudentParent>& liens) {
    std::vector<Student> out;
    for (const Student& e : eleves) {
        const bool lie = std::any_of(liens.begin(), liens.end(), [&](const StudentParent& l) { return e.id == l.studentId; });
        if (!lie) out.push_back(e);
    }
    return out;
}

QString nomEleve(int64_t id, const std::vector<Student>& eleves) {
    for (const Student& e : eleves)
        if (e.id == id) return e.fullName();
    return QStringLiteral("Élève #") + QString::number(id);
}

// Inserts without looking for an existing link between the two: elevesLiables is what keeps linked
// pupils out of the choice. An empty relation is saved as "tuteur", and false means no company and
// nothing written.
bool lierEnfant(int64_t parentId, int64_t eleveId, const QString& relation, const Session& s, const SchoolStore& store) {
    if (!s.companyId) return false;
    StudentParent l;
    l.studentId = eleveId;
    l.parentId = parentId;
    l.relation = relation.isEmpty() ? QStringLiteral("tuteur") : relation;
    marquerNouveau(l, *s.companyId);
    store.insertStudentParent(l);
    return true;
}

// Takes the id of the link, not the pupil's or the parent's; both of these records stay.
Deletion delierEnfant(int64_t lienId, const SchoolStore& store) {
    return marquerOuSupprimer<&SchoolStore::isStudentParentKnownToServer, &SchoolStore::markStudentParentPendingDelete,
                              &SchoolStore::deleteStudentParentLocal>(lienId, store);
}

// ---- teachers

std::vector<Teacher> chargerEnseignants(const Session& s, const SchoolStore& store) {
    const int64_t company = societe(s);
    return lecture([&] { return store.getAllTeachers(company); });
}

// Matricule, phone and qualification in that order, skipping the empty ones without a dash; a
// teacher with none of them gives an empty text.
QString detailsEnseignant(const Teacher& t) {
    QStringList parts;
    for (const std::optional<QString>& part : {t.matricule, t.telephone, t.qualification})
        if (!vide(part)) parts << *part;
    return parts.join(QStringLiteral(" · "));
}

FormErrors enregistrerEnseignant(std::optional<int64_t> id, const Teacher& saisie, const Session& s,
                                 const SchoolStore& store) {
    if (saisie.nom.trimmed().isEmpty()) return refus(QStringLiteral("nom"), QStringLiteral("Le nom est requis"));
    // A new teacher records the branch that created it; an edit does not need one.
    if (!s.companyId || (!id && !s.succursaleId)) return sessionRefusee();
    const QString embauche = saisie.dateEmbauche.value_or(QString());
    if (!id) {
        Teacher t = sector::depuisFormulaire<Teacher>(std::nullopt, saisie, sector::TexteVide::Aucun);
        t.dateEmbauche = dateAEnregistrer(std::nullopt, embauche);
        t.status = QStringLiteral("actif");
        t.succursaleId = *s.succursaleId;
        marquerNouveau(t, *s.companyId);
        store.insertTeacher(t);
        return {};
    }
    // Kept beside the merged copy because the hiring date is worked out from the stored one.
    const Teacher stored = actuel(store.getTeacher(*id));
    Teacher t = sector::depuisFormulaire(std::optional<Teacher>(stored), saisie, sector::TexteVide::Aucun);
    t.dateEmbauche = dateAEnregistrer(stored.dateEmbauche, embauche);
    // Only the exact text "inactif" deactivates a teacher; any other value, or none, saves
    // "actif". A new teacher is active regardless of the form.
    t.status = saisie.status == QLatin1String("inactif") ? QStringLiteral("inactif") : QStringLiteral("actif");
    marquerEdite(t);
    store.updateTeacher(t);
    return {};
}

Deletion supprimerEnseignant(int64_t id, const SchoolStore& store) {
    return marquerOuSupprimer<&SchoolStore::isTeacherKnownToServer, &SchoolStore::markTeacherPendingDelete,
                              &SchoolStore::deleteTeacherLocal>(id, store);
}

// ---- subjects

std::vector<Subject> chargerMatieres(const Session& s, const SchoolStore& store) {
    const int64_t company = societe(s);
    return lecture([&] { return store.getAllSubjects(company); });
}

// Only name and code come from the form; on an edit the other values stay as stored. Clearing the
// code removes it, since texteOuAucun turns a blank into no value.
FormErrors enregistrerMatiere(std::optional<int64_t> id, const Subject& saisie, const Session& s, const SchoolStore& store) {
    const QString n = saisie.nom.trimmed();
    const QString code = saisie.code.value_or(QString());
    if (n.isEmpty()) return refus(QStringLiteral("nom"), QStringLiteral("Le nom est requis"));
    if (!s.companyId) return sessionRefusee();
    if (!id) {
        Subject m;
        m.nom = n;
        m.code = texteOuAucun(code);
        marquerNouveau(m, *s.companyId);
        store.insertSubject(m);
        return {};
    }
    Subject m = actuel(store.getSubject(*id));
    m.nom = n;
    m.code = texteOuAucun(code);
    marquerEdite(m);
    store.updateSubject(m);
    return {};
}

Deletion supprimerMatiere(int64_t id, const SchoolStore& store) {
    return marquerOuSupprimer<&SchoolStore::isSubjectKnownToServer, &SchoolStore::markSubjectPendingDelete,
                              &SchoolStore::deleteSubjectLocal>(id, store);
}

} // namespace kesoru::ecole
