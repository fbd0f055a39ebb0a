/*
 * Lists the hospital stays and runs admission, discharge, the period history and the period
 * report. The reader loads the lists into _donnees; the cards, the form's service and room
 * choices, the history page and the report draw on that copy, so a successful write ends with
 * reload(). Patients, doctors and free beds are instead read from the store when the form needs
 * them. The session is read again for each save rather than kept from the opening of the form.
 */
#include "screens/hopital/hospitalisations_screen.h"

#include "screens/hopital/patient_picker.h"
#include "screens/sector/document_output.h"
#include "screens/sector/sector_form.h"

#include "services/database/hospital_care_store.h"
#include "services/database/hospital_store.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "documents/hopital_reports.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_switch.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace kesoru {

namespace {

namespace vm = hopital;

// Shared by the main list and the history page, which differ in the subtitle they pass. The icon
// is in the success tone for a stay "en_cours" and neutral for any other status.
CardView carteSejour(const vm::Sejours& d, const Hospitalisation& h, QString subtitle) {
    CardView c;
    c.title = d.patientNom(h.patientId);
    c.subtitle = std::move(subtitle);
    c.icon = QStringLiteral("bed");
    c.iconColor = toneSolid(h.statut == QLatin1String("en_cours") ? StatusTone::Success : StatusTone::Neutral);
    c.pendingSync = h.isSynced == 0;
    return c;
}

// The stays entered in a period, newest first; computed once from the screen's lists.
class HistoriqueHospitalisationsPeriodeScreen : public ModuleList<Hospitalisation> {
public:
    HistoriqueHospitalisationsPeriodeScreen(vm::Sejours d, QDate from, QDate to)
        : ModuleList<Hospitalisation>({.title = hopital_frame::titreHistorique(from, to),
                                       .objectName = QStringLiteral("HistoriqueHospitalisationsPeriodeScreen"),
                                       .search = false,
                                       .filterChips = false,
                                       .emptyText = QStringLiteral("Aucune hospitalisation sur cette période"),
                                       .noMatchText = QStringLiteral("Aucune hospitalisation sur cette période")}),
          _d(std::move(d)) {
        // Reads the member _d, because the parameter d has already been moved from. The rows are
        // counted for the band before they are moved into the list at the end.
        std::vector<Hospitalisation> rows = vm::sejoursDePeriode(_d.sejours, from, to, true);
        auto* band = new QLabel(QStringLiteral("%1 hospitalisation(s)").arg(rows.size()), this);
        band->setObjectName(QStringLiteral("bandeHistorique"));
        band->setFont(kesoruFont(14, QFont::Bold));
        band->setContentsMargins(12, 10, 12, 10);
        band->setAttribute(Qt::WA_StyledBackground);
        band->setStyleSheet(QStringLiteral("background: %1;").arg(styleColor(toneColors(StatusTone::Danger, false).tint)));
        headerLayout()->addWidget(band);
        setRefusals("hospitalisations", [](const Hospitalisation& r) { return r.id; });
        setFormatter([this](const Hospitalisation& h) { return carteSejour(_d, h, vm::detailsHistorique(_d, h)); });
        setRows(std::move(rows));
    }

private:
    // The page's own copy of the lists: a reload of the screen behind it changes neither its rows
    // nor the names its cards look up.
    vm::Sejours _d;
};

// Puts an entry with an empty id ahead of the others, so that a combo box can stand on "nothing
// chosen". Given an empty list, as for the beds before a room is picked, it yields that single
// entry.
std::vector<std::pair<QString, QString>> avecAucun(std::vector<std::pair<QString, QString>> choices,
                                                   const QString& aucun = QString()) {
    choices.insert(choices.begin(), {QString(), aucun});
    return choices;
}

} // namespace

HopitalHospitalisationsScreen::HopitalHospitalisationsScreen(QWidget* parent)
    : HopitalList<Hospitalisation>({.title = QStringLiteral("Hospitalisations"),
                                      .objectName = QStringLiteral("HopitalHospitalisationsScreen"),
                                      .emptyText = QStringLiteral("Aucune hospitalisation"),
                                      .addLabel = QStringLiteral("Nouvelle admission"),
                                      .droit = &User::manageHopitalHospitalisations},
                                     parent) {
    auto* row = new QHBoxLayout;
    _enCours = new KesoruSwitch(QStringLiteral("En cours uniquement"), this);
    _enCours->setObjectName(QStringLiteral("enCoursUniquement"));
    // Checked before toggled is connected, so the initial state doesn't call applyCondition while
    // no condition or reader is set.
    _enCours->setChecked(true);
    row->addWidget(_enCours);
    row->addStretch();
    headerLayout()->addLayout(row);
    connect(_enCours, &QCheckBox::toggled, this, [this] { applyCondition(); });

    // Keeps the whole result in _donnees and returns only the stays as rows: the cards need the
    // other lists to turn ids into names.
    setReader([this] {
        _donnees = vm::chargerSejours(sector::lireSession(auth()), HospitalCareStore(), HospitalStore());
        return vm::sejoursAffiches(_donnees.sejours, false);
    });
    // The switch is read at each call, so toggling it only needs applyCondition and no new read.
    // With it off, every stay passes.
    setCondition([this](const Hospitalisation& h) { return !_enCours->isChecked() || h.statut == QLatin1String("en_cours"); });
    setRefusals("hospitalisations", [](const Hospitalisation& r) { return r.id; });
    setFormatter([this](const Hospitalisation& h) {
        CardView c = carteSejour(_donnees, h, vm::detailsSejour(_donnees, h));
        // Only a current stay offers the discharge; a finished one gets no button.
        if (h.statut == QLatin1String("en_cours")) c.buttons = {{QStringLiteral("sortie"), QStringLiteral("Sortie")}};
        return c;
    });
    onAction(QStringLiteral("sortie"), [this](const Hospitalisation& h) { sortir(h); });
    addMenuAction(QStringLiteral("Historique par période"), [this] { openHistoriquePeriode(); });
    addMenuAction(QStringLiteral("Rapport PDF par période"), [this] { genererRapportPeriode(); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(); });
}

// Opens the admission sheet and returns it. The form is opened first, then completed: the patient
// picker goes under the search field and the bed list is tied to the room, since both need editors
// that exist only once the sheet does.
RecordFormSheet* HopitalHospitalisationsScreen::openForm() {
    const vm::Sejours d = _donnees;
    std::vector<std::pair<QString, QString>> services, chambres;
    for (const HopitalService& s : d.services) services.emplace_back(sector::texteId(s.id), s.nom);
    for (const HopitalChambre& c : d.chambres) chambres.emplace_back(sector::texteId(c.id), QStringLiteral("Chambre ") + c.numero);
    const sector::Session session = sector::lireSession(auth());
    // The save reads the patient chosen in the picker besides the fields; a bed taken meanwhile
    // has the room's free beds read again.
    auto chosen = std::make_shared<std::optional<Patient>>();
    // A shared cell, empty for now: the save handler is handed over before the bed refresh can be
    // written, as that needs the form's widgets. It is filled at the end of this method.
    auto relire = std::make_shared<std::function<void()>>();
    const FormOf<Hospitalisation> formulaire{
        hopital_frame::champPatient<Hospitalisation>(chosen),
        hopital_frame::champId<Hospitalisation>("service_id", QStringLiteral("Service *"), QStringLiteral("service"),
                                                avecAucun(services)),
        hopital_frame::champId<Hospitalisation>("chambre_id", QStringLiteral("Chambre *"), QStringLiteral("chambre"),
                                                avecAucun(chambres)),
        // The room chosen fills the free beds.
        hopital_frame::champId<Hospitalisation>("lit_id", QStringLiteral("Lit (libre) *"), QStringLiteral("lit"), avecAucun({})),
        hopital_frame::champMedecin<Hospitalisation>(QStringLiteral("Médecin responsable"), vm::medecins(session, HospitalStore())),
        {"motif", QStringLiteral("Motif d'admission")},
    };
    RecordFormSheet* sheet = formulaire.open(
        this,
        {.icon = QStringLiteral("bed"), .title = QStringLiteral("Nouvelle admission"),
         .objectName = QStringLiteral("admissionForm"), .saveLabel = QStringLiteral("Admettre")},
        Hospitalisation{}, [this, relire](Hospitalisation typed) -> QCoro::Task<FormErrors> {
            // An admitted stay leaves the switch and returns empty errors, meaning success. The
            // incomplete and bed-taken cases carry an empty key because their message belongs to
            // no single field.
            switch (vm::admettre(typed, sector::lireSession(auth()), HospitalCareStore())) {
            case vm::Admission::Admise: break;
            case vm::Admission::Incomplete: co_return FormErrors{{QString(), vm::kAdmissionIncomplete}};
            case vm::Admission::SessionInvalide: co_return FormErrors{{sector::kSessionKey, sector::kSessionInvalide}};
            case vm::Admission::LitPris:
                // Refills the bed list before the error is shown, so the next attempt chooses
                // among the beds that are free now.
                if (*relire) (*relire)();
                co_return FormErrors{{QString(), vm::kLitPlusLibre}};
            }
            co_return FormErrors{};
        });
    RecordForm* form = sheet->form();

    auto* search = qobject_cast<QLineEdit*>(form->editor(QStringLiteral("recherche")));
    auto* picker = new PatientPicker(vm::patientsAChoisir(session, HospitalStore()), search, form);
    form->addBelow(QStringLiteral("recherche"), picker);
    // Clearing the picker emits this signal too, so the shared choice becomes empty again and a
    // patient who was removed can't be admitted.
    connect(picker, &PatientPicker::chosenChanged, form, [picker, chosen] { *chosen = picker->chosen(); });
    auto* note = new QLabel(vm::kAucunLitLibre, form);
    note->setObjectName(QStringLiteral("aucunLitLibre"));
    note->setStyleSheet(QStringLiteral("color: %1;").arg(styleColor(toneSolid(StatusTone::Warning))));
    form->addBelow(QStringLiteral("lit"), note);
    // Stays hidden until a chosen room turns out to have no free bed.
    note->hide();

    // Editors are looked up by the short key given third to champId, "lit", and not by the
    // "lit_id" given first; the two places have to change together.
    auto* litChoice = qobject_cast<QComboBox*>(form->editor(QStringLiteral("lit")));
    // The room chosen last gives the free beds: they are read at once, so no earlier read can
    // finish after a later choice.
    const auto refreshLits = [=, this] {
        const std::optional<int64_t> chambre = sector::idChoisi(form->text(QStringLiteral("chambre")));
        // Without a chosen room the list is empty and the store isn't read.
        const std::vector<HopitalLit> lits =
            chambre ? vm::litsLibres(sector::lireSession(auth()), HospitalStore(), *chambre) : std::vector<HopitalLit>{};
        // Clearing and refilling the combo box changes its current entry several times; blocking
        // its signals keeps those passing values from being reported as choices.
        const QSignalBlocker quiet(litChoice);
        litChoice->clear();
        litChoice->addItem(QString(), QString());
        for (const HopitalLit& l : lits) litChoice->addItem(QStringLiteral("Lit ") + l.numero, sector::texteId(l.id));
        // No room: the field shows just its blank entry and the note is hidden. A room with free
        // beds 1 and 2: blank, "Lit 1", "Lit 2". A room with none: the note takes the field's
        // place.
        const bool sansLit = chambre && lits.empty();
        form->setFieldVisible(QStringLiteral("lit"), !sansLit);
        note->setVisible(sansLit);
    };
    // Only the room triggers a read; typing a reason or picking a bed must not reset the bed list.
    connect(form, &RecordForm::valueChanged, form, [=](const QString& key) {
        if (key == QLatin1String("chambre")) refreshLits();
    });

    *relire = refreshLits;
    connect(sheet, &RecordFormSheet::saved, this, [this] { reload(); });
    return sheet;
}

void HopitalHospitalisationsScreen::sortir(const Hospitalisation& h) {
    if (!h.id) return;
    // The id is copied because the answer comes later, when the row behind the reference may have
    // been replaced by a reload.
    const int64_t id = *h.id;
    KesoruDialogContent content;
    content.title = QStringLiteral("Confirmer la sortie de ce patient ?");
    content.buttons = {{QStringLiteral("Annuler"), KesoruDialogButton::Style::Text},
                       {QStringLiteral("Confirmer"), KesoruDialogButton::Style::Primary}};
    run(KesoruDialog::ask(this, content), QStringLiteral("Erreur : "), [this, id](int answer) {
        // The answer is the button's position in the list above: 0 is "Annuler", 1 is "Confirmer".
        // Anything but 1 leaves the stay as it is.
        if (answer != 1) return;
        // When the write reports failure, neither the success message nor the reload runs.
        if (!sector::write(this, [&] { vm::sortir(id, HospitalCareStore()); })) return;
        SnackBar::success(this, QStringLiteral("Sortie enregistrée"));
        reload();
    });
}

// The page gets a copy of the lists as they are now; it reads nothing from the store itself.
QWidget* HopitalHospitalisationsScreen::showHistorique(QDate from, QDate to) {
    return hopital_frame::pousserPage(this, [&] { return new HistoriqueHospitalisationsPeriodeScreen(_donnees, from, to); });
}

void HopitalHospitalisationsScreen::openHistoriquePeriode() {
    hopital_frame::surPeriode(this, [this](QDate from, QDate to) { showHistorique(from, to); });
}

void HopitalHospitalisationsScreen::genererRapportPeriode() {
    hopital_frame::surPeriode(this, [this](QDate from, QDate to) { rapport(from, to); });
}

void HopitalHospitalisationsScreen::rapport(QDate from, QDate to) {
    // The lists are copied into the task, so a reload while the report is being laid out can't
    // change the data under it.
    rapportPeriode(
        [d = _donnees, from, to](CompanyHeader entete) { return rapportHospitalisationsPdf(d, from, to, std::move(entete)); },
        nomRapportHospitalisations(from, to), QStringLiteral("Rapport des hospitalisations"),
        QStringLiteral("Erreur : "));
}

void HopitalHospitalisationsScreen::_applyTheme() {
    // The base applies its theme first; the switch is then restyled from the palette in use at
    // this call.
    HopitalList<Hospitalisation>::_applyTheme();
    // The page's text colour reaches its labels only: the check box takes it here.
    const KesoruDesktopPalette pal(usesDarkPalette());
    _enCours->setStyleSheet(QStringLiteral("QCheckBox { %1 background: transparent; }").arg(styles::textColor(pal.text())));
}

} // namespace kesoru
