/*
 * Checks the static helpers of the rebate and consignor view models on values built by hand,
 * without a server or a fixture. Service results go through lireListe(), and the totals and
 * counters are then worked out from the list it returns. The other checks cover displayed texts,
 * form validation and access rights.
 */
#include "viewmodels/cumul_clients_viewmodel.h"
#include "viewmodels/depositeurs_viewmodel.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {

using Cumul = CumulClientsViewModel;

TEST(CumulFormatTest, AmountsRoundToTheFrancAndGroupByThree) {
    // The halves matter: 2.5 gives 3 and 1234567.5 ends in 568, so a half goes up and not to the
    // nearest even number.
    const std::pair<double, const char*> cases[] = {
        {1000, "1 000"}, {1234567.5, "1 234 568"}, {999, "999"}, {0, "0"}, {2.5, "3"}, {100000, "100 000"}, {12, "12"},
    };
    for (const auto& [amount, shown] : cases) EXPECT_EQ(Cumul::fmt(amount), QString::fromLatin1(shown)) << amount;
}

TEST(CumulFormatTest, PreviewAndPercentageField) {
    EXPECT_EQ(Cumul::apercu(10001, 20), QStringLiteral("2 000 FC")) << "2000.2 rounded";
    EXPECT_EQ(Cumul::apercu(100, 2.5), QStringLiteral("3 FC")) << "2.5 rounded up";
    // A comma works as the decimal separator. Unreadable text becomes 0, which the range check
    // refuses, so one test catches both bad text and bad values; 100 itself is accepted.
    EXPECT_EQ(Cumul::lirePourcentage(QStringLiteral("12,5")), 12.5);
    EXPECT_EQ(Cumul::lirePourcentage(QStringLiteral("abc")), 0);
    for (const char* bad : {"0", "101", "abc", "-4", ""})
        EXPECT_FALSE(Cumul::pourcentageValide(Cumul::lirePourcentage(QString::fromLatin1(bad)))) << bad;
    EXPECT_TRUE(Cumul::pourcentageValide(100));
    // The field keeps one decimal, while the figure is rounded to a whole percentage.
    EXPECT_EQ(Cumul::champPourcentage(20), QStringLiteral("20.0"));
    EXPECT_EQ(Cumul::figurePourcentage(15), QStringLiteral("15%"));
    EXPECT_EQ(Cumul::figurePourcentage(12.5), QStringLiteral("13%"));
}

TEST(CumulReadTest, ListRepliesAndRowTexts) {
    ServiceResult r;
    r.success = true;
    // One amount is a number and the other a string; both must count, 1500 + 2500.5 = 4000.5. The
    // missing history reads as an empty list.
    r.reply = {{"success", true}, {"clients", Json::array({{{"id", 7}, {"cumul", 1500}}, {{"id", 8}, {"cumul", "2500.5"}}})}};
    CumulClientsListe l = Cumul::lireListe(r);
    EXPECT_EQ(l.pourcentageDefaut, 20) << "absent: back to 20";
    EXPECT_EQ(l.clients.size(), 2u);
    EXPECT_TRUE(l.historique.empty());
    EXPECT_EQ(Cumul::totalCumul(l.clients), 4000.5);
    r.reply["pourcentage_defaut"] = 15;
    EXPECT_EQ(Cumul::lireListe(r).pourcentageDefaut, 15);

    // The null last name must leave neither a word nor a trailing space.
    EXPECT_EQ(Cumul::nom(Json{{"first_name", " Jean"}, {"last_name", nullptr}}), QStringLiteral("Jean"));
    EXPECT_EQ(Cumul::dernierPaiement(Json{{"dernier_paiement", nullptr}}), QStringLiteral("Jamais payé"));
    EXPECT_EQ(Cumul::dernierPaiement(Json{{"dernier_paiement", 5000}}), QStringLiteral("Dernier: 5 000 FC"));
    // The date is added only when the reply has one, and is cut to the day.
    EXPECT_EQ(Cumul::dernierPaiement(Json{{"dernier_paiement", 5000}, {"dernier_paiement_date", "2024-05-01 10:00:00"}}),
              QStringLiteral("Dernier: 5 000 FC (2024-05-01)"));
    EXPECT_EQ(Cumul::dateHistorique(Json{{"created_at", "2024-05-01T14:30:00"}}), QStringLiteral("2024-05-01 14:30"));
    // Unlike the figure above, the history keeps its decimals: 12.5 stays 12.5%.
    EXPECT_EQ(Cumul::pourcentageHistorique(Json::object()), QStringLiteral("0%"));
    EXPECT_EQ(Cumul::pourcentageHistorique(Json{{"pourcentage", "12.5"}}), QStringLiteral("12.5%"));

    ServiceResult paid;
    paid.success = true;
    paid.reply = {{"success", true}, {"montant_paye", 2000.4}, {"client_nom", "Jean Kabila"}};
    EXPECT_EQ(Cumul::succes(paid, QStringLiteral("J. K.")), QStringLiteral("Cumul payé : 2 000 FC à Jean Kabila"));
    // The name in the reply comes first; the caller's name serves only when the reply has none.
    paid.reply.erase("client_nom");
    EXPECT_EQ(Cumul::succes(paid, QStringLiteral("J. K.")), QStringLiteral("Cumul payé : 2 000 FC à J. K."));
    EXPECT_EQ(Cumul::messageEchec(ServiceResult{}), QStringLiteral("Erreur inconnue"));
}

TEST(CumulAccessTest, AdministratorsOrTheRebateRight) {
    // The level or the flag is enough by itself, and an absent user is refused.
    User u;
    u.accessLevel = QStringLiteral("manager");
    EXPECT_FALSE(Cumul::hasAccess(u));
    u.payClientCumul = true;
    EXPECT_TRUE(Cumul::hasAccess(u));
    User admin;
    admin.accessLevel = QStringLiteral("super_admin");
    EXPECT_TRUE(Cumul::hasAccess(admin));
    EXPECT_FALSE(Cumul::hasAccess(std::nullopt));
}

using Dep = DepositeursViewModel;

TEST(DepositeursTest, FiguresCountOnlyTheExactActiveStatus) {
    ServiceResult r;
    r.success = true;
    // "Actif" with a capital and a missing status both count as inactive, hence 4 - 1 = 3. The id
    // given as a string is still read as 4.
    r.data = Json::array({{{"id", 1}, {"status", "actif"}}, {{"id", 2}, {"status", "Actif"}}, {{"id", 3}}, {{"id", "4"}, {"status", "inactif"}}});
    const std::vector<Depositeur> list = Dep::lireListe(r);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[3].id, 4);
    const Dep::Figures f = Dep::figures(list);
    EXPECT_EQ(f.total, 4);
    EXPECT_EQ(f.actifs, 1);
    EXPECT_EQ(f.inactifs, 3);
}

TEST(DepositeursTest, CreationChecksAndWhatIsSent) {
    DepositeurService::Creation t;
    // Spaces alone count as an empty name, and five characters fall one short of the minimum for
    // the password.
    t.nom = QStringLiteral("  ");
    t.prenom = QStringLiteral("Marie");
    t.email = QStringLiteral("sans-arobase");
    t.motDePasse = QStringLiteral("12345");
    FormErrors e = Dep::verifier(t);
    EXPECT_EQ(e, (FormErrors{{"nom", "Requis"}, {"mot_de_passe", "Au moins 6 caractères"}}));
    t.nom = QStringLiteral(" Mbuyi ");
    t.motDePasse = QStringLiteral("      ");
    t.code = QStringLiteral(" C1 ");
    EXPECT_TRUE(Dep::verifier(t).empty()) << "six spaces are six characters; no e-mail format check";
    // Checking and trimming are separate steps: verifier() accepts the name with its spaces, and
    // normaliser() removes them from what is sent, the password excepted.
    const DepositeurService::Creation sent = Dep::normaliser(t);
    EXPECT_EQ(sent.nom, QStringLiteral("Mbuyi"));
    EXPECT_EQ(sent.code, QStringLiteral("C1"));
    EXPECT_EQ(sent.motDePasse, QStringLiteral("      ")) << "the password goes as typed";

    Depositeur d;
    d.prenom = QStringLiteral("Marie");
    d.nom = QStringLiteral("Mbuyi");
    EXPECT_EQ(Dep::confirmationDesactivation(d),
              QStringLiteral("Désactiver le dépositeur \"Marie Mbuyi\" ? Son historique de ventes sera conservé."));
    User manager;
    manager.accessLevel = QStringLiteral("manager");
    // The flag that opens the rebates to a manager has no effect here.
    manager.payClientCumul = true;
    manager.allowContreValeur = true;
    EXPECT_FALSE(Dep::hasAccess(manager)) << "no permission flag opens the consignors";
}

} // namespace
