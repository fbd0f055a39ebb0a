/*
 * Checks the salon's preview, payout, catalogue and history functions against exact results,
 * without any widget. The first tests are pure: they build plain structs and compare preview lines
 * or the JSON request body. Those on the fixture write rows to a store, run a function that reads
 * or saves them, then compare returned values, messages and rows left behind. Typed input goes in
 * as text, so parsing, clamping and rounding are tested along with the rule that uses them. Store
 * rows, calls and session must agree on branch 7 and company 1, or the queries would not find the
 * rows.
 */
#include "viewmodels/coiffage.h"
#include "viewmodels/revenu_coiffure.h"
#include "viewmodels/salon_catalogue.h"

#include "services/database/salon_store.h"
#include "services/database/store_fixture.h"
#include "services/salon_service.h"

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// The owner's percentage is derived as the rest to 100, so a service built here always splits
// fully: 40 gives 40/60. No syncId is set, which makes it a service the server doesn't know until
// a test assigns one.
ServiceCoiffure service(double prix, double pourcent, const char* devise = "CDF") {
    ServiceCoiffure s;
    s.nom = QStringLiteral("Tresses");
    s.prix = prix;
    s.pourcentageCoiffeur = pourcent;
    s.pourcentageProprietaire = 100 - pourcent;
    s.devise = QString::fromUtf8(devise);
    return s;
}

// A stylist as its form reads what was typed.
Coiffeur coiffeurSaisi(const char* nom, const char* pourcentage = "50") {
    Coiffeur c;
    c.nom = QString::fromUtf8(nom);
    c.telephone = QString();
    // Parsed by the same reader the service test uses, so a test can pass "33,5" or unreadable
    // text such as "?" and exercise what saving does with the outcome.
    c.pourcentageDefaut = salon_catalogue::nombreSaisi(QString::fromUtf8(pourcentage));
    return c;
}

// Flattens a preview to "label=value" strings so that one comparison checks text, order and
// absence of extra lines. Separators carry no amount and are skipped.
QStringList valeurs(const coiffage::Apercu& a) {
    QStringList out;
    for (const auto& l : a.lignes())
        if (!l.separateur) out << l.libelle + QStringLiteral("=") + l.valeur;
    return out;
}

// The discount must end up between 0 and the price: "-5" gives 0 and "20000" on a price of 15000
// gives 15000. Unreadable or empty text counts as no discount instead of an error.
TEST(CoiffageApercu, TheDiscountReadsACommaAndIsClampedToThePrice) {
    const ServiceCoiffure s = service(15000, 40);
    struct Case {
        const char* typed;
        double remise;
    };
    const Case cases[] = {{"1500,5", 1500.5}, {"-5", 0}, {"20000", 15000}, {"abc", 0}, {"", 0}, {" 1000 ", 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_DOUBLE_EQ(coiffage::apercu(&s, QString::fromUtf8(c.typed)).remise, c.remise);
        // The request parses the typed text again, separately from the preview. Checking both on
        // each case keeps the amount sent from drifting away from the amount shown.
        const NouveauService n = coiffage::demande({}, {}, s, QString(), QStringLiteral("cash"), 2, QString::fromUtf8(c.typed));
        EXPECT_DOUBLE_EQ(n.remise, c.remise) << "the body carries the preview's discount";
    }
}

// With 1000 off 15000, the split applies to the 14000 left: 40% is 5600 and 60% is 8400. As each
// share is rounded alone, the displayed shares need not add up to the displayed total: 25 USD at
// 50% shows 13 and 13.
TEST(CoiffageApercu, SplitLinesRoundEachAmountOnItsOwn) {
    const ServiceCoiffure fc = service(15000, 40);
    EXPECT_EQ(valeurs(coiffage::apercu(&fc, QStringLiteral("1000"))),
              (QStringList{"Sous-total=15000 FC", "Remise=-1000 FC", "Total=14000 FC", "Part coiffeur=5600 FC",
                           "Part propriétaire=8400 FC"}));
    const ServiceCoiffure usd = service(25, 50, "USD");
    EXPECT_EQ(valeurs(coiffage::apercu(&usd, QStringLiteral("0"))),
              (QStringList{"Sous-total=25 USD", "Total=25 USD", "Part coiffeur=13 USD", "Part propriétaire=13 USD"}))
        << "no Remise line without a discount; 12.5 rounds away from zero on each share";
    // No service chosen yet is a valid state: a null pointer gives a zero total, even with a
    // discount typed.
    EXPECT_DOUBLE_EQ(coiffage::apercu(nullptr, QStringLiteral("10")).total, 0);
}

TEST(CoiffageDemande, TheBodyIsExactlyWhatTheServerReads) {
    TableCoiffeur t;
    t.syncId = QStringLiteral("4");
    Coiffeur k;
    k.syncId = QStringLiteral("7");
    ServiceCoiffure s = service(15000, 40);
    s.syncId = QStringLiteral("12");
    const Json body = SalonService::nouveauServiceBody(
        coiffage::demande(t, k, s, QStringLiteral("   "), QStringLiteral("cash"), 2, QStringLiteral("1000")));
    // Comparing the dumped string pins more than the values: key order, ids sent as strings, the
    // branch as a number and the discount as 1000.0. The client name of three blanks is sent as an
    // empty string.
    EXPECT_EQ(body.dump(), R"({"action":"nouveau_service","table_id":"4","coiffeur_id":"7","service_id":"12",)"
                           R"("client_nom":"","mode_paiement":"cash","succursale_id":2,"remise":1000.0})");
    const Json unpushed = SalonService::nouveauServiceBody(
        coiffage::demande({}, {}, service(10, 50), QStringLiteral("Awa"), QStringLiteral("mpesa"), 2, QString()));
    // A missing server id must go out as JSON null, not as an empty string; table, stylist and
    // service all lack one here.
    EXPECT_TRUE(unpushed["table_id"].is_null());
    EXPECT_TRUE(unpushed["coiffeur_id"].is_null());
    EXPECT_TRUE(unpushed["service_id"].is_null());
    EXPECT_EQ(unpushed["client_nom"], "Awa");
}

// Fixture for the tests that need stored rows. Its helpers fill in only the fields the tests
// depend on, and put stylists and performed services in the branch and company of the session
// below.
class SalonViewModelTest : public StoreTest {
protected:
    // Returns the local row id, which is distinct from syncId, the server's id. Passing nullopt
    // for syncId makes a stylist that was never pushed.
    int64_t addCoiffeur(const char* nom, std::optional<const char*> syncId, const char* status = "actif") {
        Coiffeur c;
        c.nom = QString::fromUtf8(nom);
        if (syncId) c.syncId = QString::fromUtf8(*syncId);
        c.status = QString::fromUtf8(status);
        c.succursaleId = 7;
        c.companyId = 1;
        return store.insertCoiffeur(c);
    }
    // The stylist is given by server id as an integer, whereas the stylist row holds that id as
    // text. Use a new n for each row, since it forms the sync id used by the upsert.
    void addRealise(int n, std::optional<int64_t> coiffeur, double part, const char* devise) {
        SalonServiceRealise s;
        s.syncId = QStringLiteral("R%1").arg(n);
        s.coiffeurId = coiffeur;
        s.partCoiffeur = part;
        s.devise = QString::fromUtf8(devise);
        store.upsertSalonServicesRealises({s}, 7, 1);
    }
    void addPayout(int n, std::optional<int64_t> coiffeur, double paye, const char* devise) {
        SalonPaiementCoiffeur p;
        p.syncId = QStringLiteral("P%1").arg(n);
        p.coiffeurId = coiffeur;
        p.montantPaye = paye;
        p.devise = QString::fromUtf8(devise);
        // n is also the age: a larger n means a later payout. The listing test relies on this to
        // expect P300 first.
        p.createdAt = DateTime::local(2025, 1, 1).addSeconds(n);
        store.upsertSalonPaiementsCoiffeurs({p});
    }
    // Returns a reference into the vector passed in, so that vector must outlive the result. A
    // missing name throws, which fails the test instead of comparing against a made-up balance.
    const revenu::SoldeCoiffeur& of(const std::vector<revenu::SoldeCoiffeur>& all, const char* nom) {
        for (const auto& s : all)
            if (s.coiffeur.nom == QString::fromUtf8(nom)) return s;
        throw std::runtime_error("absent");
    }
    SalonStore store{service};
    // Company first, then branch: the same 1 and 7 the helpers write.
    const sector::Session session{1, 7};
};

TEST_F(SalonViewModelTest, DuesAreSharesMinusPayoutsPerCurrency) {
    addCoiffeur("Awa", "7");
    addCoiffeur("Béa", "8", "inactif");
    addCoiffeur("Nouvelle", std::nullopt);
    addCoiffeur("Texte", " 9 ");
    addRealise(1, 7, 5000, "CDF");
    addRealise(2, 7, 12, "USD");
    addRealise(3, 8, 100, "CDF");
    // A share with no stylist, like the payout with none below, must not land on anybody's
    // balance.
    addRealise(4, std::nullopt, 999, "CDF");
    addRealise(5, 9, 50, "CDF");
    addPayout(1, 7, 2000, "CDF");
    addPayout(2, 8, 150, "CDF");
    addPayout(3, std::nullopt, 10, "CDF");
    const auto soldes = revenu::recalculerSoldes(7, 1, store);
    // All four stylists get a balance, including the inactive one and the one without a server id.
    ASSERT_EQ(soldes.size(), 4u);
    // Awa earned 5000 CDF and 12 USD and was paid 2000 CDF, so 3000 CDF and the full 12 USD
    // remain. A payout in one currency never reduces the other.
    EXPECT_DOUBLE_EQ(of(soldes, "Awa").dueCdf, 3000);
    EXPECT_DOUBLE_EQ(of(soldes, "Awa").dueUsd, 12);
    EXPECT_TRUE(of(soldes, "Awa").aPayer());
    EXPECT_DOUBLE_EQ(of(soldes, "Béa").dueCdf, -50) << "negative, not clamped";
    EXPECT_FALSE(of(soldes, "Béa").aPayer());
    EXPECT_DOUBLE_EQ(of(soldes, "Nouvelle").dueCdf, 0) << "no server id: no dues";
    EXPECT_DOUBLE_EQ(of(soldes, "Texte").dueCdf, 50) << "ids compared as integers";
}

TEST_F(SalonViewModelTest, TheThresholdAndThePayoutSheet) {
    struct Case {
        double du;
        const char* devise;
        bool opens;
        const char* initial;
    };
    // The sheet opens only above the threshold: 0.009 is still settled, 0.0091 is due. The
    // prefilled text is rounded by currency, to cents for USD (0.01) and to whole units for CDF
    // (1235), so it can exceed the real due.
    const Case cases[] = {{0.009, "USD", false, ""}, {0.0091, "USD", true, "0.01"}, {1234.6, "CDF", true, "1235"},
                          {-3, "CDF", false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.du);
        revenu::SoldeCoiffeur s;
        (QString::fromUtf8(c.devise) == QLatin1String("USD") ? s.dueUsd : s.dueCdf) = c.du;
        const auto p = revenu::ouvrirPaiement(s, QString::fromUtf8(c.devise));
        ASSERT_EQ(p.has_value(), c.opens);
        if (p) EXPECT_EQ(p->montantInitial(), QString::fromUtf8(c.initial));
    }
    revenu::SoldeCoiffeur s;
    s.dueCdf = 1234.6;
    const revenu::Paiement p = *revenu::ouvrirPaiement(s, QStringLiteral("CDF"));
    EXPECT_DOUBLE_EQ(p.montant(p.montantInitial()), 1234.6) << "the prefilled 1235 is clamped to the due";
    EXPECT_DOUBLE_EQ(p.montant(QStringLiteral("12,5")), 12.5);
    EXPECT_DOUBLE_EQ(p.montant(QStringLiteral("x")), 0);
    // The remainder is worked out from the exact due and rounded only for display: 1234.6 - 1000 =
    // 234.6, shown as 235.
    EXPECT_EQ(p.reste(QStringLiteral("1000")), QStringLiteral("235 FC"));
    PaiementCoiffeur body;
    body.coiffeurId = QStringLiteral("7");
    body.devise = QStringLiteral("CDF");
    // Takes the clamped amount, so the body carries 1234.6 and not the prefilled 1235. The payment
    // mode isn't set here; "cash" is what an untouched PaiementCoiffeur yields.
    body.montant = p.montant(p.montantInitial());
    EXPECT_EQ(SalonService::payerCoiffeurBody(body).dump(),
              R"({"action":"payer_coiffeur","coiffeur_id":"7","devise":"CDF","montant":1234.6,"mode_paiement":"cash"})");
}

TEST_F(SalonViewModelTest, PayoutsListedAreThoseOfTheBranchsStylistsPendingDeletionsIncluded) {
    addCoiffeur("Awa", "7");
    const int64_t bea = addCoiffeur("Béa", "8");
    // Marking keeps the row and its server id 8, by which payout P300 can still be tied to this
    // branch.
    store.markCoiffeurPendingDelete(bea);
    for (int i = 0; i < 250; ++i) addPayout(i, 7, 1, "CDF");
    addPayout(300, 8, 1, "CDF");
    addPayout(301, 55, 1, "CDF"); // a stylist of another company
    const auto listed = revenu::paiementsAffiches(7, 1, store);
    // 251 payouts belong to the branch's stylists, 250 for Awa and one for Béa, but the list stops
    // at 200.
    EXPECT_EQ(listed.size(), 200u);
    EXPECT_EQ(listed.front().syncId, QStringLiteral("P300")) << "the pending deletion's payout, newest";
    for (const auto& p : listed) EXPECT_NE(p.coiffeurId, 55);
    // All 250 still count in the dues.
    addRealise(1, 7, 1000, "CDF");
    // 1000 - 250 = 750. Dues computed from the capped list would come out too high, so they must
    // read the payouts separately.
    EXPECT_DOUBLE_EQ(revenu::recalculerSoldes(7, 1, store).front().dueCdf, 750);
}

TEST_F(SalonViewModelTest, CatalogueFormsKeepStoredValuesInTheirShortestForm) {
    namespace cat = salon_catalogue;
    auto r = cat::enregistrerCoiffeur(std::nullopt, coiffeurSaisi(" Mado ", "33,5"), session, store);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.message, QStringLiteral("Coiffeur ajouté"));
    Coiffeur stored = store.getAllCoiffeurs(7, 1).front();
    EXPECT_EQ(stored.nom, QStringLiteral("Mado"));
    EXPECT_DOUBLE_EQ(stored.pourcentageDefaut, 33.5);
    EXPECT_EQ(stored.telephone, QString(""));
    EXPECT_EQ(stored.status, QStringLiteral("actif"));
    // Two renderings of the same number: entier rounds to 34, texteCourt keeps 33.5. A form
    // prefilled with the rounded one would change the percentage on a save without edits.
    EXPECT_EQ(cat::entier(stored.pourcentageDefaut), QStringLiteral("34"));
    EXPECT_EQ(cat::texteCourt(stored.pourcentageDefaut), QStringLiteral("33.5"));
    // Saved unchanged, its shown text read back: the stored value stays.
    Coiffeur unchanged = stored;
    unchanged.pourcentageDefaut = cat::nombreSaisi(cat::texteCourt(stored.pourcentageDefaut));
    // Passing the existing stylist selects the update path, as the message shows; nullopt creates
    // a new one.
    r = cat::enregistrerCoiffeur(stored, unchanged, session, store);
    EXPECT_EQ(r.message, QStringLiteral("Coiffeur modifié"));
    EXPECT_DOUBLE_EQ(store.getAllCoiffeurs(7, 1).front().pourcentageDefaut, 33.5);
    // Never pushed: the server has nothing to update, the edit rides on the creation.
    EXPECT_EQ(store.getAllCoiffeurs(7, 1).front().pendingAction, QStringLiteral("create"));

    r = cat::enregistrerCoiffeur(std::nullopt, coiffeurSaisi("X", "?"), session, store);
    EXPECT_DOUBLE_EQ(store.getAllCoiffeurs(7, 1).back().pourcentageDefaut, 50) << "unreadable: 50";
    EXPECT_EQ(cat::enregistrerCoiffeur(std::nullopt, coiffeurSaisi("  "), session, store).message,
              QStringLiteral("Le nom est requis"));
    // A session without a branch is refused even though the name is valid, since the row would
    // belong to no branch.
    EXPECT_EQ(cat::enregistrerCoiffeur(std::nullopt, coiffeurSaisi("A"), {1, std::nullopt}, store).message,
              QStringLiteral("Aucune succursale active"));
}

TEST_F(SalonViewModelTest, ServiceRulesPriceAndPercentages) {
    namespace cat = salon_catalogue;
    struct Case {
        const char* prix;
        const char* coiffeur;
        const char* proprietaire;
        const char* message; // empty: stored
    };
    // The sum of percentages has a small tolerance: 60 + 40.005 is accepted, 60 + 40.02 is
    // refused. Unreadable percentages don't block the save, but an unreadable, empty or zero price
    // does.
    const Case cases[] = {
        {"2.5", "60", "40.005", ""},
        {"2.5", "60", "40.02", "La somme des pourcentages doit être égale à 100"},
        {"2.5", "?", "?", ""},
        {"0", "50", "50", "Veuillez remplir correctement le nom et le prix"},
        {"", "50", "50", "Veuillez remplir correctement le nom et le prix"},
        {"abc", "50", "50", "Veuillez remplir correctement le nom et le prix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prix + std::string("/") + c.coiffeur + "/" + c.proprietaire);
        ServiceCoiffure s = cat::nouveauService();
        s.nom = QStringLiteral("Coupe");
        s.categorie = QString();
        s.prix = cat::nombreSaisi(QString::fromUtf8(c.prix));
        s.pourcentageCoiffeur = cat::nombreSaisi(QString::fromUtf8(c.coiffeur));
        s.pourcentageProprietaire = cat::nombreSaisi(QString::fromUtf8(c.proprietaire));
        const auto r = cat::enregistrerService(std::nullopt, s, session, store);
        EXPECT_EQ(r.ok, QString::fromUtf8(c.message).isEmpty());
        if (!r.ok) EXPECT_EQ(r.message, QString::fromUtf8(c.message));
    }
    const ServiceCoiffure stored = store.getAllServicesCoiffure(7, 1).front();
    EXPECT_EQ(cat::texteCourt(stored.prix), QStringLiteral("2.5"));
    EXPECT_EQ(cat::texteCourt(stored.pourcentageProprietaire), QStringLiteral("40.005"));
    // The loop never sets a currency, so CDF here is the default for a new service.
    EXPECT_EQ(stored.devise, QStringLiteral("CDF"));
    EXPECT_EQ(cat::entier(stored.prix), QStringLiteral("3"));
    EXPECT_EQ(cat::complement(QStringLiteral("30")), QStringLiteral("70"));
    // The complement is rounded to a whole number: 100 - 33.5 = 66.5 gives 67. Above 100 or
    // unreadable, there is no value at all, so the caller must test the result before using it.
    EXPECT_EQ(cat::complement(QStringLiteral("33,5")), QStringLiteral("67"));
    EXPECT_FALSE(cat::complement(QStringLiteral("120")));
    EXPECT_FALSE(cat::complement(QStringLiteral("x")));
}

// Covers three states of a row. One never pushed is erased at once, one the server knows stays
// with a pending delete, and one whose creation is under way is treated as known, because the
// server may already have it.
TEST_F(SalonViewModelTest, DeletingMarksWhatTheServerHasOrMayHaveAndRemovesTheRest) {
    namespace cat = salon_catalogue;
    const auto chaise = [](const char* numero, const char* nom) {
        TableCoiffeur t;
        t.numero = QString::fromUtf8(numero);
        t.nom = QString::fromUtf8(nom);
        return t;
    };
    ASSERT_TRUE(cat::ajouterTable(chaise(" 2 ", "  "), session, store).ok);
    EXPECT_EQ(cat::ajouterTable(chaise("   ", ""), session, store).message, QStringLiteral("Le numéro est requis"));
    TableCoiffeur t = store.getAllTablesCoiffeur(7, 1).front();
    EXPECT_EQ(t.numero, QStringLiteral("2"));
    EXPECT_FALSE(t.nom) << "a name of blanks is no name";
    EXPECT_EQ(cat::supprimerTable(*t.id, store), Deletion::Removed);
    EXPECT_EQ(countOf("tables_coiffeur"), 0);

    cat::ajouterTable(chaise("3", ""), session, store);
    t = store.getAllTablesCoiffeur(7, 1).front();
    // Gives the row a server id, which is what turns the next deletion from an erase into a mark.
    store.markTableCoiffeurSynced(*t.id, QStringLiteral("40"));
    EXPECT_EQ(cat::supprimerTable(*t.id, store), Deletion::MarkedForServer);
    // A marked row is hidden from the normal listing yet still in the table, so its pending action
    // has to be read with direct SQL.
    EXPECT_TRUE(store.getAllTablesCoiffeur(7, 1).empty());
    EXPECT_EQ(one("SELECT pending_action FROM tables_coiffeur")["pending_action"], "delete");

    // A create being pushed (taken by the push, not yet answered) is marked too.
    cat::enregistrerCoiffeur(std::nullopt, coiffeurSaisi("Awa"), session, store);
    // More than a read: fetching the unsynced rows is what marks them as taken by a push. It must
    // come before the deletion, or the stylist would count as never sent and be erased.
    const std::vector<Coiffeur> pushing = store.getUnsyncedCoiffeurs(1);
    ASSERT_EQ(pushing.size(), 1u);
    EXPECT_EQ(cat::supprimerCoiffeur(*pushing[0].id, store), Deletion::MarkedForServer);
    EXPECT_EQ(countOf("coiffeurs"), 1);
}

TEST(CoiffageHistorique, APeriodRunsFromMidnightTo235959) {
    std::vector<SalonServiceRealise> services;
    for (const DateTime& at : {DateTime::local(2025, 3, 6, 0, 0, 0), DateTime::local(2025, 3, 5, 23, 59, 0),
                               DateTime::local(2025, 3, 5, 23, 59, 59, 400000), DateTime::local(2025, 3, 3, 0, 0, 0),
                               DateTime::local(2025, 3, 2, 23, 59, 0)}) {
        SalonServiceRealise s;
        s.numero = at.toIso();
        s.createdAt = at;
        services.push_back(s);
    }
    // Of the five rows, only 5 March 23:59:00 and 3 March 00:00 fall inside. The bound is 23:59:59
    // exactly, so the row 400 ms later is out, as are midnight on the 6th and 23:59 on the 2nd.
    // Input order is kept.
    const auto kept = coiffage::servicesFiltres(services, salon::Periode{QDate(2025, 3, 3), QDate(2025, 3, 5)});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].createdAt, DateTime::local(2025, 3, 5, 23, 59, 0));
    EXPECT_EQ(kept[1].createdAt, DateTime::local(2025, 3, 3, 0, 0, 0));
    // No period means no filter, so all five come back. A period of a single day is valid too: 6
    // March holds just its midnight row.
    EXPECT_EQ(coiffage::servicesFiltres(services, std::nullopt).size(), 5u);
    EXPECT_EQ(coiffage::servicesFiltres(services, salon::Periode{QDate(2025, 3, 6), QDate(2025, 3, 6)}).size(), 1u);
}

} // namespace
