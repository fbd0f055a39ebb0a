/*
 * Runs the list of laboratory analyses or of imaging exams, one class serving both according to
 * _type. Wording, icon and required right come from the vocabulary of that type, while the forms
 * are templates instantiated with the matching record. A request moves from status to status:
 * avancer asks the view model for the next step and either writes it directly or opens a sheet for
 * the text that goes with it. Successful writes end in a reload; _enCours holds the requests whose
 * direct write is running.
 */
#include "screens/hopital/demandes_screen.h"

#include "screens/hopital/patient_picker.h"
#include "screens/sector/document_output.h"
#include "screens/sector/sector_form.h"
#include "services/database/hospital_care_store.h"
#include "services/database/hospital_store.h"
#include "theme/kesoru_tokens.h"
#include "documents/hopital_documents.h"

#include <QLineEdit>

#include <algorithm>
#include <memory>
#include <utility>

namespace kesoru {

namespace {

namespace vm = hopital;

const QString kPdfFailure = QStringLiteral("Erreur lors de la génération du PDF : ");

// A status other than these three, including one unknown here, gets the neutral tone.
StatusTone tonStatut(const QString& statut) {
    if (statut == QLatin1String("demande")) return StatusTone::Warning;
    if (statut == QLatin1String("preleve")) return StatusTone::Info;
    if (statut == QLatin1String("valide")) return StatusTone::Success;
    return StatusTone::Neutral;
}

} // namespace

// The base class is constructed before _type, so its options must be taken from the type
// parameter.
HopitalDemandesScreen::HopitalDemandesScreen(vm::TypeDemande type, QWidget* parent)
    : HopitalList<vm::Demande>({.title = vm::vocabulaire(type).titre,
                                  .objectName = vm::vocabulaire(type).objectName,
                                  .emptyText = vm::vocabulaire(type).vide,
                                  .addLabel = QStringLiteral("Nouvelle demande"),
                                  .droit = vm::vocabulaire(type).droit},
                                 parent),
      _type(type) {
    // Tens of thousands of requests and the names they show: read on a worker thread.
    setWorkerReader<vm::Demandes>(
        [type](DatabaseService& db, const sector::Session& s) {
            // Runs away from the interface thread, so it uses the database handed to it and
            // captures the type alone, not the screen.
            return vm::chargerDemandes(type, s, HospitalCareStore(db), HospitalStore(db));
        },
        [this](vm::Demandes lu) {
            // The requests become the list's rows, moved, not copied; the names and doctors they
            // replace are freed on the reads' threads.
            std::vector<vm::Demande> demandes = std::move(lu.demandes);
            // The requests were moved out first, so _donnees keeps the names and doctors but no
            // requests. It is replaced before the rows are returned, so that their subtitles find
            // the names read with them.
            worker_read::dispose(std::exchange(_donnees, std::move(lu)));
            return demandes;
        });
    setRefusals(_type == vm::TypeDemande::Analyse ? "analyses_labo" : "examens_imagerie",
                [](const vm::Demande& d) { return std::optional<int64_t>(d.id); });
    setFormatter([this](const vm::Demande& d) {
        const vm::StatutDemande statut = vm::statutDemande(_type, d.statut);
        CardView c;
        c.title = d.type;
        c.subtitle = vm::detailsDemande(_donnees, d);
        c.icon = vm::vocabulaire(_type).icone;
        c.iconColor = QColor(statut.couleur);
        c.pendingSync = d.isSynced == 0;
        c.badges = {{statut.label, tonStatut(d.statut)}};
        c.amount = vm::prixDemande(d);
        if (d.texte && !d.texte->isEmpty()) {
            const QStringList lines = d.texte->split(QLatin1Char('\n'));
            // A result of five lines shows its first three on the card.
            c.lines = lines.mid(0, 3);
        }
        // The button exists as long as the status has a next step, and is disabled while that step
        // is being written.
        if (statut.etape)
            c.buttons.push_back({.id = QStringLiteral("etape"), .label = statut.etape->label,
                                 .enabled = !_enCours.contains(d.id)});
        // Exporting changes nothing, so the button is marked as not editing. The height kind below
        // counts it without asking for the right to write.
        if (d.statut == QLatin1String("valide"))
            c.buttons.push_back({.id = QStringLiteral("pdf"), .label = QStringLiteral("PDF"), .edits = false});
        return c;
    });
    // A card's height follows its result lines and whether it has buttons and a price.
    setHeightKind([this](const vm::Demande& d) {
        // Lines are counted as newlines plus one, capped at 3 like the card: two lines joined by
        // one newline give 2, and absent or empty text gives 0.
        const int lignes = d.texte && !d.texte->isEmpty() ? std::min<int>(3, int(d.texte->count(QLatin1Char('\n'))) + 1) : 0;
        const bool boutons = (vm::statutDemande(_type, d.statut).etape && canWrite()) || d.statut == QLatin1String("valide");
        // Packs the three traits into one number without collisions, since buttons and price add
        // at most 3 and a line adds 4. Two lines with a button and no price give 8 + 2 = 10; the
        // largest value is 12 + 2 + 1 = 15. A new card part that changes the height must be added
        // here too.
        return lignes * 4 + (boutons ? 2 : 0) + (d.prix ? 1 : 0);
    });
    onAction(QStringLiteral("etape"), [this](const vm::Demande& d) { avancer(d); });
    onAction(QStringLiteral("pdf"), [this](const vm::Demande& d) { exporterPdf(d); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openCreateForm(); });
}

RecordFormSheet* HopitalDemandesScreen::openCreateForm() {
    if (_type == vm::TypeDemande::Analyse) return _openCreateForm<AnalyseLabo>("type_analyse");
    return _openCreateForm<ExamenImagerie>("type_examen");
}

// Builds the creation form for either record type; the two differ in the column that holds the
// kind of request. The doctors offered are those of the last read.
template <class R>
RecordFormSheet* HopitalDemandesScreen::_openCreateForm(const char* typeColumn) {
    const vm::Vocabulaire& v = vm::vocabulaire(_type);
    auto chosen = std::make_shared<std::optional<Patient>>();
    const FormOf<R> formulaire{
        hopital_frame::champPatient<R>(chosen),
        hopital_frame::champMedecin<R>(QStringLiteral("Médecin demandeur"), _donnees.medecins),
        {typeColumn, v.champType, {.key = QStringLiteral("type"), .hint = v.indiceType}},
        {"prix", QStringLiteral("Montant (optionnel)"), {.key = QStringLiteral("montant"), .asTyped = true},
         [](const R&) { return Json(""); },
         [](const Json& held) {
             // The amount is held as typed and converted here: text that gives a price is stored
             // as a number, and anything else as null.
             const std::optional<double> prix = vm::prixSaisi(sector::texteSaisi(held));
             return prix ? Json(*prix) : Json(nullptr);
         }},
        {"devise", QStringLiteral("Devise"), {.choices = vm::devises(), .besidePrevious = true}},
    };
    RecordFormSheet* sheet = formulaire.open(
        this, {.icon = v.icone, .title = v.entete, .objectName = QStringLiteral("demandeForm"), .heightFraction = 0.75}, R{},
        [this](R typed) -> QCoro::Task<FormErrors> {
            const vm::Creation c = vm::creerDemande(typed, sector::lireSession(auth()), HospitalCareStore());
            // A refusal is returned under an empty key, a session problem under the session key;
            // either one keeps the result from counting as a success.
            if (c.refus) co_return FormErrors{{QString(), *c.refus}};
            if (c.session) co_return FormErrors{{sector::kSessionKey, *c.session}};
            co_return FormErrors{};
        });
    RecordForm* form = sheet->form();
    PatientPicker* picker = PatientPicker::sousRecherche(form, vm::patientsAChoisir(sector::lireSession(auth()), HospitalStore()));
    connect(picker, &PatientPicker::chosenChanged, form, [picker, chosen] { *chosen = picker->chosen(); });
    connect(sheet, &RecordFormSheet::saved, this, [this] { reload(); });
    return sheet;
}

void HopitalDemandesScreen::avancer(const vm::Demande& d) {
    const std::optional<vm::Etape> etape = vm::statutDemande(_type, d.statut).etape;
    // The step is worked out again from the status, so a request with no next step, or one already
    // being written, is left alone even if the action is triggered.
    if (!etape || _enCours.contains(d.id)) return;
    if (etape->saisie) {
        openSaisie(d);
        return;
    }
    _ecrire(d.id, etape->suivant, std::nullopt);
}

void HopitalDemandesScreen::_ecrire(int64_t id, const QString& statut, const std::optional<QString>& texte) {
    // Marked before the redraw, so the step's button is disabled during the write. The mark is
    // removed before the reload or the redraw that follows, so the button is drawn usable again
    // after a failure.
    _enCours.insert(id);
    refreshInPlace();
    const bool ok = sector::write(this, [&] { vm::avancerDemande(_type, id, statut, texte, HospitalCareStore()); });
    _enCours.erase(id);
    if (ok) reload();
    else refreshInPlace();
}

RecordFormSheet* HopitalDemandesScreen::openSaisie(const vm::Demande& d) {
    if (_type == vm::TypeDemande::Analyse) return _openSaisie<AnalyseLabo>(d, "resultat");
    return _openSaisie<ExamenImagerie>(d, "rapport");
}

// Opens the sheet for the result or report text. Returns null when the request's status has no
// next step.
template <class R>
RecordFormSheet* HopitalDemandesScreen::_openSaisie(const vm::Demande& d, const char* texteColumn) {
    const vm::Vocabulaire& v = vm::vocabulaire(_type);
    const std::optional<vm::Etape> etape = vm::statutDemande(_type, d.statut).etape;
    if (!etape) return nullptr;
    const FormOf<R> formulaire{{texteColumn, v.champTexte, {.key = QStringLiteral("texte"), .asTyped = true}}};
    // The request by its id alone: the sheet starts empty, the text typed is the step's.
    R demande;
    demande.id = d.id;
    // The target status is fixed when the sheet opens, so saving applies the step the user started
    // from, even if the list has reloaded meanwhile.
    const QString suivant = etape->suivant;
    RecordFormSheet* sheet = formulaire.open(
        this, {.icon = v.icone, .title = v.titreDialogue, .objectName = QStringLiteral("saisieForm"), .heightFraction = 0.5},
        demande, [suivant](R typed) -> QCoro::Task<FormErrors> {
            vm::saisirResultat(typed, suivant, HospitalCareStore());
            co_return FormErrors{};
        },
        demande);
    connect(sheet, &RecordFormSheet::saved, this, [this] { reload(); });
    return sheet;
}

// Assembles the request, its patient read from the store and the doctor's name from the last read.
// The callback keeps a copy of the document and adds the company header to it before building the
// PDF.
void HopitalDemandesScreen::exporterPdf(const vm::Demande& d) {
    DocumentDemande doc;
    doc.type = _type;
    doc.demande = d;
    doc.patient = vm::patientDe(sector::lireSession(auth()), d.patientId, HospitalStore());
    doc.medecin = _donnees.medecinNom(d.medecinId);
    DocumentOutput::showReport(
        this, auth().getCompanyId(),
        [doc](CompanyHeader entete) mutable {
            doc.entete = std::move(entete);
            return buildDemandePdfBytes(doc);
        },
        vm::nomFichierDemande(_type, d), vm::titreDemande(_type, d), kPdfFailure);
}

} // namespace kesoru
