/*
 * Checks how the returns store keeps product returns, withdrawal vouchers and counter-value
 * exchanges in the database. Builder functions make rows and records with fixed, consistent
 * values, and each test writes them through the store of its fixture, then reads them back through
 * the store or by direct SQL. Most checks follow a row through its life: unsynced when inserted,
 * marked with the server's id and number, then gone from the unsynced list. Others look at
 * failure, where a write that breaks midway must leave the tables as they were, and at rows of
 * company 2, which must not show up for company 1.
 */
#include "services/database/retours_store.h"

#include "store_fixture.h"

#include <SQLiteCpp/Exception.h>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

// The row is keyed by column name, as the Json form of insertRetour takes it. is_synced 0 and a
// null sync_id put it in the unsynced list, and created_at repeats the return date.
Json retour(const char* numero, const char* dateRetour, int64_t companyId = 1) {
    Json row = Json::parse(R"({"vente_id": 12, "client_id": 3, "motif": "Défaut", "montant_rembourse": 2000.0,
        "devise": "CDF", "statut": "approuve", "created_by": 4, "is_synced": 0, "sync_id": null,
        "type_operation": "remboursement"})");
    row["numero_retour"] = numero;
    row["date_retour"] = dateRetour;
    row["created_at"] = dateRetour;
    row["company_id"] = companyId;
    return row;
}

// The line has no retour_id, because the store sets it from the id passed to insertRetourDetails.
// The total follows the fixed unit price: a quantity of 5 gives 5000.
Json ligne(int64_t produitId, double quantite) {
    Json row = Json::parse(R"({"prix_unitaire": 1000.0, "motif_detail": null})");
    row["produit_id"] = produitId;
    row["quantite"] = quantite;
    row["total_rembourse"] = 1000 * quantite;
    return row;
}

// The single item is coherent, 2 at 15 making 30, and the pending action "create" describes a
// voucher the server does not know yet.
RetraitBon bon(const QString& numero, DateTime createdAt, int64_t companyId = 1) {
    RetraitBon b;
    b.numeroBon = numero;
    b.clientName = QStringLiteral("Mado");
    b.items = {RetraitBonItem{.productName = QStringLiteral("Ciment"), .quantity = 2, .unitPrice = 15, .totalPrice = 30}};
    b.statut = QStringLiteral("en_attente");
    b.companyId = companyId;
    b.createdAt = createdAt;
    b.pendingAction = QStringLiteral("create");
    return b;
}

// The amounts agree with one another: 100 for the new product less 80 for the old leaves 20 to
// pay, 20 is paid and the change is 0. The designated initialisers must stay in the order in which
// the struct declares its members, or this no longer compiles.
EchangeContrevaleur echange(const char* numero, DateTime at) {
    return EchangeContrevaleur{.id = std::nullopt,
                               .syncId = std::nullopt,
                               .numeroEchange = QString::fromUtf8(numero),
                               .clientId = 3,
                               .typeClient = QStringLiteral("interne"),
                               .externeNom = std::nullopt,
                               .externeTelephone = std::nullopt,
                               .externeBoutique = std::nullopt,
                               .dateEchange = at,
                               .ancienProduitId = 8,
                               .ancienProduitNom = QStringLiteral("Téléphone A"),
                               .ancienProduitCurrency = QStringLiteral("USD"),
                               .nouveauProduitId = 9,
                               .nouveauProduitCurrency = QStringLiteral("USD"),
                               .quantiteAncien = 1,
                               .quantiteNouveau = 1,
                               .prixAncien = 80,
                               .prixNouveau = 100,
                               .totalAncien = 80,
                               .totalNouveau = 100,
                               .differenceAPayer = 20,
                               .montantPaye = 20,
                               .monnaie = 0,
                               .paymentMethod = QStringLiteral("cash"),
                               .statut = QStringLiteral("complete"),
                               .notes = std::nullopt,
                               .createdBy = 4,
                               .companyId = 1,
                               .isSynced = 0,
                               .pendingAction = QStringLiteral("create"),
                               .createdAt = at};
}

class RetoursStoreTest : public StoreTest {
protected:
    // Keeps the order in which the store returns the rows, so comparing with an expected list
    // checks the sorting as well as the filter.
    std::vector<std::string> retourNumbers(std::optional<DateTime> debut, std::optional<DateTime> fin) {
        std::vector<std::string> out;
        for (const Json& row : store.getRetours(1, debut, fin)) out.push_back(row.at("numero_retour").get<std::string>());
        return out;
    }
    std::vector<double> quantities(int64_t retourId) {
        std::vector<double> out;
        for (const Json& row : store.getRetourDetails(retourId)) out.push_back(row.at("quantite").get<double>());
        return out;
    }

    // Built on the service inherited from the base fixture, which is constructed before this
    // member and destroyed after it.
    RetoursStore store{service};
};

// --- Returns

TEST_F(RetoursStoreTest, PeriodBoundsAreEachOptional) {
    store.insertRetour(retour("R1", "2025-03-05T10:00:00.000"));
    store.insertRetour(retour("R2", "2025-03-06T10:00:00.000"));
    store.insertRetour(retour("R3", "2025-03-07T10:00:00.000"));
    // Same date as R2 but company 2: without the company filter it would appear in all four cases
    // below.
    store.insertRetour(retour("R4", "2025-03-06T10:00:00.000", 2));
    const DateTime d6 = DateTime::local(2025, 3, 6), d7 = DateTime::local(2025, 3, 7);

    struct Case {
        const char* name;
        std::optional<DateTime> debut, fin;
        std::vector<std::string> expected;
    };
    // Both bounds are midnights. With d7 as the end, R3 at 10:00 on 7 March falls outside, while
    // R2 on the 6th stays. The expected lists run from newest to oldest.
    const Case cases[] = {
        {"none", {}, {}, {"R3", "R2", "R1"}},
        {"from", d6, {}, {"R3", "R2"}},
        {"until", {}, d7, {"R2", "R1"}},
        {"both", d6, d7, {"R2"}},
    };
    for (const Case& c : cases) EXPECT_EQ(retourNumbers(c.debut, c.fin), c.expected) << c.name;
}

// A return and its lines go in as records and come back as they went, stored as the columns held
// them before: a weighed exchanged quantity whole, a sale without a client as client 0 (the column
// takes no NULL).
TEST_F(RetoursStoreTest, ARecordComesBackAsItWent) {
    struct Case {
        const char* name;
        std::optional<int64_t> clientId;
        std::optional<int64_t> nouveauProduitId;
        double nouvelleQuantite;
        int64_t storedClient;
    };
    // The cases cover the two optional fields both set and both empty, and a mix. 1.5 shows that
    // the exchanged quantity is not cut to an integer on its way through the column.
    for (const Case& c : {Case{"weighed, no client", std::nullopt, 9, 1.5, 0}, Case{"whole, a client", 3, 9, 2, 3},
                          Case{"a refund", std::nullopt, std::nullopt, 0, 0}}) {
        SCOPED_TRACE(c.name);
        RetourProduit r;
        r.numeroRetour = QString::fromUtf8(c.name);
        r.venteId = 12;
        r.clientId = c.clientId;
        r.dateRetour = DateTime::local(2025, 3, 7, 10, 30);
        r.motif = QStringLiteral("casse");
        r.montantRembourse = 2250.5;
        r.createdBy = 4;
        r.companyId = 1;
        r.typeOperation = c.nouveauProduitId ? QStringLiteral("echange") : QStringLiteral("remboursement");
        r.nouveauProduitId = c.nouveauProduitId;
        r.nouvelleQuantite = c.nouvelleQuantite;
        r.differencePrix = -250;
        RetourDetail line;
        line.produitId = 8;
        line.quantite = 1.5;
        // 1.5 at 1500.5 makes 2250.75, which differs on purpose from the 2250.5 of the return
        // itself, so the two amounts cannot be mistaken for each other.
        line.prixUnitaire = 1500.5;
        line.totalRembourse = 2250.75;
        line.motifDetail = QStringLiteral("casse");

        const int64_t id = store.insertRetour(r);
        store.insertRetourLines(id, {line});

        // Read by direct SQL because the record hides the stored form: a missing client is 0 in
        // the column and comes back as no client at all.
        const Json stored = one("SELECT client_id, nouvelle_quantite FROM retours_produits WHERE id = ?", {id});
        EXPECT_EQ(stored["client_id"], c.storedClient);
        EXPECT_EQ(stored["nouvelle_quantite"], c.nouvelleQuantite);
        const std::optional<RetourProduit> back = store.getRetourRecord(id, 1);
        ASSERT_TRUE(back);
        // The record had no id before the insert. It takes the new one here so that the two maps
        // can be compared whole.
        r.id = id;
        EXPECT_EQ(back->toMap(), r.toMap());
        EXPECT_EQ(back->clientId, c.clientId);
        EXPECT_EQ(back->nouvelleQuantite, c.nouvelleQuantite);
        const std::vector<Json> lines = store.getRetourDetails(id);
        ASSERT_EQ(lines.size(), 1u);
        RetourDetail lineBack = RetourDetail::fromMap(lines[0]);
        EXPECT_EQ(lineBack.retourId, id);
        EXPECT_EQ(lineBack.quantite, 1.5);
        EXPECT_EQ(lineBack.totalRembourse, 2250.75);
        EXPECT_EQ(lineBack.motifDetail, QStringLiteral("casse"));
        EXPECT_FALSE(store.getRetourRecord(id, 2)) << "another company's return";
    }
    // The fixture lives for the whole test, so the returns of the three cases add up in one
    // database.
    EXPECT_EQ(store.getRetourRecords(1).size(), 3u);
}

TEST_F(RetoursStoreTest, LinesAreAllOrNothing) {
    const int64_t id = store.insertRetour(retour("R1", "2025-03-07T10:00:00.000"));
    Json missing = ligne(7, 3);
    missing["prix_unitaire"] = nullptr; // NOT NULL
    // The bad line comes last, after two good ones, so a count of 0 afterwards proves that lines
    // already inserted were rolled back and not merely that the insert stopped.
    EXPECT_THROW(store.insertRetourDetails(id, {ligne(5, 1), ligne(6, 2), missing}), SQLite::Exception);
    EXPECT_EQ(countOf("retour_details"), 0);

    // An empty list is accepted without an exception and writes nothing.
    store.insertRetourDetails(id, {});
    EXPECT_EQ(countOf("retour_details"), 0);

    store.insertRetourDetails(id, {ligne(5, 1), ligne(6, 2)});
    for (const Json& row : store.getRetourDetails(id)) EXPECT_EQ(row.at("retour_id"), id);
    EXPECT_EQ(quantities(id), (std::vector<double>{1, 2}));

    // A replacement that fails half-way keeps the lines it was to replace.
    EXPECT_THROW(store.replaceRetourDetails(id, {ligne(8, 5), missing}), SQLite::Exception);
    EXPECT_EQ(quantities(id), (std::vector<double>{1, 2}));
    store.replaceRetourDetails(id, {ligne(8, 5)});
    EXPECT_EQ(quantities(id), (std::vector<double>{5}));

    // Here the return itself is valid and only its line fails. The count stays at 1, the R1 from
    // above, because the return and its lines share one transaction.
    EXPECT_THROW(store.insertRetourWithDetails(retour("R2", "2025-03-07T11:00:00.000"), {missing}), SQLite::Exception);
    EXPECT_EQ(countOf("retours_produits"), 1);
}

TEST_F(RetoursStoreTest, ColumnsOutsideTheTableAreRefused) {
    Json row = retour("R1", "2025-03-07T10:00:00.000");
    // Used as a column name, this key would close the quoted identifier and carry on as SQL. Names
    // cannot be bound as parameters, so the store has to compare them with the table's columns
    // before it builds the statement.
    row["montant_rembourse\" = 0, company_id"] = 1;
    EXPECT_THROW(store.insertRetour(row), UnknownColumnError);
    const int64_t id = store.insertRetour(retour("R1", "2025-03-07T10:00:00.000"));
    // Keys that a caller's map may carry without being columns are refused too, on update and on
    // lines, instead of being dropped silently.
    EXPECT_THROW(store.updateRetour(id, Json{{"details", "x"}}), UnknownColumnError);
    EXPECT_THROW(store.insertRetourDetails(id, {Json{{"produit_nom", "x"}}}), UnknownColumnError);
}

TEST_F(RetoursStoreTest, PushedReturnLeavesTheUnsyncedListForTheSyncedOne) {
    const int64_t id = store.insertRetour(retour("R1", "2025-03-07T10:00:00.000"));
    store.insertRetour(retour("R2", "2025-03-07T10:00:00.000", 2));
    ASSERT_EQ(store.getUnsyncedRetours(1).size(), 1u);
    EXPECT_TRUE(store.getSyncedRetours(1).empty());

    // The update writes just the columns it is given; the vente_id of 12 checked at the end shows
    // that the others keep their values.
    store.updateRetour(id, Json{{"is_synced", 1}, {"sync_id", "501"}, {"numero_retour", "RET-501"}});
    EXPECT_TRUE(store.getUnsyncedRetours(1).empty());
    const auto synced = store.getSyncedRetours(1);
    ASSERT_EQ(synced.size(), 1u);
    EXPECT_EQ(synced[0].at("numero_retour"), "RET-501");
    EXPECT_EQ(synced[0].at("vente_id"), 12);
}

// --- Withdrawal vouchers

TEST_F(RetoursStoreTest, VoucherListHoldsThe500MostRecent) {
    // The vouchers are one minute apart, numbered 0000 to 0599 in order of time. The newest 500
    // are therefore 0599 down to 0100. One transaction around the loop spares 600 separate
    // commits.
    const DateTime start = DateTime::local(2025, 1, 1, 8);
    service.runInTransaction([&] {
        for (int i = 0; i < 600; ++i)
            store.insertRetraitBon(bon(QStringLiteral("BRX%1").arg(i, 4, 10, QLatin1Char('0')), start.addSeconds(i * 60LL)));
    });
    // Thirty days later than the rest, this voucher would be first in the list if the company were
    // not filtered before the limit applies.
    store.insertRetraitBon(bon(QStringLiteral("BRX-AUTRE"), start.addDays(30), 2));

    const auto list = store.getAllRetraitBons(1);
    ASSERT_EQ(list.size(), 500u);
    EXPECT_EQ(list.front().numeroBon, QStringLiteral("BRX0599"));
    EXPECT_EQ(list.back().numeroBon, QStringLiteral("BRX0100"));
    ASSERT_EQ(list.front().items.size(), 1u);
    EXPECT_EQ(list.front().items[0].productName, QStringLiteral("Ciment"));
}

TEST_F(RetoursStoreTest, VoucherMarkTakesServerNumberAndDropsCreatePayload) {
    RetraitBon b = bon(QStringLiteral("BRX202503070001"), DateTime::local(2025, 3, 7, 9));
    b.pendingCreatePayload = QStringLiteral(R"({"client_name":"Mado"})");
    const int64_t id = store.insertRetraitBon(b);
    ASSERT_EQ(store.getUnsyncedRetraitBons(1).size(), 1u);

    // Once the server has the voucher, nothing is left to send: the mark replaces the local
    // number, stores the server id and clears both the pending action and the payload kept for the
    // creation.
    store.markRetraitBonSynced(id, QStringLiteral("301"), QStringLiteral("BR-0301"));
    const Json row = one("SELECT * FROM retrait_bons WHERE id = ?", {id});
    EXPECT_EQ(row.at("numero_bon"), "BR-0301");
    EXPECT_EQ(row.at("sync_id"), "301");
    EXPECT_EQ(row.at("is_synced"), 1);
    EXPECT_TRUE(row.at("pending_action").is_null());
    EXPECT_TRUE(row.at("pending_create_payload").is_null());
    EXPECT_TRUE(store.getUnsyncedRetraitBons(1).empty());
}

TEST_F(RetoursStoreTest, VoucherUpdateIsScopedToItsCompanyAndDeleteRemovesTheRow) {
    const int64_t id = store.insertRetraitBon(bon(QStringLiteral("BRX1"), DateTime::local(2025, 3, 7, 9)));
    RetraitBon edited = store.getAllRetraitBons(1).front();
    edited.statut = QStringLiteral("retire");
    // The id is right but the company is not, so the update matches no row and the status stays
    // "en_attente". Setting the company back to 1 makes the same call take effect.
    edited.companyId = 2;
    store.updateRetraitBon(edited);
    EXPECT_EQ(store.getAllRetraitBons(1).front().statut, QStringLiteral("en_attente"));
    edited.companyId = 1;
    store.updateRetraitBon(edited);
    EXPECT_EQ(store.getAllRetraitBons(1).front().statut, QStringLiteral("retire"));

    EXPECT_EQ(store.deleteRetraitBonLocal(id), 1);
    EXPECT_TRUE(store.getAllRetraitBons(1).empty());
}

// --- Counter-value exchanges

TEST_F(RetoursStoreTest, ExchangesByPeriodAndMarkKeepsLocalNumber) {
    const int64_t a = store.insertEchangeContrevaleur(echange("ECH202503050001", DateTime::local(2025, 3, 5, 9)));
    const int64_t b = store.insertEchangeContrevaleur(echange("ECH202503070001", DateTime::local(2025, 3, 7, 9)));

    const auto all = store.getAllEchangesContrevaleur(1);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, b);
    EXPECT_DOUBLE_EQ(all[0].differenceAPayer, 20);
    EXPECT_EQ(all[0].nouveauProduitCurrency, QStringLiteral("USD"));
    const auto recent = store.getAllEchangesContrevaleur(1, DateTime::local(2025, 3, 6));
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].id, b);
    // An end at midnight on the 6th leaves out the exchange of the 7th, so the first row is the
    // older one.
    EXPECT_EQ(store.getAllEchangesContrevaleur(1, {}, DateTime::local(2025, 3, 6)).front().id, a);

    EXPECT_EQ(store.getUnsyncedEchangesContrevaleur(1).size(), 2u);
    // Without a number from the server the local one stays; the second call passes one and
    // replaces it. The list is newest first, so this exchange is at index 1 below.
    store.markEchangeContrevaleurSynced(a, QStringLiteral("41"));
    store.markEchangeContrevaleurSynced(b, QStringLiteral("42"), QStringLiteral("ECH-42"));
    const auto marked = store.getAllEchangesContrevaleur(1);
    EXPECT_EQ(marked[1].numeroEchange, QStringLiteral("ECH202503050001"));
    EXPECT_EQ(marked[1].syncId, QStringLiteral("41"));
    EXPECT_EQ(marked[0].numeroEchange, QStringLiteral("ECH-42"));
    EXPECT_TRUE(store.getUnsyncedEchangesContrevaleur(1).empty());
}

} // namespace
