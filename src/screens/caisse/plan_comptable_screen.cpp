/*
 * Shows a company's chart of accounts, journal, general ledger, trial balance and balance sheet as
 * five tabs over one data set. Data read from the local database lands in `_donnees`,
 * `_recalculer` derives the period's figures into `_vues` and `_choisi`, `_lignesOnglet` turns
 * them into light rows of indexes, and `_carte` resolves a row into a card when it is drawn. Rows
 * therefore fit only the data they were built from: a change of data, period or account has to
 * recalculate before it displays. Forms and deletions write locally, read the data again, then
 * start a background synchronisation.
 */
#include "screens/caisse/plan_comptable_screen.h"

#include "core/clock.h"
#include "screens/sector/form_of.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "services/sync/quiet_sync.h"
#include "services/sync/sync_service.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "viewmodels/form_record.h"
#include "widgets/date_range_dialog.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace kesoru {

namespace {

namespace vm = plan_comptable;
using Sorte = PlanLigne::Sorte;

// Action keys that tie a card's click or button to the `onAction` handler registered under the
// same key in the constructor.
const QString kEdit = QStringLiteral("edit");
const QString kDelete = QStringLiteral("delete");
// Day-first format shared by the cards, the period button and the entry form's date editor, so
// that a date reads the same in all three.
const QString kJour = QStringLiteral("dd/MM/yyyy");

// Keeps the calendar day and drops the time: 5 March 2024 at 18:30 gives "05/03/2024".
QString jour(const DateTime& t) { return QDate(t.year(), t.month(), t.day()).toString(kJour); }
// The last day a period or an entry may reach: tomorrow, 24 hours from `t`.
QDate lendemain(const DateTime& t) {
    // The seconds are added before the day is taken apart, so month and year ends roll over by
    // themselves: 31 December 2024 at 18:00 gives 1 January 2025.
    const DateTime demain = t.addSeconds(24 * 3600);
    return {demain.year(), demain.month(), demain.day()};
}

// The colour of an account type, shared by the account cards and the balance-sheet totals.
QColor couleurType(const QString& type, bool dark) {
    // Types are compared by their stored text, not by the label shown; a type outside the four
    // below falls through to the neutral tone.
    if (type == QLatin1String("actif")) return toneSolid(StatusTone::Info, dark);
    if (type == QLatin1String("passif")) return accentHue(AccentHue::Purple, dark);
    if (type == QLatin1String("charge")) return toneSolid(StatusTone::Danger, dark);
    if (type == QLatin1String("produit")) return toneSolid(StatusTone::Success, dark);
    return toneSolid(StatusTone::Neutral, dark);
}

// Both conditions count: a row already sent once but changed or deleted since carries a pending
// action and is still waiting.
bool synchronise(int64_t isSynced, const std::optional<QString>& pending) { return isSynced == 1 && !pending; }

// The form's work, run inside the save's task so that a failure reaches its red message.
QCoro::Task<FormErrors> enregistrement(std::function<FormErrors()> travail) { co_return travail(); }

// A row that carries its own sentence instead of an index, used where a tab has nothing to list.
PlanLigne note(const QString& texte) { return {.sorte = Sorte::Note, .texte = texte}; }

// The four totals of the sheet: their object names, labels and the type whose colour they take.
struct Total {
    // Also the key by which `_majBilan` and `_restyle` find the tile again with `findChild`.
    const char* objectName;
    const char* label;
    const char* type;
};
// The order is a contract with the `montants` array of `_majBilan`, which is matched by position:
// swapping two lines here without swapping them there would put an amount under the wrong label.
constexpr Total kTotaux[] = {{"bilanActif", "ACTIF", "actif"},
                             {"bilanPassif", "PASSIF + RÉSULTAT", "passif"},
                             {"bilanProduits", "PRODUITS", "produit"},
                             {"bilanCharges", "CHARGES", "charge"}};

} // namespace

// The period starts as the current month, set before any widget exists; `_buildPeriodeBar` reads
// it for its first text. The tab bar and the three header panels must all be built before the
// closing `_afficherPages`, which dereferences each of them.
PlanComptableScreen::PlanComptableScreen(QWidget* parent)
    : ModuleList<PlanLigne>({.title = QStringLiteral("Plan comptable"),
                             .objectName = QStringLiteral("PlanComptableScreen"),
                             .search = false,
                             .filterChips = false,
                             .emptyText = QString(), // every tab writes its own sentence
                             .addLabel = QStringLiteral("Nouveau compte"),
                             .addObjectName = QStringLiteral("planAddButton"),
                             .clickAction = kEdit},
                            parent),
      _periode(vm::Periode::duMois(Clock::now())) {
    // The list's own period argument is ignored: the screen filters by `_periode`, which can
    // change without another read of the database.
    setLoader([this](ListPeriod) -> QCoro::Task<std::vector<PlanLigne>> {
        _companyId = AuthService::instance().getCompanyId();
        vm::Donnees donnees;
        // Without a company `donnees` stays as constructed and still replaces the former data, so
        // nothing of a previous session remains on the screen.
        if (_companyId) {
            try {
                donnees = vm::charger(*_companyId, DatabaseService::instance());
            } catch (const std::exception& e) {
                // Thrown before `_donnees` is assigned, so a failed read leaves the former data
                // and figures consistent with each other.
                throw std::runtime_error("Erreur de lecture locale : " + std::string(e.what()));
            }
        }
        // The order matters: the figures are derived from the new data, the headers are filled
        // from the figures, and the rows come last because their indexes point into both.
        _donnees = std::move(donnees);
        _recalculer();
        _majEntetes();
        co_return _lignesOnglet();
    });
    // Gives the local id of an account row and nothing for other kinds, since `index` means a
    // position in a different list for each kind.
    setRefusals("plan_comptable", [this](const PlanLigne& l) {
        return l.sorte == Sorte::Compte ? _donnees.comptes[size_t(l.index)].id : std::nullopt;
    });
    // Same rule for the journal: the index refers to `_vues.ecritures`, the list of the period,
    // and not to the full list in `_donnees`.
    setRefusals("ecritures_journal", [this](const PlanLigne& l) {
        return l.sorte == Sorte::Ecriture ? _vues.ecritures[size_t(l.index)]->id : std::nullopt;
    });
    setFormatter([this](const PlanLigne& l) { return _carte(l); });
    // Every card of a kind has the same lines (see `_carte`): the journal's 50,000 rows are
    // measured by one card.
    setHeightKind([](const PlanLigne& l) { return int(l.sorte); });
    // `kEdit` is also the click action of the whole list, so rows of other kinds can arrive here;
    // only an account opens a form.
    onAction(kEdit, [this](const PlanLigne& l) {
        if (l.sorte == Sorte::Compte) _ouvrirFormulaireCompte(_donnees.comptes[size_t(l.index)]);
    });
    // The handlers receive references into the current lists, which is why both deletion methods
    // copy the record before they wait for an answer.
    onAction(kDelete, [this](const PlanLigne& l) {
        if (l.sorte == Sorte::Compte) _supprimerCompte(_donnees.comptes[size_t(l.index)]);
        else if (l.sorte == Sorte::Ecriture) _supprimerEcriture(*_vues.ecritures[size_t(l.index)]);
    });
    // One button serves two tabs, so the tab open at the time of the click decides which form
    // appears; `_afficherPages` hides it on the other three.
    connect(this, &ModuleListScreen::addRequested, this, [this] {
        if (_tabs->currentIndex() == Comptes) _ouvrirFormulaireCompte(std::nullopt);
        else if (_tabs->currentIndex() == Ecritures) _ouvrirFormulaireEcriture();
    });
    // The end of a load changes what `isLoading()` and `errorText()` answer, so the visibility of
    // tabs and button has to be worked out again.
    connect(this, &ModuleListScreen::loaded, this, [this] { _afficherPages(); });

    _tabs = new QTabBar(this);
    _tabs->setObjectName(QStringLiteral("planTabs"));
    _tabs->setDocumentMode(true);
    _tabs->setExpanding(false);
    _tabs->setUsesScrollButtons(true);
    // The order of the labels must follow the `Onglet` enumerators, because `currentIndex()` is
    // compared with them and `setOnglet` passes one as an index.
    for (const char* label : {"Comptes", "Écritures", "Grand Livre", "Balance", "Bilan"}) _tabs->addTab(QString::fromUtf8(label));
    frameLayout()->insertWidget(1, _tabs);
    // Connected after the tabs are added: adding the first one already makes it current, which
    // would call `_afficher` before the header panels exist.
    connect(_tabs, &QTabBar::currentChanged, this, [this](int) { _afficher(); });

    headerLayout()->addWidget(_buildPeriodeBar());
    headerLayout()->addWidget(_buildChooser());
    headerLayout()->addWidget(_buildBilan());
    _afficherPages();
}

PlanComptableScreen::~PlanComptableScreen() = default;

// ---- loading --------------------------------------------------------------------------------

void PlanComptableScreen::_charger() {
    _restyle(); // the palette is known from the first show on
    // User and rights are read again on each load, so a change of session or of role takes effect
    // at the next refresh.
    _user = AuthService::instance().getCurrentUser();
    _acces = vm::aAcces(_user);
    if (!_acces) {
        // Nothing read, nothing synchronised; "Actualiser" asks again.
        showRestricted(QString(), vm::kRefus);
        // Hides the tabs and the add button, which a previous load with access may have left
        // visible.
        _afficherPages();
        return;
    }
    // The visibility is updated straight after the load is started, so that tabs and button stay
    // hidden while it runs; the `loaded` connection brings them back. The synchronisation comes
    // last, as its success reads the data a second time.
    ModuleList<PlanLigne>::_charger();
    _afficherPages();
    _syncEnArrierePlan();
}

// Reads the local database again in place, without the loader and its loading state. From the
// assignment of `_donnees` to the end of `_afficher` nothing may give control back to the event
// loop: the rows on the screen still hold indexes into the old lists until `setRows` replaces
// them.
void PlanComptableScreen::_rechargerDonnees() {
    if (!_companyId) return;
    try {
        _donnees = vm::charger(*_companyId, DatabaseService::instance());
    } catch (const std::exception& e) {
        // The assignment did not happen, so the lists shown before the failure remain valid and
        // stay on the screen.
        SnackBar::error(this, QStringLiteral("Erreur de lecture locale : ") + QString::fromUtf8(e.what()));
        return;
    }
    _recalculer();
    _afficher();
}

void PlanComptableScreen::_syncEnArrierePlan() {
    // Only a successful synchronisation can have brought new rows; with another result the local
    // data already shown is kept.
    run(quietSyncIfOnline(SyncService::syncPlanComptableOnly), QString(), [this](SyncResult result) {
        if (result == SyncResult::success) _rechargerDonnees();
    });
}

// After a write: the push goes now, nobody waits for it.
void PlanComptableScreen::_lancerSync() {
    // The result is dropped because the callers have already read their own write back from the
    // local database.
    run(quietSyncIfOnline(SyncService::syncPlanComptableOnly), QString(), [](SyncResult) {});
}

// Derives all figures from `_donnees` and `_periode` and marks the headers as stale, but draws
// nothing: the caller goes on with `_majEntetes` or `_afficher`. Needed after each change of
// either input, or the row indexes and the totals would describe the former one.
void PlanComptableScreen::_recalculer() {
    _vues = vm::calculer(_donnees, _periode);
    _choisi.reset();
    if (_choix) _choisi = vm::grandLivreDe(_donnees, *_choix, _periode);
    _entetesAJour = false;
}

// Goes through the tab bar so that `currentChanged` redraws the screen; asking for the tab already
// open emits nothing and changes nothing.
void PlanComptableScreen::setOnglet(Onglet onglet) { _tabs->setCurrentIndex(onglet); }

// Works on the data already in memory, with no database read. Recalculation comes before display
// because the rows are built from the new figures.
void PlanComptableScreen::setPeriode(const vm::Periode& periode) {
    _periode = periode;
    _periodeButton->setText(QStringLiteral("📅  ") + _periode.premierJour().toString(kJour) + QStringLiteral("  →  ") +
                            _periode.dernierJour().toString(kJour) + QStringLiteral("   ✎"));
    _recalculer();
    _afficher();
}

// An empty `id` means all accounts. Only this account's ledger is computed, since the other
// figures do not depend on the choice; the headers are marked stale so that the chooser follows
// when the call does not come from it.
void PlanComptableScreen::choisirCompte(std::optional<int64_t> id) {
    _choix = id;
    _choisi.reset();
    if (_choix) _choisi = vm::grandLivreDe(_donnees, *_choix, _periode);
    _entetesAJour = false;
    _afficher();
}

void PlanComptableScreen::_choisirPeriode() {
    // The dialog accepts days from 1 January 2020 to tomorrow, the same limits as the entry form's
    // date. A cancelled dialog gives no range and leaves the period as it is.
    run(DateRangeDialog::pick(this, QStringLiteral("Période analysée"), QDate(2020, 1, 1), lendemain(Clock::now()),
                              {_periode.premierJour(), _periode.dernierJour()}),
        QStringLiteral("Erreur : "), [this](std::optional<DateRangeDialog::Range> range) {
            if (range) setPeriode(vm::Periode::du(range->first, range->second));
        });
}

// ---- what is shown --------------------------------------------------------------------------

void PlanComptableScreen::_afficher() {
    // Without access the refusal message must stay, and `setRows` would put a list in its place.
    if (!_acces) return;
    _majEntetes();
    setRows(_lignesOnglet());
    _afficherPages();
}

void PlanComptableScreen::_afficherPages() {
    // True only when there is a list to act on: access granted, load finished, no refusal and no
    // error. The tab bar and the add button depend on it, while the three header panels follow the
    // tab alone.
    const bool contenu = _acces && !isLoading() && !isRestricted() && !errorText();
    const int onglet = _tabs->currentIndex();
    _tabs->setVisible(contenu);
    _periodeBar->setVisible(onglet != Comptes);
    _chooserRow->setVisible(onglet == GrandLivre);
    _bilan->setVisible(onglet == Bilan);
    addButton()->setText(onglet == Ecritures ? QStringLiteral("+  Nouvelle écriture") : QStringLiteral("+  Nouveau compte"));
    addButton()->setVisible(contenu && (onglet == Comptes || onglet == Ecritures));
    // The button floats outside the layouts, so its place is computed from its size, and its size
    // must first follow the new text. In a screen 1000 wide, a button 180 wide goes to x = 1000 -
    // 180 - 24 = 796.
    addButton()->adjustSize();
    addButton()->move(width() - addButton()->width() - 24, height() - addButton()->height() - 24);
    // Keeps the button above the list that it overlaps.
    addButton()->raise();
}

// A negative index stands for the chosen account, others are positions in the ledger of all
// accounts. `_choisi` must be set in the first case; `_lignesOnglet` checks it before it creates
// such a row.
const GrandLivreCompte& PlanComptableScreen::_grandLivre(int index) const {
    return index < 0 ? _choisi->grandLivre : _vues.grandLivreTous[size_t(index)];
}

// Rows carry only a kind and indexes, not the records, which keeps a long journal cheap to rebuild
// at each change of tab. They become invalid as soon as `_donnees`, `_vues` or `_choisi` changes.
std::vector<PlanLigne> PlanComptableScreen::_lignesOnglet() const {
    std::vector<PlanLigne> out;
    // Lays out one account's ledger. The heading appears only among all accounts, as the chooser
    // already names a single one: an account with three movements gives 5 rows there (heading, 3
    // lines, final balance) and 4 when it is chosen.
    const auto ledger = [&](int index) {
        const GrandLivreCompte& g = _grandLivre(index);
        if (index >= 0) out.push_back({.sorte = Sorte::TitreGrandLivre, .index = index});
        for (int i = 0; i < int(g.lignes.size()); ++i) out.push_back({.sorte = Sorte::LigneGrandLivre, .index = index, .ligne = i});
        out.push_back({.sorte = Sorte::SoldeFinal, .index = index});
    };
    switch (_tabs->currentIndex()) {
    case Comptes:
        if (_donnees.comptes.empty()) return {note(QStringLiteral("Aucun compte - appuyez sur + pour en créer un"))};
        out.reserve(_donnees.comptes.size());
        for (int i = 0; i < int(_donnees.comptes.size()); ++i) out.push_back({.sorte = Sorte::Compte, .index = i});
        return out;
    case Ecritures:
        // Depends on the period, unlike the accounts tab, so an empty list here does not mean an
        // empty journal.
        if (_vues.ecritures.empty()) return {note(QStringLiteral("Aucune écriture sur cette période"))};
        out.reserve(_vues.ecritures.size());
        for (int i = 0; i < int(_vues.ecritures.size()); ++i) out.push_back({.sorte = Sorte::Ecriture, .index = i});
        return out;
    case GrandLivre:
        if (_choix) {
            // Without any account there is nothing to fall back on.
            if (!_choisi || _choisi->grandLivre.lignes.empty()) return {note(QStringLiteral("Aucun mouvement sur cette période"))};
            ledger(-1);
            return out;
        }
        // `ledger` is called with the position in this list, the same position that `_grandLivre`
        // uses later to find the account back.
        if (_vues.grandLivreTous.empty()) return {note(QStringLiteral("Aucun mouvement sur cette période"))};
        for (int k = 0; k < int(_vues.grandLivreTous.size()); ++k) ledger(k);
        return out;
    case Balance:
        // Goes through all accounts and not through the computed balances, so that an account
        // without movement keeps its line.
        if (_donnees.comptes.empty()) return {note(QStringLiteral("Aucun compte"))};
        out.reserve(_donnees.comptes.size());
        for (int i = 0; i < int(_donnees.comptes.size()); ++i) out.push_back({.sorte = Sorte::Balance, .index = i});
        return out;
    default:
        return out; // the sheet is its own panel
    }
}

// Resolves the indexes of a row against the current data. Within one kind the same lines have to
// be filled for each row, since a single measured card gives the height of its whole kind; a line
// added under a condition would break that.
CardView PlanComptableScreen::_carte(const PlanLigne& l) const {
    CardView c;
    switch (l.sorte) {
    case Sorte::Note:
        c.title = l.texte;
        c.style = CardStyle::Note;
        return c;
    case Sorte::Compte: {
        const CompteComptable& compte = _donnees.comptes[size_t(l.index)];
        // The first character of the number, "4" for "411", or "?" when the account has no number.
        c.avatar = compte.compteNumero.isEmpty() ? QStringLiteral("?") : compte.compteNumero.left(1);
        c.iconColor = couleurType(compte.compteType, false);
        c.title = vm::libelleCompte(compte);
        c.subtitle = vm::libelleType(compte.compteType) + QStringLiteral(" · Solde initial : ") +
                     vm::fmt(compte.soldeInitial) + QStringLiteral(" FC");
        c.pendingSync = !synchronise(compte.isSynced, compte.pendingAction);
        c.syncStateMark = true;
        c.buttons = {{kDelete, QStringLiteral("Supprimer"), true}};
        return c;
    }
    case Sorte::Ecriture: {
        const EcritureJournal& e = *_vues.ecritures[size_t(l.index)];
        c.title = e.libelle;
        c.subtitle = e.numeroPiece + QStringLiteral(" · ") + jour(e.dateEcriture);
        // Entries hold account ids only; the labels come from `_vues`, so a renamed account shows
        // its new name after the next recalculation.
        c.lines = {QStringLiteral("Débit: ") + _vues.compteLabel(e.compteDebitId),
                   QStringLiteral("Crédit: ") + _vues.compteLabel(e.compteCreditId)};
        c.amount = vm::fmt(e.montant) + QStringLiteral(" FC");
        c.amountTone = StatusTone::Info;
        c.pendingSync = !synchronise(e.isSynced, e.pendingAction);
        c.syncStateMark = true;
        c.buttons = {{kDelete, QStringLiteral("Supprimer"), true}};
        return c;
    }
    case Sorte::TitreGrandLivre:
        c.title = vm::libelleCompte(_grandLivre(l.index).compte);
        c.style = CardStyle::Heading;
        return c;
    case Sorte::LigneGrandLivre: {
        // `index` selects the account, -1 being the chosen one, and `ligne` the movement inside
        // it.
        const GrandLivreLigne& g = _grandLivre(l.index).lignes[size_t(l.ligne)];
        c.title = g.ecriture->libelle;
        c.subtitle = jour(g.ecriture->dateEcriture) + QStringLiteral(" · ↔ ") + g.contrepartie;
        // The side is deduced from the debit alone: a debit of 1500 shows "+" in the success tone,
        // while a debit of 0 with a credit of 200 shows "-" in the danger tone.
        const bool debit = g.debit > 0;
        c.amount = debit ? QStringLiteral("+") + vm::fmt(g.debit) : QStringLiteral("-") + vm::fmt(g.credit);
        c.amountTone = debit ? StatusTone::Success : StatusTone::Danger;
        c.trailing = QStringLiteral("Solde: ") + vm::fmt(g.solde);
        c.trailingTone = StatusTone::Neutral;
        return c;
    }
    case Sorte::SoldeFinal:
        c.title = QStringLiteral("Solde final");
        c.amount = vm::fmt(_grandLivre(l.index).soldeFinal) + QStringLiteral(" FC");
        return c;
    case Sorte::Balance: {
        const CompteComptable& compte = _donnees.comptes[size_t(l.index)];
        // Keeps its default values when the account has no local id or no entry in the balance
        // map. `find` is used because the method is const and must not insert a missing account.
        CompteSolde s;
        if (compte.id)
            if (const auto it = _vues.balance.find(*compte.id); it != _vues.balance.end()) s = it->second;
        c.title = vm::libelleCompte(compte);
        c.subtitle = QStringLiteral("Débit: ") + vm::fmt(s.totalDebit) + QStringLiteral("   Crédit: ") + vm::fmt(s.totalCredit);
        c.amount = vm::fmt(s.solde) + QStringLiteral(" FC");
        // Uses the same sign test as the balance sheet's result, so that both screens colour an
        // amount by the same rule.
        c.amountTone = vm::negatifAffiche(s.solde) ? StatusTone::Danger : StatusTone::Success;
        return c;
    }
    }
    // Reached only by a value that no case handles. Leaving out a `default` lets the compiler warn
    // when a new kind of row has no card.
    return c;
}

// ---- period, chooser, sheet -----------------------------------------------------------------

QWidget* PlanComptableScreen::_buildPeriodeBar() {
    _periodeBar = new QWidget(this);
    _periodeBar->setObjectName(QStringLiteral("periodeBar"));
    auto* row = new QHBoxLayout(_periodeBar);
    row->setContentsMargins(0, 0, 0, 0);
    _periodeButton = new QPushButton(_periodeBar);
    _periodeButton->setObjectName(QStringLiteral("periodBox"));
    _periodeButton->setCursor(Qt::PointingHandCursor);
    connect(_periodeButton, &QPushButton::clicked, this, [this] { _choisirPeriode(); });
    row->addWidget(_periodeButton);
    row->addStretch(1);
    // The first text is written here because the initial period does not pass through
    // `setPeriode`; the two formats have to stay identical.
    _periodeButton->setText(QStringLiteral("📅  ") + _periode.premierJour().toString(kJour) + QStringLiteral("  →  ") +
                            _periode.dernierJour().toString(kJour) + QStringLiteral("   ✎"));
    return _periodeBar;
}

QWidget* PlanComptableScreen::_buildChooser() {
    _chooserRow = new QWidget(this);
    _chooserRow->setObjectName(QStringLiteral("compteChooserRow"));
    auto* row = new QHBoxLayout(_chooserRow);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("Compte"), _chooserRow);
    label->setObjectName(QStringLiteral("fieldLabel"));
    row->addWidget(label);
    _chooser = new QComboBox(_chooserRow);
    _chooser->setObjectName(QStringLiteral("compteChooser"));
    _chooser->setMinimumWidth(220);
    // The width does not follow the longest account name, which could otherwise stretch the whole
    // screen.
    _chooser->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    row->addWidget(_chooser, 1);
    // `activated` answers the user's choice only, so `_majChooser` can change the current item
    // without coming back here.
    connect(_chooser, &QComboBox::activated, this, [this](int index) {
        // The first item, all accounts, was added without data: its variant is invalid and becomes
        // an empty choice.
        const QVariant id = _chooser->itemData(index);
        choisirCompte(id.isValid() ? std::optional<int64_t>(id.toLongLong()) : std::nullopt);
    });
    return _chooserRow;
}

// A change of tab leaves the chooser and the sheet as they are: only new figures refill them.
void PlanComptableScreen::_majEntetes() {
    // `_recalculer` and `choisirCompte` lower this flag; code that changes the figures by another
    // path must lower it too, or the headers keep the old ones.
    if (_entetesAJour) return;
    _majChooser();
    _majBilan();
    _entetesAJour = true;
}

void PlanComptableScreen::_majChooser() {
    // Emptying and refilling the box changes its index several times; none of these steps should
    // be announced as a choice.
    const QSignalBlocker block(_chooser);
    _chooser->clear();
    _chooser->addItem(QStringLiteral("Tous les comptes"));
    // An account without a local id could not be found back from the box, so it is not offered.
    for (const CompteComptable& c : _donnees.comptes)
        if (c.id) _chooser->addItem(vm::libelleCompte(c), QVariant::fromValue<qlonglong>(*c.id));
    // The account shown, which is the first one when the chosen one is gone.
    int current = 0;
    // Selects by `_choisi`, the ledger really displayed, and not by the id asked for. An id
    // missing from the box gives -1 and leaves item 0, all accounts.
    if (_choisi)
        if (const int i = _chooser->findData(QVariant::fromValue<qlonglong>(_choisi->compteId)); i >= 0) current = i;
    _chooser->setCurrentIndex(current);
}

// Builds the panel with empty amounts; `_majBilan` writes the figures and the two styling methods
// the colours. They find the widgets by object name and use the result without a null check, so a
// name changed here must change there too.
QWidget* PlanComptableScreen::_buildBilan() {
    _bilan = new QWidget(this);
    _bilan->setObjectName(QStringLiteral("bilanPanel"));
    auto* col = new QVBoxLayout(_bilan);
    col->setContentsMargins(0, 4, 0, 0);
    col->setSpacing(12);
    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    // Fills the grid two by two: indexes 0 and 1 take the first row, 2 and 3 the second. The four
    // tiles share the same inner label names, so a lookup must start from the tile.
    for (int i = 0; i < 4; ++i) {
        auto* tile = new QFrame(_bilan);
        tile->setObjectName(QString::fromUtf8(kTotaux[i].objectName));
        auto* t = new QVBoxLayout(tile);
        t->setContentsMargins(14, 12, 14, 12);
        auto* label = new QLabel(QString::fromUtf8(kTotaux[i].label), tile);
        label->setObjectName(QStringLiteral("bilanLabel"));
        label->setFont(kesoruFont(11, QFont::DemiBold));
        auto* montant = new QLabel(tile);
        montant->setObjectName(QStringLiteral("bilanMontant"));
        montant->setFont(kesoruFont(18, QFont::Bold));
        t->addWidget(label);
        t->addWidget(montant);
        grid->addWidget(tile, i / 2, i % 2);
    }
    col->addLayout(grid);

    auto* resultat = new QFrame(_bilan);
    resultat->setObjectName(QStringLiteral("bilanResultat"));
    auto* r = new QVBoxLayout(resultat);
    r->setContentsMargins(16, 14, 16, 14);
    auto* titre = new QLabel(resultat);
    titre->setObjectName(QStringLiteral("resultatTitre"));
    titre->setFont(kesoruFont(13, QFont::DemiBold));
    auto* montant = new QLabel(resultat);
    montant->setObjectName(QStringLiteral("resultatMontant"));
    montant->setFont(kesoruFont(22, QFont::Bold));
    r->addWidget(titre);
    r->addWidget(montant);
    col->addWidget(resultat);

    auto* equilibre = new QFrame(_bilan);
    equilibre->setObjectName(QStringLiteral("bilanEquilibre"));
    auto* e = new QHBoxLayout(equilibre);
    e->setContentsMargins(14, 10, 14, 10);
    auto* icone = new QLabel(equilibre);
    icone->setObjectName(QStringLiteral("equilibreIcone"));
    auto* texte = new QLabel(equilibre);
    texte->setObjectName(QStringLiteral("equilibreTexte"));
    texte->setWordWrap(true);
    e->addWidget(icone);
    e->addWidget(texte, 1);
    col->addWidget(equilibre);
    col->addStretch(1);
    return _bilan;
}

void PlanComptableScreen::_majBilan() {
    const BilanResult& b = _vues.bilan;
    // Same order as `kTotaux`: assets, liabilities with the result, income, expenses.
    const double montants[] = {b.totalActif, b.passifPlusResultat, b.totalProduits, b.totalCharges};
    for (int i = 0; i < 4; ++i)
        _bilan->findChild<QFrame*>(QString::fromUtf8(kTotaux[i].objectName))
            ->findChild<QLabel*>(QStringLiteral("bilanMontant"))
            ->setText(vm::fmt(montants[i]) + QStringLiteral(" FC"));
    // One test decides the title, the sign and, in `_styleBilanTones`, the colour, so the three
    // cannot contradict each other.
    const bool perte = vm::negatifAffiche(b.resultat);
    _bilan->findChild<QLabel*>(QStringLiteral("resultatTitre"))
        ->setText(QStringLiteral("RÉSULTAT NET (") + (perte ? QStringLiteral("PERTE") : QStringLiteral("BÉNÉFICE")) +
                  QStringLiteral(")"));
    // The sign is written by hand, hence the absolute value for a loss: -1500 becomes "-" followed
    // by the formatted 1500, without a second minus.
    _bilan->findChild<QLabel*>(QStringLiteral("resultatMontant"))
        ->setText(perte ? QStringLiteral("-") + vm::fmt(std::abs(b.resultat)) + QStringLiteral(" FC")
                        : QStringLiteral("+") + vm::fmt(b.resultat) + QStringLiteral(" FC"));
    const bool equilibre = _vues.equilibre();
    _bilan->findChild<QLabel*>(QStringLiteral("equilibreTexte"))
        ->setText(equilibre ? QStringLiteral("Bilan équilibré (Actif = Passif + Résultat)")
                            : QStringLiteral("Bilan déséquilibré : vérifiez vos écritures"));
    // New figures can turn a profit into a loss, so the tones are redone. Before the first
    // `_restyle` the palette is not known and this is skipped; that call will set them.
    if (_styledDark) _styleBilanTones(*_styledDark);
}

// ---- forms and deletions --------------------------------------------------------------------

// Refusals are red messages; a row written reads the lists again and goes to the server at once.
// Nothing written (no session) says nothing.
void PlanComptableScreen::_apresEnregistrement(RecordFormSheet* sheet, std::shared_ptr<bool> ecrit, const QString& fait) {
    // Only the first refusal is shown when several fields are wrong.
    connect(sheet, &RecordFormSheet::refused, this, [this](const FormErrors& errors) {
        if (!errors.empty()) SnackBar::error(this, errors.begin()->second);
    });
    // `ecrit` is shared because the save sets it and this handler reads it later, long after the
    // method that opened the form has returned. The list is read again before the message, and the
    // push goes last.
    connect(sheet, &RecordFormSheet::saved, this, [this, ecrit, fait] {
        if (!*ecrit) return;
        _rechargerDonnees();
        SnackBar::plain(this, fait);
        _lancerSync();
    });
}

// Without an account the form creates one, otherwise it edits the copy received, which stays valid
// even if the lists are reloaded while the form is open.
RecordFormSheet* PlanComptableScreen::_ouvrirFormulaireCompte(std::optional<CompteComptable> compte) {
    // Each line ties a column to its label. The opening balance needs its own conversions, a
    // number to editable text on the way in and typed text to a number on the way out.
    const FormOf<CompteComptable> form{
        {"compte_numero", QStringLiteral("Numéro de compte")},
        {"compte_nom", QStringLiteral("Nom du compte")},
        {"compte_type", QStringLiteral("Type"), {.choices = vm::types()}},
        {"solde_initial", QStringLiteral("Solde initial"), {},
         [](const CompteComptable& c) { return Json(vm::texteSolde(c.soldeInitial)); },
         [](const Json& held) { return Json(vm::soldeSaisi(sector::texteSaisi(held))); }},
    };
    std::vector<RecordField> fields = form.fields();
    // The rules read what was typed: blanks and "1 000" reach them.
    for (RecordField& f : fields) f.asTyped = f.kind == RecordField::Kind::Text;
    auto ecrit = std::make_shared<bool>(false);
    RecordFormSheet* sheet = RecordFormSheet::open(
        this,
        {.title = compte ? QStringLiteral("Modifier le compte") : QStringLiteral("Nouveau compte"),
         .objectName = QStringLiteral("compteFormSheet"),
         .cancelLabel = QStringLiteral("Annuler")},
        std::move(fields), form.values(vm::compteOuvert(compte)), form.saving([this, compte, ecrit](CompteComptable saisie) {
            // The lists as they are when "Enregistrer" is pressed: a reload may have come meanwhile.
            return enregistrement([this, compte, ecrit, saisie] {
                // The original account goes along with the typed one, and the current list and
                // company are read from the screen at this moment.
                const vm::Enregistrement e =
                    vm::enregistrerCompte(saisie, compte, _donnees.comptes, _companyId, DatabaseService::instance());
                *ecrit = e.id.has_value();
                return e.errors;
            });
        }));
    _apresEnregistrement(sheet, ecrit, QStringLiteral("Compte enregistré"));
    return sheet;
}

// Returns null when the accounts do not allow an entry, after showing the reason, so a caller has
// to test the result.
RecordFormSheet* PlanComptableScreen::_ouvrirFormulaireEcriture() {
    if (const std::optional<QString> refus = vm::refusEcriture(_donnees.comptes)) {
        SnackBar::error(this, *refus);
        return nullptr;
    }
    std::vector<std::pair<QString, QString>> comptes;
    comptes.reserve(_donnees.comptes.size());
    for (const CompteComptable& c : _donnees.comptes)
        if (c.id) comptes.emplace_back(QString::number(*c.id), vm::libelleCompte(c));
    // Taken once and reused for the opening values, the date conversion, the save and the upper
    // limit: a form opened at 23:59 and saved at 00:01 keeps a single reference day.
    const DateTime ouverture = Clock::now();
    // The accounts are chosen by their local id's text.
    const auto compte = [&comptes](const char* column, QString label, int64_t EcritureJournal::*member) -> FormOf<EcritureJournal>::Field {
        return {column, std::move(label), {.choices = comptes},
                [member](const EcritureJournal& e) { return Json(QString::number(e.*member)); },
                [](const Json& held) { return Json(vm::compteSaisi(sector::texteSaisi(held))); }};
    };
    // The amount's reader ignores its record, so the figure held by the opening entry is not
    // displayed.
    const FormOf<EcritureJournal> form{
        {"numero_piece", QStringLiteral("N° pièce")},
        {"date_ecriture", QStringLiteral("Date"), {}, [](const EcritureJournal& e) { return Json(e.dateEcriture.toDateOnly()); },
         [ouverture](const Json& held) { return sector::jourSaisi(held, ouverture); }},
        {"libelle", QStringLiteral("Libellé")},
        compte("compte_debit_id", QStringLiteral("Compte à débiter"), &EcritureJournal::compteDebitId),
        compte("compte_credit_id", QStringLiteral("Compte à créditer"), &EcritureJournal::compteCreditId),
        {"montant", QStringLiteral("Montant"), {}, [](const EcritureJournal&) { return Json(""); },
         [](const Json& held) { return Json(vm::montantSaisi(sector::texteSaisi(held))); }},
    };
    std::vector<RecordField> fields = form.fields();
    // As in the account form, only text fields keep the raw input; the date and the account
    // choices go through their own editors.
    for (RecordField& f : fields) f.asTyped = f.kind == RecordField::Kind::Text;
    auto ecrit = std::make_shared<bool>(false);
    RecordFormSheet* sheet = RecordFormSheet::open(
        this,
        {.title = QStringLiteral("Nouvelle écriture"),
         .objectName = QStringLiteral("ecritureFormSheet"),
         .cancelLabel = QStringLiteral("Annuler")},
        std::move(fields), form.values(vm::ecritureOuverte(_donnees.comptes, ouverture)),
        form.saving([this, ouverture, ecrit](EcritureJournal saisie) {
            return enregistrement([this, ouverture, ecrit, saisie] {
                // The accounts and the user are those of the moment of saving, while the reference
                // day remains that of the opening.
                const vm::Enregistrement e =
                    vm::enregistrerEcriture(saisie, ouverture, _donnees.comptes, _companyId,
                                            AuthService::instance().getCurrentUser(), DatabaseService::instance());
                *ecrit = e.id.has_value();
                return e.errors;
            });
        }));
    // Entries are dated from 2020 to tomorrow, read day first like every date of the screen.
    if (auto* date = qobject_cast<QDateEdit*>(sheet->form()->editor(QStringLiteral("date_ecriture")))) {
        date->setDisplayFormat(kJour);
        date->setDateRange(QDate(2020, 1, 1), lendemain(ouverture));
    }
    _apresEnregistrement(sheet, ecrit, QStringLiteral("Écriture ajoutée"));
    return sheet;
}

void PlanComptableScreen::_supprimerCompte(const CompteComptable& compte) {
    // Checked against all loaded entries and not against the period's: an account used only last
    // year must be recognised as used while this month is displayed.
    if (const std::optional<QString> refus = vm::refusSuppression(compte, _donnees.ecritures)) {
        SnackBar::error(this, *refus);
        return;
    }
    // The account is captured by value: `compte` refers into `_donnees.comptes`, which a
    // background reload can replace while the question is open.
    _confirmerSuppression(QStringLiteral("Supprimer ce compte ?"), vm::libelleCompte(compte),
                          [compte] { vm::supprimerCompte(compte, DatabaseService::instance()); },
                          QStringLiteral("Compte supprimé"));
}

void PlanComptableScreen::_supprimerEcriture(const EcritureJournal& ecriture) {
    // Captured by value for the same reason as an account. No refusal is tested first, so the
    // confirmation is the only step before the deletion.
    _confirmerSuppression(QStringLiteral("Supprimer cette écriture ?"), ecriture.libelle,
                          [ecriture] { vm::supprimerEcriture(ecriture, DatabaseService::instance()); },
                          QStringLiteral("Écriture supprimée"));
}

// "Annuler" or "Supprimer"; a deletion done reads the lists again and sends it at once.
void PlanComptableScreen::_confirmerSuppression(const QString& title, const QString& text, std::function<void()> supprimer,
                                                const QString& fait) {
    KesoruDialogContent content;
    content.title = title;
    content.text = text;
    // The position of a button is the answer tested below: 0 cancels and 1 deletes. Reordering
    // them would reverse the meaning.
    content.buttons = {{QStringLiteral("Annuler"), KesoruDialogButton::Style::Text},
                       {QStringLiteral("Supprimer"), KesoruDialogButton::Style::Destructive}};
    run(KesoruDialog::ask(this, content), QStringLiteral("Erreur : "), [this, supprimer, fait](int answer) {
        if (answer != 1) return;
        // A failed deletion stops here with its message: the lists are not read again, success is
        // not announced and nothing is sent.
        try {
            supprimer();
        } catch (const std::exception& e) {
            SnackBar::error(this, QStringLiteral("Erreur : ") + QString::fromUtf8(e.what()));
            return;
        }
        _rechargerDonnees();
        SnackBar::plain(this, fait);
        _lancerSync();
    });
}

// ---- look -----------------------------------------------------------------------------------

void PlanComptableScreen::_applyTheme() {
    // The base class applies its own look first; `_restyle` then covers the widgets that this
    // screen adds.
    ModuleList<PlanLigne>::_applyTheme();
    _restyle();
}

// The add button has no layout to move it, so `_afficherPages` places it again for the new size.
// `_restyle` returns at once when the palette is the same.
void PlanComptableScreen::resizeEvent(QResizeEvent* event) {
    ModuleList<PlanLigne>::resizeEvent(event);
    _restyle();
    _afficherPages();
}

void PlanComptableScreen::_restyle() {
    const bool dark = usesDarkPalette();
    // An empty `_styledDark` equals neither palette, so the first call goes through; later ones
    // stop here until the theme changes, which spares the cost of setting the style sheets again.
    if (_styledDark == dark) return;
    _styledDark = dark;
    _tabs->setStyleSheet(styles::tabBar(dark));
    _periodeButton->setStyleSheet(styles::outlinedButton(dark));
    _chooserRow->setStyleSheet(styles::mutedText(dark) + styles::fieldEditor(dark));
    for (int i = 0; i < 4; ++i) {
        const QString name = QString::fromUtf8(kTotaux[i].objectName);
        const QColor colour = couleurType(QString::fromUtf8(kTotaux[i].type), dark);
        auto* tile = _bilan->findChild<QFrame*>(name);
        // The border is limited to the tile by its object name: `QLabel` derives from `QFrame`,
        // and a plain `QFrame` rule would draw the bar beside the labels too.
        tile->setStyleSheet(styles::card(name, dark) +
                            QStringLiteral("QFrame#%1 { border-left: 4px solid %2; }").arg(name, styleColor(colour)));
        tile->findChild<QLabel*>(QStringLiteral("bilanLabel"))->setStyleSheet(styles::mutedText(dark));
        tile->findChild<QLabel*>(QStringLiteral("bilanMontant"))->setStyleSheet(styles::textColor(colour));
    }
    _styleBilanTones(dark);
}

// The result's and the equilibrium's tones follow the figures.
void PlanComptableScreen::_styleBilanTones(bool dark) {
    // Called for a new palette by `_restyle` and for new figures by `_majBilan`, because these
    // colours depend on both. A loss takes the danger tone, and a result that does not display as
    // negative the success tone.
    const bool perte = vm::negatifAffiche(_vues.bilan.resultat);
    _bilan->findChild<QFrame*>(QStringLiteral("bilanResultat"))
        ->setStyleSheet(styles::tonePanel(QStringLiteral("bilanResultat"), perte ? StatusTone::Danger : StatusTone::Success, dark));
    const bool equilibre = _vues.equilibre();
    const StatusTone tone = equilibre ? StatusTone::Success : StatusTone::Warning;
    _bilan->findChild<QFrame*>(QStringLiteral("bilanEquilibre"))
        ->setStyleSheet(styles::tonePanel(QStringLiteral("bilanEquilibre"), tone, dark));
    // The pixel ratio is passed so that the icon is drawn for the density of the current screen;
    // its colour is the text colour of the panel's tone.
    _bilan->findChild<QLabel*>(QStringLiteral("equilibreIcone"))
        ->setPixmap(materialIconPixmap(equilibre ? QStringLiteral("check_circle") : QStringLiteral("warning"),
                                       toneColors(tone, dark).text, 20, devicePixelRatioF()));
}

} // namespace kesoru
