/*
 * Shows the kitchen's orders as cards, each with one button that moves its order on, and makes a
 * PDF report of a chosen period. The view model holds the orders: the list's loader makes it load
 * and copies the result into the rows, and its later changes replace the rows only when a
 * signature of them has moved. The report takes another path, from the period dialog to a server
 * read, the PDF and the share service, and leaves the rows alone.
 */
#include "screens/restaurant/cuisine_screen.h"

#include "core/clock.h"
#include "screens/restaurant/cuisine_historique_screen.h"
#include "services/auth_service.h"
#include "services/database/company_store.h"
#include "services/sync/sync_service.h"
#include "theme/kesoru_tokens.h"
#include "utils/print_share_service.h"
#include "documents/restaurant_documents.h"
#include "widgets/date_range_dialog.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QToolButton>

namespace kesoru {

using restaurant::Cuisine;

namespace {

// A tone word other than the two tested falls to Warning, so a status the mapping does not expect
// still gets a colour.
StatusTone toneCuisine(const std::optional<QString>& kitchenStatus) {
    const QString t = restaurant::tonCuisine(kitchenStatus);
    if (t == QLatin1String("teal")) return StatusTone::Info;
    if (t == QLatin1String("grey")) return StatusTone::Neutral;
    return StatusTone::Warning;
}

QDate today() { return ListPeriod::today().to; }

} // namespace

CuisineScreen::CuisineScreen(QWidget* parent)
    : ModuleList<RestaurantOrder>({.title = QStringLiteral("Cuisine"),
                                   .objectName = QStringLiteral("CuisineScreen"),
                                   .search = false,
                                   .filterChips = false,
                                   .emptyText = QStringLiteral("Aucune commande en cuisine"),
                                   .noMatchText = QStringLiteral("Aucune commande en cuisine")},
                                  parent),
      _vm(std::make_unique<Cuisine>()) {
    setLoader([this](ListPeriod) { return _lire(); });
    setFormatter([this](const RestaurantOrder& o) {
        CardView c;
        // An absent number and an empty one both give "Table -".
        c.title = QStringLiteral("Table ") + (o.tableNumero && !o.tableNumero->isEmpty() ? *o.tableNumero : QStringLiteral("-"));
        c.trailing = restaurant::formatHeure(o.createdAt);
        c.subtitle = o.clientName && !o.clientName->isEmpty() ? *o.clientName : QStringLiteral("Client");
        c.icon = QStringLiteral("restaurant");
        const StatusTone tone = toneCuisine(o.kitchenStatus);
        c.iconColor = toneSolid(tone);
        c.badges.push_back({restaurant::libelleCuisine(o.kitchenStatus), tone});
        if (const QString serveur = o.serveurFullName(); !serveur.isEmpty()) c.lines << QStringLiteral("Serveur: ") + serveur;
        for (const RestaurantOrderItem& it : o.items) {
            c.lines << restaurant::ligneCuisine(it);
            if (it.notes && !it.notes->isEmpty()) c.lines << QStringLiteral("📝 ") + *it.notes;
        }
        // The view model tracks running changes by server id, so an order without one counts as
        // free and keeps its button enabled.
        const bool free = !(o.serverId && _vm->enCours(*o.serverId));
        // Only an order in preparation offers "Prêt à servir"; every other status, an absent one
        // included, offers "Servi".
        if (o.kitchenStatus == restaurant::kEnPreparation)
            c.buttons.push_back({QStringLiteral("mark_ready"), QStringLiteral("Prêt à servir"), true, free});
        else
            c.buttons.push_back({QStringLiteral("mark_served"), QStringLiteral("Servi"), true, free});
        return c;
    });
    // The same string is the button's id in the formatter and the action given to the view model,
    // so renaming it in one place alone leaves a button that does nothing.
    for (const QString& action : {QStringLiteral("mark_ready"), QStringLiteral("mark_served")})
        onAction(action, [this, action](const RestaurantOrder& o) { run(_vm->_changerStatut(o, action), QString()); });

    addMenuAction(QStringLiteral("Historique"), [this] { _ouvrirHistorique(); });
    addMenuAction(QStringLiteral("Rapport PDF par période"), [this] { _genererRapportPeriode(); });

    // The view model is stopped when the screen closes and once more in the destructor, which
    // covers a screen destroyed without closing first.
    connect(this, &KesoruScreen::screenClosed, _vm.get(), &Cuisine::arreter);
    connect(_vm.get(), &Cuisine::changed, this, &CuisineScreen::_onChanged);
    // In the message's own colour: a lost reply's check and verdict are not failures.
    connect(_vm.get(), &Cuisine::message, this, [this](const QString& text, StatusTone ton) { SnackBar::inTone(this, text, ton); });
    if (refreshButton()) {
        // Drops the button's existing connections to this screen, so that a press runs only the
        // view model's refresh. It has to come before the new connect, which it would otherwise
        // remove too.
        refreshButton()->disconnect(this);
        connect(refreshButton(), &QToolButton::clicked, this, [this] { run(_vm->_refresh(), QStringLiteral("❌ ")); });
    }
}

CuisineScreen::~CuisineScreen() { _vm->arreter(); }

void CuisineScreen::_charger() {
    // The base load goes first; demarrer then follows on every call, as no flag here marks the
    // first one.
    ModuleListScreen::_charger();
    _vm->demarrer();
}

QCoro::Task<std::vector<RestaurantOrder>> CuisineScreen::_lire() {
    try {
        _vm->_charger();
    } catch (const std::exception& e) {
        // The error is shown, then thrown again, so the load ends as a failure and not as an empty
        // kitchen.
        SnackBar::error(this, QStringLiteral("❌ ") + QString::fromUtf8(e.what()));
        throw;
    }
    // The signature described the rows that this load is about to replace.
    _signature.clear();
    co_return _vm->orders();
}

void CuisineScreen::_onChanged() {
    // While a load runs, or before the first one has ended, the loader brings the rows itself, so
    // a change signalled then is left out.
    if (_vm->loading() || !isLoaded() || isLoading()) return;
    // Ticks redraw only when what the cards show moved.
    QString sig;
    // Order 12 with status X, no update time, two items and a change running adds "12X2b;". When
    // the change ends this becomes "12X2;", the signatures differ and the button is enabled again.
    // A card field that can change on its own has to be part of this string to be redrawn.
    for (const RestaurantOrder& o : _vm->orders())
        sig += QString::number(o.serverId.value_or(-1)) + o.kitchenStatus.value_or(QString()) +
               o.kitchenStatusUpdatedAt.value_or(QString()) + QString::number(o.items.size()) +
               (o.serverId && _vm->enCours(*o.serverId) ? QStringLiteral("b;") : QStringLiteral(";"));
    if (sig == _signature) return;
    _signature = sig;
    setRows(_vm->orders());
}

CuisineHistoriqueScreen* CuisineScreen::_ouvrirHistorique() {
    Navigator* nav = Navigator::of(this);
    // With no navigator above the screen nothing is created, and the caller gets null.
    if (!nav) return nullptr;
    auto* page = new CuisineHistoriqueScreen;
    (void)nav->push(page, QStringLiteral("CuisineHistoriqueScreen"));
    return page;
}

void CuisineScreen::_genererRapportPeriode() {
    // The day is read once, so the proposed range and the dialog's bound agree even around
    // midnight. On 15 March the dialog proposes 8 to 15 March, eight days counting both ends.
    const QDate t = today();
    const DateRangeDialog::Range current{t.addDays(-7), t};
    run(DateRangeDialog::pick(this, QStringLiteral("Période du rapport"), restaurant::premierJourPeriode(t), t, current),
        QString(), [this](std::optional<DateRangeDialog::Range> range) {
            // No range means no period was chosen, and no report is started.
            if (range) _rapportPour(range->first, range->second);
        });
}

void CuisineScreen::_rapportPour(QDate from, QDate to) {
    SnackBar::plain(this, QStringLiteral("Génération du rapport..."));
    // Both bounds are built from the year, month and day alone, so no time of day chosen here
    // reaches the server read.
    run(SyncService::fetchCuisineHistorique(DateTime::local(from.year(), from.month(), from.day()),
                                            DateTime::local(to.year(), to.month(), to.day())),
        QStringLiteral("Erreur : "), [this, from, to](std::optional<std::vector<RestaurantOrder>> orders) {
            // No value and an empty list are different answers: the first is reported as a missing
            // connection, the second as a period without orders.
            if (!orders) {
                SnackBar::error(this, QStringLiteral("Connexion Internet requise pour générer le rapport"));
                return;
            }
            if (orders->empty()) {
                SnackBar::warning(this, restaurant::kAucuneCommandePeriode);
                return;
            }
            _exporterPdf(std::move(*orders), from, to);
        });
}

void CuisineScreen::_exporterPdf(std::vector<RestaurantOrder> orders, QDate from, QDate to) {
    // The company stays an empty object when there is no company id or no local row for it, and
    // the report is built all the same.
    Json company = Json::object();
    if (const std::optional<int64_t> id = AuthService::instance().getCompanyId())
        if (const std::optional<Json> row = CompanyStore().getCompanyLocal(*id)) company = *row;
    run(restaurant::buildRapportCuisinePdf(company, std::move(orders), from, to), QStringLiteral("Erreur : "),
        [this, from, to](QByteArray pdf) {
            const QString name = restaurant::nomFichierRapportCuisine(from, to);
            // Emitted before sharing starts, so a listener gets the bytes whatever becomes of the
            // share.
            emit documentBuilt(name, pdf);
            run(PrintShareService::instance().sharePdf(this, pdf, name), QStringLiteral("Erreur : "));
        });
}

} // namespace kesoru
