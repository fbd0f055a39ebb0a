/*
 * Runs the customers screen's logic and the loyalty screen's static helpers against a test
 * database and checks figures, French wording, JSON bodies and stored rows. The fixture seeds
 * clients through ClientsStore, and sales and reservations through raw SQL, so the totals that
 * come back are computed by the code under test. Most tests go straight from an input to a
 * returned value or text; those on saving, rewards and the loyalty cache read back what was
 * stored. The report test also extracts the text of the PDF and saves pictures of its pages.
 */
#include "services/sync/sync_fixture.h"

#include "core/clock.h"
#include "models/client.h"
#include "services/database/clients_store.h"
#include "support/pdf_reader.h"
#include "support/shots.h"
#include "viewmodels/clients_viewmodel.h"
#include "viewmodels/fidelite_clients_viewmodel.h"

#include <QDir>

using namespace kesoru;
using namespace kesoru::test;

namespace {

QString shots() { return shotsFolder(QStringLiteral("customers")); }

// The helpers write as company 1, the company that charger() is expected to report. A row seeded
// under another company would not fit the figures checked below.
class ClientsVmTest : public SyncTest {
protected:
    // The synced flag follows the sync id: a client given one is stored as already synchronised, a
    // client without one as still to be sent. The return value is the local row id, which sales
    // and reservations need as their client_id.
    int64_t addClient(const QString& first, const QString& last, const QString& phone, std::optional<QString> email = {},
                      std::optional<QString> syncId = {}) {
        Client c;
        c.firstName = first;
        c.lastName = last;
        c.phone = phone;
        c.email = email;
        c.companyId = 1;
        c.syncId = syncId;
        c.isSynced = syncId ? 1 : 0;
        return ClientsStore(service).insertClient(c);
    }
    // One total fills total_ht, total_apres_remise and total_ttc with a tax of 0, so a test cannot
    // tell which of the three a sum is read from. The debt expected of a sale is total less paid:
    // 10000 with 4000 paid leaves 6000.
    void addSale(int64_t client, const char* currency, double total, double paid, int cancelled = 0) {
        exec("INSERT INTO ventes (numero_vente, date_vente, total_ht, total_apres_remise, tva, total_ttc, montant_paye, "
             "payment_method, payment_currency, created_by, company_id, client_id, cancelled) "
             "VALUES ('V', '2025-03-01', ?, ?, 0, ?, ?, 'cash', ?, 1, 1, ?, ?)",
             {total, total, total, paid, currency, client, cancelled});
    }
    // The amount due is the price plus the guarantee less the discount, and the expected debt is
    // what remains after the payment. The bound values follow the order of the question marks, not
    // that of this helper's parameters.
    void addReservation(int64_t client, const char* currency, double total, double guarantee, double remise, double paid,
                        const char* status = "confirmed") {
        exec("INSERT INTO reservations (client_id, room_id, check_in, check_out, total_price, guarantee_amount, "
             "remise_montant, amount_paid, reservation_currency, status, created_by, company_id) "
             "VALUES (?, 1, '2025-03-01', '2025-03-02', ?, ?, ?, ?, ?, ?, 1, 1)",
             {client, total, guarantee, remise, paid, currency, status});
    }
    void exec(const std::string& sql, const std::vector<Json>& values = {}) { sqlite::exec(service.database(), sql, values); }
    // Gives the first row, or a null Json when the query finds nothing, so a test that indexes the
    // result relies on the row being there.
    Json row(const std::string& sql, const std::vector<Json>& values = {}) {
        const auto r = sqlite::query(service.database(), sql, values);
        return r.empty() ? Json() : r.front();
    }
};

TEST_F(ClientsVmTest, TheSummaryCountsSalesAndHotelReservationsPerCurrency) {
    const int64_t jean = addClient(QStringLiteral("Jean"), QStringLiteral("Kabila"), QStringLiteral("0810"));
    // Awa gets no sale and no reservation. She must still appear in the summary, with zero
    // figures, and come before Jean although she was inserted after him.
    const int64_t awa = addClient(QStringLiteral("Awa"), QStringLiteral("Mbuyi"), QStringLiteral("0820"));
    addSale(jean, "CDF", 10000, 4000);
    addSale(jean, "CDF", 5000, 5000, 1); // cancelled: counted in nb_ventes only
    addSale(jean, "USD", 30, 30);
    addReservation(jean, "USD", 100, 20, 10, 50);   // 110 due, 50 paid
    addReservation(jean, "USD", 100, 0, 0, 0, "cancelled");
    addReservation(jean, "CDF", 1000, 0, 0, 2000); // overpaid: no negative debt

    // Expected for Jean in francs: purchases 10000, debt 10000 - 4000 = 6000, with nothing taken
    // off for the overpaid reservation. In dollars: purchases 30, debt 0 from the sale plus 110 -
    // 50 = 60 from the reservation.
    const ClientsViewModel::Donnees d = ClientsViewModel::charger();
    ASSERT_EQ(d.companyId, 1);
    ASSERT_EQ(d.resumes.size(), 2u);
    EXPECT_EQ(d.resumes[0].clientId, awa) << "by first name";
    const ClientResume& j = d.resumes[1];
    // Three sales, the cancelled one included; the reservations do not enter this count. Neither
    // do they enter the purchases below, which hold sales alone, while the debts hold both.
    EXPECT_EQ(j.nbVentes, 3);
    EXPECT_DOUBLE_EQ(j.achatsCdf, 10000);
    EXPECT_DOUBLE_EQ(j.achatsUsd, 30);
    EXPECT_DOUBLE_EQ(j.detteCdf, 6000);
    EXPECT_DOUBLE_EQ(j.detteUsd, 60);

    ASSERT_EQ(d.lignes.size(), 2u);
    // Looks a client up by id so that the checks do not depend on the order of the lines.
    const auto figuresOf = [&](int64_t id) {
        for (const ClientLigne& l : d.lignes)
            if (l.client.id == id) return l.figures;
        return ClientFigures{};
    };
    const ClientFigures f = figuresOf(jean);
    EXPECT_TRUE(f.enDette());
    // Purchases leave reservations out but debts include them, so 30 - 60 would give -30; paid
    // stops at 0. In francs the plain difference holds: 10000 - 6000 = 4000.
    EXPECT_DOUBLE_EQ(ClientFigures::paye(f.achatsUsd, f.detteUsd), 0) << "a reservation's debt never makes paid negative";
    EXPECT_DOUBLE_EQ(ClientFigures::paye(f.achatsCdf, f.detteCdf), 4000);
    EXPECT_EQ(ClientsViewModel::ligneAchats(f.achatsUsd, f.detteUsd, QStringLiteral("USD")),
              QStringLiteral("Montant : 30.00 USD  ·  Payé : 0.00 USD"));
    EXPECT_EQ(ClientsViewModel::ligneSolde(f), QStringLiteral("Solde : 6000 FC  ·  60.00 USD"));
    EXPECT_FALSE(figuresOf(awa).enDette());
    EXPECT_TRUE(figuresOf(awa).hasRow);
    EXPECT_EQ(ClientsViewModel::ligneSolde(figuresOf(awa)), QStringLiteral("Solde : 0 FC")) << "no dollars, no dollars part";
    // This check receives just the client and company ids, so its answer cannot come from the
    // figures loaded into d above.
    EXPECT_TRUE(ClientsViewModel::enDetteMaintenant(jean, 1));
    EXPECT_FALSE(ClientsViewModel::enDetteMaintenant(awa, 1));
    // A client that no summary row matches still gets a line, and hasRow is what tells it from
    // Awa, whose row exists with zeros.
    Client stranger;
    stranger.id = 999;
    EXPECT_FALSE(ClientsViewModel::lignes({stranger}, d.resumes)[0].figures.hasRow);
}

TEST_F(ClientsVmTest, TheSearchTextHoldsNamePhoneAndEmailOnLinesOfTheirOwn) {
    Client c;
    c.firstName = QStringLiteral("Jean");
    c.lastName = QStringLiteral("kabila");
    c.phone = QStringLiteral("0810");
    // The line break after the phone stays when there is no email, so the text has the same
    // three-line layout for each client. Letter case is kept as typed; any folding has to happen
    // at the comparison.
    EXPECT_EQ(ClientsViewModel::texteRecherche(c), QStringLiteral("Jean kabila\n0810\n"));
    c.email = QStringLiteral("jean@KABILA.cd");
    EXPECT_EQ(ClientsViewModel::texteRecherche(c), QStringLiteral("Jean kabila\n0810\njean@KABILA.cd"));
}

TEST_F(ClientsVmTest, TheFormsValuesGoBothWaysAndEmptyRequiredFieldsAreNamed) {
    Client c;
    c.firstName = QStringLiteral("Jean");
    c.lastName = QStringLiteral("Kabila");
    c.phone = QStringLiteral("0810");
    c.address = QStringLiteral("12 av. Lukusa");
    // A round trip through the form's value map: what valeurs() writes, depuisValeurs() must read
    // back under the same keys. An absent email comes back as an empty string, not as a missing
    // value.
    const ClientsViewModel::Formulaire back = ClientsViewModel::depuisValeurs(ClientsViewModel::valeurs(c));
    EXPECT_EQ(back.firstName, QStringLiteral("Jean"));
    EXPECT_EQ(back.phone, QStringLiteral("0810"));
    EXPECT_EQ(back.email, QString()) << "none gives an empty field";
    EXPECT_EQ(back.address, QStringLiteral("12 av. Lukusa"));
    // The map leaves out last_name and phone altogether and gives a null email. Missing keys count
    // as empty, so the two required fields are reported, while the email is optional and raises
    // nothing.
    const FormErrors errors = ClientsViewModel::verifier(ClientsViewModel::depuisValeurs({{"first_name", " "}, {"email", nullptr}}));
    EXPECT_EQ(errors, (FormErrors{{QStringLiteral("last_name"), QStringLiteral("Champ requis")},
                                  {QStringLiteral("phone"), QStringLiteral("Champ requis")}}))
        << "a first name of blanks is filled";
}

TEST_F(ClientsVmTest, SavingStoresBlanksAsNullAndAnEditKeepsItsServerIdentity) {
    // Formulaire is filled by position: the fourth value is the phone, the third, fifth and sixth
    // are blank or empty. Those three must reach the database as NULL, and the first name without
    // its surrounding blanks.
    ClientsViewModel::Formulaire form{QStringLiteral(" Jean "), QStringLiteral("Kabila"), QStringLiteral("   "),
                                      QStringLiteral("0810"),   QStringLiteral(""),       QStringLiteral(" \n ")};
    const auto added = ClientsViewModel::enregistrer(form, std::nullopt, 1);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->text, QStringLiteral("✅ Client ajouté"));
    Json r = row("SELECT * FROM clients");
    EXPECT_EQ(r["first_name"], "Jean");
    EXPECT_TRUE(r["email"].is_null());
    EXPECT_TRUE(r["id_card"].is_null());
    EXPECT_TRUE(r["address"].is_null());
    EXPECT_TRUE(r["sync_id"].is_null());
    EXPECT_EQ(r["is_synced"], 0);
    const int64_t id = r["id"].get<int64_t>();

    // Plays the part of a finished synchronisation by giving the row a server id, a synced flag
    // and an old creation date. The edit that follows must keep the id and the date but put
    // is_synced back to 0, which marks the change as not yet sent.
    exec("UPDATE clients SET sync_id = '42', is_synced = 1, created_at = '2024-01-02T03:04:05.000' WHERE id = ?", {id});
    form.email = QStringLiteral("jean@x.cd");
    form.firstName = QStringLiteral("  ");
    const auto edited = ClientsViewModel::enregistrer(form, id, 1);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->text, QStringLiteral("✅ Client modifié"));
    r = row("SELECT * FROM clients WHERE id = ?", {id});
    EXPECT_EQ(r["sync_id"], "42");
    EXPECT_EQ(r["created_at"], "2024-01-02T03:04:05.000");
    EXPECT_EQ(r["is_synced"], 0);
    EXPECT_EQ(r["email"], "jean@x.cd");
    EXPECT_EQ(r["first_name"], "") << "a first name of blanks is filled, and stored trimmed";

    EXPECT_FALSE(ClientsViewModel::enregistrer(form, id, 2)) << "another company's row is not touched";
    // The required check looks for emptiness before any trimming: a last name of one blank passes,
    // while the empty first name and phone are named, in the order of the form.
    EXPECT_EQ(ClientsViewModel::champsManquants({QString(), QStringLiteral(" "), {}, QString(), {}, {}}),
              (std::vector<QString>{QStringLiteral("first_name"), QStringLiteral("phone")}));
}

TEST_F(ClientsVmTest, PaymentBodyAndTheMessagesOfItsReplies) {
    // Comparing the dumped text rather than the Json also fixes the order of the keys, so a
    // reordering in the body builder fails here.
    EXPECT_EQ(ClientsViewModel::corpsPaiement(42, 12.5, QStringLiteral("USD"), QStringLiteral("mpesa")).dump(),
              R"({"action":"pay_debt","client_id":42,"amount":12.5,"payment_currency":"USD","payment_method":"mpesa"})");
    struct Case {
        const char* name;
        Json reply;
        // The amount the user sent, in the unit of the label; it is the fallback shown when the
        // reply does not say how much was applied.
        double sent;
        const char* label;
        ClientsMessage::Kind kind;
        QString text;
    };
    using K = ClientsMessage::Kind;
    // The remainder chooses the wording: 2500 left gives the "reste" text, while 0, or a reply
    // without data, reads as settled. Success must be the boolean true, so the string "yes" is a
    // refusal, and a refusal without a message becomes "Erreur". Francs print without decimals and
    // dollars with two.
    const Case cases[] = {
        {"francs", {{"success", true}, {"data", {{"montant_applique", 5000}, {"reste_a_payer", 2500}}}}, 5000, "FC", K::Success,
         QStringLiteral("💰 5000 FC payé - reste 2500 FC")},
        {"dollars", {{"success", true}, {"data", {{"montant_applique", 12.5}, {"reste_a_payer", 5}}}}, 12.5, "USD", K::Success,
         QStringLiteral("💰 12.50 USD payé - reste 5.00 USD")},
        {"applied_absent", {{"success", true}, {"data", {{"reste_a_payer", 1}}}}, 300, "FC", K::Success,
         QStringLiteral("💰 300 FC payé - reste 1 FC")},
        {"settled", {{"success", true}, {"data", {{"reste_a_payer", 0}}}}, 300, "FC", K::Success,
         QStringLiteral("✅ Dette entièrement soldée")},
        {"no_data", {{"success", true}}, 300, "FC", K::Success, QStringLiteral("✅ Dette entièrement soldée")},
        {"refused", {{"success", false}, {"message", "Dette introuvable"}}, 300, "FC", K::Error, QStringLiteral("Dette introuvable")},
        {"refused_bare", {{"success", "yes"}}, 300, "FC", K::Error, QStringLiteral("Erreur")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClientsMessage m = ClientsViewModel::messagePaiement(c.reply, c.sent, QString::fromLatin1(c.label));
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_EQ(m.text, c.text);
    }
    // The text put in the amount field follows the currency: two decimals for dollars, whole
    // francs, with 12345.6 rounded up to 12346. Reading back accepts a decimal comma.
    EXPECT_EQ(ClientsViewModel::saisie(12.5, QStringLiteral("USD")), QStringLiteral("12.50"));
    EXPECT_EQ(ClientsViewModel::saisie(12345.6, QStringLiteral("FC")), QStringLiteral("12346"));
    EXPECT_DOUBLE_EQ(ClientsViewModel::lireNombre(QStringLiteral("12,5")), 12.5);

    Client c;
    c.firstName = QStringLiteral("Jean");
    c.lastName = QStringLiteral("Kabila");
    EXPECT_EQ(ClientsViewModel::questionCloture(c, 2000, 1.5),
              QStringLiteral("Solder entièrement la dette de Jean Kabila (2000 FC + 1.50 USD) en espèces ?"));
    // With nothing owed in either currency there is no question to ask, and the caller gets an
    // empty optional instead of a text.
    EXPECT_EQ(ClientsViewModel::questionCloture(c, 0, 0), std::nullopt);
}

TEST_F(ClientsVmTest, OnlyANumericSyncIdIsAServerId) {
    Client c;
    EXPECT_EQ(c.serverId(), std::nullopt) << "never synchronised: its local id means someone else on the server";
    // The local id 3 and the sync id 42 differ on purpose, so an answer of 3 would show that the
    // wrong one was used.
    c.id = 3;
    c.syncId = QStringLiteral("42");
    EXPECT_EQ(c.serverId(), 42);
    c.syncId = QStringLiteral("abc");
    EXPECT_EQ(c.serverId(), std::nullopt);
}

TEST_F(ClientsVmTest, RewardChecksBodyTextAndOneRowPerServerReward) {
    const QDate d1(2024, 3, 1), d2(2024, 3, 5);
    struct Case {
        const char* text;
        bool ok;
    };
    // The range is open at 0 and closed at 100: "100" passes, "0" and "100.5" do not. "5,5" shows
    // that a decimal comma is read as in the payment field.
    for (const Case& c : {Case{"100", true}, Case{"5,5", true}, Case{"0", false}, Case{"-1", false}, Case{"100.5", false},
                          Case{"", false}, Case{"abc", false}}) {
        SCOPED_TRACE(c.text);
        // An empty optional means the input is accepted; otherwise the value is the message to
        // show.
        const auto w = ClientsViewModel::verifierRecompense(QString::fromLatin1(c.text), d1, d2);
        EXPECT_EQ(w, c.ok ? std::nullopt : std::optional<QString>(QStringLiteral("Pourcentage invalide (0-100)")));
    }
    // The percentage is valid here, so the refusal can come from the reversed dates alone. Equal
    // dates make a period of one day and pass.
    EXPECT_EQ(ClientsViewModel::verifierRecompense(QStringLiteral("5"), d2, d1), QStringLiteral("Période invalide"));
    EXPECT_EQ(ClientsViewModel::verifierRecompense(QStringLiteral("5"), d2, d2), std::nullopt) << "one day";
    EXPECT_EQ(ClientsViewModel::corpsRecompense(42, d1, d2, QStringLiteral("USD"), 5).dump(),
              R"({"action":"generer_recompense","client_id":42,"date_debut":"2024-03-01","date_fin":"2024-03-05","devise":"USD","pourcentage":5.0})");
    // Each number has its own format: the reward follows its currency (12.50 USD, 0 CDF), the
    // percentage has one decimal, and the purchases print as a plain 250. Figures missing from the
    // reply read as 0.
    EXPECT_EQ(ClientsViewModel::texteRecompense({{"montant_recompense", 12.5}, {"total_achats", 250}}, QStringLiteral("USD"), 5),
              QStringLiteral("Montant : 12.50 USD\n(5.0% de 250 USD d'achats)"));
    EXPECT_EQ(ClientsViewModel::texteRecompense(Json::object(), QStringLiteral("CDF"), 12.5),
              QStringLiteral("Montant : 0 CDF\n(12.5% de 0 CDF d'achats)"));

    Json reward = {{"id", 9}, {"client_id", 42}, {"date_debut", "2024-03-01"}, {"date_fin", "2024-03-05"},
                   {"total_achats", 250}, {"devise", "USD"}, {"pourcentage", 5}, {"montant_recompense", 12.5}};
    // The same server reward, id 9, is kept twice with a different amount: the second call must
    // replace the first, leaving one row at 13. The call without a company must not add a row.
    ClientsViewModel::garderRecompense(reward, 1);
    reward["montant_recompense"] = 13;
    ClientsViewModel::garderRecompense(reward, 1);
    ClientsViewModel::garderRecompense(reward, std::nullopt);
    const auto rows = sqlite::query(service.database(), "SELECT * FROM recompenses_clients", {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["montant_recompense"], 13.0);
}

TEST_F(ClientsVmTest, RankingsTotalsAndTheReport) {
    // The rows are shaped as the summary query would give them. Jean has a null phone and Zoé
    // lacks most columns, so lireResume must cope with both null and absent values.
    std::vector<ClientResume> summary;
    for (const Json& row : std::vector<Json>{
             {{"client_id", 1}, {"first_name", "Awa"}, {"last_name", "Mbuyi"}, {"phone", "0810"}, {"nb_ventes", 2},
              {"achats_cdf", 2000}, {"achats_usd", 0}, {"dette_cdf", 2000}, {"dette_usd", 0}},
             {{"client_id", 2}, {"first_name", "Jean"}, {"last_name", "Kabila"}, {"phone", nullptr}, {"nb_ventes", 1},
              {"achats_cdf", 0}, {"achats_usd", 1}, {"dette_cdf", 0}, {"dette_usd", 1}},
             {{"client_id", 3}, {"first_name", "Zoé"}, {"last_name", "Rien"}, {"nb_ventes", 0}}})
        summary.push_back(ClientsViewModel::lireResume(row));
    // Zoé has no debt and drops out, which leaves two. The conversion of dollars serves the
    // ordering alone: the total below still adds each currency apart.
    const std::vector<ClientResume> dettes = ClientsViewModel::lignesDettes(summary);
    ASSERT_EQ(dettes.size(), 2u);
    EXPECT_EQ(dettes[0].clientId, 2) << "1 USD weighs 2800 FC against 2000";
    EXPECT_EQ(ClientsViewModel::ligneTotal(QStringLiteral("Total dû : "), ClientsViewModel::totalDettes(dettes)),
              QStringLiteral("Total dû : 2000 FC + 1.00 USD"));
    // On this line a zero dollar part is left out, unlike in the report, whose totals show both
    // currencies even at 0.
    EXPECT_EQ(ClientsViewModel::ligneTotal(QStringLiteral("Total : "), {2000, 0}), QStringLiteral("Total : 2000 FC"));
    EXPECT_EQ(ClientsViewModel::lignesAchats(summary).size(), 2u);
    // One entry per currency that has an amount; the currency at 0 gives no entry.
    EXPECT_EQ(ClientsViewModel::montantsLigne(0, 1), QStringList{QStringLiteral("1.00 USD")});
    EXPECT_EQ(ClientsViewModel::montantsLigne(2000, 0), QStringList{QStringLiteral("2000 FC")});
    EXPECT_EQ(ClientsViewModel::nomRapport(QDate(2024, 3, 5)), QStringLiteral("rapport_clients_2024-03-05.pdf"));
    // A summary row carries no sync id, so the client rebuilt from it has none and cannot supply a
    // server id. The null phone becomes an empty string.
    const Client fromRow = ClientsViewModel::clientDeLigne(summary[1], 1);
    EXPECT_EQ(fromRow.id, 2);
    EXPECT_EQ(fromRow.fullName(), QStringLiteral("Jean Kabila"));
    EXPECT_EQ(fromRow.phone, QString());
    EXPECT_FALSE(fromRow.syncId);

    // The clock must be frozen before the report is built, since the text "Généré le 05/03/2024"
    // is expected from it.
    FixedClock frozen(DateTime::local(2024, 3, 5, 9, 0));
    const PdfTheme theme = runTask(PdfFonts::theme());
    const QByteArray pdf = ClientsViewModel::rapportPdf(summary, {{"company_name", "Boutique Élite"}}, theme);
    const ReadPdf read = readPdf(pdf);
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.pageCount(), 1);
    // 595 points is the width of an A4 page; the tolerance of 1 allows for the rounding of its
    // exact measure.
    EXPECT_NEAR(read.pageSizes[0].width(), 595, 1);
    const QString text = read.text();
    for (const char* expected : {"Boutique Élite", "RAPPORT CLIENTS - ACHATS ET DETTES", "Généré le 05/03/2024", "Page 1/1",
                                 "Cumul des achats par client", "Nb ventes", "Achats USD", "Dettes clients", "Téléphone",
                                 "Total achats : 2000 FC + 1.00 USD", "Total dettes : 2000 FC + 1.00 USD", "Jean Kabila"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    }
    EXPECT_FALSE(text.contains(QStringLiteral("Zoé"))) << "neither purchases nor debts";
    // Saving an image does not create its folder, so it is made first. The pictures are there to
    // be looked at; no check depends on them.
    QDir().mkpath(shots());
    renderPdfPage(pdf, 0, 1.5).save(shots() + QStringLiteral("/rapport_clients_page1.png"));

    // Zoé alone and no company name give a report without a single line. It must still be
    // produced, with KESORU in its text and totals at zero.
    const QByteArray empty = ClientsViewModel::rapportPdf({summary[2]}, Json::object(), theme);
    const ReadPdf e = readPdf(empty);
    EXPECT_TRUE(e.text().contains(QStringLiteral("KESORU")));
    EXPECT_TRUE(e.text().contains(QStringLiteral("Total achats : 0 FC + 0.00 USD")));
    renderPdfPage(empty, 0, 1.5).save(shots() + QStringLiteral("/rapport_clients_vide.png"));
}

TEST_F(ClientsVmTest, TheLoyaltyCacheBelongsToItsCompany) {
    using VM = FideliteClientsViewModel;
    EXPECT_FALSE(VM::lireCache(5));
    const Json members = Json::array({{{"client_id", 7}, {"full_name", "Jean"}}});
    // The cache is written for company 5. Reading with another company, or with none, must find
    // nothing, even though the stored members are intact.
    VM::ecrireCache(members, 5);
    EXPECT_EQ(VM::lireCache(5), members);
    EXPECT_FALSE(VM::lireCache(6)) << "another company's members are not shown";
    EXPECT_FALSE(VM::lireCache(std::nullopt));
    // This overwrites the stored text with valid JSON of another shape. The reader has to check
    // the structure as well as the syntax, and answer as if there were no cache.
    Preferences::instance().setString(QStringLiteral("fidelite_clients_cache"), QStringLiteral("[1, 2]"));
    EXPECT_FALSE(VM::lireCache(5)) << "unreadable";
}

TEST_F(ClientsVmTest, LoyaltyReadings) {
    using VM = FideliteClientsViewModel;
    struct Points {
        const char* text;
        std::optional<int64_t> value;
    };
    // An adjustment is a whole, non-zero number: a sign and surrounding blanks are accepted, a
    // fraction is refused rather than rounded, and a lone "-" is no number.
    for (const Points& p : {Points{"-20", -20}, Points{"+5", 5}, Points{" 50 ", 50}, Points{"0", std::nullopt},
                            Points{"5.5", std::nullopt}, Points{"abc", std::nullopt}, Points{"", std::nullopt}, Points{"-", std::nullopt}}) {
        SCOPED_TRACE(p.text);
        EXPECT_EQ(VM::lirePoints(QString::fromLatin1(p.text)), p.value);
    }
    EXPECT_EQ(VM::niveau({{"level", "platinum"}}), QStringLiteral("Platine"));
    EXPECT_EQ(VM::niveau({{"level", "gold"}}), QStringLiteral("Or"));
    EXPECT_EQ(VM::niveau({{"level", "silver"}}), QStringLiteral("Argent"));
    // Levels are matched with their case, so "Gold" is not "gold" and falls back to Bronze, as
    // does a member without a level.
    EXPECT_EQ(VM::niveau({{"level", "Gold"}}), QStringLiteral("Bronze"));
    EXPECT_EQ(VM::niveau(Json::object()), QStringLiteral("Bronze"));
    // A missing name shows as "-", which keeps the parts of the card line in place.
    EXPECT_EQ(VM::ligneCarte({{"level", "gold"}, {"phone", "0810"}}), QStringLiteral("- · Or · 0810"));
    // Used points are cut, not rounded: 12.9 gives 12. For a transaction the plus sign belongs to
    // gains, and 0 is not a gain.
    EXPECT_EQ(VM::pointsUtilises({{"points_used", 12.9}}), QStringLiteral("12"));
    EXPECT_EQ(VM::pointsTransaction({{"points", 0}}), QStringLiteral("0"));
    EXPECT_FALSE(VM::gain({{"points", 0}}));
    EXPECT_EQ(VM::pointsTransaction({{"points", 5}}), QStringLiteral("+5"));
    EXPECT_EQ(VM::titreTransaction({{"description", nullptr}, {"type", "achat"}}), QStringLiteral("achat"));

    // Rows keep the server's order and drop what is not an object; the search text keeps each
    // field on its own line, as sent (a leading blank included).
    const std::vector<FideliteMembre> rows = VM::lireMembres(Json::array({{{"full_name", "Jean Kabila"}, {"card_number", "FID-1"},
                                                                          {"client_id", 7}, {"level", "platinum"}},
                                                                         7,
                                                                         {{"full_name", " Paul"}, {"phone", "0810"}}}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].clientId, 7);
    EXPECT_EQ(rows[0].niveau, NiveauFidelite::Platine);
    // No phone was sent, so the middle line is empty, and the card number stays on the third.
    EXPECT_EQ(rows[0].recherche, QStringLiteral("Jean Kabila\n\nFID-1"));
    EXPECT_EQ(rows[1].recherche, QStringLiteral(" Paul\n0810\n"));
    EXPECT_EQ(rows[1].clientId, std::nullopt);
    EXPECT_EQ(rows[1].pointsDisponibles, QStringLiteral("0"));
    // An object where a list is expected gives no rows instead of failing.
    EXPECT_TRUE(VM::lireMembres(Json::object()).empty());
}

// A lost adjustment is recorded only when the history read after holds one of its transactions
// that the history read before did not: an earlier equal one is not it.
TEST_F(ClientsVmTest, AnAdjustmentIsFoundOnlyAsATransactionTheHistoryDidNotHold) {
    using VM = FideliteClientsViewModel;
    // old and fresh have the same points and reason and differ in id and date; sale has the same
    // points under another reason. Between them they separate a match by content from a match by
    // identity.
    const Json old = {{"id", 1}, {"points", 50}, {"description", "bonus"}, {"created_at", "2025-03-07 09:58:00"}};
    const Json fresh = {{"id", 2}, {"points", 50}, {"description", "bonus"}, {"created_at", "2025-03-07 10:00:00"}};
    const Json sale = {{"id", 3}, {"points", 50}, {"description", "Achat VENTE-9"}, {"created_at", "2025-03-07 10:00:01"}};
    struct Case {
        const char* name;
        Json avant, apres;
        QString motif;
        bool nouvelle;
    };
    // The search is for 50 points. With a reason, the new transaction must carry that reason too;
    // with an empty one the points suffice, so the sale counts. In the capped case the remaining
    // row was already in the first history, so it proves nothing new.
    const Case cases[] = {
        {"new_one", Json::array({old}), Json::array({fresh, old}), QStringLiteral("bonus"), true},
        {"only_the_earlier_equal_one", Json::array({old}), Json::array({old}), QStringLiteral("bonus"), false},
        {"another_reason", Json::array(), Json::array({sale}), QStringLiteral("bonus"), false},
        {"no_reason_any_transaction_of_those_points", Json::array(), Json::array({sale}), QString(), true},
        {"other_points", Json::array(), Json::array({{{"id", 4}, {"points", -50}, {"description", "bonus"}}}),
         QStringLiteral("bonus"), false},
        // A history that keeps its newest rows only: the oldest falling out tells nothing.
        {"capped_history", Json::array({old, sale}), Json::array({sale}), QStringLiteral("bonus"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VM::nouvelleTransaction(c.avant, c.apres, 50, c.motif), c.nouvelle);
    }
}

} // namespace
