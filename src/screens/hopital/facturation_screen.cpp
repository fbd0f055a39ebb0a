/*
 * Lists a branch's patient invoices, records new ones, takes payments and shows each invoice as a
 * receipt. A worker thread reads and sorts the invoices, and the screen keeps both the rows and
 * the data read with them, which the card texts, the period history and the period report reuse.
 * The two forms work alike: the save step stores through the database layer and leaves its result
 * in shared state, and the sheet's saved signal then reloads the list and opens the receipt. The
 * invoice form also holds editable service lines, kept in that shared state and redrawn from it
 * whenever their number or currency changes.
 */
#include "screens/hopital/facturation_screen.h"

#include "screens/hopital/hopital_preview.h"
#include "screens/hopital/patient_picker.h"
#include "screens/sector/document_output.h"
#include "screens/sector/sector_form.h"
#include "services/bluetooth_printer_service.h"
#include "services/database/clients_store.h"
#include "services/database/company_store.h"
#include "services/database/hospital_care_store.h"
#include "services/database/hospital_store.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "documents/hopital_reports.h"
#include "utils/thermal_print.h"
#include "widgets/form_fields.h"
#include "widgets/navigator.h"
#include "widgets/receipt_viewer_screen.h"
#include "widgets/snack_bar.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace kesoru {

namespace {

namespace vm = hopital;

using hopital_preview::kv;
using hopital_preview::texte;
using hopital_preview::trait;

// The stored invoices of a period, latest first.
class HistoriqueFacturesScreen : public ModuleList<FacturePatient> {
public:
    HistoriqueFacturesScreen(vm::Factures d, QDate from, QDate to)
        : ModuleList<FacturePatient>({.title = hopital_frame::titreHistorique(from, to),
                                      .objectName = QStringLiteral("HistoriqueFacturesScreen"),
                                      .search = false,
                                      .filterChips = false,
                                      .emptyText = QStringLiteral("Aucune facture sur cette période"),
                                      .noMatchText = QStringLiteral("Aucune facture sur cette période")}),
          _d(std::move(d)) {
        // Reads the member _d and not the parameter d, which the initializer list has already
        // moved from. The rows are a separate vector, so the full data stays available to the
        // formatter for patient names.
        std::vector<FacturePatient> rows = vm::facturesDePeriode(_d.factures, from, to, true);
        // The band is worded from the same rows the list will show, so it has to be built before
        // setRows moves them away at the end.
        auto* band = texte(vm::bandeHistorique(rows), this, 13, true);
        band->setObjectName(QStringLiteral("bandeHistorique"));
        band->setContentsMargins(12, 10, 12, 10);
        headerLayout()->addWidget(band);
        setRefusals("factures_patient", [](const FacturePatient& r) { return r.id; });
        setFormatter([this](const FacturePatient& f) {
            CardView c;
            c.title = _d.patientNom(f.patientId);
            c.subtitle = vm::detailsHistoriqueFacture(f);
            c.icon = QStringLiteral("receipt_long");
            return c;
        });
        setRows(std::move(rows));
    }

private:
    // Taken by value from the billing screen, so a reload there while this page is open does not
    // change what it shows. The formatter reads it through this for each card.
    vm::Factures _d;
};

// The branch's invoices as read, and the list's rows in their shown order.
struct FacturesLues {
    // Still holds its own invoices besides the sorted rows: the history page and the period report
    // filter by date from here, not from the list.
    vm::Factures donnees;
    std::vector<FacturePatient> affichees;
};

// An amount of a form typed as a text, `shown` at first, read to the cent (0 when it does not read).
template <class R>
typename FormOf<R>::Field champMontant(const char* column, QString label, RecordField options, QString shown) {
    // The first function ignores the record and returns the captured text, so the field opens on
    // the proposed amount even though the record is blank. The second runs on what the user typed
    // and turns it into the number stored in the column. The text is captured by copy because both
    // functions outlive this call.
    return {column, std::move(label), std::move(options), [shown](const R&) { return Json(shown); },
            [](const Json& held) { return Json(vm::lireMontantCents(sector::texteSaisi(held))); }};
}

// What the invoice form holds besides its fields.
struct EtatFacture {
    // Stays empty when the session has no company or no branch; the form then leaves out its
    // catalogue row.
    std::vector<HopitalService> services;
    std::vector<HopitalChambre> chambres;
    // Empty when there is no company in the session or no rate is found. It is read once at
    // opening, and the currency change, the stay, the sales and the catalogue all use this same
    // value.
    std::optional<double> taux;
    std::optional<Patient> patient;
    // The currency the amounts in lignes are expressed in right now. It is the starting side of
    // the next conversion, so it must change together with the lines and not before them. Its
    // initial value matches the fallback used when the currency field is empty.
    QString devise = QStringLiteral("CDF");
    // The source the line editors are drawn from and the list that is saved. It starts with one
    // blank line, and since a single line gets no delete button, the user cannot empty it.
    std::vector<vm::LigneSaisie> lignes{vm::LigneSaisie{}};
    // What was detected for the chosen patient and not yet billed on this sheet. Adding it to the
    // lines clears it, so its button cannot add the same charges twice.
    std::optional<vm::SejourDetecte> sejour;
    std::optional<vm::VentesNonSoldees> ventes;
    // Set by the save step once the invoice is stored and read by the saved handler, which needs
    // the stored invoice and not the typed one to open its receipt.
    std::optional<FacturePatient> creee;
};

} // namespace

// Lays the invoice out from top to bottom as on paper: header, identity, lines, totals, then
// payments. The card is returned without a parent, so the caller has to place it in a widget that
// will own it. The colours are fixed to black on white, whatever the application's theme.
QWidget* buildFacturePreview(const DocumentFacture& doc) {
    const FacturePatient& f = doc.facture;
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("facturePreview"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#facturePreview { background: white; border-radius: 12px; } QLabel { color: black; }"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(20, 20, 20, 20);
    // Two separate cases leave the logo out: a company without one, and bytes that QPixmap cannot
    // decode. The card is still built in both.
    if (doc.entete.logo) {
        QPixmap logo;
        if (logo.loadFromData(*doc.entete.logo)) {
            auto* l = new QLabel(card);
            l->setPixmap(logo.scaledToHeight(48, Qt::SmoothTransformation));
            l->setAlignment(Qt::AlignCenter);
            col->addWidget(l);
        }
    }
    col->addWidget(texte(doc.entete.name(), card, 19, true, Qt::AlignCenter));
    col->addWidget(texte(QStringLiteral("FACTURE PATIENT"), card, 14, true, Qt::AlignCenter));
    if (const auto address = doc.entete.field("address")) col->addWidget(texte(*address, card, 10, false, Qt::AlignCenter));
    if (doc.entete.hasLegalInfo()) {
        QLabel* legal = texte(doc.entete.legalLines().join(QStringLiteral(" | ")), card, 9, false, Qt::AlignCenter);
        legal->setStyleSheet(styles::textColor(paperColors().muted));
        col->addWidget(legal);
    }
    col->addWidget(trait(card));
    col->addWidget(kv(QStringLiteral("N° facture:"), f.numeroAffiche(), card));
    col->addWidget(kv(QStringLiteral("Patient:"), doc.patient.fullName(), card));
    // The number may be absent or present but empty; the row is dropped in both cases, so no label
    // stands without a value. The insurer below follows the same rule.
    if (doc.patient.numeroDossier && !doc.patient.numeroDossier->isEmpty())
        col->addWidget(kv(QStringLiteral("N° dossier:"), *doc.patient.numeroDossier, card));
    col->addWidget(kv(QStringLiteral("Date:"), f.dateFacture, card));
    if (f.assureur && !f.assureur->isEmpty()) col->addWidget(kv(QStringLiteral("Assureur:"), *f.assureur, card));
    if (f.isSynced == 0) {
        QLabel* pending = texte(QStringLiteral("⚠ En attente de synchronisation"), card, 11);
        pending->setStyleSheet(QStringLiteral("color: %1;").arg(toneSolid(StatusTone::Warning).name()));
        col->addWidget(pending);
    }
    col->addWidget(trait(card));
    for (const FactureLigne& l : doc.lignes) col->addWidget(kv(l.libelle, vm::montant(l.montant, f.devise), card));
    col->addWidget(trait(card));
    for (const LigneResume& r : resumeFacture(f)) {
        // Only the danger and success tones get a colour here; a line with another tone is printed
        // in black.
        const QColor color = r.ton == StatusTone::Danger  ? toneSolid(StatusTone::Danger)
                             : r.ton == StatusTone::Success ? toneSolid(StatusTone::Success)
                                                               : QColor(Qt::black);
        // The patient's share is recognised by its label, so this text must stay identical to the
        // one resumeFacture produces. If the two differ, the line is still shown but at size 12
        // instead of 15.
        const bool share = r.label == QLatin1String("À charge du patient");
        col->addWidget(kv(r.label + QLatin1Char(':'), r.value, card, r.bold, color, share ? 15 : 12));
    }
    if (!doc.paiements.empty()) {
        col->addWidget(trait(card));
        col->addWidget(texte(QStringLiteral("Historique des paiements"), card, 12, true));
        // Payments are printed in the invoice's currency, like the lines and with the same
        // formatter, so one receipt shows one currency throughout.
        for (const FacturePaiement& p : doc.paiements)
            col->addWidget(kv(p.datePaiement + QStringLiteral(" · ") + vm::libelleMode(p.modePaiement),
                              vm::montant(p.montant, f.devise), card, true));
    }
    // Takes up the spare height, so a short invoice stays packed at the top instead of spreading
    // its rows over the viewer.
    col->addStretch();
    return card;
}

HopitalFacturationScreen::HopitalFacturationScreen(QWidget* parent)
    : HopitalList<FacturePatient>({.title = QStringLiteral("Facturation"),
                                     .objectName = QStringLiteral("HopitalFacturationScreen"),
                                     .emptyText = QStringLiteral("Aucune facture"),
                                     .addLabel = QStringLiteral("Nouvelle facture"),
                                     .clickAction = QStringLiteral("open"),
                                     .droit = &User::manageHopitalFacturation},
                                    parent) {
    // Tens of thousands of invoices, their patients' names and their order: read and sorted on a
    // worker thread; the interface thread only takes the rows.
    setWorkerReader<FacturesLues>(
        [](DatabaseService& db, const sector::Session& s) {
            // The stores are built on the database handed to the worker, not on the default one
            // used by the code that runs on the interface thread. Nothing here may touch the
            // screen or its members.
            FacturesLues lues{vm::chargerFactures(s, HospitalCareStore(db), HospitalStore(db)), {}};
            lues.affichees = vm::facturesAffichees(lues.donnees.factures);
            return lues;
        },
        [this](FacturesLues lues) {
            // The names and refusals are replaced in the same step that returns the rows, so the
            // formatter looks up a card's patient in the data read along with that card.
            _donnees = std::move(lues.donnees);
            return std::move(lues.affichees);
        });
    setRefusals("factures_patient", [](const FacturePatient& r) { return r.id; });
    setFormatter([this](const FacturePatient& f) {
        const vm::StatutFacture statut = vm::statutFacture(f.statut);
        CardView c;
        c.title = _donnees.patientNom(f.patientId);
        c.subtitle = vm::detailsFacture(f);
        c.icon = QStringLiteral("receipt_long");
        c.iconColor = toneSolid(statut.ton);
        c.pendingSync = f.isSynced == 0;
        // An invoice without an id goes straight to end(), which means no refusal and avoids
        // reading an empty optional. Otherwise the refusal is looked up by invoice id, and its
        // text goes on the card after a fixed prefix.
        if (const auto refus = f.id ? _donnees.refus.find(*f.id) : _donnees.refus.end(); refus != _donnees.refus.end())
            c.refusal = QStringLiteral("Paiement refusé : ") + refus->second;
        // Any status other than exactly "payee" keeps the payment button, so a partly paid invoice
        // can be paid again. A paid one shows a chevron instead, and a click on the card still
        // opens its receipt.
        if (f.statut != QLatin1String("payee")) c.buttons = {{QStringLiteral("payer"), QStringLiteral("Payer")}};
        else c.trailing = QStringLiteral("›");
        return c;
    });
    onAction(QStringLiteral("open"), [this](const FacturePatient& f) { openRecu(f); });
    onAction(QStringLiteral("payer"), [this](const FacturePatient& f) { openPaiementForm(f); });
    addMenuAction(QStringLiteral("Historique par période"), [this] { openHistoriquePeriode(); });
    addMenuAction(QStringLiteral("Rapport PDF par période"), [this] { genererRapportPeriode(); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openCreateForm(); });
}

// Opens the sheet, then adds under its fields what a plain record form lacks: patient picker,
// detections, lines and totals. These widgets talk through etat, not through the record, so the
// save step reads the lines from there and the other values from the typed record.
RecordFormSheet* HopitalFacturationScreen::openCreateForm() {
    // Shared because the save step, the signal handlers and the saved handler all run after this
    // function has returned. The patient field gets a pointer to the patient member that shares
    // ownership of the whole state, so it cannot outlive what it points to.
    auto etat = std::make_shared<EtatFacture>();
    const sector::Session session = sector::lireSession(auth());
    if (session.companyId && session.succursaleId) {
        const HospitalStore store;
        etat->services = store.getAllHopitalServices(*session.succursaleId, *session.companyId);
        etat->chambres = store.getAllHopitalChambres(*session.succursaleId, *session.companyId);
        etat->taux = vm::tauxUsd(CompanyStore().getCompanyLocal(*session.companyId));
    }
    // The patient is the one picked; the lines and their currency are the sheet's own.
    const FormOf<FacturePatient> formulaire{
        hopital_frame::champPatient<FacturePatient>(std::shared_ptr<const std::optional<Patient>>(etat, &etat->patient)),
        champMontant<FacturePatient>("montant_assurance", QStringLiteral("Montant assurance"),
                                     {.key = QStringLiteral("assurance"), .hint = QStringLiteral("0")}, QString()),
        {"devise", QStringLiteral("Devise"), {.choices = vm::devises(), .besidePrevious = true}},
        {"assureur", QStringLiteral("Assureur (optionnel)")},
    };
    RecordFormSheet* sheet = formulaire.open(
        this,
        {.icon = QStringLiteral("receipt_long"), .title = QStringLiteral("Nouvelle facture"),
         .objectName = QStringLiteral("factureForm"), .saveLabel = QStringLiteral("Créer la facture")},
        FacturePatient{}, [this, etat](FacturePatient typed) -> QCoro::Task<FormErrors> {
            // The session is read again at saving time, not reused from the opening, so the
            // invoice is stored under the session in force at that moment.
            const vm::NouvelleFacture n =
                vm::enregistrerFacture(typed, etat->lignes, sector::lireSession(auth()), HospitalCareStore());
            // A refusal or a session problem returns as a form error before creee is set. The
            // saved handler does nothing without creee, so no receipt can open for an invoice that
            // was not stored.
            if (n.refus) co_return FormErrors{{QString(), *n.refus}};
            if (n.session) co_return FormErrors{{sector::kSessionKey, *n.session}};
            etat->creee = n.facture;
            co_return FormErrors{};
        });
    RecordForm* form = sheet->form();
    // The search field belongs to the patient field built above and is found by its key. The
    // picker takes it as its input, so renaming that key would leave the cast with a null pointer.
    auto* search = qobject_cast<QLineEdit*>(form->editor(QStringLiteral("recherche")));
    auto* picker = new PatientPicker(vm::patientsAChoisir(sector::lireSession(auth()), HospitalStore()), search, form);
    form->addBelow(QStringLiteral("recherche"), picker);

    // The detected stay and sales.
    auto* sejourBox = new QWidget(form);
    sejourBox->setObjectName(QStringLiteral("sejourDetecte"));
    auto* sejourCol = new QVBoxLayout(sejourBox);
    sejourCol->addWidget(texte(QStringLiteral("Hospitalisation détectée"), sejourBox, 13, true));
    QLabel* sejourService = texte(QString(), sejourBox, 12);
    sejourService->setObjectName(QStringLiteral("sejourService"));
    QLabel* sejourChambre = texte(QString(), sejourBox, 12);
    sejourChambre->setObjectName(QStringLiteral("sejourChambre"));
    // Read once and copied into the lambdas, so rows redrawn later get the same styling as the
    // widgets built at opening.
    const bool dark = form->isDark();
    auto* sejourAdd = new QPushButton(QStringLiteral("Ajouter ces frais à la facture"), sejourBox);
    sejourAdd->setObjectName(QStringLiteral("ajouterFraisSejour"));
    sejourAdd->setStyleSheet(styles::actionButton(dark));
    sejourCol->addWidget(sejourService);
    sejourCol->addWidget(sejourChambre);
    sejourCol->addWidget(sejourAdd);
    auto* ventesBox = new QWidget(form);
    ventesBox->setObjectName(QStringLiteral("ventesDetectees"));
    auto* ventesCol = new QVBoxLayout(ventesBox);
    ventesCol->addWidget(texte(QStringLiteral("Médicaments/produits non soldés (Vente)"), ventesBox, 13, true));
    QLabel* ventesTexte = texte(QString(), ventesBox, 12);
    ventesTexte->setObjectName(QStringLiteral("ventesTexte"));
    auto* ventesAdd = new QPushButton(QStringLiteral("Ajouter ce solde à la facture"), ventesBox);
    ventesAdd->setObjectName(QStringLiteral("ajouterSoldeVentes"));
    ventesAdd->setStyleSheet(styles::actionButton(dark));
    ventesCol->addWidget(ventesTexte);
    ventesCol->addWidget(ventesAdd);
    for (QWidget* box : {sejourBox, ventesBox}) {
        box->setAttribute(Qt::WA_StyledBackground);
        // The style selects by object name, which keeps the background off the labels and button
        // inside the box. The name therefore has to be set before this point.
        box->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 8px; }")
                               .arg(box->objectName(), styleColor(toneColors(StatusTone::Warning, false).tint)));
        form->addBelow(QStringLiteral("recherche"), box);
        // Both boxes start hidden; showDetections reveals them once a patient is chosen and
        // something is found.
        box->hide();
    }

    // The lines.
    auto* lignesBox = new QWidget(form);
    lignesBox->setObjectName(QStringLiteral("lignesPrestation"));
    auto* lignesCol = new QVBoxLayout(lignesBox);
    lignesCol->setContentsMargins(0, 0, 0, 0);
    lignesCol->addWidget(texte(QStringLiteral("Lignes de prestation"), lignesBox, 14, true));
    // Both stay null when the branch has no services, which is why the connection further down is
    // made only if catalogue is set.
    QComboBox* catalogue = nullptr;
    QPushButton* catalogueAdd = nullptr;
    if (!etat->services.empty()) {
        auto* row = new QHBoxLayout;
        catalogue = new QComboBox(lignesBox);
        takeWheelOnlyWhenFocused(catalogue);
        catalogue->setObjectName(QStringLiteral("catalogueServices"));
        catalogue->addItem(QStringLiteral("-- Choisir --"), QString());
        // Each entry carries its service's id as text; the add button turns it back into an id to
        // find the service. The first entry carries no id.
        for (const HopitalService& sv : etat->services)
            catalogue->addItem(sv.nom + QStringLiteral(" — ") + vm::montant(sv.prix, sv.devise), sector::texteId(sv.id));
        catalogue->setStyleSheet(styles::fieldEditor(dark));
        // Sizes the box for about eight characters instead of its longest entry, so a long service
        // name does not widen the whole form. The layout's stretch then gives it the room that is
        // left.
        catalogue->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        catalogue->setMinimumContentsLength(8);
        catalogueAdd = new QPushButton(QStringLiteral("+"), lignesBox);
        catalogueAdd->setObjectName(QStringLiteral("ajouterDepuisCatalogue"));
        catalogueAdd->setToolTip(QStringLiteral("Ajouter ce service"));
        catalogueAdd->setCursor(Qt::PointingHandCursor);
        catalogueAdd->setStyleSheet(styles::actionButton(dark));
        row->addWidget(texte(QStringLiteral("Depuis le catalogue de services"), lignesBox, 12));
        row->addWidget(catalogue, 1);
        row->addWidget(catalogueAdd);
        lignesCol->addLayout(row);
    }
    auto* lignesRows = new QWidget(lignesBox);
    lignesRows->setObjectName(QStringLiteral("lignes"));
    auto* grid = new QGridLayout(lignesRows);
    grid->setContentsMargins(0, 0, 0, 0);
    // The type and the amount share the width equally. The third column, used by the delete
    // button, has no stretch and takes just the width it needs.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    lignesCol->addWidget(lignesRows);
    auto* ajouterLigne = new QPushButton(QStringLiteral("Ajouter une ligne"), lignesBox);
    ajouterLigne->setObjectName(QStringLiteral("ajouterLigne"));
    ajouterLigne->setCursor(Qt::PointingHandCursor);
    ajouterLigne->setStyleSheet(styles::actionButton(dark));
    lignesCol->addWidget(ajouterLigne);
    form->addBelow(QStringLiteral("recherche"), lignesBox);

    // The totals.
    auto* totauxBox = new QWidget(form);
    totauxBox->setObjectName(QStringLiteral("totauxFacture"));
    auto* totauxCol = new QVBoxLayout(totauxBox);
    QLabel* brut = texte(QString(), totauxBox, 12);
    brut->setObjectName(QStringLiteral("totalBrut"));
    QLabel* assurance = texte(QString(), totauxBox, 12);
    assurance->setObjectName(QStringLiteral("totalAssurance"));
    QLabel* patient = texte(QString(), totauxBox, 13, true);
    patient->setObjectName(QStringLiteral("totalPatient"));
    patient->setStyleSheet(QStringLiteral("color: %1;").arg(toneSolid(StatusTone::Danger).name()));
    totauxCol->addWidget(brut);
    totauxCol->addWidget(assurance);
    totauxCol->addWidget(trait(totauxBox));
    totauxCol->addWidget(patient);
    form->addBelow(QStringLiteral("assureur"), totauxBox);

    // The lines come from the state and the insurance from the form's current text, so this must
    // be called after either changes. It captures pointers, not values, and so shows the figures
    // of the moment it runs.
    const auto refreshTotaux = [=] {
        const vm::Totaux t = vm::totaux(etat->lignes, form->text(QStringLiteral("assurance")));
        brut->setText(QStringLiteral("Total des lignes : ") + vm::montant(t.brut, etat->devise));
        assurance->setText(QStringLiteral("Pris en charge assurance : ") + vm::montant(t.assurance, etat->devise));
        patient->setText(QStringLiteral("Total à payer par le patient : ") + vm::montant(t.patient, etat->devise));
    };
    auto rebuild = std::make_shared<std::function<void()>>();
    *rebuild = [=, weak = std::weak_ptr<std::function<void()>>(rebuild)] {
        // takeAt removes the layout item but not its widget, hence the two deletions. The widgets
        // go through deleteLater because the delete button whose click started this redraw is one
        // of them, and destroying it at once would pull its handler from under the running code.
        while (QLayoutItem* item = grid->takeAt(0)) {
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
        for (size_t i = 0; i < etat->lignes.size(); ++i) {
            const vm::LigneSaisie& l = etat->lignes[i];
            auto* type = new QComboBox(lignesRows);
            takeWheelOnlyWhenFocused(type);
            type->setObjectName(QStringLiteral("type%1").arg(i));
            type->setStyleSheet(styles::fieldEditor(dark));
            for (const auto& [key, label] : vm::typesLigne()) type->addItem(label, key);
            // findData returns -1 for a type the list does not know, which max turns into the
            // first entry. The signal is connected further down, so this selection does not write
            // to the state.
            type->setCurrentIndex(std::max(0, type->findData(l.type)));
            auto* libelle = new QLineEdit(l.libelle, lignesRows);
            libelle->setObjectName(QStringLiteral("libelle%1").arg(i));
            libelle->setPlaceholderText(QStringLiteral("Libellé"));
            libelle->setStyleSheet(styles::fieldEditor(dark));
            // Puts the cursor at the start so that a label longer than the field shows its
            // beginning instead of its end.
            libelle->setCursorPosition(0);
            auto* montant = new QLineEdit(l.montant, lignesRows);
            montant->setObjectName(QStringLiteral("montant%1").arg(i));
            montant->setPlaceholderText(QStringLiteral("Montant"));
            montant->setStyleSheet(styles::fieldEditor(dark));
            // The label has a row of its own, the whole width: a service's name is read whole.
            const int r = int(i) * 2;
            grid->addWidget(libelle, r, 0, 1, 2);
            grid->addWidget(type, r + 1, 0);
            grid->addWidget(montant, r + 1, 1);
            // The handlers keep the line's index, not a reference, since adding to the vector may
            // move its elements. The index is right only until a line is removed, so every removal
            // is followed by a redraw; the bounds test covers a late signal.
            QObject::connect(type, &QComboBox::currentIndexChanged, lignesRows, [etat, i, type] {
                if (i < etat->lignes.size()) etat->lignes[i].type = type->currentData().toString().isEmpty()
                                                                        ? QStringLiteral("autre")
                                                                        : type->currentData().toString();
            });
            // textEdited fires for the user's typing only. The text goes to the state without a
            // redraw, which would replace the field being typed in and lose its focus.
            QObject::connect(libelle, &QLineEdit::textEdited, lignesRows, [etat, i](const QString& t) {
                if (i < etat->lignes.size()) etat->lignes[i].libelle = t;
            });
            QObject::connect(montant, &QLineEdit::textEdited, lignesRows, [etat, i, refreshTotaux](const QString& t) {
                if (i < etat->lignes.size()) etat->lignes[i].montant = t;
                refreshTotaux();
            });
            if (etat->lignes.size() > 1) {
                auto* remove = new QPushButton(QStringLiteral("✕"), lignesRows);
                remove->setObjectName(QStringLiteral("supprimer%1").arg(i));
                remove->setToolTip(QStringLiteral("Supprimer la ligne"));
                remove->setCursor(Qt::PointingHandCursor);
                remove->setStyleSheet(styles::textButton(StatusTone::Danger, dark));
                grid->addWidget(remove, r + 1, 2);
                QObject::connect(remove, &QPushButton::clicked, lignesRows, [etat, i, weak, refreshTotaux] {
                    if (i < etat->lignes.size()) etat->lignes.erase(etat->lignes.begin() + long(i));
                    if (auto again = weak.lock()) (*again)();
                    refreshTotaux();
                });
            }
        }
    };
    const auto append = [=](std::vector<vm::LigneSaisie> more) {
        // Shared by the stay, the sales, the catalogue and the blank line. The new lines go to the
        // end, then the rows and totals are redrawn, in that order, from the updated state.
        for (vm::LigneSaisie& l : more) etat->lignes.push_back(std::move(l));
        (*rebuild)();
        refreshTotaux();
    };
    const auto showDetections = [=] {
        sejourBox->setVisible(etat->sejour.has_value());
        if (etat->sejour) {
            sejourService->setText(vm::texteServiceSejour(*etat->sejour));
            // A stay may come with a service, a room or both, so each text is shown only for the
            // part that exists.
            sejourService->setVisible(etat->sejour->service.has_value());
            sejourChambre->setText(vm::texteChambreSejour(*etat->sejour));
            sejourChambre->setVisible(etat->sejour->chambre.has_value());
        }
        ventesBox->setVisible(etat->ventes.has_value());
        if (etat->ventes) ventesTexte->setText(vm::texteVentes(*etat->ventes));
    };
    QObject::connect(picker, &PatientPicker::chosenChanged, form, [=, this] {
        // Both earlier detections are cleared before the new search, so a change of patient, or a
        // failure below, cannot leave the previous patient's charges on offer. Lines already added
        // to the invoice are left as they are.
        etat->patient = picker->chosen();
        etat->sejour.reset();
        etat->ventes.reset();
        if (etat->patient) {
            // A failed detection shows nothing: its box does not appear.
            const sector::Session s = sector::lireSession(auth());
            // The stay and the sales are searched in separate blocks, so a failure of the first is
            // logged and the second still runs.
            try {
                etat->sejour = vm::detecterSejour(*etat->patient, s, HospitalCareStore(), etat->services, etat->chambres);
            } catch (const std::exception& e) {
                log(QStringLiteral("⚠️ ") + QString::fromUtf8(e.what()));
            }
            try {
                etat->ventes = vm::detecterVentes(*etat->patient, s, HospitalStore(), ClientsStore());
            } catch (const std::exception& e) {
                log(QStringLiteral("⚠️ ") + QString::fromUtf8(e.what()));
            }
        }
        showDetections();
    });
    QObject::connect(sejourAdd, &QPushButton::clicked, form, [=] {
        if (!etat->sejour) return;
        // The charges are computed before the reset, because they are read from the very stay it
        // erases. Hiding the box before the lines are added keeps a second click from billing it
        // again.
        const std::vector<vm::LigneSaisie> frais = vm::fraisSejour(*etat->sejour, etat->devise, etat->taux);
        etat->sejour.reset();
        showDetections();
        append(frais);
    });
    QObject::connect(ventesAdd, &QPushButton::clicked, form, [=] {
        if (!etat->ventes) return;
        const std::optional<vm::LigneSaisie> l = vm::ligneVentes(*etat->ventes, etat->devise, etat->taux);
        // When no line comes out, the detection is kept and the box stays visible, so the user can
        // try again, for instance after changing the currency.
        if (!l) return;
        etat->ventes.reset();
        showDetections();
        append({*l});
    });
    if (catalogue)
        QObject::connect(catalogueAdd, &QPushButton::clicked, form, [=] {
            // The test on id below matters: two empty optionals compare equal, so without it the
            // "-- Choisir --" entry could match a service that has no id.
            const std::optional<int64_t> id = sector::idChoisi(catalogue->currentData().toString());
            for (const HopitalService& sv : etat->services)
                if (id && sv.id == id) {
                    // Returns the box to its first entry, so a second press on the button does not
                    // add the same service again unless it is chosen anew.
                    catalogue->setCurrentIndex(0);
                    append({vm::ligneService(sv, etat->devise, etat->taux)});
                    return;
                }
        });
    QObject::connect(ajouterLigne, &QPushButton::clicked, form, [=] { append({vm::LigneSaisie{}}); });
    QObject::connect(form, &RecordForm::valueChanged, form, [=](const QString& key) {
        if (key == QLatin1String("assurance")) refreshTotaux();
        if (key != QLatin1String("devise")) return;
        QString nouvelle = form->text(QStringLiteral("devise"));
        if (nouvelle.isEmpty()) nouvelle = QStringLiteral("CDF");
        // The conversion needs the old and the new currency, so etat->devise is updated just after
        // it. Reversing the two would convert from the new currency to itself. The rows are then
        // redrawn, since their editors still hold the old amounts.
        vm::changerDevise(etat->lignes, etat->devise, nouvelle, etat->taux);
        etat->devise = nouvelle;
        (*rebuild)();
        refreshTotaux();
    });
    (*rebuild)();
    // First display: the blank line and its totals are drawn before the user touches anything.
    refreshTotaux();

    connect(sheet, &RecordFormSheet::saved, this, [this, etat] {
        if (!etat->creee) return;
        // The invoice and patient are copied out of the state first. Passing the picked patient to
        // the receipt saves reading it again from the database.
        const FacturePatient f = *etat->creee;
        const std::optional<Patient> p = etat->patient;
        reload();
        openRecu(f, p);
    });
    return sheet;
}

// Proposes an amount, records the payment and hands it to _apresPaiement. The patient is read at
// opening and reused for the ticket and the receipt, so the three steps name the same person.
RecordFormSheet* HopitalFacturationScreen::openPaiementForm(const FacturePatient& facture) {
    const Patient patient = vm::patientDe(sector::lireSession(auth()), facture.patientId, HospitalStore());
    const FormOf<FacturePaiement> formulaire{
        champMontant<FacturePaiement>("montant", QStringLiteral("Montant *"), {}, vm::montantPropose(facture)),
        {"mode_paiement", QStringLiteral("Mode de paiement"), {.key = QStringLiteral("mode"), .choices = vm::modesPaiement()}},
    };
    // Carries the recorded payment from the save step to the saved handler. It stays empty while
    // the save is refused, and the handler then does nothing.
    auto done = std::make_shared<std::optional<vm::Paiement>>();
    RecordFormSheet* sheet = formulaire.open(
        this,
        {.icon = QStringLiteral("payments"), .title = QStringLiteral("Paiement — ") + facture.numeroAffiche(),
         .objectName = QStringLiteral("paiementForm"), .heightFraction = 0.5,
         .saveLabel = QStringLiteral("Encaisser et imprimer")},
        FacturePaiement{}, [this, facture, patient, done](FacturePaiement typed) -> QCoro::Task<FormErrors> {
            const sector::Session s = sector::lireSession(auth());
            // The rate is read at the moment of payment, not at opening, and stays empty when the
            // session has no company.
            const std::optional<double> taux =
                s.companyId ? vm::tauxUsd(CompanyStore().getCompanyLocal(*s.companyId)) : std::nullopt;
            vm::Paiement p = vm::encaisser(facture, patient, typed, s, HospitalCareStore(), taux);
            if (p.refus) co_return FormErrors{{QString(), *p.refus}};
            if (p.session) co_return FormErrors{{sector::kSessionKey, *p.session}};
            *done = std::move(p);
            co_return FormErrors{};
        });
    // Added once the sheet exists, since the label needs its form as parent. It shows what was
    // still owed when the sheet opened.
    QLabel* resteLabel = texte(QStringLiteral("Reste à payer : ") + vm::montant(vm::reste(facture), facture.devise),
                               sheet->form(), 14, true);
    resteLabel->setObjectName(QStringLiteral("resteAPayer"));
    sheet->form()->addHeader(resteLabel);
    connect(sheet, &RecordFormSheet::saved, this, [this, done, patient] {
        if (!done->has_value()) return;
        // Both the payment and the invoice come from the result, so the receipt shows the invoice
        // as returned by the payment and not the one the sheet was opened on.
        const vm::Paiement p = **done;
        _apresPaiement(p.paiement, p.facture, patient);
    });
    return sheet;
}

// The arguments are taken by value because the ticket and the printer check finish after this
// function returns, when the caller's objects may be gone.
void HopitalFacturationScreen::_apresPaiement(FacturePaiement paiement, FacturePatient facture, Patient patient) {
    const std::optional<User> user = auth().getCurrentUser();
    const std::optional<QString> caissier = user ? std::optional<QString>(user->fullNameUser()) : std::nullopt;
    // The ticket goes while the screen reloads; the warning depends only on the set-up.
    (void)imprimerTicketHopital(
        [paiement, facture, patient, caissier](const CompanyHeader& entete) {
            return buildPaiementTicketBytes(paiement, facture, patient, entete, caissier);
        },
        auth().getCompanyId());
    // The payment is already stored here, so a missing printer brings a warning and not an error.
    // The list reloads and the receipt opens in both cases, which still lets the user see the
    // invoice.
    run(imprimanteHopitalPrete(), QStringLiteral("Erreur : "), [this, facture, patient](bool imprimante) {
        reload();
        if (!imprimante)
            SnackBar::warning(this, QStringLiteral("Paiement enregistré - aucune imprimante Bluetooth configurée"),
                              std::chrono::milliseconds(4000));
        openRecu(facture, patient);
    });
}

void HopitalFacturationScreen::openRecu(const FacturePatient& facture, std::optional<Patient> patientHint) {
    // Callers that already hold the patient pass it; a click on a card does not, and the patient
    // is then read from the invoice's patientId.
    const Patient p = patientHint ? *patientHint : vm::patientDe(sector::lireSession(auth()), facture.patientId, HospitalStore());
    _recu(facture, p);
}

void HopitalFacturationScreen::_recu(FacturePatient facture, Patient patient) {
    DocumentFacture doc;
    doc.facture = facture;
    doc.patient = patient;
    // An invoice without an id has no stored lines or payments to look up, so the receipt shows
    // its header and totals alone.
    if (facture.id) {
        const HospitalCareStore care;
        doc.lignes = care.getLignesByFactureId(*facture.id);
        doc.paiements = care.getPaiementsByFactureId(*facture.id);
    }
    DocumentOutput::showReceipt(
        this, auth().getCompanyId(),
        [doc](const CompanyHeader& entete) mutable {
            // The company header is supplied later, by showReceipt, and the lambda is mutable so
            // that it can be stored in its copy of doc. It must be set before the next line, where
            // the preview reads it and the PDF function copies doc; otherwise both would come out
            // without a header.
            doc.entete = entete;
            return new ReceiptViewerScreen(QStringLiteral("Facture ") + doc.facture.numeroAffiche(), buildFacturePreview(doc),
                                           [doc] { return buildFacturePdfBytes(doc); }, nomFichierFacture(doc.facture));
        },
        QStringLiteral("Erreur : "), [this](ReceiptViewerScreen* viewer) { emit recuOuvert(viewer); });
}

QWidget* HopitalFacturationScreen::showHistorique(QDate from, QDate to) {
    // Works on the invoices already read by the screen, with no new query, so the page shows the
    // state of the last reload.
    return hopital_frame::pousserPage(this, [&] { return new HistoriqueFacturesScreen(_donnees, from, to); });
}

void HopitalFacturationScreen::openHistoriquePeriode() {
    hopital_frame::surPeriode(this, [this](QDate from, QDate to) { showHistorique(from, to); });
}

void HopitalFacturationScreen::genererRapportPeriode() {
    hopital_frame::surPeriode(this, [this](QDate from, QDate to) { rapport(from, to); });
}

void HopitalFacturationScreen::rapport(QDate from, QDate to) {
    // The data is copied into the function, so a reload while the report is being built does not
    // alter it. The header arrives as a parameter and is moved on, since nothing else uses it.
    rapportPeriode(
        [d = _donnees, from, to](CompanyHeader entete) { return rapportFacturationPdf(d, from, to, std::move(entete)); },
        nomRapportFacturation(from, to), QStringLiteral("Rapport de facturation"), QStringLiteral("Erreur : "));
}

} // namespace kesoru
