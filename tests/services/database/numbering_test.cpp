/*
 * Checks how sales and order numbers are built from a prefix, the day as yyyymmdd and a sequence
 * kept per company. Rows are inserted straight into the tables, then the generator is asked for
 * the next number and compared with an exact string. Asking stores nothing, so a sequence advances
 * only when a test inserts rows itself. Expected dates depend on the fixture's clock standing at 7
 * March 2025.
 */
#include "services/database/numbering.h"

#include "store_fixture.h"

#include <functional>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

class NumberingTest : public StoreTest {
protected:
    void addVente(const std::string& numero, int64_t companyId) {
        sqlite::insertRow(db(), "ventes",
                          {{"numero_vente", numero}, {"date_vente", "2025-03-07T09:00:00.000"}, {"total_ht", 1.0},
                           {"total_apres_remise", 1.0}, {"tva", 0.0}, {"total_ttc", 1.0}, {"payment_method", "cash"},
                           {"created_by", 1}, {"company_id", companyId}});
    }
    // The order date is the same for every row, whatever day the number carries. A null pending
    // leaves pending_action as JSON null.
    void addCommande(const std::string& numero, int64_t companyId, const char* pending = nullptr) {
        sqlite::insertRow(db(), "commandes",
                          {{"numero_commande", numero}, {"date_commande", "2025-03-07T09:00:00.000"},
                           {"created_by", 1}, {"company_id", companyId},
                           {"pending_action", pending ? Json(pending) : Json(nullptr)}});
    }

    Numbering numbering{service};
};

TEST_F(NumberingTest, SequenceCountsTheCompanysNumbersOfTheDay) {
    for (const char* n : {"CMDX202503070001", "CMDX202503070002", "CMDX202503070003"}) addCommande(n, 5);
    addCommande("CMDX202503070001", 6);
    // An order waiting for deletion still holds its number, so company 6 gets 0003 and not 0002.
    addCommande("CMDX202503070002", 6, "delete");
    // Only the number says 6 March, since date_commande stays on the 7th. Expecting 0004 therefore
    // requires the day to be taken from the number.
    addCommande("CMDX202503060009", 5); // the day before

    EXPECT_EQ(numbering.genererNumeroCommandeLocal(5), QStringLiteral("CMDX202503070004"));
    EXPECT_EQ(numbering.genererNumeroCommandeLocal(6), QStringLiteral("CMDX202503070003"));
    EXPECT_EQ(numbering.genererNumeroCommandeLocal(7), QStringLiteral("CMDX202503070001"));
}

TEST_F(NumberingTest, FirstSaleOfTheDayAndTheDayAfterMidnight) {
    EXPECT_EQ(numbering.genererNumeroVente(5), QStringLiteral("VENTE202503070001"));
    for (int i = 1; i <= 11; ++i) addVente("VENTE2025030700" + std::string(i < 10 ? "0" : "") + std::to_string(i), 5);
    EXPECT_EQ(numbering.genererNumeroVente(5), QStringLiteral("VENTE202503070012"));

    // One second past local midnight the sequence restarts at 0001, although the eleven earlier
    // sales are still stored.
    clock.set(DateTime::local(2025, 3, 8, 0, 0, 1));
    EXPECT_EQ(numbering.genererNumeroVente(5), QStringLiteral("VENTE202503080001"));
}

TEST_F(NumberingTest, ANumberStillHeldIsNeverGivenAgain) {
    addVente("VENTE202503070001", 5);
    addVente("VENTE202503070002", 5);
    // The server renamed the first sale; the second is still local.
    db().exec("UPDATE ventes SET numero_vente = 'FAC-2025-118' WHERE numero_vente = 'VENTE202503070001'");
    // One number of the day is left, so a bare count plus one would give 0002, which is still
    // held.
    EXPECT_EQ(numbering.genererNumeroVente(5), QStringLiteral("VENTE202503070003"));

    // A number freed by a deletion may be given again: no live document holds it.
    db().exec("DELETE FROM ventes WHERE numero_vente = 'VENTE202503070002'");
    EXPECT_EQ(numbering.genererNumeroVente(5), QStringLiteral("VENTE202503070001"));
}

TEST_F(NumberingTest, EveryKindUsesItsPrefixAndFourDigitsAtLeast) {
    const std::vector<std::pair<std::function<QString(int64_t)>, const char*>> kinds{
        {[&](int64_t c) { return numbering.genererNumeroVente(c); }, "VENTE"},
        {[&](int64_t c) { return numbering.genererNumeroBonLocal(c); }, "SORX"},
        {[&](int64_t c) { return numbering.genererNumeroCommandeLocal(c); }, "CMDX"},
        {[&](int64_t c) { return numbering.genererNumeroLivraisonLocal(c); }, "LIVX"},
        {[&](int64_t c) { return numbering.genererNumeroProductionLocal(c); }, "PRODX"},
        {[&](int64_t c) { return numbering.genererNumeroRetraitLocal(c); }, "BRX"},
    };
    for (const auto& [next, prefix] : kinds)
        EXPECT_EQ(next(1), QString::fromLatin1(prefix) + QStringLiteral("202503070001")) << prefix;

    service.runInTransaction([&] {
        for (int i = 1; i <= 10000; ++i) {
            const std::string seq = std::to_string(i);
            // Pads to four digits: 7 becomes 0007, while 10000 stays whole. The size test keeps
            // the unsigned subtraction from wrapping at five digits.
            addCommande("CMDX20250307" + std::string(seq.size() < 4 ? 4 - seq.size() : 0, '0') + seq, 1);
        }
    });
    // As text, 9999 sorts after 10000, so taking the highest string would yield 10000 again.
    EXPECT_EQ(numbering.genererNumeroCommandeLocal(1), QStringLiteral("CMDX2025030710001"));
}

} // namespace
