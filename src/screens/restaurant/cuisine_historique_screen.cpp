/*
 * Lists the kitchen's past orders for a chosen period, one card per order, under a band showing
 * the period and the number of orders. A change of period runs _chargerPeriode, which writes the
 * dates in the band and then waits for the sync service. The rows it returns go to the list kit,
 * whose loaded signal updates the count and whose formatter builds the cards. The band is styled
 * apart from the kit, on theme changes and on resizes.
 */
#include "screens/restaurant/cuisine_historique_screen.h"

#include "core/clock.h"
#include "services/sync/sync_service.h"
#include "theme/kesoru_tokens.h"
#include "viewmodels/cuisine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <stdexcept>

namespace kesoru {

namespace {

QDate today() { return ListPeriod::today().to; }

// Seven days back with both ends named: on the 10th it runs from the 3rd to the 10th, eight
// calendar days.
ListPeriod semaineEcoulee() {
    const QDate t = today();
    return {t.addDays(-7), t};
}

// Maps the colour name given by tonCuisine to a tone of the theme; any name other than teal or
// grey becomes Warning.
StatusTone toneHistorique(const std::optional<QString>& kitchenStatus) {
    const QString t = restaurant::tonCuisine(kitchenStatus);
    if (t == QLatin1String("teal")) return StatusTone::Info;
    if (t == QLatin1String("grey")) return StatusTone::Neutral;
    return StatusTone::Warning;
}

QString courte(QDate d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

} // namespace

CuisineHistoriqueScreen::CuisineHistoriqueScreen(QWidget* parent)
    : ModuleList<RestaurantOrder>({.title = QStringLiteral("Historique cuisine"),
                                   .objectName = QStringLiteral("CuisineHistoriqueScreen"),
                                   .period = true,
                                   .initialPeriod = semaineEcoulee(),
                                   .periodDialogTitle = QStringLiteral("Période de l'historique"),
                                   .periodPresets = false,
                                   .periodFirstDay = restaurant::premierJourPeriode(today()),
                                   .search = false,
                                   .filterChips = false,
                                   .emptyText = restaurant::kAucuneCommandePeriode,
                                   .noMatchText = restaurant::kAucuneCommandePeriode},
                                  parent) {
    auto* band = new QWidget(this);
    band->setObjectName(QStringLiteral("historiqueBand"));
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(12, 4, 12, 4);
    _bandPeriod = new QLabel(band);
    _bandPeriod->setObjectName(QStringLiteral("bandPeriod"));
    _bandCount = new QLabel(QStringLiteral("0 commande(s)"), band);
    _bandCount->setObjectName(QStringLiteral("bandCount"));
    row->addWidget(_bandPeriod, 1);
    row->addWidget(_bandCount);
    // Under the title bar, on every page: the count stays in view after a failed reload.
    frameLayout()->insertWidget(1, band);

    setLoader([this](ListPeriod p) { return _chargerPeriode(p); });
    // Tied to loaded, so the count changes together with the rows and not when a period is merely
    // asked for.
    connect(this, &ModuleListScreen::loaded, this,
            [this] { _bandCount->setText(QString::number(rows().size()) + QStringLiteral(" commande(s)")); });
    setFormatter([](const RestaurantOrder& o) {
        CardView c;
        // A missing number and an empty one both show as "Table -".
        c.title = QStringLiteral("Table ") + (o.tableNumero && !o.tableNumero->isEmpty() ? *o.tableNumero : QStringLiteral("-"));
        // today() is asked for each card, so the date is worded against the current day even if
        // the screen stays open past midnight.
        c.trailing = restaurant::dateHistorique(o.createdAt, today()) + QLatin1Char(' ') + restaurant::formatHeure(o.createdAt);
        c.icon = QStringLiteral("history");
        const StatusTone tone = toneHistorique(o.kitchenStatus);
        c.iconColor = toneSolid(tone);
        // A status without a label gets no badge, though its tone still colours the icon.
        if (const QString label = restaurant::libelleCuisine(o.kitchenStatus); !label.isEmpty()) c.badges.push_back({label, tone});
        if (const QString serveur = o.serveurFullName(); !serveur.isEmpty()) c.lines << QStringLiteral("Serveur: ") + serveur;
        for (const RestaurantOrderItem& it : o.items) c.lines << restaurant::ligneCuisine(it);
        return c;
    });
}

void CuisineHistoriqueScreen::_applyTheme() {
    ModuleListScreen::_applyTheme();
    _styleBand();
}

// The palette changes with the width too (900 px).
void CuisineHistoriqueScreen::resizeEvent(QResizeEvent* event) {
    ModuleListScreen::resizeEvent(event);
    _styleBand();
}

// Theme and resize handlers both end here, possibly before the constructor has built the band,
// hence the null check.
void CuisineHistoriqueScreen::_styleBand() {
    if (!_bandPeriod) return;
    const KesoruDesktopPalette pal = modulePalette();
    const QString ink = QStringLiteral("QLabel { color: %1; font-weight: 600; }");
    _bandPeriod->setStyleSheet(ink.arg(pal.text().name(QColor::HexArgb)));
    _bandCount->setStyleSheet(ink.arg(pal.mutedText().name(QColor::HexArgb)));
}

QCoro::Task<std::vector<RestaurantOrder>> CuisineHistoriqueScreen::_chargerPeriode(ListPeriod period) {
    // Written before the wait, so the band names the period asked for even while loading or after
    // a failure.
    _bandPeriod->setText(QStringLiteral("📅 ") + courte(period.from) + QStringLiteral(" → ") + courte(period.to));
    // Only the calendar parts are passed, so both bounds are local midnights, the last day's being
    // its start.
    auto fetching = SyncService::fetchCuisineHistorique(DateTime::local(period.from.year(), period.from.month(), period.from.day()),
                                                         DateTime::local(period.to.year(), period.to.month(), period.to.day()));
    // No value means the fetch failed; an empty list is a valid answer and shows the empty text.
    std::optional<std::vector<RestaurantOrder>> orders = co_await fetching;
    // The kit keeps the rows of the last load that answered and offers "Réessayer".
    if (!orders) throw std::runtime_error("Connexion Internet requise");
    co_return std::move(*orders);
}

} // namespace kesoru
