/*
 * Checks how sales, deliveries, expenses and other records add up to cash entries, exits and
 * balances, kept apart in francs and dollars. The tests build records dated in or around a single
 * day and pass them to one compute call with the period bounds and an exchange rate. Records that
 * must not count are mixed in with those that must, so an exact total proves both the sums and the
 * exclusions.
 */
#include "utils/cash_summary_calculator.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kesoru;

namespace {

// The period is one full day, to the second. kBefore lies one second before kStart and kAfter one
// second after kEnd, so an error at either bound changes a total.
const DateTime kStart = DateTime::local(2027, 3, 7);
const DateTime kEnd = DateTime::local(2027, 3, 7, 23, 59, 59);
const DateTime kIn = DateTime::local(2027, 3, 7, 12);
const DateTime kBefore = DateTime::local(2027, 3, 6, 23, 59, 59);
const DateTime kAfter = DateTime::local(2027, 3, 8);

// Total and change are left at their defaults here; the test on change sets them itself.
Vente sale(double paid, const char* currency, DateTime at, bool cancelled = false) {
    Vente v;
    v.montantPaye = paid;
    v.paymentCurrency = QString::fromLatin1(currency);
    v.dateVente = at;
    v.cancelled = cancelled;
    return v;
}

TEST(CashSummaryCalculator, SalesCountByDateInclusiveBoundsAndDollarSalesComeBackToDollars) {
    // "CDF" and "FC" both mean francs, so the two sales lying exactly on the bounds give 1000 +
    // 2000 = 3000. The two sales a second outside and the cancelled one add nothing.
    const std::vector<Vente> ventes = {
        sale(1000, "CDF", kStart), sale(2000, "FC", kEnd), sale(28000, "USD", kIn),
        sale(500, "CDF", kBefore), sale(700, "CDF", kAfter), sale(9000, "CDF", kIn, true),
    };
    const CashSummaryResult r =
        CashSummaryCalculator::compute({.periodStart = kStart, .periodEnd = kEnd, .rate = 2800, .ventes = ventes});
    EXPECT_DOUBLE_EQ(r.entreesFc, 3000);
    // A dollar sale is stored in francs and divided by the rate: 28000 / 2800 = 10.
    EXPECT_DOUBLE_EQ(r.entreesUsd, 10);
    // There are no exits in this test, so the balances equal the entries.
    EXPECT_DOUBLE_EQ(r.soldeFc, 3000);
    EXPECT_DOUBLE_EQ(r.soldeUsd, 10);

    // Without a usable rate the paid amount is taken as it stands.
    const CashSummaryResult raw =
        CashSummaryCalculator::compute({.periodStart = kStart, .periodEnd = kEnd, .rate = 0, .ventes = ventes});
    EXPECT_DOUBLE_EQ(raw.entreesUsd, 28000);
}

TEST(CashSummaryCalculator, ASaleWithReturnsCountsItsPaidAmountLessItsRefundsCancelledOrNot) {
    // A cancelled sale normally counts for nothing, but one with an entry in the refund map counts
    // its paid amount less the refund.
    struct Case {
        const char* name;
        Vente vente;
        std::optional<double> refunded; // none: the sale has no return
        double fc, usd;
    };
    const auto withId = [](Vente v, int64_t id) {
        v.id = id;
        return v;
    };
    // A refund of 0 is not the same as no refund: the exchange keeps its full 9000, while the sale
    // without returns gives 0. The dollar case subtracts in francs before dividing: (28000 -
    // 14000) / 2800 = 5. The sale's own date still decides, so one dated after the period gives 0
    // despite its refund.
    const Case cases[] = {
        {"one line of three refunded", withId(sale(9000, "CDF", kIn, true), 1), 3000, 6000, 0},
        {"an exchange refunds nothing", withId(sale(9000, "CDF", kIn, true), 2), 0, 9000, 0},
        {"every line refunded", withId(sale(9000, "CDF", kIn, true), 3), 9000, 0, 0},
        {"dollars, in francs as stored", withId(sale(28000, "USD", kIn, true), 4), 14000, 0, 5},
        {"cancelled without returns", withId(sale(9000, "CDF", kIn, true), 5), std::nullopt, 0, 0},
        {"returns outside the period", withId(sale(9000, "CDF", kAfter, true), 6), 3000, 0, 0},
    };
    for (const Case& c : cases) {
        // The entry for sale 99 keeps the map from ever being empty, so the refund has to be
        // looked up by the sale's id and not by whether there are refunds at all.
        RemboursementsParVente refunds = {{99, 1000}}; // another sale's
        if (c.refunded) refunds[*c.vente.id] = *c.refunded;
        const std::vector<Vente> ventes = {c.vente};
        const CashSummaryResult r = CashSummaryCalculator::compute(
            {.periodStart = kStart, .periodEnd = kEnd, .rate = 2800, .ventes = ventes, .remboursements = &refunds});
        EXPECT_DOUBLE_EQ(r.entreesFc, c.fc) << c.name;
        EXPECT_DOUBLE_EQ(r.entreesUsd, c.usd) << c.name;
    }
}

TEST(CashSummaryCalculator, EachListAddsItsEntriesAndExitsInItsCurrency) {
    // Only the first of these three deliveries counts. The copies lack the confirmation date or
    // the confirmed status, and the expected franc total holds 4000 once.
    Delivery confirmed;
    confirmed.statut = QStringLiteral("confirmed");
    confirmed.dateConfirmation = kIn;
    confirmed.totalTtc = 4000;
    Delivery unconfirmedDate = confirmed;
    unconfirmedDate.dateConfirmation.reset();
    Delivery pending = confirmed;
    pending.statut = QStringLiteral("pending");

    // Expenses are exits, and each goes to the total of its own currency: 1500 francs and 3
    // dollars. No rate is applied to the dollar amount, unlike that of a sale.
    Depense fc;
    fc.montant = 1500;
    fc.devise = QStringLiteral("FC");
    fc.dateDepense = kIn;
    Depense usd = fc;
    usd.montant = 3;
    usd.devise = QStringLiteral("USD");

    Reservation paid;
    paid.amountPaid = 50;
    paid.reservationCurrency = QStringLiteral("USD");
    paid.createdAt = kIn;
    Reservation unpaid = paid;
    unpaid.amountPaid = 0;

    PaiementLoyer loyer;
    loyer.montant = 20000;
    loyer.devise = QStringLiteral("CDF");
    loyer.datePaiement = kIn;

    // A negative difference is neither taken off the entries nor counted as an exit: the entries
    // keep 600 and the franc exits stay at 1500. An exchange still waiting adds nothing.
    EchangeContrevaleur echange;
    echange.statut = QStringLiteral("complete");
    echange.differenceAPayer = 600;
    echange.dateEchange = kIn;
    EchangeContrevaleur refund = echange;
    refund.differenceAPayer = -200;
    EchangeContrevaleur waiting = echange;
    waiting.statut = QStringLiteral("en_attente");

    // The type decides the direction of a rental payment. The first, with its default type, is an
    // entry of 80 dollars; the deposit paid back is an exit of 30.
    LocationPayment avance;
    avance.montant = 80;
    avance.devise = QStringLiteral("USD");
    avance.createdAt = kIn;
    LocationPayment caution = avance;
    caution.type = QStringLiteral("caution_remboursee");
    caution.montant = 30;

    SalonServiceRealise service;
    service.prix = 12000;
    service.devise = QStringLiteral("CDF");
    service.createdAt = kIn;

    // The date is text with a day and no time, and the period must still take it in. The cancelled
    // copy and the copy without a date are left out, so 5000 is counted once.
    FicheConsultation fiche;
    fiche.montant = 5000;
    fiche.devise = QStringLiteral("CDF");
    fiche.dateAchat = QStringLiteral("2027-03-07");
    FicheConsultation annulee = fiche;
    annulee.statut = QStringLiteral("annulee");
    FicheConsultation illisible = fiche;
    illisible.dateAchat = QString();

    FacturePaiement facture;
    facture.montant = 7;
    facture.devise = QStringLiteral("USD");
    facture.datePaiement = QStringLiteral("2027-03-07");
    // One day past the period, so only the first invoice payment adds its 7 dollars.
    FacturePaiement autreJour = facture;
    autreJour.datePaiement = QStringLiteral("2027-03-08");

    const std::vector<Delivery> deliveries{confirmed, unconfirmedDate, pending};
    const std::vector<Depense> depenses{fc, usd};
    const std::vector<Reservation> reservations{paid, unpaid};
    const std::vector<PaiementLoyer> loyers{loyer};
    const std::vector<EchangeContrevaleur> echanges{echange, refund, waiting};
    const std::vector<LocationPayment> locations{avance, caution};
    const std::vector<SalonServiceRealise> salon{service};
    const std::vector<FicheConsultation> fiches{fiche, annulee, illisible};
    const std::vector<FacturePaiement> factures{facture, autreJour};

    const CashSummaryResult r = CashSummaryCalculator::compute({
        .periodStart = kStart,
        .periodEnd = kEnd,
        .rate = 2800,
        .deliveries = deliveries,
        .depenses = depenses,
        .locationPayments = locations,
        .paiementsLoyer = loyers,
        .reservations = reservations,
        .salonServices = salon,
        .echanges = echanges,
        .facturePaiements = factures,
        .fichesConsultation = fiches,
    });
    // The terms follow the records one by one: 41600 francs in all, and 137 dollars on the next
    // line. A missing or doubled record shows up as a difference equal to its amount.
    EXPECT_DOUBLE_EQ(r.entreesFc, 4000 + 20000 + 600 + 12000 + 5000);
    EXPECT_DOUBLE_EQ(r.entreesUsd, 50 + 80 + 7);
    EXPECT_DOUBLE_EQ(r.sortiesFc, 1500);
    EXPECT_DOUBLE_EQ(r.sortiesUsd, 3 + 30);
    EXPECT_DOUBLE_EQ(r.soldeFc, r.entreesFc - r.sortiesFc);
    EXPECT_DOUBLE_EQ(r.soldeUsd, r.entreesUsd - r.sortiesUsd);
}

} // namespace

namespace {

// What the drawer kept from each kind of recording of a sale.
TEST(CashSummaryCalculator, ASaleCountsWhatTheDrawerKeptNeverTheChange) {
    // Where a total is stored, the amount kept is the smaller of the total and the paid amount.
    // Subtracting the change would not do: in the second case it is already taken off, and 15000 -
    // 5000 would wrongly give 10000. Without a stored total the paid amount counts, here 3000. The
    // dollar case is limited first and then converted: 28000 / 2800 = 10.
    const struct {
        const char* name;
        double total, paid, change;
        const char* currency;
        double fc, usd;
    } cases[] = {
        {"table sale, change inside the paid amount", 43600, 50000, 6400, "CDF", 43600, 0},
        {"point of sale, paid amount already net", 15000, 15000, 5000, "CDF", 15000, 0},
        {"partly paid", 15000, 5000, 0, "CDF", 5000, 0},
        {"above the total without a change recorded", 10000, 12000, 0, "CDF", 10000, 0},
        {"dollar table sale, in francs as stored", 28000, 33600, 5600, "USD", 0, 10},
        {"no total stored", 0, 3000, 0, "CDF", 3000, 0},
    };
    for (const auto& c : cases) {
        Vente v = sale(c.paid, c.currency, kIn);
        v.totalTtc = c.total;
        v.monnaie = c.change;
        const std::vector<Vente> ventes{v};
        const CashSummaryResult r =
            CashSummaryCalculator::compute({.periodStart = kStart, .periodEnd = kEnd, .rate = 2800, .ventes = ventes});
        EXPECT_DOUBLE_EQ(r.entreesFc, c.fc) << c.name;
        EXPECT_DOUBLE_EQ(r.entreesUsd, c.usd) << c.name;
    }
}

// A return that keeps a fee from the deposit: the deposit came in once, the refund went out, and
// the fee moved no money.
TEST(CashSummaryCalculator, AFeeTakenFromTheDepositIsNotCountedAgain) {
    const auto payment = [](const char* type, double montant, const char* devise = "CDF") {
        LocationPayment p;
        p.type = QString::fromLatin1(type);
        p.montant = montant;
        p.devise = QString::fromLatin1(devise);
        p.createdAt = kIn;
        return p;
    };
    // The entries are 555000 + 100000 = 655000 and the exit is 95000, which leaves 560000. The fee
    // of 5000 is already in that balance as the part of the deposit not paid back; counting its
    // row too would give 565000.
    const std::vector<LocationPayment> payments{payment("avance", 555000), payment("caution_encaissee", 100000),
                                                payment("frais_supplementaires", 5000),
                                                payment("caution_remboursee", 95000), payment("solde", 20, "USD")};
    const CashSummaryResult r = CashSummaryCalculator::compute(
        {.periodStart = kStart, .periodEnd = kEnd, .rate = 2800, .locationPayments = payments});
    EXPECT_DOUBLE_EQ(r.entreesFc, 655000);
    EXPECT_DOUBLE_EQ(r.sortiesFc, 95000);
    EXPECT_DOUBLE_EQ(r.soldeFc, 560000);
    EXPECT_DOUBLE_EQ(r.entreesUsd, 20);
}

} // namespace
