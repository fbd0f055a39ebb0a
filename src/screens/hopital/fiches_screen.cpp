/*
 * Sells consultation cards, lists them, and shows each one as an on-screen card, a ticket, a PDF
 * or a row of a period's history and report. A worker reads the cards and the patients' names; the
 * cards become the list's rows while the names stay in _donnees, so whatever needs both joins them
 * again through donneesDeLaListe(). A sale runs from openVenteForm() to _apresVente(), which sends
 * the ticket, reloads the list and opens the receipt by the same path as a click on a card. The
 * default price and currency live in _defauts, filled from the preferences at a read and then from
 * the server once the list is loaded.
 */
#include "screens/hopital/fiches_screen.h"

#include "core/preferences.h"
#include "screens/hopital/hopital_preview.h"
#include "screens/hopital/patient_picker.h"
#include "screens/sector/document_output.h"
#include "screens/sector/sector_form.h"
#include "services/database/hospital_store.h"
#include "services/sync/sync_service.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "documents/hopital_reports.h"
#include "viewmodels/hopital_facturation.h"
#include "widgets/navigator.h"
#include "widgets/receipt_viewer_screen.h"
#include "widgets/snack_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

namespace kesoru {

namespace {

namespace vm = hopital;
using hopital_preview::kv;
using hopital_preview::texte;
using hopital_preview::trait;

const QString kPdfFailure = QStringLiteral("Erreur lors de la génération du PDF : ");

// The cards bought in a period, latest first, with their count and totals per currency.
class HistoriqueFichesPeriodeScreen : public ModuleList<FicheConsultation> {
public:
    // Takes its data by value, so the page keeps showing the period as it was when opened, even if
    // the list behind it reloads meanwhile.
    HistoriqueFichesPeriodeScreen(vm::Fiches d, QDate from, QDate to)
        : ModuleList<FicheConsultation>({.title = hopital_frame::titreHistorique(from, to),
                                         .objectName = QStringLiteral("HistoriqueFichesPeriodeScreen"),
                                         .search = false,
                                         .filterChips = false,
                                         .emptyText = QStringLiteral("Aucune fiche sur cette période"),
                                         .noMatchText = QStringLiteral("Aucune fiche sur cette période")}),
          _d(std::move(d)) {
        // Reads _d, since d was emptied by the move above. The band's totals are taken from these
        // rows before setRows() moves them away.
        std::vector<FicheConsultation> rows = vm::fichesDePeriode(_d.fiches, from, to, true);
        headerLayout()->addWidget(
            hopital_frame::bandeHistorique(vm::bandeFiches(vm::totauxFiches(rows)), StatusTone::Success, this));
        setRefusals("fiches_consultation", [](const FicheConsultation& r) { return r.id; });
        setFormatter([this](const FicheConsultation& f) {
            CardView c;
            c.title = _d.patientNom(f.patientId);
            c.subtitle = vm::detailsHistoriqueFiche(f);
            c.icon = QStringLiteral("confirmation_number");
            c.iconColor = toneSolid(vm::statutFiche(f.statut).ton);
            return c;
        });
        setRows(std::move(rows));
    }

private:
    // The formatter looks the patients' names up here through this, so the data has to stay with
    // the page and not end with the constructor.
    vm::Fiches _d;
};

} // namespace

// Rows are stacked from top to bottom in col, the layout that carte() hands back through its
// reference argument, so nothing can be added before that call.
QWidget* buildFichePreview(const FicheConsultation& f, const Patient& patient, const CompanyHeader& entete) {
    QVBoxLayout* col = nullptr;
    QWidget* card = hopital_preview::carte(QStringLiteral("fichePreview"), col);
    hopital_preview::entete(col, card, entete, QStringLiteral("FICHE DE CONSULTATION"), 14, true);
    col->addWidget(trait(card));
    col->addWidget(kv(QStringLiteral("N° fiche:"), f.numeroAffiche(), card, false, Qt::black, 12));
    col->addWidget(kv(QStringLiteral("Patient:"), patient.fullName(), card));
    // The file number is optional: an absent or an empty one leaves out the whole row rather than
    // showing a label with no value.
    if (patient.numeroDossier && !patient.numeroDossier->isEmpty())
        col->addWidget(kv(QStringLiteral("N° dossier:"), *patient.numeroDossier, card));
    col->addWidget(kv(QStringLiteral("Date:"), f.dateAchat, card));
    col->addWidget(kv(QStringLiteral("Mode de paiement:"), vm::libelleMode(f.modePaiement), card));
    // The waiting mark is tied to isSynced being exactly 0; any other value shows the card without
    // it.
    if (f.isSynced == 0) hopital_preview::enAttenteSync(col, card);
    col->addWidget(trait(card));
    col->addWidget(kv(QStringLiteral("Statut:"), vm::statutFiche(f.statut).label, card));
    col->addWidget(kv(QStringLiteral("Montant:"), vm::montant(f.montant, f.devise), card, true, Qt::black, 15, true));
    col->addWidget(trait(card));
    col->addWidget(texte(QStringLiteral("À présenter au médecin pour la consultation"), card, 12, false, Qt::AlignCenter));
    hopital_preview::fixer(card);
    return card;
}

HopitalFichesScreen::HopitalFichesScreen(QWidget* parent)
    : HopitalList<FicheConsultation>({.title = QStringLiteral("Fiches de consultation"),
                                        .objectName = QStringLiteral("HopitalFichesScreen"),
                                        .emptyText = QStringLiteral("Aucune fiche vendue"),
                                        .addLabel = QStringLiteral("Vendre une fiche"),
                                        .clickAction = QStringLiteral("open"),
                                        .droit = &User::manageHopitalConsultations},
                                       parent) {
    // Tens of thousands of cards and the names they show: read on a worker thread.
    setWorkerReader<vm::Fiches>(
        [](DatabaseService& db, const sector::Session& s) { return vm::chargerFiches(s, HospitalStore(db)); },
        [this](vm::Fiches lu) {
            // The cards become the list's rows, moved, not copied; the names they replace are
            // freed on the reads' threads.
            std::vector<FicheConsultation> fiches = std::move(lu.fiches);
            // The cards were moved out of lu first, so _donnees keeps names and no cards: code
            // that needs the cards must take rows() or donneesDeLaListe(), never _donnees.fiches.
            worker_read::dispose(std::exchange(_donnees, std::move(lu)));
            // The stored defaults give the sale sheet a price and a currency before the server
            // answers, or when it gives none.
            _defauts = vm::lireDefautsFiche(Preferences::instance());
            return fiches;
        });
    setRefusals("fiches_consultation", [](const FicheConsultation& r) { return r.id; });
    setFormatter([this](const FicheConsultation& f) {
        CardView c;
        // The name is looked up when the card is formatted, not stored in the row, so the reader
        // has to replace _donnees before it returns the new rows.
        c.title = _donnees.patientNom(f.patientId);
        c.subtitle = vm::detailsFiche(f);
        c.icon = QStringLiteral("confirmation_number");
        c.iconColor = toneSolid(vm::statutFiche(f.statut).ton);
        c.pendingSync = f.isSynced == 0;
        c.trailing = QStringLiteral("›");
        return c;
    });
    // Every card has the same texts: one is measured for the thousands of the list (and one more
    // for a card with a synchronisation mark).
    setHeightKind([](const FicheConsultation&) { return 0; });
    onAction(QStringLiteral("open"), [this](const FicheConsultation& f) { openRecu(f); });
    addMenuAction(QStringLiteral("Historique par période"), [this] { openHistoriquePeriode(); });
    addMenuAction(QStringLiteral("Rapport PDF par période"), [this] { genererRapportPeriode(); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openVenteForm(); });
    // The server's price comes with every load, before the next sheet opens.
    connect(this, &ModuleListScreen::loaded, this, [this] { rafraichirDefauts(); });
}

// An empty answer leaves _defauts as it was, yet the signal is still emitted: it tells that the
// refresh has ended, not that the price has changed.
void HopitalFichesScreen::rafraichirDefauts() {
    run(vm::rafraichirDefautsFiche(auth(), Preferences::instance()), QString(), [this](std::optional<vm::DefautsFiche> d) {
        if (d) _defauts = *d;
        emit defautsRafraichis();
    });
}

// Two shared boxes link callbacks that run after this method has returned. chosen carries the
// picked patient from the picker to the patient field and the receipt; vendue carries the recorded
// card from the save to the saved handler.
RecordFormSheet* HopitalFichesScreen::openVenteForm() {
    // A copy, so a server answer that arrives while the sheet is open cannot change the price or
    // the currency it started from.
    const vm::DefautsFiche defauts = _defauts;
    std::vector<std::pair<QString, QString>> devises = vm::devises();
    // A stored currency outside the menu is still the one the sale records.
    if (std::none_of(devises.begin(), devises.end(), [&](const auto& d) { return d.first == defauts.devise; }))
        devises.emplace_back(defauts.devise, defauts.devise);
    // While this is empty, champPatient() gives the record the patient id 0.
    auto chosen = std::make_shared<std::optional<Patient>>();
    const FormOf<FicheConsultation> formulaire{
        hopital_frame::champPatient<FicheConsultation>(chosen),
        // The server's price, an amount not read being 0, which the sale refuses.
        {"montant", QStringLiteral("Montant *"), {.asTyped = true},
         [defauts](const FicheConsultation&) { return Json(vm::montantInitial(defauts)); },
         [](const Json& held) { return Json(vm::lireMontant(sector::texteSaisi(held))); }},
        {"devise", QStringLiteral("Devise"), {.choices = devises, .besidePrevious = true}},
        {"mode_paiement", QStringLiteral("Mode de paiement"), {.key = QStringLiteral("mode"), .choices = vm::modesPaiement()}},
    };
    FicheConsultation nouvelle;
    // Set before the form opens, so the sale starts from the default currency, which the menu
    // holds even if it had to be added above.
    nouvelle.devise = defauts.devise;
    auto vendue = std::make_shared<std::optional<FicheConsultation>>();
    RecordFormSheet* sheet = formulaire.open(
        this,
        {.icon = QStringLiteral("confirmation_number"), .title = QStringLiteral("Vendre une fiche de consultation"),
         .objectName = QStringLiteral("venteFicheForm"), .heightFraction = 0.75,
         .saveLabel = QStringLiteral("Encaisser et imprimer")},
        nouvelle, [this, vendue](FicheConsultation typed) -> QCoro::Task<FormErrors> {
            // The session is read at the time of the save, not when the sheet opened, so the sale
            // is made under the session current at that moment.
            const vm::Vente v = vm::vendreFiche(typed, sector::lireSession(auth()), HospitalStore());
            // Both error returns leave vendue empty; a refusal has no field name as its key, while
            // a session error goes under kSessionKey.
            if (v.refus) co_return FormErrors{{QString(), *v.refus}};
            if (v.session) co_return FormErrors{{sector::kSessionKey, *v.session}};
            *vendue = v.fiche;
            // vendue has to be filled before this return, because the saved handler reads the card
            // from it.
            co_return FormErrors{};
        });
    RecordForm* form = sheet->form();
    // The picker attaches to the form's search field, so it can be made only once the sheet and
    // its form exist.
    PatientPicker* picker = PatientPicker::sousRecherche(form, vm::patientsAChoisir(sector::lireSession(auth()), HospitalStore()));
    // The whole choice is copied at each change, so chosen follows the picker and not the text
    // typed in the field.
    connect(picker, &PatientPicker::chosenChanged, form, [picker, chosen] { *chosen = picker->chosen(); });
    connect(sheet, &RecordFormSheet::saved, this, [this, vendue, chosen] {
        // Both boxes are dereferenced just below; if either is empty, nothing is printed, reloaded
        // or opened.
        if (!vendue->has_value() || !chosen->has_value()) return;
        _apresVente(**vendue, **chosen);
    });
    return sheet;
}

// Takes copies of the card and the patient, since the tasks started here can still be running
// after the sheet that held them is gone.
void HopitalFichesScreen::_apresVente(FicheConsultation fiche, Patient patient) {
    // With no current user the ticket is still sent, built without a cashier.
    const std::optional<User> user = auth().getCurrentUser();
    const std::optional<QString> caissier = user ? std::optional<QString>(user->fullNameUser()) : std::nullopt;
    // The ticket goes while the screen reloads; the warning depends only on the set-up.
    (void)imprimerTicketHopital(
        [fiche, patient, caissier](const CompanyHeader& entete) {
            return buildFicheTicketBytes(fiche, patient, entete, caissier);
        },
        auth().getCompanyId());
    // The reload and the receipt wait for the printer check. A missing printer only adds the
    // warning: the sale is already recorded and its receipt opens all the same.
    run(imprimanteHopitalPrete(), QStringLiteral("Erreur : "), [this, fiche, patient](bool imprimante) {
        reload();
        if (!imprimante) SnackBar::warning(this, vm::kFicheSansImprimante, std::chrono::milliseconds(4000));
        openRecu(fiche, patient);
    });
}

// A sale passes the patient it already holds; a click on a card passes none, and the patient is
// then read from the store by the card's patientId.
void HopitalFichesScreen::openRecu(const FicheConsultation& fiche, std::optional<Patient> patientHint) {
    const Patient p = patientHint ? *patientHint : vm::patientDe(sector::lireSession(auth()), fiche.patientId, HospitalStore());
    _recu(fiche, p);
}

// The callbacks nest: showReceipt() supplies the company header, the viewer is built with it, and
// the innermost one holds its own copies so that the PDF can be made after this call has returned.
void HopitalFichesScreen::_recu(FicheConsultation fiche, Patient patient) {
    DocumentOutput::showReceipt(
        this, auth().getCompanyId(),
        [fiche, patient](const CompanyHeader& entete) {
            return new ReceiptViewerScreen(QStringLiteral("Fiche ") + fiche.numeroAffiche(),
                                           buildFichePreview(fiche, patient, entete),
                                           [fiche, patient, entete] { return buildFichePdfBytes(fiche, patient, entete); },
                                           nomFichierFiche(fiche));
        },
        QStringLiteral("Erreur : "), [this](ReceiptViewerScreen* viewer) { emit recuOuvert(viewer); });
}

// Puts the list's rows back where the reader left no cards. The result is a full copy, costly on a
// long list, so call it once per action and not per card.
vm::Fiches HopitalFichesScreen::donneesDeLaListe() const {
    vm::Fiches d = _donnees;
    d.fiches = rows();
    return d;
}

// The copy is made inside the maker, so none is made without a navigator, and the result is then
// null. Capturing by reference works because pousserPage() calls the maker before it returns.
QWidget* HopitalFichesScreen::showHistorique(QDate from, QDate to) {
    return hopital_frame::pousserPage(this, [&] { return new HistoriqueFichesPeriodeScreen(donneesDeLaListe(), from, to); });
}

void HopitalFichesScreen::openHistoriquePeriode() {
    hopital_frame::surPeriode(this, [this](QDate from, QDate to) { showHistorique(from, to); });
}

void HopitalFichesScreen::genererRapportPeriode() {
    hopital_frame::surPeriode(this, [this](QDate from, QDate to) { rapport(from, to); });
}

// The data is copied into the callback at this call, so a later reload does not alter a report
// under way. If a second report is asked during the first, the count is 2 when report 1 ends: 1
// differs from 2, so it is not shown and the screen stays busy for report 2.
void HopitalFichesScreen::rapport(QDate from, QDate to) {
    rapportPeriode(
        [d = donneesDeLaListe(), from, to](CompanyHeader entete) { return rapportFichesPdf(d, from, to, std::move(entete)); },
        nomRapportFiches(from, to), QStringLiteral("Rapport des fiches"), kPdfFailure);
}

} // namespace kesoru
