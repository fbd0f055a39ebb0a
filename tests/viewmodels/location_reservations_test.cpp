/*
 * Checks the calculations behind a reservation and its return, with no database or server: items
 * are built from JSON as the server would send it, and the request bodies are compared as text.
 * The tests follow the order of use, from counting days, pricing the cart, finding a client and
 * validating a creation, to listing, paying the balance and settling a return. Amounts pass
 * through typed text, a number, a displayed text and a sent value, and much of the file pins down
 * where rounding may and may not happen between them.
 */
#include "viewmodels/location_reservations.h"

#include "viewmodels/location_retours.h"

#include <gtest/gtest.h>

namespace kesoru::test {
namespace {

using namespace location;

QDateTime at(int y, int mo, int d, int h = 0, int mi = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); }

// A started day counts as a full one: 25 h gives 2 and 33 h 30 gives 2, while exactly 24 h stays
// at 1. The result is held between 1 and 9999, so reversed dates still bill one day, and the 35
// years of the last case, about 12784 days, stop at the cap.
TEST(LocationJours, WholeHoursOverADayRoundedUpWithinOneAndTheCap) {
    const struct {
        QDateTime sortie, retour;
        int jours;
        const char* why;
    } cases[] = {
        {at(2025, 3, 7, 10), at(2025, 3, 8, 10), 1, "24 h"},
        {at(2025, 3, 10), at(2025, 3, 13), 3, "10th to 13th"},
        {at(2025, 3, 7, 14, 30), at(2025, 3, 9), 2, "33 h 30"},
        {at(2025, 3, 7, 10), at(2025, 3, 8, 9), 1, "23 h"},
        {at(2025, 3, 7, 10), at(2025, 3, 8, 11), 2, "25 h"},
        {at(2025, 3, 7, 10), at(2025, 3, 5, 10), 1, "return before the start"},
        {at(2025, 3, 7), at(2060, 3, 7), 9999, "beyond the cap"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nbJours(c.sortie, c.retour), c.jours) << c.why;
        // The reservation being made holds its dates with their hours.
        LocationReservation r;
        // Both overloads must give the same count. If the hours were lost on the way into the
        // reservation, the 25 h case would fall from 2 days to 1.
        r.dateSortie = enDateTime(c.sortie);
        r.dateRetour = enDateTime(c.retour);
        EXPECT_EQ(nbJours(r), c.jours) << c.why;
    }
}

// A hall as the server describes it, at 100000 a day. A rate left as JSON null means that the hall
// does not offer it, which differs from a rate of 0.
ArticleServeur salle(Json prix6h, Json prixSoiree = Json()) {
    return ArticleServeur::depuis({{"id", 5}, {"nom", "Salle Kivu"}, {"type", "salle"}, {"devise", "CDF"},
                                   {"prix_jour", 100000}, {"prix_6h", prix6h}, {"prix_soiree", prixSoiree},
                                   {"disponible", 1}});
}

TEST(LocationPanier, HallTariffsAndEquipmentDaysTimesQuantity) {
    LignePanier hall = LignePanier::depuis(salle(40000));
    hall.quantite = 7; // a hall's quantity plays no part
    // A new line starts on the day rate: 3 days at 100000. The quantity of 7 would give 2100000 if
    // it counted.
    EXPECT_EQ(ligneTotal(hall, 3), 300000);
    hall.tarif = QStringLiteral("6h");
    // The six-hour rate is a flat price, so the three days do not multiply it.
    EXPECT_EQ(ligneTotal(hall, 3), 40000);
    hall.tarif = QStringLiteral("soiree"); // none offered: the day rate
    EXPECT_EQ(ligneTotal(hall, 3), 300000);
    const auto offered = tarifsOfferts(LignePanier::depuis(salle(40000)));
    // The day rate and the six-hour one; the evening rate is null and so is not listed.
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[1].second, QStringLiteral("Tarif 6h"));

    // A six-hour rate of 0 is a rate: offered, and it costs 0.
    LignePanier free6h = LignePanier::depuis(salle(0, 90000));
    EXPECT_EQ(tarifsOfferts(free6h).size(), 3u);
    free6h.tarif = QStringLiteral("6h");
    EXPECT_EQ(ligneTotal(free6h, 3), 0);

    LignePanier chaises = LignePanier::depuis(ArticleServeur::depuis(
        {{"id", 9}, {"nom", "Chaises"}, {"type", "materiel"}, {"prix_jour", "5000"}, {"disponible", 40}}));
    chaises.quantite = 3;
    // 5000 a day for 3 chairs over 2 days. The price arrived as the string "5000" and must be read
    // as a number all the same.
    EXPECT_EQ(ligneTotal(chaises, 2), 30000);
    chaises.quantite = lireQuantitePanier(QStringLiteral("2,5"));
    EXPECT_EQ(chaises.quantite, 2.5);
    // Text that is not one number falls back to a quantity of 1, not 0, and "2,5,1" is rejected
    // whole instead of being read as 2.5.
    for (const char* unread : {"", "abc", "2,5,1"}) EXPECT_EQ(lireQuantitePanier(QString::fromUtf8(unread)), 1) << unread;
}

TEST(LocationPanier, TheTotalConvertsEachLineToTheReservationsCurrency) {
    LignePanier usd = LignePanier::depuis(
        ArticleServeur::depuis({{"id", 1}, {"type", "materiel"}, {"devise", "USD"}, {"prix_jour", 20}, {"disponible", 1}}));
    LignePanier fc = LignePanier::depuis(
        ArticleServeur::depuis({{"id", 2}, {"type", "materiel"}, {"devise", "CDF"}, {"prix_jour", 50000}, {"disponible", 1}}));
    // The rate is the number of francs to the dollar: 20 x 2800 = 56000, plus 50000, makes 106000.
    EXPECT_EQ(QStringLiteral("Total panier : ") + montantGroupe(panierTotal({usd, fc}, 1, QStringLiteral("CDF"), 2800),
                                                                QStringLiteral("CDF")),
              QStringLiteral("Total panier : 106 000 FC"));
    // The other way round the rate divides: 50000 / 2500 = 20, so the lines come to 40 dollars a
    // day and 80 for two days.
    EXPECT_DOUBLE_EQ(panierTotal({usd, fc}, 2, QStringLiteral("USD"), 2500), 80) << "20 $ + 50 000 FC, for two days";
    EXPECT_DOUBLE_EQ(panierTotal({fc}, 1, QStringLiteral("CDF"), 2800), 50000) << "a line in the reservation's own currency";
    EXPECT_EQ(montantGroupe(1234567.5, QStringLiteral("CDF")), QStringLiteral("1 234 568 FC"));
}

TEST(LocationPanier, AnItemGoesInOnceAndOnlyWhenAvailable) {
    std::vector<LignePanier> panier;
    const ArticleServeur chaises = ArticleServeur::depuis({{"id", 9}, {"nom", "Chaises"}, {"disponible", 4}});
    EXPECT_EQ(ajouterAuPanier(panier, chaises), Ajout::Ajoute);
    // Adding an item again is reported and changes nothing: the cart still holds one line, and its
    // quantity stays at 1 instead of growing.
    EXPECT_EQ(ajouterAuPanier(panier, chaises), Ajout::DejaDansPanier);
    EXPECT_EQ(ajouterAuPanier(panier, ArticleServeur::depuis({{"id", 10}, {"disponible", 0}})), Ajout::Indisponible);
    // An item whose availability the server does not give is treated as unavailable, not as free
    // to book.
    EXPECT_EQ(ajouterAuPanier(panier, ArticleServeur::depuis({{"id", 11}})), Ajout::Indisponible);
    ASSERT_EQ(panier.size(), 1u);
    EXPECT_EQ(panier[0].quantite, 1);
    EXPECT_EQ(panier[0].tarif, QStringLiteral("jour"));
    EXPECT_EQ(chaises.disponibilite(), QStringLiteral("4 disponible(s)"));
    EXPECT_EQ(ArticleServeur::depuis({{"disponible", 0}}).disponibilite(), QStringLiteral("Indisponible sur cette période"));
}

// Without syncId the client is one that the server has not numbered yet, which decides how a
// reservation refers to it.
Client client(const char* first, const char* last, const char* phone, std::optional<QString> syncId = {}) {
    Client c;
    c.firstName = QString::fromUtf8(first);
    c.lastName = QString::fromUtf8(last);
    c.phone = QString::fromUtf8(phone);
    c.syncId = syncId;
    return c;
}

TEST(LocationClients, NameInAnyCasePhoneAsTypedTwoCharactersAtLeastTenAtMost) {
    std::vector<Client> all = {client("Awa", "DIALLO", "0812345678"), client("Jean", "Kabila", "0998877665")};
    // Fifteen matches for the same search, more than the ten that a result may hold.
    for (int i = 0; i < 15; ++i) all.push_back(client("Paul", "Mbala", "0700000000"));
    const IndexClients index(all);
    EXPECT_TRUE(index.chercher(QStringLiteral("a")).empty());
    // The search is trimmed before its length is checked; otherwise the two spaces would carry a
    // single letter past the two-character minimum.
    EXPECT_TRUE(index.chercher(QStringLiteral(" a ")).empty());
    // The match runs across the space between first and last name and ignores case. Phone digits,
    // as in the next check, are found in the middle of a number too.
    ASSERT_EQ(index.chercher(QStringLiteral("awa di")).size(), 1u);
    EXPECT_EQ(index.chercher(QStringLiteral("8877")).front().firstName, QStringLiteral("Jean"));
    EXPECT_EQ(index.chercher(QStringLiteral("mbala")).size(), 10u);
}

// A reservation that passes the checks, padded on purpose: the spaces round name and phone must be
// gone from the body. One item id is a number and the other a string, to show that each is sent
// back in the type it came in.
NouvelleReservation prete() {
    NouvelleReservation s;
    s.reservation.clientNom = QStringLiteral(" Awa Diallo ");
    s.reservation.clientTelephone = QStringLiteral(" 0812 ");
    s.reservation.dateSortie = enDateTime(at(2025, 3, 7, 10));
    s.reservation.dateRetour = enDateTime(at(2025, 3, 9, 10));
    LignePanier l = LignePanier::depuis(salle(40000));
    l.tarif = QStringLiteral("6h");
    LignePanier m = LignePanier::depuis(ArticleServeur::depuis({{"id", "9"}, {"type", "materiel"}, {"disponible", 3}}));
    m.quantite = 2.5;
    s.panier = {l, m};
    return s;
}

TEST(LocationCreation, ChecksInOrderConnectionClientDatesCart) {
    NouvelleReservation s;
    // Starts with several faults at once (equal dates, no phone, empty cart) and mends them one by
    // one. Each answer therefore shows which check comes first, and not merely that the check
    // exists.
    s.reservation.dateSortie = enDateTime(at(2025, 3, 7));
    s.reservation.dateRetour = enDateTime(at(2025, 3, 7));
    s.reservation.clientNom = QStringLiteral("Awa"); // a name without a phone is no client
    EXPECT_EQ(verifierCreation(s, false), kConnexionCreation);
    EXPECT_EQ(verifierCreation(s, true), kClientRequis);
    s.reservation.clientTelephone = QStringLiteral(" ");
    EXPECT_EQ(verifierCreation(s, true), kClientRequis);
    s.reservation.clientTelephone = QStringLiteral("0812");
    EXPECT_EQ(verifierCreation(s, true), kDatesInversees); // equal dates
    // The check compares times and not just days: 23 h 59 later on the same date is enough to get
    // past it, so the empty cart is what is reported next.
    s.reservation.dateRetour = enDateTime(at(2025, 3, 7, 23, 59));
    EXPECT_EQ(verifierCreation(s, true), kPanierVide); // later the same day
    EXPECT_EQ(verifierCreation(s, true), kPanierVide);
    s.panier = prete().panier;
    EXPECT_EQ(verifierCreation(s, true), std::nullopt);
}

TEST(LocationCreation, BodyKeysInTheServersOrder) {
    NouvelleReservation s = prete();
    s.reservation.notes = QStringLiteral("  livraison à 8h ");
    s.avance.montant = lireMontantSaisi(QStringLiteral("1500,5"));
    s.caution.montant = lireMontantSaisi(QStringLiteral("abc"));
    s.caution.modePaiement = QStringLiteral("mpesa");
    // The whole text is compared, so key order and number format count as much as the values. The
    // dates lose their 10:00, "1500,5" becomes 1500.5 and the unreadable deposit becomes 0.0. No
    // client is chosen, hence client_id 0 with the trimmed name and phone.
    EXPECT_EQ(corpsCreation(s, 3).dump(),
              R"({"action":"create","succursale_id":3,"client_id":0,"new_client_name":"Awa Diallo",)"
              R"("new_client_phone":"0812","date_sortie":"2025-03-07","date_retour":"2025-03-09",)"
              R"("notes":"livraison à 8h","devise":"CDF","avance_montant":1500.5,"avance_mode":"cash",)"
              R"("caution_montant":0.0,"caution_mode":"mpesa","items":[{"item_id":5,"quantite":1.0,"tarif":"6h"},)"
              R"({"item_id":"9","quantite":2.5,"tarif":"jour"}]})");
}

TEST(LocationCreation, AClientIsSentByItsServerIdElseByItsNameAndPhone) {
    const struct {
        std::optional<QString> syncId;
        const char* id;
        const char* name;
        const char* phone;
    } cases[] = {
        {QStringLiteral("42"), "42", "", ""},
        {std::nullopt, "0", "Awa Diallo", "0812345678"},
        {QStringLiteral("srv-x"), "0", "Awa Diallo", "0812345678"},
    };
    for (const auto& c : cases) {
        NouvelleReservation s = prete();
        // The chosen client replaces what prete() typed: its phone is sent, not "0812". A numeric
        // server id is enough by itself and leaves name and phone empty; with no id, or one like
        // "srv-x", the body falls back to 0 plus name and phone.
        s.client = client("Awa", "Diallo ", "0812345678", c.syncId);
        const Json body = corpsCreation(s, 3);
        // Comparing the JSON text also checks the type: 42 sent as a string would come out with
        // quotes round it.
        EXPECT_EQ(body["client_id"].dump(), c.id);
        EXPECT_EQ(body["new_client_name"], c.name);
        EXPECT_EQ(body["new_client_phone"], c.phone);
    }
}

LocationReservation reservation(double total, double paye, const char* statut, const char* devise = "CDF") {
    LocationReservation r;
    r.montantTotal = total;
    r.montantPaye = paye;
    r.statut = QString::fromUtf8(statut);
    r.devise = QString::fromUtf8(devise);
    return r;
}

TEST(LocationListe, WhatADueAndAStatusOffer) {
    const LocationReservation ouverte = reservation(150000, 100000, "confirmee");
    EXPECT_EQ(QStringLiteral("Reste : ") + texteMontant(resteDu(ouverte), ouverte.devise), QStringLiteral("Reste : 50000 FC"));
    EXPECT_TRUE(peutEncaisser(ouverte));
    EXPECT_TRUE(ouverte.peutEtreAnnulee());
    const LocationReservation annulee = reservation(150000, 100000, "annulee");
    // A cancelled reservation still shows its unpaid 50000, but the payment is no longer offered:
    // showing a due and collecting it are separate questions.
    EXPECT_TRUE(montreReste(annulee));
    EXPECT_FALSE(peutEncaisser(annulee));
    EXPECT_FALSE(annulee.peutEtreAnnulee());
    // Half a cent left over counts as paid, while the two cents of the next line can still be
    // collected. Without this margin, rounding residue would keep settled reservations open.
    EXPECT_FALSE(montreReste(reservation(100, 99.995, "confirmee")));
    EXPECT_TRUE(peutEncaisser(reservation(100, 99.98, "en_cours")));
    EXPECT_EQ(texteMontant(20, QStringLiteral("USD")), QStringLiteral("20.00 USD"));
    EXPECT_EQ(statut(QStringLiteral("bizarre")).label, QStringLiteral("bizarre"));
    EXPECT_EQ(statut(QStringLiteral("bizarre")).ton, StatusTone::Neutral);
}

TEST(LocationListe, ThePeriodHoldsItsLastDayUntil235959) {
    const Periode mars{QDate(2025, 3, 1), QDate(2025, 3, 7)};
    LocationReservation in = reservation(1, 0, "confirmee");
    in.dateSortie = DateTime::local(2025, 3, 7, 18);
    LocationReservation out = in;
    // Midnight opening the 8th is already outside, while 18:00 on the 7th and midnight on the 1st
    // are inside: both end days count in full.
    out.dateSortie = DateTime::local(2025, 3, 8);
    LocationReservation first = in;
    first.dateSortie = DateTime::local(2025, 3, 1);
    const auto kept = filtrerReservations({in, out, first}, mars);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(filtrerReservations({in, out, first}, std::nullopt).size(), 3u);
    EXPECT_EQ(textePeriodeRapport(mars), QStringLiteral("01/03/2025 au 07/03/2025"));
    EXPECT_EQ(textePeriodeBarre(std::nullopt), QStringLiteral("Toutes les périodes"));
}

// The ceiling is the prefilled text plus a cent, not the exact due, so a user can accept a rounded
// figure as it stands. What is sent is then cut down to the due: 50000.01 passes and sends 50000,
// 50000.02 is refused.
TEST(LocationSolde, RefusedAtOrBelowZeroOrBeyondThePrefilledFigureSentAtMostTheDue) {
    const QString prefill = soldePrerempli(50000, QStringLiteral("CDF"));
    EXPECT_EQ(prefill, QStringLiteral("50000"));
    const struct {
        const char* typed;
        std::optional<double> sent;
    } cases[] = {
        {"50000", 50000}, {"50000.01", 50000}, {"50000,02", std::nullopt}, {"25000,5", 25000.5},
        {"0", std::nullopt}, {"", std::nullopt}, {"-5", std::nullopt}, {"abc", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(montantSolde(lireMontantSaisi(QString::fromUtf8(c.typed)), 50000, prefill), c.sent) << c.typed;
    // A franc due of 1500.6 is prefilled 1501: accepted, and the server is asked for the due itself.
    EXPECT_EQ(soldePrerempli(1500.6, QStringLiteral("CDF")), QStringLiteral("1501"));
    // Held against the due itself, 1501 would be refused for being 0.40 over, although the form
    // proposed it.
    EXPECT_EQ(montantSolde(1501, 1500.6, QStringLiteral("1501")), 1500.6);
    EXPECT_EQ(soldePrerempli(20, QStringLiteral("USD")), QStringLiteral("20.00"));
}

TEST(LocationListe, ReportTotalsCountCancelledReservationsPerCurrency) {
    const auto t = totaux({reservation(100, 50, "annulee"), reservation(120, 100, "confirmee", "USD"),
                           reservation(200, 0, "en_cours", "usd")});
    EXPECT_EQ(t.nombre, 3);
    // The cancelled 100 and the 200 marked "usd" in small letters both land in the franc total;
    // the cancelled reservation's 50 paid counts too.
    EXPECT_EQ(t.totalFc, 300); // only exactly "USD" is dollars
    EXPECT_EQ(t.payeFc, 50);
    EXPECT_EQ(t.totalUsd, 120);
    EXPECT_EQ(t.payeUsd, 100);
}

// ---- returns

std::vector<LigneRetour> lignes3(double ret, double endo, double manq) {
    // One line of three reserved chairs, split into returned, damaged and missing; a test about
    // fees sets them itself.
    LigneRetour l;
    l.nom = QStringLiteral("Chaises");
    l.quantite = 3;
    l.retournee = ret;
    l.endommagee = endo;
    l.manquante = manq;
    return {l};
}

TEST(LocationRetour, QuantitiesMayNotExceedWhatWasReserved) {
    // The missing reservation is reported first, even though the lines are valid.
    EXPECT_EQ(verifierRetour(false, lignes3(3, 0, 0)), kReservationRequise);
    EXPECT_EQ(verifierRetour(true, {}), kAucuneLigne);
    EXPECT_EQ(verifierRetour(true, lignes3(2, 1, 0)), std::nullopt);
    // A small excess is tolerated, so decimal residue does not block a return; 2 + 1 + 0.5 = 3.5
    // is well beyond it, and the message names the line and its maximum.
    EXPECT_EQ(verifierRetour(true, lignes3(3.0009, 0, 0)), std::nullopt);
    EXPECT_EQ(verifierRetour(true, lignes3(2, 1, 0.5)), QStringLiteral("Quantités invalides pour Chaises (max 3)"));
}

TEST(LocationRetour, FeesSettleAgainstTheDeposit) {
    std::vector<LigneRetour> l = lignes3(3, 0, 0);
    l[0].frais = 100;
    Reglement r = regler(100, l);
    // Fees equal to the deposit leave nothing on either side. Below it the rest is refunded (100 -
    // 30.25 = 69.75), above it the excess is owed (150 - 100 = 50).
    EXPECT_EQ(r.aRembourser, 0);
    EXPECT_EQ(r.manque, 0);
    l[0].frais = 30.25;
    r = regler(100, l);
    EXPECT_EQ(texteMontant(r.aRembourser, QStringLiteral("USD")), QStringLiteral("69.75 USD"));
    // The settlement keeps its cents; rounding to whole francs happens in the text, and only for
    // francs.
    EXPECT_EQ(texteMontant(r.aRembourser, QStringLiteral("CDF")), QStringLiteral("70 FC"));
    l[0].frais = 150;
    EXPECT_EQ(regler(100, l).manque, 50);
    EXPECT_EQ(lireChampRetour(QStringLiteral("1500,5")), 1500.5);
    EXPECT_EQ(lireChampRetour(QString()), 0);
    EXPECT_EQ(champInitial(2), QStringLiteral("2.0"));
}

TEST(LocationRetour, DetailLinesStartAllReturnedAndTheBodyKeepsTheServersOrder) {
    const DetailRetour d = lireDetailRetour(Json::parse(
        R"({"caution_percue":"100","lignes":[{"reservation_item_id":11,"nom":"Chaises","quantite":"3","type":"materiel"}]})"));
    EXPECT_EQ(d.cautionPercue, 100);
    ASSERT_EQ(d.lignes.size(), 1u);
    // A line starts with its full reserved quantity as returned, so a form left untouched declares
    // that everything came back. The quantity and the deposit arrive as strings and are read as
    // numbers.
    EXPECT_EQ(d.lignes[0].retournee, 3);
    std::vector<LigneRetour> l = d.lignes;
    l[0].frais = lireChampRetour(QStringLiteral("1500,5"));
    EXPECT_EQ(corpsRetour(Json(12), QStringLiteral(" ok "), QStringLiteral("card"), l).dump(),
              R"({"action":"process_retour","reservation_id":12,"notes":"ok","caution_mode":"card","lignes":[)"
              R"({"reservation_item_id":11,"quantite_retournee":3.0,"quantite_endommagee":0.0,)"
              R"("quantite_manquante":0.0,"frais_supplementaires":1500.5}]})");
    // An answer without lines gives an empty list and no failure; verifierRetour then refuses it
    // with kAucuneLigne.
    EXPECT_EQ(lireDetailRetour(Json::object()).lignes.size(), 0u);
    EXPECT_EQ(libelleReservationActive(Json::parse(
                  R"({"id":3,"numero_reservation":"R-12","first_name":"Awa","last_name":"Diallo","date_retour":"2025-03-14"})")),
              QStringLiteral("R-12 - Awa Diallo (retour 14/03/2025)"));
    // Just as in the report totals, "usd" in small letters is not taken for dollars and falls back
    // to francs.
    EXPECT_EQ(deviseReservation(Json::parse(R"({"devise":"usd"})")), QStringLiteral("CDF"));
}

TEST(LocationRetour, HistoryPeriodEndsAt235959WithoutAFraction) {
    const Periode p{QDate(2025, 3, 1), QDate(2025, 3, 7)};
    LocationRetour a, b, c;
    // A fraction of a second after 23:59:59, so already past the end of the period; b, exactly on
    // that second, is still kept, and so is c at the opening midnight.
    a.createdAt = DateTime::local(2025, 3, 7, 23, 59, 59, 400000);
    b.createdAt = DateTime::local(2025, 3, 7, 23, 59, 59);
    c.createdAt = DateTime::local(2025, 3, 1);
    EXPECT_EQ(filtrerRetours({a, b, c}, p).size(), 2u);
    a.devise = QStringLiteral("USD");
    a.montantFraisSupplementaires = 10;
    b.montantFraisSupplementaires = 0.01;
    // The totals do not filter: a counts here although the period left it out. With no currency
    // set, b goes to the francs, and its 0.01 is kept unrounded.
    const TotauxRetours t = totauxRetours({a, b});
    EXPECT_EQ(t.fraisUsd, 10);
    EXPECT_EQ(t.fraisFc, 0.01);
}

} // namespace
} // namespace kesoru::test
