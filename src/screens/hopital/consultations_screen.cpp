/*
 * Lists consultations, records new ones and turns one into an on-screen sheet or a PDF. Each read
 * fills _donnees, and the list, the names shown, the period history and the report draw on that
 * one snapshot. Saving a consultation reloads the list and opens its sheet straight away, through
 * the same method as a click on a row. In the form, the patient picked decides which cards can be
 * chosen, so the cards are read again when the patient changes and when a save finds the card
 * unavailable.
 */
#include "screens/hopital/consultations_screen.h"

#include "screens/hopital/hopital_preview.h"
#include "screens/hopital/patient_picker.h"
#include "screens/sector/document_output.h"
#include "services/database/hospital_store.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "documents/hopital_reports.h"
#include "viewmodels/hopital_sejours.h"
#include "widgets/navigator.h"
#include "widgets/receipt_viewer_screen.h"
#include "widgets/snack_bar.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <memory>

namespace kesoru {

namespace {

namespace vm = hopital;
using hopital_preview::kv;
using hopital_preview::texte;
using hopital_preview::trait;

const QString kPdfFailure = QStringLiteral("Erreur lors de la génération du PDF : ");

// Null and empty text count alike as absent, so a field saved blank leaves no bare heading on the
// sheet.
bool present(const std::optional<QString>& t) { return t && !t->isEmpty(); }

// The consultations of a period, latest first, with their count.
class HistoriqueConsultationsPeriodeScreen : public ModuleList<Consultation> {
public:
    // Takes its own copy of the data, because the formatter looks up patient names in it for as
    // long as the page is open, while the list behind may reload and replace its snapshot. The
    // constructor body must use _d, since d has been moved from by then.
    HistoriqueConsultationsPeriodeScreen(vm::Consultations d, QDate from, QDate to)
        : ModuleList<Consultation>({.title = hopital_frame::titreHistorique(from, to),
                                    .objectName = QStringLiteral("HistoriqueConsultationsPeriodeScreen"),
                                    .search = false,
                                    .filterChips = false,
                                    .emptyText = QStringLiteral("Aucune consultation sur cette période"),
                                    .noMatchText = QStringLiteral("Aucune consultation sur cette période")}),
          _d(std::move(d)) {
        std::vector<Consultation> rows = vm::consultationsDePeriode(_d.consultations, from, to, true);
        // The count is taken here, before the rows are moved into the list below.
        headerLayout()->addWidget(
            hopital_frame::bandeHistorique(QStringLiteral("%1 consultation(s)").arg(rows.size()), StatusTone::Info, this));
        setRefusals("consultations", [](const Consultation& r) { return r.id; });
        setFormatter([this](const Consultation& c) {
            CardView v;
            v.title = _d.patientNom(c.patientId);
            v.subtitle = vm::detailsHistoriqueConsultation(_d, c);
            v.icon = QStringLiteral("medical_services");
            return v;
        });
        setRows(std::move(rows));
    }

private:
    vm::Consultations _d;
};

} // namespace

// Builds the sheet from top to bottom in the order of the calls and returns the card to the
// caller. Optional parts add their own separators and spacing, so a consultation without vital
// signs, texts or follow-up date leaves no gaps for them.
QWidget* buildConsultationPreview(const DocumentConsultation& doc) {
    const Consultation& c = doc.consultation;
    // carte fills this in with the card's layout, which the rows below are added to.
    QVBoxLayout* col = nullptr;
    QWidget* card = hopital_preview::carte(QStringLiteral("consultationPreview"), col);
    hopital_preview::entete(col, card, doc.entete, QStringLiteral("FICHE DE CONSULTATION MÉDICALE"), 13, false);
    col->addWidget(trait(card));
    // A consultation that has no number yet is shown as provisional instead of with an empty
    // value.
    col->addWidget(kv(QStringLiteral("N° consultation:"), c.numeroConsultation.value_or(QStringLiteral("(provisoire)")), card,
                      false, Qt::black, 12));
    col->addWidget(kv(QStringLiteral("Patient:"), doc.patient.fullName(), card));
    if (present(doc.patient.numeroDossier)) col->addWidget(kv(QStringLiteral("N° dossier:"), *doc.patient.numeroDossier, card));
    col->addWidget(kv(QStringLiteral("Médecin:"), doc.medecin, card));
    col->addWidget(kv(QStringLiteral("Date:"), c.dateConsultation, card));
    if (present(c.motif)) col->addWidget(kv(QStringLiteral("Motif:"), *c.motif, card));
    if (c.isSynced == 0) hopital_preview::enAttenteSync(col, card);
    col->addWidget(trait(card));
    const QStringList signes = signesVitaux(c);
    if (!signes.isEmpty()) {
        QLabel* l = texte(signes.join(QStringLiteral("    ")), card, 12);
        l->setObjectName(QStringLiteral("signesVitaux"));
        col->addWidget(l);
    }
    // The table holds pointers to the optional fields, so no text is copied; they stay valid
    // because doc outlives the loop. Its order is the order on the sheet.
    const std::pair<const char*, const std::optional<QString>*> sections[] = {
        {"Observations", &c.observations}, {"Diagnostic", &c.diagnostic}, {"Prescription", &c.prescription},
        {"Examens demandés", &c.examensDemandes}, {"Traitement", &c.traitement}};
    for (const auto& [titre, t] : sections) {
        if (!present(*t)) continue;
        col->addSpacing(6);
        col->addWidget(texte(QString::fromUtf8(titre), card, 12, true));
        col->addWidget(texte(**t, card, 12));
    }
    if (present(c.dateSuivi)) {
        col->addWidget(trait(card));
        col->addWidget(kv(QStringLiteral("Prochain rendez-vous:"), *c.dateSuivi, card, true, Qt::black, 12, true));
    }
    hopital_preview::fixer(card);
    return card;
}

HopitalConsultationsScreen::HopitalConsultationsScreen(QWidget* parent)
    : HopitalList<Consultation>({.title = QStringLiteral("Consultations"),
                                   .objectName = QStringLiteral("HopitalConsultationsScreen"),
                                   .emptyText = QStringLiteral("Aucune consultation"),
                                   .addLabel = QStringLiteral("Nouvelle consultation"),
                                   .clickAction = QStringLiteral("open"),
                                   .droit = &User::manageHopitalConsultations},
                                  parent) {
    // Keeps the whole read in _donnees and returns a copy of its consultations as rows. The
    // formatter, the history and the report need the rest of it, and the last two need the
    // consultations as well, so they are not moved out.
    setReader([this] {
        _donnees = vm::chargerConsultations(sector::lireSession(auth()), HospitalStore());
        return _donnees.consultations;
    });
    setRefusals("consultations", [](const Consultation& r) { return r.id; });
    setFormatter([this](const Consultation& c) {
        CardView v;
        v.title = _donnees.patientNom(c.patientId);
        v.subtitle = vm::detailsConsultation(c);
        v.icon = QStringLiteral("medical_services");
        v.pendingSync = c.isSynced == 0;
        v.trailing = QStringLiteral("›");
        return v;
    });
    // The cards have the same pieces whatever the consultation, so a single height kind serves
    // them all.
    setHeightKind([](const Consultation&) { return 0; });
    onAction(QStringLiteral("open"), [this](const Consultation& c) { openRecu(c); });
    addMenuAction(QStringLiteral("Historique par période"), [this] { openHistoriquePeriode(); });
    addMenuAction(QStringLiteral("Rapport PDF par période"), [this] { genererRapportPeriode(); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(); });
}

// Opens the form for a new consultation. The sheet comes first, since the picker, the notice and
// the card list are attached to its form; the shared pointers below link the save handler, created
// with the sheet, to what is set up after it.
RecordFormSheet* HopitalConsultationsScreen::openForm() {
    const sector::Session session = sector::lireSession(auth());
    // Written when the picker changes and shared with the patient field, which is how the picked
    // patient reaches the form.
    auto chosen = std::make_shared<std::optional<Patient>>();
    using Field = FormOf<Consultation>::Field;
    const auto texteLibre = [](const char* column, const char* label, const char* hint = "", bool beside = false) {
        return Field{column, QString::fromUtf8(label), {.hint = QString::fromUtf8(hint), .besidePrevious = beside}};
    };
    const FormOf<Consultation> formulaire{
        hopital_frame::champPatient<Consultation>(chosen),
        // The patient's cards fill the choice once he is picked; a card is chosen by its id's text.
        hopital_frame::champId<Consultation>("fiche_id", QStringLiteral("Fiche de consultation *"), QStringLiteral("fiche"),
                                             {{QString(), QString()}}),
        hopital_frame::champMedecin<Consultation>(QStringLiteral("Médecin"), vm::medecins(session, HospitalStore())),
        texteLibre("motif", "Motif d'admission"),
        texteLibre("observations", "Observations"),
        texteLibre("poids", "Poids (kg)"),
        texteLibre("taille", "Taille (cm)", "", true),
        texteLibre("tension", "Tension", "12/8"),
        texteLibre("temperature", "Température", "", true),
        texteLibre("pouls", "Pouls"),
        texteLibre("diagnostic", "Diagnostic"),
        texteLibre("prescription", "Prescription"),
        texteLibre("examens_demandes", "Examens demandés"),
        texteLibre("traitement", "Traitement"),
    };
    // Carries the stored consultation from the save handler to the saved slot, which needs it to
    // open the sheet.
    auto saved = std::make_shared<std::optional<Consultation>>();
    // The save handler must be able to refresh the cards, but the picker and the combo box do not
    // exist yet when it is created. It captures this empty holder, which is filled once
    // refreshFiches is defined.
    auto relire = std::make_shared<std::function<void()>>();
    RecordFormSheet* sheet = formulaire.open(
        this,
        {.icon = QStringLiteral("medical_services"), .title = QStringLiteral("Nouvelle consultation"),
         .objectName = QStringLiteral("consultationForm"), .saveLabel = QStringLiteral("Enregistrer la consultation")},
        Consultation{}, [this, saved, relire](Consultation typed) -> QCoro::Task<FormErrors> {
            const vm::Enregistrement e = vm::enregistrerConsultation(typed, sector::lireSession(auth()), HospitalStore());
            // The card was usable when the form listed it but not when saving, so the choices are
            // read again before the refusal is returned and the user can pick from the current
            // ones.
            if (e.ficheIndisponible && *relire) (*relire)();
            if (e.refus) co_return FormErrors{{QString(), *e.refus}};
            if (e.session) co_return FormErrors{{sector::kSessionKey, *e.session}};
            *saved = e.consultation;
            co_return FormErrors{};
        });
    RecordForm* form = sheet->form();
    PatientPicker* picker = PatientPicker::sousRecherche(form, vm::patientsAChoisir(sector::lireSession(auth()), HospitalStore()));
    auto* aucune = new QLabel(vm::kAucuneFicheUtilisable, form);
    aucune->setObjectName(QStringLiteral("aucuneFiche"));
    aucune->setWordWrap(true);
    aucune->setStyleSheet(QStringLiteral("color: %1;").arg(styleColor(toneSolid(StatusTone::Warning))));
    form->addBelow(QStringLiteral("fiche"), aucune);
    aucune->hide();
    // There is nothing to choose before a patient is picked, so both the card field and the notice
    // start hidden.
    form->setFieldVisible(QStringLiteral("fiche"), false);

    auto* ficheChoice = qobject_cast<QComboBox*>(form->editor(QStringLiteral("fiche")));
    // The cards are read at once for the patient chosen: no read made for an earlier choice can
    // land after it.
    const auto refreshFiches = [=, this] {
        // With no patient chosen the store is not asked, and the list of cards is empty.
        const std::optional<Patient> p = picker->chosen();
        const std::vector<FicheConsultation> fiches =
            p ? vm::fichesUtilisables(sector::lireSession(auth()), HospitalStore(), *p) : std::vector<FicheConsultation>{};
        // Clearing and refilling would otherwise emit a change of index for steps the user did not
        // make.
        const QSignalBlocker quiet(ficheChoice);
        ficheChoice->clear();
        // The blank entry comes first and so becomes the current one: with two usable cards the
        // box holds three entries and none of the cards is preselected.
        ficheChoice->addItem(QString(), QString());
        for (const FicheConsultation& f : fiches) ficheChoice->addItem(vm::libelleFiche(f), sector::texteId(f.id));
        // The two conditions exclude each other. No patient hides both widgets, a patient with
        // cards shows the choice, and a patient without any shows the notice in its place.
        form->setFieldVisible(QStringLiteral("fiche"), p && !fiches.empty());
        aucune->setVisible(p && fiches.empty());
    };
    *relire = refreshFiches;
    connect(picker, &PatientPicker::chosenChanged, form, [picker, chosen, refreshFiches] {
        *chosen = picker->chosen();
        // Comes after the choice is stored, so the form's patient and the cards offered belong
        // together.
        refreshFiches();
    });
    connect(sheet, &RecordFormSheet::saved, this, [this, saved] {
        // Without a stored consultation there is no sheet to open and nothing new to reload.
        if (!saved->has_value()) return;
        const Consultation c = **saved;
        reload();
        openRecu(c);
    });
    return sheet;
}

// Gathers what the sheet needs: the patient is read from the store by id, while the doctor's name
// comes from the last snapshot. The company header is supplied later to the callback, which
// completes its own copy of the document.
void HopitalConsultationsScreen::openRecu(const Consultation& consultation) {
    DocumentConsultation doc;
    doc.consultation = consultation;
    doc.patient = vm::patientDe(sector::lireSession(auth()), consultation.patientId, HospitalStore());
    doc.medecin = _donnees.medecinNom(consultation.medecinId);
    DocumentOutput::showReceipt(
        this, auth().getCompanyId(),
        [doc](const CompanyHeader& entete) mutable {
            doc.entete = entete;
            // The preview is built at once, the PDF by a callback holding another copy of the
            // document, header included. Without a number the viewer is titled Consultation.
            return new ReceiptViewerScreen(doc.consultation.numeroConsultation.value_or(QStringLiteral("Consultation")),
                                           buildConsultationPreview(doc), [doc] { return buildConsultationPdfBytes(doc); },
                                           nomFichierConsultation(doc.consultation));
        },
        QStringLiteral("Erreur : "), [this](ReceiptViewerScreen* viewer) { emit recuOuvert(viewer); });
}

QWidget* HopitalConsultationsScreen::showHistorique(QDate from, QDate to) {
    // The page receives a copy of the current snapshot, so it shows what the list had last read
    // and does not query the store here.
    return hopital_frame::pousserPage(this, [&] { return new HistoriqueConsultationsPeriodeScreen(_donnees, from, to); });
}

void HopitalConsultationsScreen::openHistoriquePeriode() {
    hopital_frame::surPeriode(this, [this](QDate from, QDate to) { showHistorique(from, to); });
}

void HopitalConsultationsScreen::genererRapportPeriode() {
    hopital_frame::surPeriode(this, [this](QDate from, QDate to) { rapport(from, to); });
}

void HopitalConsultationsScreen::rapport(QDate from, QDate to) {
    // The snapshot is copied into the callback, so a reload between this call and the arrival of
    // the header does not change the report's data.
    rapportPeriode(
        [d = _donnees, from, to](CompanyHeader entete) { return rapportConsultationsPdf(d, from, to, std::move(entete)); },
        nomRapportConsultations(from, to), QStringLiteral("Rapport des consultations"), kPdfFailure);
}

} // namespace kesoru
