/*
 * Shows the profit made on each product over a period, as cards with totals above them, to
 * administrators only. The period and its "today" flag drive everything: changing them rewrites
 * the band under the title and asks the frame to reload, which comes back through `_startLoad`.
 * That step checks the user, refreshes the dollar rate, then reads the rows. The cards and the
 * totals are both worked out from the rows with the rate held at that moment, so the rate has to
 * be set before the rows are handed over.
 */
#include "screens/caisse/benefices_produits_screen.h"

#include "core/clock.h"
#include "core/log.h"
#include "services/auth_service.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "theme/kesoru_icons.h"
#include "theme/kesoru_tokens.h"
#include "utils/money_format.h"
#include "widgets/date_range_dialog.h"
#include "widgets/kesoru_title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>

namespace kesoru {

namespace {

namespace vm = benefices;
const QString kFc = QStringLiteral("FC");
const QString kUsd = QStringLiteral("USD");

QDate today() {
    const DateTime now = Clock::now();
    return {now.year(), now.month(), now.day()};
}

QString jour(const DateTime& at) { return QString::asprintf("%02d/%02d/%04d", at.day(), at.month(), at.year()); }

CardView carteProduit(const vm::ProduitBenefice& r, double taux) {
    CardView c;
    c.title = r.productName;
    c.trailing = vm::vendus(r.quantiteVendue);
    c.trailingTone = StatusTone::Neutral;
    c.icon = QStringLiteral("inventory_2");
    c.lines = {QStringLiteral("Prix d'achat : ") + vm::montant(r, taux, r.prixAchatMoyen),
               QStringLiteral("Prix de vente : ") + vm::montant(r, taux, r.prixVenteMoyen),
               QStringLiteral("Total vendu : ") + vm::montant(r, taux, r.totalVente)};
    c.amount = QStringLiteral("Bénéfice : ") + vm::montant(r, taux, r.totalBenefice);
    // The tone comes from the same product and rate as the amount beside it, so a loss shows in
    // the danger colour.
    c.amountTone = vm::enPerte(r, taux) ? StatusTone::Danger : StatusTone::Success;
    return c;
}

} // namespace

BeneficesProduitsScreen::BeneficesProduitsScreen(QWidget* parent)
    : ModuleList<vm::ProduitBenefice>({.title = QStringLiteral("Bénéfices par produit"),
                                       .objectName = QStringLiteral("BeneficesProduitsScreen"),
                                       .search = false,
                                       .filterChips = false,
                                       .emptyText = QStringLiteral("Aucune vente sur cette période")},
                                      parent),
      _periode(_rangeAujourdhui()) {
    // Captures the screen, not the rate: each card reads `_taux` when it is formatted.
    setFormatter([this](const vm::ProduitBenefice& r) { return carteProduit(r, _taux); });
    setFigures([this](const std::vector<vm::ProduitBenefice>& rows) {
        std::vector<ModuleFigure> out;
        // With no rows there are no figures, and the frame's empty text stands alone.
        if (rows.empty()) return out;
        const vm::Totaux t = vm::totaux(rows, _taux);
        // The sign is tested after rounding to the decimals of the currency, so that a total shown
        // as zero is not coloured as a loss: -0.3 FC rounds to 0 and stays in the success tone.
        out = {{QStringLiteral("Total ventes (FC)"), money::avecSymbole(t.venteFc, kFc), {}, StatusTone::Info},
               {QStringLiteral("Bénéfice total (FC)"), money::avecSymbole(t.beneficeFc, kFc), {},
                money::arrondi(t.beneficeFc, 0) < 0 ? StatusTone::Danger : StatusTone::Success}};
        // The dollar figures appear only when the totals report dollar sales. Their sign is tested
        // at two decimals: -0.30 USD is a loss, -0.004 USD is not.
        if (t.hasUsd) {
            out.push_back({QStringLiteral("Total ventes (USD)"), money::avecSymbole(t.venteUsd, kUsd), {}, StatusTone::Info});
            out.push_back({QStringLiteral("Bénéfice total (USD)"), money::avecSymbole(t.beneficeUsd, kUsd), {},
                           money::arrondi(t.beneficeUsd, 2) < 0 ? StatusTone::Danger : StatusTone::Success});
        }
        return out;
    });

    // The calendar as the kit's period button writes it.
    _periodeButton = titleBar()->addAction(KesoruIcon::Info, QStringLiteral("Choisir une période"), [this] { _choisirPeriode(); });
    // The title bar's action is created with an icon; it is emptied here and the button switched
    // to text, so that only the calendar character shows.
    _periodeButton->setIcon(QIcon());
    _periodeButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    _periodeButton->setText(QStringLiteral("📅"));
    // Hidden until `_startLoad` has established that the user is an administrator.
    _periodeButton->hide();

    _band = new QWidget(this);
    _band->setObjectName(QStringLiteral("bandeauPeriode"));
    auto* row = new QHBoxLayout(_band);
    row->setContentsMargins(14, 8, 14, 8);
    _bandeau = new QLabel(_band);
    _bandeau->setObjectName(QStringLiteral("bandeauTexte"));
    _aujourdhuiButton = new QPushButton(QStringLiteral("Aujourd'hui"), _band);
    _aujourdhuiButton->setObjectName(QStringLiteral("aujourdhuiButton"));
    _aujourdhuiButton->setCursor(Qt::PointingHandCursor);
    connect(_aujourdhuiButton, &QPushButton::clicked, this, [this] { _revenirAujourdhui(); });
    row->addWidget(_bandeau, 1);
    row->addWidget(_aujourdhuiButton);
    headerLayout()->addWidget(_band);
    // Comes last, since it writes into the label and the button created just above.
    _bandeauPeriode();
}

BeneficesProduitsScreen::~BeneficesProduitsScreen() = default;

// Covers the whole day, from 00:00:00 to 23:59:59. It is static because the constructor calls it
// while the members are still being initialised.
std::pair<DateTime, DateTime> BeneficesProduitsScreen::_rangeAujourdhui() {
    const QDate t = today();
    return {DateTime::local(t.year(), t.month(), t.day()), DateTime::local(t.year(), t.month(), t.day(), 23, 59, 59)};
}

void BeneficesProduitsScreen::_bandeauPeriode() {
    // The flag, not the dates, chooses the wording; the return button shows only when the flag is
    // off.
    _bandeau->setText(_aujourdhui ? QStringLiteral("Aujourd'hui (") + jour(_periode.first) + QLatin1Char(')')
                                  : QStringLiteral("Période : ") + jour(_periode.first) + QStringLiteral(" → ") +
                                        jour(_periode.second));
    _aujourdhuiButton->setVisible(!_aujourdhui);
}

// Access first: a user who is not an administrator gets the refusal and nothing is read.
void BeneficesProduitsScreen::_startLoad(int generation, ListPeriod) {
    AuthService& auth = AuthService::instance();
    // Read again at each load, so a change of user takes effect at the next reload.
    _isAdmin = vm::isAdmin(auth.getCurrentUser());
    _periodeButton->setVisible(_isAdmin);
    if (!_isAdmin) {
        showRestricted(QStringLiteral("Accès réservé aux administrateurs"),
                       QStringLiteral("Le prix d'achat et la marge par produit ne sont visibles que pour les comptes "
                                      "administrateur."));
        return;
    }
    const std::optional<int64_t> company = auth.getCompanyId();
    if (!company) {
        // Without a company nothing can be read: the load still has to end, and it does so with
        // the rows already held.
        _finishLoad(generation, rows());
        return;
    }
    try {
        DatabaseService& db = DatabaseService::instance();
        // Set before the rows are delivered, because cards and totals use it. The rate held so far
        // is passed along with the company's record.
        _taux = vm::tauxOf(CompanyStore(db).getCompanyLocal(*company), _taux);
        _finishLoad(generation, vm::charger(db, *company, _periode.first, _periode.second));
    } catch (...) {
        // An exception from the store ends this load with a message instead of leaving the method.
        _loadFailed(generation, QStringLiteral("Erreur de lecture locale : ") + describeError(std::current_exception()));
    }
}

void BeneficesProduitsScreen::setPeriode(QDate from, QDate to) {
    _periode = {DateTime::local(from.year(), from.month(), from.day()), DateTime::local(to.year(), to.month(), to.day())};
    // Cleared even when the chosen range is today's date: the band then reads "Période" and offers
    // the way back.
    _aujourdhui = false;
    _bandeauPeriode();
    reload();
}

void BeneficesProduitsScreen::_choisirPeriode() {
    // The method is public, so hiding the button is not enough to keep other users out.
    if (!_isAdmin) return;
    const QDate t = today();
    const DateTime& a = _periode.first;
    const DateTime& b = _periode.second;
    // The bounds run from 1 January two years back to today: on any day of 2025, from 1 January
    // 2023. The current period is preselected.
    run(DateRangeDialog::pick(this, QStringLiteral("Période"), QDate(t.year() - 2, 1, 1), t,
                              {QDate(a.year(), a.month(), a.day()), QDate(b.year(), b.month(), b.day())}),
        QString(), [this](std::optional<DateRangeDialog::Range> range) {
            // A dialog closed without a choice gives an empty value, and the period stays as it
            // was.
            if (range) setPeriode(range->first, range->second);
        });
}

void BeneficesProduitsScreen::_revenirAujourdhui() {
    // Worked out afresh, so a screen left open past midnight returns to the new day.
    _periode = _rangeAujourdhui();
    _aujourdhui = true;
    _bandeauPeriode();
    reload();
}

void BeneficesProduitsScreen::_applyTheme() {
    ModuleList<vm::ProduitBenefice>::_applyTheme();
    const bool dark = usesDarkPalette();
    // Runs at every resize: the style sheets are rebuilt only when the palette changes. The
    // optional starts empty, so the first call always goes through.
    if (_styledDark == dark) return;
    _styledDark = dark;
    _band->setStyleSheet(styles::tonePanel(_band->objectName(), StatusTone::Info, dark, 8));
    _aujourdhuiButton->setStyleSheet(styles::textButton(StatusTone::Info, dark));
}

// The palette follows the width (dark only on the desktop layout), known once the screen is sized.
void BeneficesProduitsScreen::resizeEvent(QResizeEvent* event) {
    ModuleList<vm::ProduitBenefice>::resizeEvent(event);
    _applyTheme();
}

} // namespace kesoru
