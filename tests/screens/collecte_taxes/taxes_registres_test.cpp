/*
 * Tests the tax screens for taxpayers, tariffs and cash reconciliation by filling the local store,
 * opening a route and reading back cards, banners, snack texts and queued rows. Data goes into the
 * store either before the screen opens, or afterwards with reload() and settle() before a card is
 * read. Saving a form adds a row to a pending table, which the list then shows beside the rows
 * already stored. The fixed clock decides default periods and batch ids, so the expected dates and
 * ids depend on it. Failed inserts, a server out of reach and accounts without the needed rights
 * are covered too.
 */
#include "screens/collecte_taxes/contribuables_screen.h"
#include "screens/collecte_taxes/rapprochement_screen.h"
#include "screens/collecte_taxes/tarifs_screen.h"
#include "screens/collecte_taxes/taxes_fixture.h"
#include "support/pdf_reader.h"

namespace kesoru::test {
namespace {

// Adds builders for user rows and stored remittances to the shared tax fixture, together with a
// clock that stands still. Tests may compare exact dates and batch ids because time does not
// advance while they run.
class TaxesRegistresTest : public TaxesScreenTest {
protected:
    // A null pointer becomes a JSON null while an empty string stays empty, so a test can give an
    // agent either kind of missing name. The remittance test uses both: user 4 has an empty first
    // name and a null last name, user 7 has no name at all.
    static Json user(int64_t id, const char* first, const char* last, const char* username) {
        Json u = {{"id", id}, {"access_level", "agent"}};
        u["first_name"] = first ? Json(first) : Json();
        u["last_name"] = last ? Json(last) : Json();
        u["username"] = username ? Json(username) : Json();
        return u;
    }
    // The remitted amount is derived from the expected amount plus the gap, so the three figures
    // agree: 2000 expected with a gap of -500 gives 1500 remitted. Dates are kept as given, even
    // empty, which lets a test store a remittance without a period.
    static TaxReversement reversement(int64_t id, const char* agent, const char* debut, const char* fin, double attendu,
                                      double ecart, const char* devise = "CDF") {
        TaxReversement r;
        r.id = id;
        r.agentNomCache = QString::fromUtf8(agent);
        r.dateDebut = QString::fromLatin1(debut);
        r.dateFin = QString::fromLatin1(fin);
        r.montantAttendu = attendu;
        r.montantReverse = attendu + ecart;
        r.devise = QString::fromLatin1(devise);
        r.ecart = ecart;
        r.companyId = 1;
        return r;
    }
    // The default window of the history tab ends on this day and starts 30 days earlier, on 31
    // May. Moving the date changes the expected periods, the default dates of the remittance form
    // and the tariff batch ids.
    FixedClock clock{DateTime::local(2025, 6, 30, 10, 0, 0)};
};

// ---- taxpayers

TEST_F(TaxesRegistresTest, TaxpayersShowWhatIsDueAndAreFoundByName) {
    auto* s = openScreen<ContribuablesScreen>(QStringLiteral("/taxes_contribuables"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucun contribuable\nUn contribuable est créé automatiquement\nlors du premier encaissement."));

    // The two numbers are the amounts due in francs and in dollars. A debt of 0.005 francs still
    // leaves KABILA up to date, while 0.01 already makes Mukabo a debtor. A negative amount is no
    // debt, so Nkaba shows the 12.50 USD alone and Tshala is up to date.
    TaxStore().replaceTaxContribuables(3, 1, {contribuable(1, QStringLiteral("KABILA Jean"), 0.005, 0, QStringLiteral("Boutique")),
                                              contribuable(2, QStringLiteral("Mukabo"), 0.01, 0),
                                              contribuable(3, QStringLiteral("Nkaba"), -5, 12.5),
                                              contribuable(4, QStringLiteral("Tshala"), -1, -1)});
    s->reload();
    settle(s);
    // Francs are rounded to whole units in the badge, so a debt of 0.01 reads "0 FC" and still has
    // the Danger tone: the tone follows the amount, not the rounded text.
    const struct {
        const char* nom;
        QStringList chips;
        StatusTone tone;
    } cases[] = {{"KABILA Jean", {QStringLiteral("À jour")}, StatusTone::Success},
                 {"Mukabo", {QStringLiteral("0 FC")}, StatusTone::Danger},
                 {"Nkaba", {QStringLiteral("12.50 USD")}, StatusTone::Danger},
                 {"Tshala", {QStringLiteral("À jour")}, StatusTone::Success}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nom);
        // The row is looked up by name, so the cases need not stand in the order of the list.
        const int row = rowOf(s, QString::fromUtf8(c.nom));
        ASSERT_GE(row, 0);
        QStringList chips;
        for (const CardBadge& b : s->cardAt(row).badges) {
            chips << b.text;
            EXPECT_EQ(b.tone, c.tone);
        }
        EXPECT_EQ(chips, c.chips);
    }
    EXPECT_EQ(s->cardAt(rowOf(s, QStringLiteral("KABILA Jean"))).subtitle, QStringLiteral("Boutique"));

    // The search text is trimmed, ignores case and matches inside a name: " KAB " finds KABILA,
    // Mukabo and Nkaba, but not Tshala.
    static_cast<ModuleListScreen*>(s)->setSearchText(QStringLiteral(" KAB "));
    EXPECT_EQ(titles(s), (QStringList{QStringLiteral("KABILA Jean"), QStringLiteral("Mukabo"), QStringLiteral("Nkaba")}));
    static_cast<ModuleListScreen*>(s)->setSearchText(QString());
    EXPECT_EQ(s->visibleCount(), 4);
    shot(s, QStringLiteral("taxes_contribuables"));
}

// ---- tariffs

TEST_F(TaxesRegistresTest, TariffsNeedATypeAndAreQueuedForTheServer) {
    auto* s = openScreen<TarifsScreen>(QStringLiteral("/taxes_tarifs"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucun tarif configuré"));
    // A tariff must point to a tax type, so with none in the store the form refuses to open.
    EXPECT_FALSE(s->openAddForm());
    EXPECT_EQ(lastSnack(), QStringLiteral("Configurez d'abord un type de taxe depuis le site web."));

    TaxStore().replaceTaxTypes(1, {taxType(5, QStringLiteral("Taxe marché")), taxType(4, QStringLiteral("Affichage"))});
    TaxTarif a{1, 5, QStringLiteral("Taxe marché"), 500.4, QStringLiteral("CDF"), QStringLiteral("mensuelle"), 1};
    // Type 7 is not in the store and no name is cached for it, so the card title falls back to
    // "Taxe #7". The period "hebdo" gets no label of its own and is shown as stored, unlike
    // "mensuelle", which becomes "Mensuelle".
    TaxTarif b{2, 7, std::nullopt, 3, QStringLiteral("USD"), QStringLiteral("hebdo"), 1};
    TaxStore().replaceTaxTarifs(1, {a, b});
    s->reload();
    settle(s);
    ASSERT_TRUE(s->openAddForm());
    // Affichage is preselected although it was given second, so the first choice does not follow
    // the order of insertion.
    EXPECT_EQ(fieldChoice(formWindow(), QStringLiteral("type"))->currentText(), QStringLiteral("Affichage"));
    EXPECT_EQ(fieldChoice(formWindow(), QStringLiteral("devise"))->currentText(), QStringLiteral("CDF"));
    EXPECT_EQ(fieldChoice(formWindow(), QStringLiteral("periodicite"))->currentText(), QStringLiteral("Unique"));
    // An empty field, plain text, zero and a negative number all end in the same refusal. The
    // sheet stays open after each one, so the next amount goes into the same field.
    for (const char* amount : {"", "abc", "0", "-2"}) {
        SCOPED_TRACE(amount);
        type(QStringLiteral("montant"), QString::fromLatin1(amount));
        saveForm(s);
        EXPECT_EQ(lastSnack(), QStringLiteral("Le montant doit être supérieur à 0"));
    }
    type(QStringLiteral("montant"), QStringLiteral("150,50"));
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Tarif enregistré"));
    const auto rows = sqlite::query(db(), "SELECT * FROM pending_tax_tarifs");
    ASSERT_EQ(rows.size(), 1u);
    // The comma typed above is read as a decimal separator. The row keeps the type's name beside
    // its id, and the period as the key "unique" instead of the label "Unique" seen in the form.
    EXPECT_DOUBLE_EQ(rows[0]["montant"].get<double>(), 150.5);
    EXPECT_EQ(rows[0]["tax_type_id"], 4);
    EXPECT_EQ(rows[0]["tax_type_nom_cache"], "Affichage");
    EXPECT_EQ(rows[0]["periodicite"], "unique");
    // The id holds the time in microseconds, which can be compared exactly because the clock does
    // not move.
    EXPECT_EQ(rows[0]["local_batch_id"], "TARIF-" + std::to_string(Clock::nowMicroseconds()));

    settle(s);
    // Two stored tariffs and the one just queued.
    ASSERT_EQ(s->visibleCount(), 3);
    // A second tariff at the same instant gets a batch of its own.
    ASSERT_TRUE(s->openAddForm());
    type(QStringLiteral("montant"), QStringLiteral("20"));
    saveForm(s);
    const auto both = sqlite::query(db(), "SELECT local_batch_id FROM pending_tax_tarifs ORDER BY id");
    ASSERT_EQ(both.size(), 2u);
    // The clock still gives the same microsecond, so the second id is the first plus one.
    EXPECT_EQ(both[1]["local_batch_id"], "TARIF-" + std::to_string(Clock::nowMicroseconds() + 1));
    // Takes the second tariff out again so that the cards below have known places: the two stored
    // tariffs, then the pending one.
    db().exec("DELETE FROM pending_tax_tarifs WHERE id = (SELECT MAX(id) FROM pending_tax_tarifs)");
    s->reload();
    settle(s);
    // Francs lose their decimals (500.4 becomes 500), while dollars keep two.
    EXPECT_EQ(s->cardAt(0).trailing, QStringLiteral("500 CDF"));
    EXPECT_EQ(s->cardAt(0).subtitle, QStringLiteral("Mensuelle"));
    EXPECT_EQ(s->cardAt(1).title, QStringLiteral("Taxe #7"));
    EXPECT_EQ(s->cardAt(1).trailing, QStringLiteral("3.00 USD"));
    EXPECT_EQ(s->cardAt(1).subtitle, QStringLiteral("hebdo"));
    EXPECT_EQ(s->cardAt(2).title, QStringLiteral("Affichage"));
    EXPECT_EQ(s->cardAt(2).subtitle, QStringLiteral("Unique · en attente de synchronisation"));
    shot(s, QStringLiteral("taxes_tarifs"));

    // A failed insert keeps the sheet as typed.
    failOn("INSERT", "pending_tax_tarifs");
    RecordFormSheet* sheet = s->openAddForm();
    type(QStringLiteral("montant"), QStringLiteral("10"));
    saveForm(s);
    EXPECT_TRUE(lastSnack().startsWith(QStringLiteral("Erreur : ")));
    // Comparing pointers proves that the first sheet is still open, not a fresh one that happens
    // to hold the same text.
    EXPECT_EQ(RecordFormSheet::openForm(), sheet);
    EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("montant"))->text(), QStringLiteral("10"));
}

// ---- reconciliation

TEST_F(TaxesRegistresTest, OnlyAdministratorsReconcileAndAgentsAreNeeded) {
    signInAs(QStringLiteral("manager"));
    auto* s = openTabs<RapprochementScreen>(QStringLiteral("/taxes_rapprochement"));
    ASSERT_TRUE(s);
    RapprocherTab* tab = s->rapprocher();
    EXPECT_TRUE(tab->isRefusalShown());
    EXPECT_EQ(tab->errorText(), QStringLiteral("Le rapprochement de caisse est réservé aux administrateurs."));
    EXPECT_FALSE(tab->addButton()->isVisible());
    // The background synchronisation and its banner still run.
    EXPECT_TRUE(waitUntil([&] { return tab->banner() == QStringLiteral("Erreur de synchronisation - affichage du dernier rapprochement connu."); }));
    closeWindow();

    signInAs(QStringLiteral("company_admin"));
    s = openTabs<RapprochementScreen>(QStringLiteral("/taxes_rapprochement"));
    // The earlier window is closed, so the screen and its tab are both fetched anew before they
    // are used.
    tab = s->rapprocher();
    EXPECT_FALSE(tab->isRefusalShown());
    EXPECT_EQ(tab->emptyTextShown(), QStringLiteral("Aucun rapprochement enregistré"));
    // No user has been stored, so even an administrator has no agent to pick and the form does not
    // open.
    EXPECT_FALSE(tab->openAddForm());
    EXPECT_EQ(lastSnack(), QStringLiteral("Aucun agent disponible (synchronisez d'abord en ligne)."));
}

TEST_F(TaxesRegistresTest, BannersTellWhyTheListMayBeOld) {
    serverAway();
    auto* s = openTabs<RapprochementScreen>(QStringLiteral("/taxes_rapprochement"));
    ASSERT_TRUE(s);
    // The banner depends on the synchronisation started at opening, so it is waited for instead of
    // being read at once.
    EXPECT_TRUE(waitUntil([&] { return s->rapprocher()->banner() == QStringLiteral("Hors ligne - affichage du dernier rapprochement connu."); }));
    closeWindow();
    serverBack();
    // Leaving the second argument without a value gives an account with no branch. The server is
    // reachable again by now, so the banner expected next cannot come from being offline.
    signInAs(QStringLiteral("company_admin"), std::nullopt);
    s = openTabs<RapprochementScreen>(QStringLiteral("/taxes_rapprochement"));
    EXPECT_TRUE(waitUntil([&] {
        return s->rapprocher()->banner() ==
               QStringLiteral("Aucune succursale associée à ce compte pour la collecte des taxes - contactez l'administrateur.");
    }));
    auto* hist = static_cast<ReversementsTab*>(showTab(s, 1));
    EXPECT_EQ(hist->banner(), QStringLiteral("Aucune succursale associée à ce compte pour la collecte des taxes - contactez l'administrateur."));
}

TEST_F(TaxesRegistresTest, ARemittanceIsEstimatedCheckedAndQueued) {
    // Covers the three ways an agent gets a name: first and last name joined, the username when
    // both of those are missing, and "Agent #7" when there is no username either.
    UserStore().replaceUsers({user(3, "Jean", "Agent", "jagent"), user(4, "", nullptr, "mbuyi"), user(7, nullptr, nullptr, nullptr)});
    // The estimate counts lines that are active, in the chosen currency, inside the period and
    // under the agent's exact name. R-2 is cancelled, R-3 counts for dollars alone, and R-4 drops
    // out because its agent name has two spaces. In francs that leaves R-1 with 1000 and, for a
    // longer period, R-5 with 200.
    cache(QStringLiteral("2025-06-01"), QStringLiteral("2025-06-30"),
          {line(QStringLiteral("R-1"), QStringLiteral("2025-06-30"), 1000, QStringLiteral("CDF")),
           line(QStringLiteral("R-2"), QStringLiteral("2025-06-30"), 500, QStringLiteral("CDF"), QStringLiteral("T"), QStringLiteral("annule")),
           line(QStringLiteral("R-3"), QStringLiteral("2025-06-30"), 7, QStringLiteral("USD")),
           line(QStringLiteral("R-4"), QStringLiteral("2025-06-30"), 300, QStringLiteral("CDF"), QStringLiteral("T"), QStringLiteral("actif"), QStringLiteral("Jean  Agent")),
           line(QStringLiteral("R-5"), QStringLiteral("2025-06-20"), 200, QStringLiteral("CDF"))});
    // The two gaps lie on either side of the tolerance: -0.009 still counts as balanced, 0.01 does
    // not. Both remittances have the same dates, and number 12 is listed before number 11.
    TaxStore().replaceTaxReversements(1, {reversement(11, "Jean Agent", "2025-06-01", "2025-06-10", 900.4, -0.009),
                                          reversement(12, "mbuyi", "2025-06-01", "2025-06-10", 120, 0.01, "USD")});
    auto* s = openTabs<RapprochementScreen>(QStringLiteral("/taxes_rapprochement"));
    ASSERT_TRUE(s);
    RapprocherTab* tab = s->rapprocher();
    std::vector<QString> names;
    for (const Json& a : tab->lists().agents) names.push_back(taxes::nomAgent(a));
    EXPECT_TRUE(std::find(names.begin(), names.end(), QStringLiteral("Jean Agent")) != names.end());
    EXPECT_TRUE(std::find(names.begin(), names.end(), QStringLiteral("mbuyi")) != names.end());
    EXPECT_TRUE(std::find(names.begin(), names.end(), QStringLiteral("Agent #7")) != names.end());

    ASSERT_EQ(tab->visibleCount(), 2);
    EXPECT_EQ(tab->cardAt(1).title, QStringLiteral("Jean Agent"));
    EXPECT_EQ(tab->cardAt(1).lines, QStringList{QStringLiteral("Attendu: 900 CDF")});
    EXPECT_EQ(tab->cardAt(1).trailingTone, StatusTone::Success); // -0.009 is balanced
    EXPECT_EQ(tab->cardAt(0).trailing, QStringLiteral("Écart: 0.01"));
    EXPECT_EQ(tab->cardAt(0).trailingTone, StatusTone::Danger);

    ASSERT_TRUE(tab->openAddForm());
    choose(formWindow(), QStringLiteral("agent"), QStringLiteral("3"));
    // The default period starts after 20 June, so R-5 is outside it and R-1 alone makes up the
    // 1000.
    EXPECT_EQ(tab->estimateText(), QStringLiteral("Montant estimé (cache local) : 1000 CDF"));
    choose(formWindow(), QStringLiteral("devise"), QStringLiteral("USD"));
    EXPECT_EQ(tab->estimateText(), QStringLiteral("Montant estimé (cache local) : 7.00 USD"));
    choose(formWindow(), QStringLiteral("devise"), QStringLiteral("CDF"));
    // A start after the end holds no line.
    qobject_cast<QDateEdit*>(recordForm(formWindow())->editor(QStringLiteral("du")))->setDate(QDate(2025, 7, 1));
    EXPECT_EQ(tab->estimateText(), QStringLiteral("Montant estimé (cache local) : 0 CDF"));
    qobject_cast<QDateEdit*>(recordForm(formWindow())->editor(QStringLiteral("du")))->setDate(QDate(2025, 6, 1));
    // Starting on 1 June takes in R-5 as well: 1000 + 200 = 1200.
    EXPECT_EQ(tab->estimateText(), QStringLiteral("Montant estimé (cache local) : 1200 CDF"));

    for (const char* amount : {"", "abc", "0", "-1"}) {
        SCOPED_TRACE(amount);
        type(QStringLiteral("montant"), QString::fromLatin1(amount));
        saveForm(tab);
        EXPECT_EQ(lastSnack(), QStringLiteral("Le montant reversé doit être supérieur à 0"));
    }
    type(QStringLiteral("montant"), QStringLiteral("12,5"));
    type(QStringLiteral("note"), QStringLiteral("   "));
    saveForm(tab);
    EXPECT_EQ(lastSnack(), QStringLiteral("Rapprochement enregistré"));
    const auto rows = sqlite::query(db(), "SELECT * FROM pending_tax_reversements");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(rows[0]["montant_reverse"].get<double>(), 12.5);
    // The note typed was spaces alone, and it is stored as null.
    EXPECT_TRUE(rows[0]["note"].is_null());
    EXPECT_EQ(rows[0]["agent_user_id"], 3);
    EXPECT_EQ(rows[0]["agent_nom_cache"], "Jean Agent");
    EXPECT_EQ(rows[0]["date_debut"], "2025-06-01");
    EXPECT_EQ(rows[0]["date_fin"], "2025-06-30");
    settle(tab);
    ASSERT_EQ(tab->visibleCount(), 3);
    // The pending remittance comes first in this list, whereas the tariff list puts its pending
    // row last.
    EXPECT_EQ(tab->cardAt(0).subtitle, QStringLiteral("2025-06-01 → 2025-06-30 · en attente de synchronisation"));
    shot(s, QStringLiteral("taxes_rapprochement"));

    // A failed insert keeps the sheet as typed and queues nothing.
    failOn("INSERT", "pending_tax_reversements");
    RecordFormSheet* sheet = tab->openAddForm();
    ASSERT_TRUE(sheet);
    type(QStringLiteral("montant"), QStringLiteral("40"));
    saveForm(tab);
    EXPECT_TRUE(lastSnack().startsWith(QStringLiteral("Erreur : ")));
    EXPECT_EQ(RecordFormSheet::openForm(), sheet);
    EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("montant"))->text(), QStringLiteral("40"));
    // The one row is the remittance saved earlier in this test.
    EXPECT_EQ(queueCount("pending_tax_reversements"), 1);
}

TEST_F(TaxesRegistresTest, RemittancesOfAWindowAndTheirReport) {
    // A remittance belongs to a window when the two share at least one day, both ends included: 1
    // to 10 June meets a window starting on 10 June but not one starting on 11 June. A period with
    // an empty or unreadable date is kept, even one that ends before the window starts.
    struct {
        const char* debut;
        const char* fin;
        QDate from;
        QDate to;
        bool in;
    } const windows[] = {{"2025-06-01", "2025-06-10", QDate(2025, 6, 10), QDate(2025, 6, 30), true},
                         {"2025-06-01", "2025-06-10", QDate(2025, 5, 1), QDate(2025, 6, 1), true},
                         {"2025-06-01", "2025-06-10", QDate(2025, 6, 11), QDate(2025, 6, 30), false},
                         {"", "2025-06-10", QDate(2025, 6, 11), QDate(2025, 6, 30), true},
                         {"2025-06-01", "bientôt", QDate(2025, 6, 11), QDate(2025, 6, 30), true}};
    for (const auto& w : windows)
        EXPECT_EQ(taxes::chevauche(QString::fromUtf8(w.debut), QString::fromUtf8(w.fin), w.from, w.to), w.in)
            << w.debut << " " << w.fin << " " << w.from.toString().toStdString();

    // Vieux ended in April, before the window that starts on 31 May, so it must not appear. The
    // remittance without dates stays in by the rule checked above.
    TaxStore().replaceTaxReversements(1, {reversement(11, "Jean Agent", "2025-06-01", "2025-06-10", 2000, -500),
                                          reversement(12, "Vieux", "2025-04-01", "2025-04-10", 10, 0),
                                          reversement(13, "Sans date", "", "", 10, 0)});
    // This one is still queued: the history tab lists it, while the report leaves it out.
    PendingTaxReversement p;
    p.localBatchId = QStringLiteral("REV-1");
    p.agentUserId = 3;
    p.agentNomCache = QStringLiteral("Jean Agent");
    p.dateDebut = QStringLiteral("2025-06-20");
    p.dateFin = QStringLiteral("2025-06-25");
    p.montantReverse = 50;
    p.companyId = 1;
    TaxStore().insertPendingTaxReversement(p);

    auto* s = openTabs<RapprochementScreen>(QStringLiteral("/taxes_rapprochement"));
    ASSERT_TRUE(s);
    auto* hist = static_cast<ReversementsTab*>(showTab(s, 1));
    EXPECT_EQ(hist->banner(), QStringLiteral("Erreur de récupération. Affichage du dernier rapprochement connu."));
    EXPECT_EQ(hist->period().from, QDate(2025, 5, 31));
    ASSERT_EQ(titles(hist), (QStringList{QStringLiteral("Jean Agent"), QStringLiteral("Sans date"), QStringLiteral("Jean Agent")}));
    EXPECT_TRUE(hist->cardAt(0).subtitle.endsWith(QStringLiteral(" · en attente")));
    EXPECT_EQ(hist->cardAt(2).trailing, QStringLiteral("Écart: -500"));

    auto* rapport = static_cast<ReversementsTab*>(showTab(s, 2));
    ASSERT_EQ(titles(rapport), (QStringList{QStringLiteral("Sans date"), QStringLiteral("Jean Agent")}));
    // The report gives the gap with decimals and currency, where the history tab shows the same
    // gap as "-500".
    EXPECT_EQ(rapport->cardAt(1).trailing, QStringLiteral("Écart: -500.00 CDF"));
    ASSERT_TRUE(rapport->shareButton()->isEnabled());
    click(rapport->shareButton());
    // Sharing ends after the click has returned, so the call is waited for before its PDF is read.
    ASSERT_TRUE(waitUntil([&] { return !shares->of(QStringLiteral("share")).isEmpty(); }));
    const FakePrintShare::Call call = shares->of(QStringLiteral("share")).front();
    EXPECT_EQ(call.name, QStringLiteral("rapport_rapprochements.pdf"));
    const QString text = readPdf(call.pdf).text();
    EXPECT_TRUE(text.contains(QStringLiteral("-500.00 CDF")));
    EXPECT_TRUE(text.contains(QStringLiteral("Période : 31/05/2025 au 30/06/2025")));
    EXPECT_TRUE(text.contains(QStringLiteral("KESORU")));
    // The PDF has to leave out what lies outside its printed period, as the list does.
    EXPECT_FALSE(text.contains(QStringLiteral("Vieux")));
    savePdf(call.pdf, QStringLiteral("taxes_rapprochements.pdf"));
    shot(s, QStringLiteral("taxes_rapprochement_rapport"));
}

TEST_F(TaxesRegistresTest, TheFourRoutesOpenTheirScreens) {
    const struct {
        const char* route;
        const char* name;
    } routes[] = {{"/taxes_encaissement", "EncaissementScreen"},
                  {"/taxes_contribuables", "ContribuablesScreen"},
                  {"/taxes_rapprochement", "RapprochementScreen"},
                  {"/taxes_tarifs", "TarifsScreen"}};
    // Each route gets a window of its own, closed before the next one opens, so a page left from
    // the previous round cannot satisfy the check. The page is recognised by its object name.
    for (const auto& r : routes) {
        SCOPED_TRACE(r.route);
        openRoute(QString::fromLatin1(r.route));
        ASSERT_TRUE(navigator()->currentPage());
        EXPECT_EQ(navigator()->currentPage()->objectName(), QString::fromLatin1(r.name));
        settle(qobject_cast<KesoruScreen*>(navigator()->currentPage()));
        closeWindow();
    }
}

} // namespace
} // namespace kesoru::test
