/*
 * Drives the withdrawal vouchers against a real database file and a fake server: listing, status
 * changes, creation and payment. A change is first offered to the server; if it is accepted the
 * row is stored as settled, if it is refused nothing is stored, and if the server cannot be
 * reached the row keeps a pending action for a later synchronisation. Payment is split in two,
 * sending and then recording, so a test calls both in that order. Request bodies are compared byte
 * for byte because a stored creation is later replayed as it stands.
 */
#include "viewmodels/retrait_client_viewmodel.h"
#include "viewmodels/server_operation.h"

#include "services/database/catalogue_store.h"
#include "services/database/retours_store.h"
#include "services/database/sync_keys.h"
#include "services/retrait_client_service.h"
#include "services/sync/doc_sync_fixture.h"

namespace kesoru::test {
namespace {

using namespace retraits;
using namespace std::chrono_literals;
const QString kEp = QStringLiteral("retrait_client.php");

// Company 1 signed in on 2025-03-05 in branch 3, with a real database file and the fake server.
class RetraitTest : public DocSyncTest {
protected:
    void SetUp() override {
        DocSyncTest::SetUp();
        clock.set(DateTime::local(2025, 3, 5, 12, 0, 0));
        chooseBranch(3, std::nullopt);
        // Short time-outs let the delayed reply of 3 seconds count as lost after 1.5. They are
        // shared by the whole service, so TearDown has to put the normal ones back before other
        // tests run.
        RetraitClientService::setTimeouts({1500ms, 1500ms});
    }
    void TearDown() override {
        RetraitClientService::resetTimeouts();
        DocSyncTest::TearDown();
    }
    // The application takes a failing ping for a lost connection. The reply stays in place until a
    // test sets another one for ping.php.
    void offline() { server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::empty(503)); }

    ServerOperation op; // the vouchers' payment

    // Defaults describe a synced, unpaid voucher waiting for withdrawal; tests override single
    // fields with designated initialisers, which must follow the order of declaration.
    struct Seed {
        QString numero = QStringLiteral("BR-1");
        std::optional<QString> syncId = QStringLiteral("31");
        QString statut = QStringLiteral("en_attente");
        int64_t paid = 0;
        QString client = QStringLiteral("Jean Kabila");
        std::optional<QString> phone = QStringLiteral("0999");
        DateTime created = DateTime::local(2025, 3, 4, 9, 0);
        std::optional<QString> pending = std::nullopt;
    };
    // Stores the voucher and returns it with its new id. A pending action makes the row unsynced,
    // otherwise it counts as synced. Lines cost 23000 FC a unit, so the default 2 Riz come to
    // 46000 FC.
    RetraitBon seed(const Seed& s, std::vector<std::pair<QString, double>> lines = {{QStringLiteral("Riz"), 2}}) {
        RetraitBon b;
        b.numeroBon = s.numero;
        b.syncId = s.syncId;
        b.statut = s.statut;
        b.paiementEffectue = s.paid;
        b.clientName = s.client;
        b.clientPhone = s.phone;
        b.createdAt = s.created;
        b.companyId = 1;
        b.succursaleId = 3;
        b.pendingAction = s.pending;
        b.isSynced = s.pending ? 0 : 1;
        for (const auto& [name, q] : lines) {
            RetraitBonItem item;
            item.productName = name;
            item.quantity = q;
            item.unitPrice = 23000;
            item.totalPrice = 23000 * q;
            b.items.push_back(item);
        }
        b.id = RetoursStore(service).insertRetraitBon(b);
        return b;
    }
    // Reads the row afresh, so checks see what was written and not what a call returned. A missing
    // id marks the test as failed and yields an empty voucher, so the test goes on.
    RetraitBon stored(int64_t id) {
        for (const RetraitBon& b : RetoursStore(service).getAllRetraitBons(1))
            if (b.id == id) return b;
        ADD_FAILURE() << "no voucher " << id;
        return {};
    }
    int voucherCount() { return int(one("SELECT COUNT(*) AS n FROM retrait_bons")["n"].get<int64_t>()); }

    // A product of company 1 priced in dollars (currency 1) unless told otherwise.
    Product product(const QString& name, double price, std::optional<QString> syncId, int64_t currency = 1) {
        Product p;
        p.name = name;
        p.sellingPrice = price;
        p.currencyId = currency;
        p.stock = 0;
        p.companyId = 1;
        p.syncId = syncId;
        p.isSynced = syncId ? 1 : 0;
        p.id = CatalogueStore(service).insertProduct(p);
        // Writes the server id on the row itself after the insert, so that the stored product
        // agrees with the returned one. Without a server id the product stays known on this
        // machine alone.
        if (syncId) exec("UPDATE products SET sync_id = ?, is_synced = 1 WHERE id = ?", {syncId->toStdString(), *p.id});
        return p;
    }
    static Client client(int64_t id, std::optional<QString> syncId) {
        Client c;
        c.id = id;
        c.firstName = QStringLiteral("Jean");
        c.lastName = QStringLiteral("Kabila");
        c.phone = QStringLiteral("0999");
        c.syncId = syncId;
        return c;
    }
    // Riz in the cart twice, Jean Kabila (server id 42) chosen, planned for 7 June.
    NouveauBon jeanForm(const Product& riz) {
        // Adding the same product twice gives one line of quantity 2. The customer has local id 5
        // and server id 42, two values the creation test tells apart.
        NouveauBon f;
        f.ajouter(riz);
        f.ajouter(riz);
        f.choisirClient(client(5, QStringLiteral("42")));
        f.datePrevue = QDate(2025, 6, 7);
        return f;
    }
    // Takes form and products by value, so the test's own copies stay as they were and can be
    // submitted again.
    CreationResult create(NouveauBon form, std::vector<Product> products) {
        return runTask(creerBon(std::move(form), std::move(products), 1, 3), 5s);
    }
};

// ---- the list --------------------------------------------------------------------------------

TEST_F(RetraitTest, FiltersBySearchServedStateAndPeriod) {
    // The four vouchers differ in number, phone, state and creation time. The created times sit on
    // the edges of 5 March: its first second, its last second and the midnight after it.
    seed({.numero = "BRX202503040001", .syncId = std::nullopt, .phone = std::nullopt, .pending = "create"});
    seed({.numero = "BRX202503050002", .syncId = std::nullopt, .client = "Marie", .phone = "0812345",
          .created = DateTime::local(2025, 3, 5, 23, 59, 59), .pending = "create"});
    seed({.numero = "BR-9", .statut = "retire", .client = "Paul", .phone = "0999111",
          .created = DateTime::local(2025, 3, 5, 0, 0, 0)});
    seed({.numero = "BR-10", .statut = "annule", .client = "Luc", .phone = std::nullopt,
          .created = DateTime::local(2025, 3, 6, 0, 0, 0)});
    const std::vector<BonEntry> bons = chargerBons(1, service);
    // filtrer returns positions in the list. The numbers are sorted as text, which puts BR-10
    // before BR-9.
    const auto numbers = [&](const Filtre& f) {
        QStringList out;
        for (size_t i : filtrer(bons, f)) out << bons[i].bon.numeroBon;
        out.sort();
        return out;
    };
    const struct {
        const char* name;
        Filtre filtre;
        QStringList expected;
    } cases[] = {
        {"brx finds every provisional number", {.recherche = "brx"}, {"BRX202503040001", "BRX202503050002"}},
        {"phone fragment", {.recherche = "2345"}, {"BRX202503050002"}},
        {"no phone never matches on it", {.recherche = "0999"}, {"BR-9"}},
        {"client name, any case", {.recherche = "MARIE"}, {"BRX202503050002"}},
        {"tous keeps cancelled", {}, {"BR-10", "BR-9", "BRX202503040001", "BRX202503050002"}},
        {"servi", {.servi = "servi"}, {"BR-9"}},
        {"non servi hides withdrawn and cancelled", {.servi = "non_servi"}, {"BRX202503040001", "BRX202503050002"}},
        {"one day, both ends", {.periode = Periode{QDate(2025, 3, 5), QDate(2025, 3, 5)}}, {"BR-9", "BRX202503050002"}},
    };
    // A cancelled voucher belongs to neither served state and appears without that filter alone.
    // The one-day period takes 00:00:00 and 23:59:59 of 5 March but not midnight of the 6th.
    for (const auto& c : cases) EXPECT_EQ(numbers(c.filtre), c.expected) << c.name;
}

TEST_F(RetraitTest, PeriodLabelAndLineSummary) {
    EXPECT_EQ(periodeLabel(std::nullopt), QStringLiteral("Historique par période"));
    EXPECT_EQ(periodeLabel(Periode{QDate(2025, 5, 3), QDate(2025, 5, 10)}), QStringLiteral("3/5 - 10/5"));
    // Without a chosen period the dialog offers the last thirty days: the test clock stands at 5
    // March, and thirty days earlier is 3 February.
    const Periode initial = periodeInitiale(std::nullopt);
    EXPECT_EQ(initial.fin, QDate(2025, 3, 5));
    EXPECT_EQ(initial.debut, QDate(2025, 2, 3));
    const RetraitBon b = seed({}, {{QStringLiteral("Riz"), 2}, {QStringLiteral("Huile"), 1}});
    EXPECT_EQ(entryOf(b).lignes, QStringLiteral("2x Riz, 1x Huile"));
    EXPECT_EQ(statutLabel(QStringLiteral("pret")), QStringLiteral("Prêt"));
    // A status without a label is shown as it is.
    EXPECT_EQ(statutLabel(QStringLiteral("autre")), QStringLiteral("autre"));
}

// Payment and withdrawal end the choices step by step. Before payment, a voucher the server does
// not know can be deleted and a known one can only be cancelled; after payment neither is offered.
// A voucher already "pret" is not offered that status again.
TEST_F(RetraitTest, CardActionsFollowStatePaymentAndSync) {
    struct Case {
        const char* name;
        QString statut;
        int64_t paid;
        std::optional<QString> syncId;
        CardActions expected;
    };
    const Case cases[] = {
        {"cancelled: print only", "annule", 0, "31", {}},
        {"paid and withdrawn: print only", "retire", 1, "31", {}},
        {"unpaid never synced", "en_attente", 0, std::nullopt,
         {.payer = true, .marquerPret = true, .confirmerRetrait = true, .supprimer = true}},
        {"unpaid synced", "pret", 0, "31", {.payer = true, .confirmerRetrait = true, .annuler = true}},
        {"paid, waiting", "en_attente", 1, "31", {.marquerPret = true, .confirmerRetrait = true}},
    };
    for (const Case& c : cases) {
        RetraitBon b;
        b.statut = c.statut;
        b.paiementEffectue = c.paid;
        b.syncId = c.syncId;
        const CardActions a = actionsOf(b);
        EXPECT_EQ(std::tuple(a.payer, a.marquerPret, a.confirmerRetrait, a.supprimer, a.annuler),
                  std::tuple(c.expected.payer, c.expected.marquerPret, c.expected.confirmerRetrait, c.expected.supprimer,
                             c.expected.annuler))
            << c.name;
    }
}

// ---- status ----------------------------------------------------------------------------------

TEST_F(RetraitTest, StatusOfANeverSyncedVoucherIsRefusedWithoutARequest) {
    // There is no server id to name the voucher by, so the change is refused before a request is
    // made and the waiting creation stays as it was.
    const RetraitBon b = seed({.syncId = std::nullopt, .pending = "create"});
    const ChangeResult r = runTask(changerStatut(b, QStringLiteral("pret")), 5s);
    EXPECT_EQ(r.notice, (Notice{kNonSynchronise, StatusTone::Warning}));
    EXPECT_FALSE(r.stored);
    EXPECT_EQ(server->count(kEp), 0);
    EXPECT_EQ(stored(*b.id).statut, QStringLiteral("en_attente"));
}

TEST_F(RetraitTest, StatusGoesToTheServerFirst) {
    // Reads the default values from a new object, as the service itself runs with the shortened
    // ones here.
    EXPECT_EQ(RetraitClientService::Timeouts{}.status, 15000ms);
    EXPECT_EQ(RetraitClientService::Timeouts{}.write, 20000ms);
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", true}}));
    const RetraitBon b = seed({});
    const ChangeResult r = runTask(changerStatut(b, QStringLiteral("pret")), 5s);
    const auto sent = server->last(kEp);
    ASSERT_TRUE(sent);
    // The voucher id travels as text, and the order of the keys is part of the comparison.
    EXPECT_EQ(sent->body, QByteArray(R"({"action":"update_status","bon_id":"31","status":"pret"})"));
    EXPECT_EQ(sent->queryValue(QStringLiteral("token")), kSyncToken);
    EXPECT_EQ(sent->header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    EXPECT_EQ(r.notice, (Notice{QStringLiteral("Statut mis à jour ✅"), StatusTone::Success}));
    EXPECT_TRUE(r.accepted);
    const RetraitBon after = stored(*b.id);
    EXPECT_EQ(after.statut, QStringLiteral("pret"));
    // The server has the change, so nothing is left to send.
    EXPECT_FALSE(after.pendingAction);
}

TEST_F(RetraitTest, StatusWaitsLocallyWhenTheServerCannotBeReached) {
    const QString kOffline =
        QStringLiteral("Hors ligne : statut mis à jour localement, envoyé automatiquement au retour de connexion");
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // Three ways of not getting an answer lead to the same local result. The lost connection comes
    // last because its failing ping would also cut off the cases after it.
    const Case cases[] = {
        {"time-out", [&] { server->reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", true}}).after(3s)); }},
        {"not JSON", [&] { server->reply(QStringLiteral("POST"), kEp, FakeReply::text("<html>", "text/html", 500)); }},
        {"no connection", [&] { offline(); }},
    };
    for (const Case& c : cases) {
        c.arrange();
        // An older payment is already waiting. One voucher holds one pending action, so the status
        // takes its place.
        const RetraitBon b = seed({.pending = "confirm_payment"});
        const ChangeResult r = runTask(changerStatut(b, QStringLiteral("pret")), 8s);
        EXPECT_EQ(r.notice, (Notice{kOffline, StatusTone::Warning})) << c.name;
        const RetraitBon after = stored(*b.id);
        EXPECT_EQ(after.statut, QStringLiteral("pret")) << c.name;
        EXPECT_EQ(after.pendingAction, QStringLiteral("update_status")) << c.name << ": replaces what was pending";
        EXPECT_EQ(after.pendingStatus, QStringLiteral("pret")) << c.name;
        EXPECT_FALSE(r.accepted);
    }
}

// A change the server took leaves nothing older waiting: a later push of the offline "pret" would
// put a withdrawn, paid voucher back.
TEST_F(RetraitTest, AnAcceptedOnlineChangeSupersedesAnOlderOfflineStatus) {
    struct Case {
        const char* name;
        std::function<void(const RetraitBon&)> act;
        QString statut;
    };
    const Case cases[] = {
        {"status", [&](const RetraitBon& b) { runTask(changerStatut(b, QStringLiteral("retire")), 5s); }, "retire"},
        {"payment",
         [&](const RetraitBon& b) {
             const Paiement p = Paiement::pour(b);
             // ASSERT leaves this function and not the whole test; the checks after c.act would
             // then report the row as unchanged.
             ASSERT_EQ(runTask(envoyerPaiement(op, b, p, 3), 5s).kind, PaiementIssue::Kind::Confirmed);
             enregistrerPaiement(b, p, false);
         },
         "retire"},
    };
    for (const Case& c : cases) {
        // Offline again at the start of a case, since the previous one ended with a working
        // connection.
        offline();
        const RetraitBon b = seed({});
        const ChangeResult first = runTask(changerStatut(b, QStringLiteral("pret")), 5s);
        ASSERT_TRUE(first.stored) << c.name;
        ASSERT_EQ(stored(*b.id).pendingAction, QStringLiteral("update_status")) << c.name;

        server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", true}}));
        server->reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", true}}));
        // The voucher passed on is the one returned by the offline change, still carrying its
        // pending status, so the accepted change has to clear those fields.
        c.act(*first.stored);
        const RetraitBon after = stored(*b.id);
        EXPECT_EQ(after.statut, c.statut) << c.name;
        EXPECT_FALSE(after.pendingAction) << c.name;
        EXPECT_FALSE(after.pendingStatus) << c.name;
        EXPECT_TRUE(RetoursStore(service).getUnsyncedRetraitBons(1).empty()) << c.name << ": nothing left to push";
    }
}

TEST_F(RetraitTest, StatusRefusalShowsTheReasonAndStoresNothing) {
    // A 404 that carries a readable answer is a refusal and not a lost connection: the reason is
    // shown, or "Erreur" when none is given, and no local change is kept waiting.
    for (const auto& [reply, text] : {std::pair{Json{{"success", false}}, "Erreur"},
                                      std::pair{Json{{"success", false}, {"message", "Bon introuvable"}}, "Bon introuvable"}}) {
        server->reply(QStringLiteral("POST"), kEp, FakeReply::json(reply, 404));
        const RetraitBon b = seed({});
        const ChangeResult r = runTask(changerStatut(b, QStringLiteral("retire")), 5s);
        EXPECT_EQ(r.notice, (Notice{QString::fromUtf8(text), StatusTone::Danger}));
        EXPECT_FALSE(r.stored);
        EXPECT_EQ(stored(*b.id).statut, QStringLiteral("en_attente"));
    }
}

TEST_F(RetraitTest, DeletingANeverSyncedVoucherTakesItsStoredRequest) {
    const RetraitBon b = seed({.syncId = std::nullopt, .pending = "create"});
    exec("UPDATE retrait_bons SET pending_create_payload = '{}' WHERE id = ?", {*b.id});
    // The request lives in the voucher's own row and goes with it, so no later synchronisation can
    // create the voucher after all.
    supprimerLocal(b);
    EXPECT_EQ(voucherCount(), 0);
    EXPECT_EQ(server->count(kEp), 0);
}

// ---- new voucher -----------------------------------------------------------------------------

TEST_F(RetraitTest, CartTotalsAndAmountChecks) {
    const Product dollar = product(QStringLiteral("Riz"), 10, QStringLiteral("501"));
    const std::vector<Product> products{dollar};
    NouveauBon f;
    f.nom = QStringLiteral("Passant");
    f.ajouter(dollar);
    // The 10 USD price becomes 23000 FC, which means a rate of 2300 in this fixture; two units
    // make 46000 FC, or 20 USD.
    EXPECT_DOUBLE_EQ(f.totalFc(products), 23000);
    f.ajouter(dollar);
    EXPECT_DOUBLE_EQ(f.totalFc(products), 46000);
    f.payerMaintenant = true;
    // One hundredth below the price passes and two hundredths do not: 19.99 against 20 is
    // accepted, 19.98 refused. A comma works as a decimal point, and an empty or unreadable amount
    // counts as too little.
    const struct {
        const char* devise;
        const char* amount;
        bool passes;
    } cases[] = {{"USD", "19.99", true},   {"USD", "19.98", false}, {"CDF", "45999.99", true},
                 {"CDF", "45999,99", true}, {"CDF", "", false},      {"CDF", "abc", false}};
    for (const auto& c : cases) {
        f.devise = QString::fromLatin1(c.devise);
        f.montantTexte = QString::fromLatin1(c.amount);
        const std::optional<Notice> n = verifier(f, products, 1);
        if (c.passes) EXPECT_FALSE(n) << c.devise << " " << c.amount;
        else EXPECT_EQ(n, (Notice{QStringLiteral("Montant insuffisant"), StatusTone::Danger})) << c.devise << " " << c.amount;
    }
}

// The form is completed one step at a time, so the messages appear in the order of the checks:
// cart, customer, then company. A name of spaces counts as missing.
TEST_F(RetraitTest, CreationChecksComeInOrder) {
    const Product riz = product(QStringLiteral("Riz"), 10, QStringLiteral("501"));
    NouveauBon f;
    EXPECT_EQ(verifier(f, {riz}, 1), (Notice{QStringLiteral("Ajoutez au moins un produit"), StatusTone::Warning}));
    f.ajouter(riz);
    f.nom = QStringLiteral("   ");
    EXPECT_EQ(verifier(f, {riz}, 1), (Notice{QStringLiteral("Client requis"), StatusTone::Warning}));
    f.nom = QStringLiteral("Jean");
    EXPECT_EQ(verifier(f, {riz}, std::nullopt),
              (Notice{QStringLiteral("Session invalide, reconnectez-vous."), StatusTone::Danger}));
    EXPECT_FALSE(verifier(f, {riz}, 1));
}

TEST_F(RetraitTest, QuantityPromptRoundsToWholeUnits) {
    const Product riz = product(QStringLiteral("Riz"), 10, QStringLiteral("501"));
    NouveauBon f;
    f.ajouter(riz);
    f.setQuantite(*riz.id, 2.6);
    EXPECT_EQ(f.quantite(*riz.id), 3);
    f.setQuantite(*riz.id, 2.5);
    EXPECT_EQ(f.quantite(*riz.id), 3) << "halves away from zero";
    f.retirer(*riz.id);
    EXPECT_EQ(f.quantite(*riz.id), 2);
    // 0.4 rounds to 0, and a quantity of 0 removes the line from the cart.
    f.setQuantite(*riz.id, 0.4);
    EXPECT_TRUE(f.panier.empty());
}

TEST_F(RetraitTest, OnlineCreationPostsTheExactBodyAndTakesTheServerNumber) {
    server->reply(QStringLiteral("POST"), kEp,
                  FakeReply::json({{"success", true}, {"data", {{"retrait_id", 88}, {"numero_bon", "BR-88"}}}}));
    const Product riz = product(QStringLiteral("Riz"), 10, QStringLiteral("501"));
    const CreationResult r = create(jeanForm(riz), {riz});
    const auto sent = server->last(kEp);
    ASSERT_TRUE(sent);
    // Checked before the voucher's id is read for its key.
    ASSERT_TRUE(r.bon);
    // The voucher's own key goes with it: the same the row keeps for any later attempt.
    const std::optional<QString> key = SyncKeys(service).keyOf("retrait_bons", *r.bon->id);
    ASSERT_TRUE(key);
    // The items carry the server's product id 501 and client_id is the server's 42, both as
    // numbers. The payment fields are present with their defaults although nothing is paid.
    EXPECT_EQ(sent->body,
              QByteArray(R"({"action":"create_bon","items":[{"id":501,"name":"Riz","quantity":2}],"succursale_id":3,)"
                         R"("client_id":42,"client_name":"Jean Kabila","client_phone":"0999",)"
                         R"("date_retrait_prevue":"2025-06-07","notes":"","pay_now":false,"payment_method":"cash",)"
                         R"("payment_currency":"CDF","amount_paid":0.0,"client_uuid":")") +
                  key->toUtf8() + "\"}");
    EXPECT_EQ(sent->queryValue(QStringLiteral("token")), kSyncToken);
    EXPECT_EQ(r.notice, (Notice{QStringLiteral("Bon de retrait créé ✅"), StatusTone::Success}));
    ASSERT_TRUE(r.bon);
    const RetraitBon b = stored(*r.bon->id);
    EXPECT_EQ(b.syncId, QStringLiteral("88"));
    EXPECT_EQ(b.numeroBon, QStringLiteral("BR-88"));
    EXPECT_EQ(b.isSynced, 1);
    EXPECT_FALSE(b.pendingAction);
    EXPECT_FALSE(b.pendingCreatePayload);
    // The row keeps the local customer id 5, while the request named 42.
    EXPECT_EQ(b.clientId, 5);
    EXPECT_EQ(b.statut, QStringLiteral("en_attente"));
    ASSERT_EQ(b.items.size(), 1u);
    EXPECT_DOUBLE_EQ(b.items[0].unitPrice, 23000);
    EXPECT_DOUBLE_EQ(b.total(), 46000);
    EXPECT_EQ(b.succursaleId, 3);
    EXPECT_FALSE(b.paymentMethod) << "not paid now";
}

// Creates the same voucher online and offline and compares what was sent with what was stored. The
// online request supplies the reference, so a difference between the two paths shows up here.
TEST_F(RetraitTest, OfflineCreationKeepsTheVeryBodyTheReplayPosts) {
    const Product riz = product(QStringLiteral("Riz"), 10, QStringLiteral("501"));
    server->reply(QStringLiteral("POST"), kEp,
                  FakeReply::json({{"success", true}, {"data", {{"retrait_id", 90}, {"numero_bon", "BR-90"}}}}));
    NouveauBon paying = jeanForm(riz);
    paying.payerMaintenant = true;
    paying.devise = QStringLiteral("USD");
    paying.methode = QStringLiteral("mpesa");
    paying.montantTexte = QStringLiteral("20,5");
    paying.notes = QStringLiteral("  fragile ");
    (void)create(paying, {riz});
    // What was sent, less the key of that first voucher.
    QByteArray online = server->last(kEp)->body;
    // The key is the last field and differs between vouchers, so it is cut off and the closing
    // brace put back.
    online = online.left(online.lastIndexOf(R"(,"client_uuid":")")) + "}";
    EXPECT_TRUE(online.contains(R"("notes":"fragile","pay_now":true,"payment_method":"mpesa","payment_currency":"USD","amount_paid":20.5)"));

    // Provisional numbers count within a day: 0001 and 0002 exist for 5 March, so the next is
    // 0003, and the 0009 of 4 March has no influence. The voucher created online took the number
    // BR-90.
    seed({.numero = "BRX202503050001", .syncId = std::nullopt});
    seed({.numero = "BRX202503050002", .syncId = std::nullopt});
    seed({.numero = "BRX202503040009", .syncId = std::nullopt});
    offline();
    // Forgets the online creation, so that the count of 0 below speaks of the offline one.
    server->clearRequests();
    const CreationResult r = create(paying, {riz});
    EXPECT_EQ(r.notice, (Notice{QStringLiteral("Hors ligne : bon enregistré localement, envoyé automatiquement au "
                                               "retour de connexion"),
                                StatusTone::Warning}));
    ASSERT_TRUE(r.bon);
    RetraitBon b = stored(*r.bon->id);
    EXPECT_EQ(b.numeroBon, QStringLiteral("BRX202503050003"));
    EXPECT_EQ(b.pendingAction, QStringLiteral("create"));
    EXPECT_EQ(b.isSynced, 0);
    ASSERT_TRUE(b.pendingCreatePayload);
    // The stored body has no key; it is added when the request is replayed.
    EXPECT_EQ(b.pendingCreatePayload->toUtf8(), online);
    EXPECT_EQ(b.paiementEffectue, 1);
    EXPECT_DOUBLE_EQ(b.montantPaye, 20.5);
    EXPECT_EQ(b.paymentCurrency, QStringLiteral("USD"));
    EXPECT_EQ(b.notes, QStringLiteral("fragile"));
    EXPECT_EQ(server->count(kEp), 0);

    // Back online, the synchronisation posts the stored request unchanged, its key joined at its end.
    server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", true}}));
    server->reply(QStringLiteral("GET"), kEp, FakeReply::json({{"success", true}, {"data", Json::array()}}));
    // Leaves the offline voucher as the single row the synchronisation can find.
    exec("DELETE FROM retrait_bons WHERE id <> ?", {*b.id});
    EXPECT_EQ(runTask(SyncService::syncRetraitBonsOnly(), 8s), SyncResult::success);
    bool replayed = false;
    const QByteArray key = SyncKeys(service).keyOf("retrait_bons", *b.id).value_or(QString()).toUtf8();
    // The same address also receives the GET that fetches the list, so the POSTs are picked out.
    // chopped(1) drops the closing brace to let the key in before it.
    for (const RecordedRequest& req : server->requests(kEp))
        if (req.method == QLatin1String("POST"))
            replayed = replayed || req.body == online.chopped(1) + R"(,"client_uuid":")" + key + "\"}";
    EXPECT_TRUE(replayed) << "sent with the row's own key";
}

// A server id must exist and be a number to be sent: "42" is, no id and "x42" are not. In those
// cases the server still gets the customer by name and phone.
TEST_F(RetraitTest, ClientIdOnlyForACustomerTheServerKnows) {
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", true}, {"data", {{"retrait_id", 1}}}}));
    const Product riz = product(QStringLiteral("Riz"), 10, QStringLiteral("501"));
    const struct {
        std::optional<QString> syncId;
        bool sent;
    } cases[] = {{QStringLiteral("42"), true}, {std::nullopt, false}, {QStringLiteral("x42"), false}};
    for (const auto& c : cases) {
        NouveauBon f = jeanForm(riz);
        f.choisirClient(client(5, c.syncId));
        const CreationResult r = create(f, {riz});
        const Json body = *server->last(kEp)->json;
        EXPECT_EQ(body.contains("client_id"), c.sent) << c.syncId.value_or("none").toStdString();
        EXPECT_EQ(body["client_name"], "Jean Kabila");
        EXPECT_EQ(body["client_phone"], "0999");
        ASSERT_TRUE(r.bon);
        // When the reply brings no number, the voucher keeps a provisional one.
        EXPECT_EQ(stored(*r.bon->id).numeroBon.left(3), QStringLiteral("BRX")) << "no number in the reply";
    }
}

// The server knows products by its own ids, so a cart with an unsynced product cannot be sent, nor
// stored for later. Three attempts follow: offline, online with a failed product push, and online
// with a push that returns an id.
TEST_F(RetraitTest, AProductTheServerDoesNotKnowIsRefusedAndNothingStored) {
    const Product local = product(QStringLiteral("Huile"), 3000, std::nullopt, 2);
    NouveauBon f;
    f.nom = QStringLiteral("Passant");
    f.ajouter(local);

    offline();
    CreationResult r = create(f, {local});
    EXPECT_EQ(r.notice, (Notice{kProduitNonSynchronise, StatusTone::Warning}));
    EXPECT_FALSE(r.bon);

    // Online, the products are pushed first; a push that brings no id still refuses.
    server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", true}}));
    server->reply(QStringLiteral("POST"), QStringLiteral("products.php"), FakeReply::json({{"success", false}}));
    r = create(f, {local});
    EXPECT_EQ(r.notice, (Notice{kProduitNonSynchronise, StatusTone::Warning}));
    EXPECT_GE(server->count(QStringLiteral("products.php")), 1);
    // Neither refusal got as far as the voucher request or the database.
    EXPECT_EQ(voucherCount(), 0);
    EXPECT_EQ(server->count(kEp), 0);

    // One that gives the product its server id lets the voucher through with that id.
    server->reply(QStringLiteral("POST"), QStringLiteral("products.php"),
                  FakeReply::json({{"success", true}, {"data", {{"id", 777}}}}));
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", true}, {"data", {{"retrait_id", 2}}}}));
    r = create(f, {local});
    ASSERT_TRUE(r.bon) << (r.notice ? r.notice->text.toStdString() : "");
    EXPECT_EQ((*server->last(kEp)->json)["items"][0]["id"], 777);
    ASSERT_TRUE(r.products);
    // The caller's own product still has no server id, so the refreshed list is handed back for
    // use in the next voucher.
    EXPECT_EQ(r.products->front().syncId, QStringLiteral("777"));
}

TEST_F(RetraitTest, ServerRefusalStoresNothing) {
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", false}, {"message", "Stock insuffisant"}}));
    const Product riz = product(QStringLiteral("Riz"), 10, QStringLiteral("501"));
    const CreationResult r = create(jeanForm(riz), {riz});
    EXPECT_EQ(r.notice, (Notice{QStringLiteral("Stock insuffisant"), StatusTone::Danger}));
    // A refusal is not treated as being offline: no provisional voucher is kept to be sent again.
    EXPECT_FALSE(r.bon);
    EXPECT_EQ(voucherCount(), 0);
}

// ---- payment ---------------------------------------------------------------------------------

TEST_F(RetraitTest, PaymentDialogAmountFollowsTheCurrency) {
    // The proposed amount is the voucher's total, 2 x 23000 = 46000 FC. Changing the currency
    // computes it again from the total, 46000 / 2300 = 20.00 USD, so going back gives the first
    // amount.
    Paiement p = Paiement::pour(seed({}, {{QStringLiteral("Riz"), 2}}));
    EXPECT_EQ(p.montantTexte, QStringLiteral("46000"));
    p.setDevise(QStringLiteral("USD"));
    EXPECT_EQ(p.montantTexte, QStringLiteral("20.00"));
    p.setDevise(QStringLiteral("CDF"));
    EXPECT_EQ(p.montantTexte, QStringLiteral("46000"));
    p.montantTexte.clear();
    EXPECT_DOUBLE_EQ(p.montant(), 0);
}

TEST_F(RetraitTest, PaymentConfirmedOnTheServer) {
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", true}}));
    const RetraitBon b = seed({});
    Paiement p = Paiement::pour(b);
    p.setDevise(QStringLiteral("USD"));
    p.methode = QStringLiteral("orange_money");
    // More than the 20 USD due; the amount goes out as entered and is stored so.
    p.montantTexte = QStringLiteral("25");
    const PaiementIssue issue = runTask(envoyerPaiement(op, b, p, 3), 5s);
    EXPECT_EQ(server->last(kEp)->body,
              QByteArray(R"({"action":"confirm_payment","bon_id":"31","succursale_id":3,"payment_method":"orange_money",)"
                         R"("payment_currency":"USD","amount_paid":25.0})"));
    EXPECT_EQ(issue.kind, PaiementIssue::Kind::Confirmed);
    EXPECT_EQ(paiementNotice(issue), (Notice{QStringLiteral("Paiement confirmé ✅"), StatusTone::Success}));
    // Sending does not write the payment to the row; this call does, with false for a payment the
    // server has already taken. A paid voucher becomes "retire" as well.
    enregistrerPaiement(b, p, false);
    const RetraitBon after = stored(*b.id);
    EXPECT_EQ(after.statut, QStringLiteral("retire"));
    EXPECT_EQ(after.paiementEffectue, 1);
    EXPECT_DOUBLE_EQ(after.montantPaye, 25);
    EXPECT_EQ(after.paymentCurrency, QStringLiteral("USD"));
    EXPECT_FALSE(after.pendingAction);
}

TEST_F(RetraitTest, PaymentOfflineOrRefused) {
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", false}}));
    const RetraitBon b = seed({.pending = "update_status"});
    Paiement p = Paiement::pour(b);
    // An empty amount counts as 0 and does not block the payment, here or offline.
    p.montantTexte.clear();
    PaiementIssue issue = runTask(envoyerPaiement(op, b, p, 3), 5s);
    EXPECT_EQ(paiementNotice(issue), (Notice{QStringLiteral("Erreur"), StatusTone::Danger}));

    offline();
    server->clearRequests();
    issue = runTask(envoyerPaiement(op, b, p, 3), 5s);
    EXPECT_EQ(issue.kind, PaiementIssue::Kind::Offline);
    EXPECT_EQ(server->count(kEp), 0);
    EXPECT_EQ(paiementNotice(issue).tone, StatusTone::Warning);
    // true marks a payment the server has not seen: the row is paid and withdrawn at once, and
    // keeps method, currency and amount for the later push. The waiting status change is replaced
    // by the payment.
    enregistrerPaiement(b, p, true);
    const RetraitBon after = stored(*b.id);
    EXPECT_EQ(after.statut, QStringLiteral("retire"));
    EXPECT_EQ(after.paiementEffectue, 1);
    EXPECT_DOUBLE_EQ(after.montantPaye, 0) << "any amount, zero included";
    EXPECT_EQ(after.pendingAction, QStringLiteral("confirm_payment"));
    EXPECT_EQ(after.pendingPaymentMethod, QStringLiteral("cash"));
    EXPECT_EQ(after.pendingPaymentCurrency, QStringLiteral("CDF"));
    EXPECT_EQ(after.pendingPaymentAmount, 0.0);
}

// A payment whose reply is lost is never written as a local payment the next push would send
// again: the vouchers read back say whether the server took it.
TEST_F(RetraitTest, ALostPaymentIsSettledByTheVouchersReadBack) {
    // Builds the list the server would return for voucher 31, paid in full or still waiting, which
    // is what decides the outcome.
    const auto listed = [](int64_t paid) {
        return FakeReply::json({{"success", true},
                                {"data", Json::array({Json{{"id", 31}, {"numero_bon", "BR-1"}, {"statut", paid ? "retire" : "en_attente"},
                                                           {"paiement_effectue", paid}, {"montant_paye", paid ? 46000 : 0},
                                                           {"montant_total", 46000}, {"client_nom", "Jean Kabila"},
                                                           {"company_id", 1}, {"created_at", "2025-03-04 09:00:00"},
                                                           {"items", Json::array()}}})}});
    };
    const struct {
        const char* what;
        int64_t serverPaid;
        PaiementIssue::Kind kind;
        const char* message;
    } cases[] = {
        {"the server took it", 1, PaiementIssue::Kind::Recorded, "Opération enregistrée par le serveur"},
        {"the server did not", 0, PaiementIssue::Kind::Unchecked, "Opération non enregistrée : vous pouvez réessayer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RetraitBon b = seed({});
        server->reply(QStringLiteral("GET"), kEp, listed(c.serverPaid));
        // The connection breaks either after the server kept the payment or before it did. The
        // sender sees no reply in both cases and has to read the vouchers back to tell them apart.
        server->fault(QStringLiteral("POST"), kEp, c.serverPaid ? Fault::dropAfterStore : Fault::dropBeforeStore);
        const PaiementIssue issue = runTask(envoyerPaiement(op, b, Paiement::pour(b), 3), 10s);
        EXPECT_EQ(issue.kind, c.kind);
        EXPECT_EQ(issue.message, QString::fromUtf8(c.message));
        EXPECT_EQ(paiementNotice(issue).tone, c.serverPaid ? StatusTone::Success : StatusTone::Warning);
        // The local row stays unpaid even when the server took the payment; the paid copy is in
        // the returned result alone.
        const RetraitBon mirror = stored(*b.id);
        EXPECT_FALSE(mirror.pendingAction) << "no local payment to push";
        EXPECT_EQ(mirror.paiementEffectue, 0) << "the screen's synchronisation brings the server's copy";
        if (c.serverPaid) {
            ASSERT_TRUE(issue.stored);
            EXPECT_EQ(issue.stored->paiementEffectue, 1);
        }
        // The next case seeds the same number and server id, so the first row has to go or two
        // vouchers would answer to server id 31.
        RetoursStore().deleteRetraitBonLocal(*b.id);
    }
}

} // namespace
} // namespace kesoru::test
