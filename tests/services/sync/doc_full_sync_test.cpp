/*
 * Runs a whole sync over one pending row of each family and compares the POSTs with a fixed list,
 * then syncs again on the same database and expects none. SetUp makes each endpoint accept what it
 * gets, the seeding method fills the tables, and postedEndpoints turns the recorded requests into
 * short strings to compare. The parents that the seeded rows refer to are either synced already or
 * sent earlier in the same run, so no row has to wait for a later one.
 */
#include "doc_sync_fixture.h"

#include "services/database/accounting_store.h"
#include "services/database/depenses_store.h"
#include "services/database/retours_store.h"
#include "services/database/staff_store.h"

namespace kesoru::test {
namespace {

// Every family's pending row reaches the server once, in the push order, and a second run right
// after finds nothing left to send.
class DocFullSyncTest : public DocSyncTest {
protected:
    void SetUp() override {
        DocSyncTest::SetUp();
        const auto accept = [](const RecordedRequest& r) {
            // A static is shared by all copies of the handler, so ids don't repeat between
            // endpoints or runs. They start at 100, above the seeded server ids 21 and 42 and
            // below 901.
            static std::atomic<int> next{100};
            const int id = next++;
            // This endpoint's reply gives its id as retrait_id, together with a number. The others
            // get the id both at the top level and inside data.
            if (r.endpoint == QLatin1String("retrait_client.php"))
                return FakeReply::json({{"success", true}, {"data", {{"retrait_id", id}, {"numero_bon", "BR-S"}}}});
            return FakeReply::json({{"success", true}, {"id", id}, {"data", {{"id", id}}}});
        };
        for (const char* endpoint : {"categories.php", "products.php", "clients.php", "livraisons.php", "commandes.php",
                                     "retrait_client.php", "depenses.php", "pointages.php", "employes.php",
                                     "plan_comptable.php"})
            server->on(QStringLiteral("POST"), QString::fromLatin1(endpoint), accept);
        // Clients are created with a POST without a verb; their updates are PUTs.
        server->on(QStringLiteral("PUT"), QStringLiteral("clients.php"), accept);
    }

    // Rows that serve only as parents carry a server id and add no POST of their own. Adding a
    // pending row here means adding its entry, in push order, to the list in the test.
    void seedOnePendingRowOfEachFamily() {
        exec("INSERT INTO categories (name, company_id, is_synced, created_at, updated_at) VALUES ('Sacs', 1, 0, '2025-01-01T00:00:00.000', '2025-01-01T00:00:00.000')");
        // Synced as 901, so the delivery and the order that use it can be sent at once.
        const int64_t product = addProduct("Sac", "901");
        // This one has no server id and is the pending row of the products.
        addProduct("Neuf");
        addClient("Ana");
        addDelivery(QStringLiteral("create"), std::nullopt, {product});
        addCommande(QStringLiteral("create"), std::nullopt, {product});
        RetraitBon bon;
        bon.numeroBon = QStringLiteral("BRX202503070001");
        bon.clientName = QStringLiteral("Ana");
        bon.statut = QStringLiteral("en_attente");
        bon.companyId = 1;
        bon.createdAt = DateTime::local(2025, 3, 7);
        bon.pendingAction = QStringLiteral("create");
        // The body to send is stored as text with the row, and its item already names the product
        // by the server's id 901.
        bon.pendingCreatePayload = QStringLiteral(R"({"action":"create_bon","items":[{"id":901,"name":"Sac","quantity":1}]})");
        RetoursStore(service).insertRetraitBon(bon);
        Depense d;
        d.numeroBon = QStringLiteral("SORX202503070001");
        d.motif = d.categorie = QStringLiteral("Eau");
        d.devise = QStringLiteral("FC");
        d.compteTresorerie = QStringLiteral("cash");
        d.natureSortie = QStringLiteral("charge");
        d.dateDepense = d.createdAt = DateTime::local(2025, 3, 7);
        d.companyId = 1;
        d.createdBy = 7;
        d.pendingAction = QStringLiteral("create");
        DepensesStore(service).insertDepense(d);
        Employe e;
        e.companyId = 1;
        e.firstName = QStringLiteral("Ruth");
        e.statut = QStringLiteral("actif");
        e.dateEmbauche = e.createdAt = DateTime::local(2024, 1, 15);
        e.pendingAction = QStringLiteral("create");
        StaffStore(service).insertEmploye(e);
        // Paul is already synced as 21, so the only employee to be created is Ruth. The punch
        // below belongs to him.
        exec("INSERT INTO employes (sync_id, company_id, first_name, last_name, poste, date_embauche, statut, "
             "is_synced, created_by, created_at) VALUES ('21', 1, 'Paul', '', '', '2024-01-01', 'actif', 1, 7, '2024-01-01T00:00:00.000')");
        Pointage p;
        // Has to be read before anything else is inserted, or the punch would be tied to another
        // row.
        p.employeId = db().getLastInsertRowid();
        p.companyId = 1;
        p.succursaleId = 3;
        p.type = QStringLiteral("entree");
        p.methode = QStringLiteral("visage");
        p.datePointage = p.createdAt = DateTime::local(2025, 3, 7, 8);
        p.pendingAction = QStringLiteral("create");
        StaffStore(service).insertPointage(p);
        AccountingStore accounting(service);
        CompteComptable debit(1, QStringLiteral("Achats"), QStringLiteral("601"), QStringLiteral("charge"), 0);
        debit.pendingAction = QStringLiteral("create");
        CompteComptable credit(1, QStringLiteral("Caisse"), QStringLiteral("571"), QStringLiteral("actif"), 0);
        // With a server id and the synced flag, this account is not sent; the debit account gives
        // the single add_compte.
        credit.syncId = QStringLiteral("42");
        credit.isSynced = 1;
        EcritureJournal entry;
        entry.numeroPiece = QStringLiteral("PC-1");
        entry.libelle = QStringLiteral("Achat");
        // The entry refers to its accounts by local id. The debit account gets a server id only
        // when it is pushed, which is why add_compte comes before add_ecriture in the expected
        // list.
        entry.compteDebitId = accounting.insertCompte(debit);
        entry.compteCreditId = accounting.insertCompte(credit);
        entry.montant = 10;
        entry.companyId = 1;
        entry.pendingAction = QStringLiteral("create");
        accounting.insertEcriture(entry);
    }

    // Keeps the order in which the server received the POSTs and leaves out other methods, so
    // reads and the clients' PUTs don't disturb the comparison.
    QStringList postedEndpoints() const {
        QStringList out;
        for (const RecordedRequest& r : server->requests())
            if (r.method == QLatin1String("POST")) {
                QString what = r.endpoint;
                // Gives for example "depenses.php:create". A body without an action, such as a
                // client's creation, leaves the endpoint alone.
                if (r.json && r.json->contains("action")) what += QLatin1Char(':') + toQString((*r.json)["action"].get<std::string>());
                out << what;
            }
        return out;
    }
};

TEST_F(DocFullSyncTest, SendsEachPendingRowOnceInPushOrderThenNothing) {
    seedOnePendingRowOfEachFamily();

    EXPECT_EQ(runTask(SyncService::fullSync()), SyncResult::success);
    EXPECT_EQ(postedEndpoints(),
              (QStringList{QStringLiteral("categories.php:add"), QStringLiteral("products.php:add"),
                           QStringLiteral("clients.php"), QStringLiteral("livraisons.php:create"),
                           QStringLiteral("commandes.php:create"), QStringLiteral("retrait_client.php:create_bon"),
                           // The punches push their employees first: a punch names its employee by server id.
                           QStringLiteral("depenses.php:create"), QStringLiteral("employes.php:create"),
                           QStringLiteral("pointages.php:create"), QStringLiteral("plan_comptable.php:add_compte"),
                           QStringLiteral("plan_comptable.php:add_ecriture")}));
    // The session's token must not show up in the log of a full run.
    EXPECT_FALSE(logs.contains(kSyncToken));

    // Drops the requests of the first run so that the next list holds only those of the second.
    // The database keeps its state, which is the point of the second run.
    server->clearRequests();
    EXPECT_EQ(runTask(SyncService::fullSync()), SyncResult::success);
    EXPECT_TRUE(postedEndpoints().isEmpty()) << postedEndpoints().join(QLatin1Char(' ')).toStdString();
}

} // namespace
} // namespace kesoru::test
