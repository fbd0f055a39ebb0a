/*
 * Shows the restaurant's tables from the local store, opens the order of the one tapped and
 * creates new ones on the server. The loader reads the store and asks for the realtime connection;
 * the first load also starts a timer and listens to realtime events. Both lead to _poll, which
 * synchronises, reads the store again and replaces the rows without a visible load. The company id
 * found by the loader is shared with _poll, which does nothing until there is one.
 */
#include "screens/restaurant/tables_restaurant_screen.h"

#include "screens/restaurant/commande_restaurant_screen.h"
#include "services/auth_service.h"
#include "services/database/restaurant_store.h"
#include "services/realtime_service.h"
#include "services/restaurant_service.h"
#include "theme/busy_button.h"
#include "viewmodels/caisse_restaurant.h"
#include "viewmodels/restaurant_admin.h"
#include "widgets/navigator.h"
#include "widgets/operation_notice.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <QPushButton>

#include <atomic>
#include <memory>
#include <set>
#include <utility>

namespace kesoru {

namespace {
constexpr std::chrono::milliseconds kTick{3000};
// Shared by all screens of this type and kept as a plain count of milliseconds, so that it can be
// atomic.
std::atomic<std::chrono::milliseconds::rep> gTickMs{kTick.count()};
const QString kNumeroRequis = QStringLiteral("Le numéro est requis");
} // namespace

// The match is exact, case included: "Libre" would fall through to Info.
StatusTone toneStatutTable(const QString& status) {
    if (status == QLatin1String("libre")) return StatusTone::Success;
    if (status == QLatin1String("occupe")) return StatusTone::Danger;
    if (status == QLatin1String("reserve")) return StatusTone::Warning;
    if (status == QLatin1String("maintenance")) return StatusTone::Neutral;
    return StatusTone::Info;
}

// Read when a screen first loads, so a new interval applies to screens loaded afterwards; a timer
// already started keeps the value it was given.
void TablesRestaurantScreen::setTickInterval(std::chrono::milliseconds interval) { gTickMs = interval.count(); }
void TablesRestaurantScreen::resetTickInterval() { gTickMs = kTick.count(); }

TablesRestaurantScreen::TablesRestaurantScreen(QWidget* parent)
    : ModuleList<RestaurantTable>({.title = QStringLiteral("Tables"),
                                   .objectName = QStringLiteral("TablesRestaurantScreen"),
                                   .search = false,
                                   .filterChips = false,
                                   .emptyText = QStringLiteral("Aucune table"),
                                   .noMatchText = QStringLiteral("Aucune table"),
                                   .addLabel = QStringLiteral("Nouvelle table"),
                                   .clickAction = QStringLiteral("ouvrir")},
                                  parent) {
    setLoader([this](ListPeriod) { return _lire(); });
    setFormatter([](const RestaurantTable& t) {
        CardView c;
        c.title = QStringLiteral("Table ") + t.numero;
        // Number 7 named Terrasse gives "Table 7 - Terrasse"; without a name, or with an empty
        // one, the title stays "Table 7".
        if (t.nom && !t.nom->isEmpty()) c.title += QStringLiteral(" - ") + *t.nom;
        const StatusTone tone = toneStatutTable(t.status);
        c.badges.push_back({t.status, tone});
        c.icon = QStringLiteral("table_restaurant");
        c.iconColor = toneSolid(tone);
        c.trailing = QStringLiteral("›");
        return c;
    });
    // The cards all have the same parts, with no extra lines or buttons, so a single kind serves
    // every row.
    setHeightKind([](const RestaurantTable&) { return 0; });
    onAction(QStringLiteral("ouvrir"), [this](const RestaurantTable& t) { _ouvrirCommande(t); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { _showAddDialog(); });
    operation_notice::follow(this, _creation);
}

TablesRestaurantScreen::~TablesRestaurantScreen() = default;

void TablesRestaurantScreen::_charger() {
    ModuleListScreen::_charger();
    // Loading happens again at each reload, but the timer and the realtime connection must be set
    // up once. Without this flag every reload would add another of each, and the polls would
    // multiply.
    if (_started) return;
    _started = true;
    addTimer(std::chrono::milliseconds(gTickMs.load()), [this] { _poll(); });
    // Whatever the event, the tick reads the server's state again.
    connect(&RealtimeService::instance(), &RealtimeService::eventReceived, this, [this](const QString&) {
        if (mounted()) _poll();
    });
}

std::vector<RestaurantTable> TablesRestaurantScreen::_lireMiroir() const {
    std::vector<RestaurantTable> tables;
    // No company gives an empty list, not an error.
    if (!_companyId) return tables;
    for (const Json& row : RestaurantStore().getAllRestaurantTables(*_companyId)) tables.push_back(RestaurantTable::fromMap(row));
    return tables;
}

QCoro::Task<std::vector<RestaurantTable>> TablesRestaurantScreen::_lire() {
    std::vector<RestaurantTable> tables;
    try {
        // Taken again at each load, so a reload follows a change of company and the polls after it
        // use the new id.
        _companyId = AuthService::instance().getCompanyId();
        if (_companyId) {
            (void)RealtimeService::instance().ensureConnected(*_companyId);
            tables = _lireMiroir();
        }
    } catch (const std::exception& e) {
        // A failed load is shown and thrown again, unlike a failed poll, which stays silent.
        SnackBar::error(this, QStringLiteral("❌ ") + QString::fromUtf8(e.what()));
        throw;
    }
    co_return tables;
}

void TablesRestaurantScreen::_poll() {
    // A load under way brings its own rows, so the tick is skipped and the next one catches up.
    if (!mounted() || isLoading() || !_companyId) return;
    run(restaurant::synchroniserEnSilence(), QString(), [this](bool synced) {
        // Loading is tested a second time because a load may have started while the
        // synchronisation ran. After a failed synchronisation the rows stay as they are.
        if (!synced || isLoading()) return;
        // Counts the synchronisations that succeeded, even when the store read that follows fails.
        ++_ticksSynchronised;
        std::vector<RestaurantTable> tables;
        // The error is swallowed here: with a poll every few seconds, a message would come back at
        // each tick.
        try {
            tables = _lireMiroir();
        } catch (const std::exception&) {
            return; // the list keeps showing what it had
        }
        setRows(std::move(tables));
    });
}

void TablesRestaurantScreen::_ouvrirCommande(RestaurantTable table) {
    Navigator* nav = Navigator::of(this);
    // A second tap before the first order screen shows would open another over it.
    if (!nav || _commandeOuverte) return;
    // Set before the push, so a second tap handled in between already finds it. It is cleared in a
    // callback of its own, apart from the one that reloads the list.
    _commandeOuverte = true;
    run(nav->push(new CommandeRestaurantScreen(std::move(table)), QStringLiteral("CommandeRestaurantScreen")), QString(),
        [this](QVariant) { reload(); }, [this] { _commandeOuverte = false; });
}

RecordFormSheet* TablesRestaurantScreen::_showAddDialog() {
    // Filled by the validation and read at the saved signal; both callbacks share it, so it
    // outlives this call.
    auto typed = std::make_shared<std::pair<QString, QString>>(); // the number and the name
    RecordFormSheet* sheet = RecordFormSheet::open(
        this,
        {.title = QStringLiteral("Nouvelle table"), .objectName = QStringLiteral("nouvelleTable"), .saveLabel = QStringLiteral("Ajouter"),
         .heightFraction = 0.5, .cancelLabel = QStringLiteral("Annuler")},
        {{.key = QStringLiteral("numero"), .label = QStringLiteral("Numéro *"), .asTyped = true},
         {.key = QStringLiteral("nom"), .label = QStringLiteral("Nom (optionnel)"), .asTyped = true}},
        Json{{"numero", ""}, {"nom", ""}}, [this, typed](Json v) -> QCoro::Task<FormErrors> {
            // A value that is not a string counts as empty, and spaces around the text are
            // dropped.
            const auto text = [&v](const char* key) {
                return v[key].is_string() ? toQString(v[key].get<std::string>()).trimmed() : QString();
            };
            // Only the number is required: three spaces are refused, " 12 " is kept as "12", and
            // an empty name passes.
            if (text("numero").isEmpty()) {
                SnackBar::warning(this, kNumeroRequis);
                co_return FormErrors{{QStringLiteral("numero"), kNumeroRequis}};
            }
            *typed = {text("numero"), text("nom")};
            co_return FormErrors{};
        });
    operation_notice::bind(sheet->saveButton(), _creation);
    // The dialog closes, then the table goes, once, whatever is pressed meanwhile.
    connect(sheet, &RecordFormSheet::saved, this, [this, typed] { _creer(typed->first, typed->second); });
    return sheet;
}

void TablesRestaurantScreen::_creer(QString numero, QString nom) {
    // A call made while a creation runs sends nothing.
    if (_creation->isBusy()) return;
    // As for the waiters, the server ids already listed go with the request, and rows without one
    // are skipped.
    std::set<int64_t> connus;
    for (const RestaurantTable& t : rows())
        if (t.serverId) connus.insert(*t.serverId);
    run(restaurant::creerTable(*_creation, std::move(numero), std::move(nom), std::move(connus)), QString(),
        [this](const OperationResult& r) {
            // Nothing was sent, so there is nothing to synchronise and the list is left alone.
            if (r.kind == OperationResult::Kind::NotSent) {
                SnackBar::error(this, QStringLiteral("Session invalide"));
                return;
            }
            // The new table reaches the list through the store, after a synchronisation. The
            // reload follows whatever that synchronisation answers, whereas _poll stops at a
            // failed one.
            if (operation_notice::show(this, r, QStringLiteral("Table ajoutée ✅"), QStringLiteral("Erreur")))
                run(restaurant::synchroniserEnSilence(), QString(), [this](bool) { reload(); });
        });
}

} // namespace kesoru
