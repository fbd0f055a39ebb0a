/*
 * Lists the expenses of a chosen period and lets the user add, delete, print and export them. Rows
 * come from the local database, through the loader given to the base list or through
 * _loadFromLocal, and both set the exchange rate before handing the rows over, since the figures
 * are computed with it. A background sync follows a load, and its success rereads the local rows.
 * Saving a new expense rereads the list, prints the voucher if the row is listed, and starts the
 * sync only once that printing has ended. Database work goes through the functions of the depenses
 * namespace, while this code wires forms, dialogs and messages to them.
 */
#include "screens/caisse/depenses_screen.h"

#include "core/clock.h"
#include "screens/sector/form_of.h"
#include "services/auth_service.h"
#include "services/bluetooth_printer_service.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/database/user_store.h"
#include "services/sync/quiet_sync.h"
#include "services/sync/sync_service.h"
#include "theme/kesoru_tokens.h"
#include "documents/bon_pdf.h"
#include "documents/bon_thermal_ticket.h"
#include "documents/depense_documents.h"
#include "utils/print_share_service.h"
#include "viewmodels/depenses.h"
#include "viewmodels/form_record.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"
#include "widgets/visible_row.h"
#include "widgets/widget_print_context.h"

#include <QLabel>

#include <functional>
#include <memory>

namespace kesoru {

namespace {

namespace vm = depenses;
// Shared by the printer lookup, the thermal ticket and the PDF voucher, so a failure at any of
// these steps reads the same to the user.
const QString kPrintFailure = QStringLiteral("Erreur impression: ");

bool blank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

// The button ids "delete" and "print" must stay equal to the names given to onAction in the
// constructor, which is where their handlers are attached.
CardView carteDepense(const Depense& d) {
    CardView c;
    c.title = d.numeroBon;
    c.subtitle = vm::jour(d.dateDepense);
    c.icon = QStringLiteral("payments");
    // A row not yet pushed gets this badge ahead of the nature badge, and the same test sets
    // pendingSync below, so the two cannot disagree.
    if (d.isSynced == 0) c.badges.push_back({QStringLiteral("En attente de sync"), StatusTone::Neutral});
    c.badges.push_back({vm::libelle(vm::natures(), d.natureSortie),
                        vm::estInvestissement(d) ? StatusTone::Info : StatusTone::Warning});
    c.pendingSync = d.isSynced == 0;
    c.lines = {d.motif, vm::libelle(vm::categories(), d.categorie) + QStringLiteral(" · ") +
                            vm::libelle(vm::comptesTresorerie(), d.compteTresorerie)};
    // The beneficiary is optional in the form, so an absent or whitespace-only one adds no line
    // rather than a label with nothing after it.
    if (!blank(d.beneficiaire)) c.lines << QStringLiteral("Bénéficiaire : ") + *d.beneficiaire;
    c.amount = QStringLiteral("Montant : ") + vm::montantTexte(d);
    c.amountTone = StatusTone::Danger;
    c.buttons = {{QStringLiteral("delete"), QStringLiteral("Supprimer"), true},
                 {QStringLiteral("print"), QStringLiteral("Imprimer"), false}};
    return c;
}

// The form opened at `ouverture`: a day it holds none of is that one.
FormOf<Depense> formulaire(const DateTime& ouverture) {
    const QString optionnel = QStringLiteral("Optionnel");
    const QDate aujourdhui(Clock::now().year(), Clock::now().month(), Clock::now().day());
    // The amount's first function ignores the record and gives an empty text, so a new form
    // doesn't open on a zero amount; its second turns what was typed into a number through
    // montantSaisi. The currency must stay right after the amount, because besidePrevious refers
    // to the field before it. The date's second function captures the opening time by value, as it
    // runs long after this function has returned.
    return FormOf<Depense>{
        // Blanks reach the check, which names the motif.
        {"motif", QStringLiteral("Motif *"), {.asTyped = true}},
        {"categorie", QStringLiteral("Catégorie *"), {.choices = vm::categories()}},
        {"montant", QStringLiteral("Montant *"), {}, [](const Depense&) { return Json(""); },
         [](const Json& held) { return Json(vm::montantSaisi(sector::texteSaisi(held))); }},
        {"devise", QStringLiteral("Devise"), {.choices = vm::devises(), .besidePrevious = true}},
        {"compte_tresorerie", QStringLiteral("Compte trésorerie *"), {.choices = vm::comptesTresorerie()}},
        {"nature_sortie", QStringLiteral("Nature"), {.choices = vm::natures()}},
        {"date_depense", QStringLiteral("Date *"),
         {.hint = QStringLiteral("Date de la dépense"),
          .minDate = vm::premierJourDepense(),
          .maxDate = aujourdhui,
          .dateDisplayFormat = QStringLiteral("dd/MM/yyyy")},
         [](const Depense& d) { return Json(d.dateDepense.toDateOnly()); },
         [ouverture](const Json& held) { return sector::jourSaisi(held, ouverture); }},
        {"beneficiaire", QStringLiteral("Bénéficiaire"), {.hint = optionnel}},
        {"reference", QStringLiteral("Référence"), {.hint = optionnel}},
        {"description", QStringLiteral("Description"), {.hint = optionnel}},
    };
}

// The session as it stands when "Enregistrer" is pressed; the new row's id goes to `nouvelle`.
QCoro::Task<FormErrors> enregistrerDepense(Depense saisie, DateTime ouverture, std::shared_ptr<std::optional<int64_t>> nouvelle) {
    AuthService& auth = AuthService::instance();
    // The parameters are taken by value so that they live in the coroutine's own frame. The form's
    // saving step gives back errors alone, so the id travels through the shared pointer, which is
    // filled before the return and can therefore be read by the saved handler.
    const vm::Enregistrement e = vm::enregistrer(saisie, ouverture, auth.getCompanyId(), auth.getCurrentUser(),
                                                 DatabaseService::instance());
    *nouvelle = e.id;
    co_return e.errors;
}

// The report and the name are taken by value because the caller's copies are gone while the PDF is
// being built. The sharing starts only after the bytes are complete; an exception from either step
// leaves through the returned task.
QCoro::Task<void> partager(vm::Rapport rapport, QObject* context, QString name) {
    QCoro::Task<QByteArray> building = vm::rapportDepensesPdf(std::move(rapport));
    const QByteArray pdf = co_await building;
    QCoro::Task<void> sharing = PrintShareService::instance().sharePdf(context, pdf, name);
    co_await sharing;
}

// One reading of the clock gives all three parts, so they belong to the same day even around
// midnight.
QDate today() {
    const DateTime now = Clock::now();
    return {now.year(), now.month(), now.day()};
}

} // namespace

DepensesScreen::DepensesScreen(QWidget* parent)
    : ModuleList<Depense>({.title = QStringLiteral("Dépenses"),
                           .objectName = QStringLiteral("DepensesScreen"),
                           .period = true,
                           .initialPeriod = ListPeriod::today(),
                           .periodDialogTitle = QStringLiteral("Période des dépenses"),
                           .search = false,
                           .filterChips = false,
                           .emptyText = QStringLiteral("Aucune dépense trouvée pour cette période"),
                           .addLabel = QStringLiteral("Nouvelle dépense"),
                           .addObjectName = QStringLiteral("newDepenseButton")},
                          parent) {
    // Failures leave as exceptions. The missing company is tested outside the try block, so its
    // message goes out as it is, while a database error gets the local-read prefix. The rate is
    // read before the rows are returned, so a failure there also yields no rows.
    setLoader([this](ListPeriod p) -> QCoro::Task<std::vector<Depense>> {
        const std::optional<int64_t> company = AuthService::instance().getCompanyId();
        if (!company) throw std::runtime_error(vm::kSessionInvalide.toStdString());
        std::vector<Depense> rows;
        try {
            DatabaseService& db = DatabaseService::instance();
            rows = vm::charger(*company, p.from, p.to, db);
            _taux = vm::tauxDe(CompanyStore(db).getCompanyLocal(*company));
        } catch (const std::exception& e) {
            throw std::runtime_error("Erreur de lecture locale : " + std::string(e.what()));
        }
        co_return rows;
    });
    setFormatter(carteDepense);
    setRefusals("depenses", [](const Depense& d) { return d.id; });
    // The rate is read from the member each time the figures are computed, not captured when the
    // screen is built, so a rate changed by a later load is taken into account.
    setFigures([this](const std::vector<Depense>& all) {
        const vm::Totaux t = vm::totaux(all, _taux);
        return std::vector<ModuleFigure>{{QStringLiteral("Total"), QString::number(t.nombre)},
                                         {QStringLiteral("Montant"), vm::francs(t.montant), {}, StatusTone::Info},
                                         {QStringLiteral("Charges"), vm::francs(t.charges), {}, StatusTone::Warning},
                                         {QStringLiteral("Investis."), vm::francs(t.investis), {}, StatusTone::Neutral}};
    });
    onAction(QStringLiteral("delete"), [this](const Depense& d) { _deleteDepense(d); });
    onAction(QStringLiteral("print"), [this](const Depense& d) { _printDepense(d); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { _openCreateForm(); });
    // This entry only opens the period choice; the PDF is made by the next entry, from the rows
    // then listed.
    addMenuAction(QStringLiteral("Rapport par période"), [this] { pickPeriod(); });
    addMenuAction(QStringLiteral("Exporter en PDF"), [this] { _exporterPdf(); });
}

DepensesScreen::~DepensesScreen() = default;

void DepensesScreen::_charger() {
    // The flag is raised before the request starts, so a second load during the request doesn't
    // launch another. Until the answer arrives, _header keeps its initial content and a voucher
    // printed meanwhile uses that.
    if (!_companyRequested) {
        _companyRequested = true;
        run(CompanyHeader::load(AuthService::instance().getCompanyId()), QString(),
            [this](CompanyHeader header) { _header = std::move(header); });
    }
    // The right to manage is worked out again at each load, so a change of the current user takes
    // effect at the next one.
    _peutGerer = vm::peutGerer(AuthService::instance().getCurrentUser());
    setReadOnly(!_peutGerer);
    ModuleList<Depense>::_charger();
    _syncInBackground();
}

int DepensesScreen::visibleRowOf(int64_t id) const { return visibleRowOfId(*this, id); }

// Looks only in the rows now listed, not in the database. It returns a copy, which stays valid
// when a later load replaces the rows.
std::optional<Depense> DepensesScreen::_shown(int64_t id) const {
    for (const Depense& d : rows())
        if (d.id == id) return d;
    return std::nullopt;
}

// Unlike the loader, this returns silently without a company and reports a read error in a snack
// bar, leaving the listed rows in place. The rate is set before setRows for the figures' sake.
void DepensesScreen::_loadFromLocal() {
    const std::optional<int64_t> company = AuthService::instance().getCompanyId();
    if (!company) return;
    try {
        DatabaseService& db = DatabaseService::instance();
        std::vector<Depense> rows = vm::charger(*company, period().from, period().to, db);
        _taux = vm::tauxDe(CompanyStore(db).getCompanyLocal(*company));
        setRows(std::move(rows));
    } catch (const std::exception& e) {
        SnackBar::error(this, QStringLiteral("Erreur de lecture locale : ") + QString::fromUtf8(e.what()));
    }
}

void DepensesScreen::_syncInBackground() {
    // Success must lead to _loadFromLocal and not to _charger, which would start another sync and
    // so loop without end. With any other result the list stays as it is.
    run(quietSyncIfOnline(SyncService::syncDepensesOnly), QString(), [this](SyncResult result) {
        if (result == SyncResult::success) _loadFromLocal();
    });
}

RecordFormSheet* DepensesScreen::_openCreateForm() {
    // A single reading serves as the proposed date, as the fallback for an empty date and as the
    // opening time passed on when saving, so the three agree however long the form stays open.
    const DateTime ouverture = Clock::now();
    Depense nouvelleDepense;
    nouvelleDepense.categorie = QStringLiteral("autre");
    nouvelleDepense.devise = QStringLiteral("FC");
    nouvelleDepense.compteTresorerie = QStringLiteral("cash");
    nouvelleDepense.natureSortie = QStringLiteral("charge");
    nouvelleDepense.dateDepense = ouverture;
    const FormOf<Depense> formDepense = formulaire(ouverture);
    // Starts empty and belongs to this sheet alone; the saving step writes the new id in it and
    // the saved handler below reads it.
    auto nouvelle = std::make_shared<std::optional<int64_t>>();
    RecordFormSheet* sheet = RecordFormSheet::open(
        this, {.title = QStringLiteral("Nouvelle dépense"), .objectName = QStringLiteral("depenseFormSheet")},
        formDepense.fields(), formDepense.values(nouvelleDepense),
        formDepense.saving([ouverture, nouvelle](Depense saisie) { return enregistrerDepense(std::move(saisie), ouverture, nouvelle); }));
    RecordForm* form = sheet->form();

    auto* note = new QLabel(QStringLiteral("Montant FC estimé, confirmé au taux du serveur à la synchronisation."), form);
    note->setObjectName(QStringLiteral("usdNote"));
    note->setWordWrap(true);
    note->setStyleSheet(styles::toneText(StatusTone::Warning, form->isDark()) + QStringLiteral(" font-size: 11px;"));
    form->addBelow(QStringLiteral("montant"), note);
    note->setVisible(false); // francs first
    // The note is the connection's context object, so the handler is dropped if the note is
    // destroyed. Changes to other fields are ignored: choosing "USD" shows the note, going back to
    // "FC" hides it.
    connect(form, &RecordForm::valueChanged, note, [form, note](const QString& key) {
        if (key != QLatin1String("devise")) return;
        const Json v = form->values();
        note->setVisible(v.value("devise", std::string()) == "USD");
    });

    connect(sheet, &RecordFormSheet::refused, this, [this](const FormErrors& errors) {
        // The entry under the null key takes precedence and is shown as an error. Without it, just
        // the first entry is shown, as a warning, even when several fields were refused.
        if (const auto it = errors.find(QString()); it != errors.end()) SnackBar::error(this, it->second);
        else if (!errors.empty()) SnackBar::warning(this, errors.begin()->second);
    });
    connect(sheet, &RecordFormSheet::saved, this, [this, nouvelle] {
        if (*nouvelle) _onDepenseSaved(**nouvelle);
    });
    return sheet;
}

void DepensesScreen::_onDepenseSaved(int64_t id) {
    // The reread must come first, and it completes before returning, because _shown searches the
    // listed rows. With the period on today, an expense dated yesterday isn't found, so the sync
    // starts at once.
    _loadFromLocal();
    // An expense dated outside the period is not listed: its voucher is not printed by itself.
    if (std::optional<Depense> shown = _shown(id)) {
        // The push waits for the voucher, as the form hands the expense over only then.
        _printDepense(*shown, [this] { _syncInBackground(); });
        return;
    }
    _syncInBackground();
}

void DepensesScreen::_deleteDepense(const Depense& depense) {
    if (!depense.id) return;
    KesoruDialogContent content;
    content.title = QStringLiteral("Supprimer cette dépense ?");
    content.text = QStringLiteral("L'écriture comptable déjà générée ne sera pas contre-passée.");
    content.buttons = {{QStringLiteral("Annuler"), KesoruDialogButton::Style::Text},
                       {QStringLiteral("Supprimer"), KesoruDialogButton::Style::Destructive}};
    // The expense is captured by copy, since the reference may no longer be valid when the dialog
    // is answered.
    run(KesoruDialog::ask(this, content), QStringLiteral("Erreur : "), [this, depense](int answer) {
        // The answer is the button's position in the list above: 0 is "Annuler", 1 is "Supprimer".
        // Any value but 1 leaves the expense alone.
        if (answer != 1) return;
        vm::supprimer(depense, DatabaseService::instance());
        SnackBar::success(this, QStringLiteral("Dépense supprimée"));
        reload();
    });
}

void DepensesScreen::_printDepense(const Depense& depense, std::function<void()> after) {
    const QString caissier = UserStore(DatabaseService::instance()).getUserDisplayName(depense.createdBy);
    const BonContent bon = vm::bonDeSortie(depense, caissier, _header.company, _header.logo);
    // `after` must run once whichever way the printing goes, so it is shared by the closing
    // callbacks, with an empty function standing in when none is given. handedOn tells who calls
    // it: once the lookup has answered, the ticket or PDF run does so at its end; if the lookup
    // fails, the flag is still false and the lookup's own closing callback does it.
    auto ended = std::make_shared<std::function<void()>>(after ? std::move(after) : std::function<void()>([] {}));
    auto handedOn = std::make_shared<bool>(false);
    run(BluetoothPrinterService().getSavedPrinterMac(), kPrintFailure,
        [this, bon, ended, handedOn](std::optional<QString> printer) {
            *handedOn = true;
            // An empty printer address counts as no saved printer, and the voucher then goes out
            // as a PDF.
            if (printer && !printer->isEmpty()) {
                // The ticket says itself what went wrong; a failed ticket is not replaced by a PDF.
                run(BonThermalTicket::print(WidgetPrintContext::of(this), bon.cashierName, bon.fields, bon.company,
                                            bon.date, bon.amountText, bon.amountLabel, bon.number, bon.title,
                                            bon.legalInfoLines),
                    kPrintFailure, [](bool) {}, [ended] { (*ended)(); });
                return;
            }
            // The logo and the signature label are used by the PDF alone; the thermal ticket above
            // is given neither.
            BonPdfOptions options;
            options.legalInfoLines = bon.legalInfoLines;
            options.logoBytes = bon.logoBytes;
            options.context = this;
            run(BonPdf::print(bon.cashierName, bon.fields, bon.company, bon.date, bon.amountText, bon.amountLabel,
                              bon.number, bon.signatureLabel, bon.title, options),
                kPrintFailure, [] {}, [ended] { (*ended)(); });
        },
        [ended, handedOn] {
            if (!*handedOn) (*ended)();
        });
}

void DepensesScreen::_exporterPdf() {
    if (rows().empty()) {
        SnackBar::warning(this, QStringLiteral("Aucune dépense à exporter pour cette période"));
        return;
    }
    // The report takes its own copy of the rows, so a sync that replaces the list during the
    // export doesn't alter it. It carries the same rate as the figures on screen, and the period's
    // bounds.
    vm::Rapport rapport{.depenses = rows(), .taux = _taux, .du = period().from, .au = period().to};
    // The document's name is built from the day of the export, not from the period it covers.
    run(partager(std::move(rapport), this, vm::nomRapport(today())), QStringLiteral("Erreur export PDF : "));
}

} // namespace kesoru
