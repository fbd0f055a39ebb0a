/*
 * Puts a table of commerce fetches through one loop that checks how they treat a reply's success
 * flag. For each family it notes the row count, runs the fetch on refused replies that still carry
 * a valid list, and then runs it on the same list accepted. The refusals have to come first, since
 * the accepted run changes the count they are compared with. The families share one database,
 * server and log, so the loop scripts the reply again before each run and compares counts with a
 * starting value rather than with zero.
 */
#include "sales_fixture.h"

#include "services/sync/families/catalogue_sync.h"
#include "services/sync/families/clients_sync.h"
#include "services/sync/families/commandes_sync.h"
#include "services/sync/families/deliveries_sync.h"
#include "services/sync/families/depenses_sync.h"
#include "services/sync/families/production_sync.h"
#include "services/sync/families/retrait_bons_sync.h"
#include "services/sync/families/staff_sync.h"
#include "services/sync/families/ventes_sync.h"

#include <functional>

namespace kesoru::test {
namespace {

using namespace std::chrono_literals;
using sync::FetchArgs;

// One commerce family's list as the server sends it, and how its fetch is run.
struct Family {
    const char* table;
    const char* endpoint;
    // The fetches share one signature, which lets them sit side by side in the table as plain
    // function addresses.
    std::function<QCoro::Task<void>(FetchArgs)> fetch;
    // Ends with a colon and a space, because the server's message is joined directly to it to form
    // the whole expected log line.
    const char* failurePrefix;
    // The records must be new to the table and complete enough to be merged, as the accepted run
    // expects one added row for each of them.
    Json list; // records the fetch would add, none of them known here
};

// Adds nothing to the fixture; it only gives this test a suite name of its own.
class CommerceFetchRefusalTest : public SalesSyncTest {};

// The commerce side of the sector fetches' refusal: a reply that says it failed is a failure
// whatever list it carries; nothing of it is merged and the fetch logs the server's message as it
// logs its other failures. The same list accepted is merged, so the refusal alone holds it back.
TEST_F(CommerceFetchRefusalTest, AReplyThatSaysItFailedMergesNothing) {
    // The two production families read the same endpoint with different lists, so the reply left
    // by one must not serve the other.
    const Family families[] = {
        {"ventes", "ventes.php", &sync::VentesSync::_fetchVentesFromServer, "❌ Erreur récupération ventes: ",
         Json::array({{{"id", 700}, {"numero_vente", "V-700"}, {"date_vente", "2025-03-06T15:00:00"},
                       {"total_ht", 4000}, {"total_apres_remise", 4000}, {"tva", 0}, {"total_ttc", 4000},
                       {"payment_method", "cash"}, {"created_by", 7}, {"company_id", 1}, {"succursale_id", 2},
                       {"details", Json::array()}}})},
        {"clients", "clients.php", &sync::ClientsSync::_fetchClientsFromServer, "❌ Erreur récupération clients: ",
         Json::array({{{"id", 90}, {"first_name", "Premier"}, {"phone", "0777"}}})},
        {"products", "products.php", &sync::CatalogueSync::_fetchProductsFromServer, "❌ Erreur récupération produits: ",
         Json::array({{{"id", 13}, {"name", "Nouveau"}, {"stock", 4}, {"company_id", 1}}})},
        {"depenses", "depenses.php", &sync::DepensesSync::_fetchDepensesFromServer, "❌ Erreur récupération dépenses: ",
         Json::array({{{"id", 14}, {"numero_bon", "SOR-0014"}, {"motif", "Eau"}, {"montant", 20}, {"company_id", 1}}})},
        {"commandes", "commandes.php", &sync::CommandesSync::_fetchCommandesFromServer,
         "❌ Erreur récupération commandes: ", Json::array({{{"id", 303}, {"numero_commande", "CMD-0003"}}})},
        {"deliveries", "livraisons.php", &sync::DeliveriesSync::_fetchDeliveriesFromServer,
         "❌ Erreur récupération livraisons: ",
         Json::array({{{"id", 77}, {"numero_livraison", "LIV-0077"}, {"company_id", 1}, {"statut", "confirmed"},
                       {"items", Json::array()}}})},
        {"retrait_bons", "retrait_client.php", &sync::RetraitBonsSync::_fetchRetraitBonsFromServer,
         "❌ Erreur récupération bons de retrait: ",
         Json::array({{{"id", 640}, {"numero_bon", "BR-0640"}, {"statut", "pret"}}})},
        {"employes", "employes.php", &sync::StaffSync::_fetchEmployesFromServer, "❌ Erreur récupération employés: ",
         Json::array({{{"id", 79}, {"first_name", "Nouvelle"}, {"company_id", 1}}})},
        {"pointages", "pointages.php", &sync::StaffSync::_fetchPointagesFromServer, "❌ Erreur récupération pointages: ",
         Json::array({{{"id", 501}, {"type", "sortie"}, {"date_pointage", "2025-03-07T17:00:00"}}})},
        {"production_recettes", "stock_production.php", &sync::ProductionSync::_fetchRecettesFromServer,
         "❌ Erreur récupération recettes de production: ",
         Json::array({{{"id", 9}, {"nom", "Brioche"}, {"produit_fini_id", 78}, {"company_id", 1},
                       {"ingredients", Json::array()}}})},
        {"production_mouvements", "stock_production.php", &sync::ProductionSync::_fetchProductionFromServer,
         "❌ Erreur récupération productions: ",
         Json::array({{{"id", 6}, {"numero_production", "PR-6"}, {"company_id", 1}}})},
    };
    // The lists use the same values wherever they give a company_id (1) or a succursale_id (2).
    const FetchArgs args{kSyncToken, 1, 2};
    for (const Family& f : families) {
        SCOPED_TRACE(f.table);
        const int64_t before = count(f.table);

        // Only a real boolean true is success. The text "true" and the number 1 are refusals too,
        // so a lenient conversion of the flag would break this test.
        for (const Json& refusal : {Json(false), Json("true"), Json(1)}) {
            SCOPED_TRACE("success " + refusal.dump());
            // The refusals produce the same log line, so without this a line from the previous
            // round would satisfy the check below.
            logs.clear();
            server->reply(QStringLiteral("GET"), QString::fromLatin1(f.endpoint),
                          FakeReply::json({{"success", refusal}, {"message", "Session expirée"}, {"data", f.list}}));
            runTask(f.fetch(args), 10s);
            EXPECT_EQ(count(f.table), before);
            // The prefixes contain accented letters and a symbol in UTF-8, hence fromUtf8 here
            // while the plain ASCII endpoints use fromLatin1.
            EXPECT_TRUE(logs.hasLine(QString::fromUtf8(f.failurePrefix) + QStringLiteral("Session expirée")));
        }

        server->reply(QStringLiteral("GET"), QString::fromLatin1(f.endpoint), FakeReply::json(ok({{"data", f.list}})));
        runTask(f.fetch(args), 10s);
        // The control for the refusals: the list is mergeable, one more row for its one record, so
        // the flag alone kept it out before.
        EXPECT_EQ(count(f.table), before + int64_t(f.list.size()));
    }
}

} // namespace
} // namespace kesoru::test
