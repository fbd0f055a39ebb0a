/*
 * Exercises saving and deleting rental articles, halls and categories against the fixture's
 * database, including a deletion that races a sync with a scripted server. A save takes an
 * optional existing item (std::nullopt creates), the form's values, and a list that it leaves up
 * to date. The tests then compare that list, the raw table row and the display texts. The columns
 * sync_id, is_synced and pending_action carry the state that saving, deleting and syncing share,
 * so two tests set them by SQL to imitate a finished push.
 */
#include "viewmodels/location_catalogue.h"

#include "services/database/rental_store.h"
#include "services/sync/rental_salon_fixture.h"

namespace kesoru::test {
namespace {

using namespace location;
const QString kMateriel = QStringLiteral("location_materiel.php");

class LocationCatalogueTest : public RentalSalonSyncTest {
protected:
    // Wraps the same service in a new store at each call, so nothing a test relies on between two
    // saves can live in the store object itself.
    RentalStore store() { return RentalStore(service); }
    // An article as its form reads what was typed.
    LocationMateriel saisie(const char* nom, const char* quantite, const char* prix) {
        LocationMateriel s;
        s.nom = QString::fromUtf8(nom);
        s.quantiteTotale = nombreSaisi(QString::fromUtf8(quantite));
        s.prixJour = nombreSaisi(QString::fromUtf8(prix));
        // The deposit is fixed at zero so that name, quantity and price alone decide whether a
        // save passes; a test about deposits overwrites it.
        s.caution = 0;
        return s;
    }
    std::vector<LocationMateriel> rows;
};

TEST_F(LocationCatalogueTest, ACommaPriceIsStoredExactlyShownRoundedAndEditedInItsShortForm) {
    const Enregistrement e = enregistrerMateriel(std::nullopt, saisie("Chaises", "20", "12,5"), {}, 3, 1, rows, store());
    EXPECT_FALSE(e.refuse);
    EXPECT_EQ(e.message, QStringLiteral("Article ajouté"));
    ASSERT_EQ(rows.size(), 1u);
    // The raw row is read as well as the list, because the exact price and the pending action must
    // be in the database for a later sync, whatever the screen shows.
    const Json stored = row("location_materiel", *rows[0].id);
    EXPECT_EQ(stored["prix_jour"], 12.5);
    EXPECT_EQ(stored["pending_action"], "create");
    EXPECT_EQ(stored["succursale_id"], 3);
    // Only the display rounds, and a half goes up: 12.5 is shown as 13 while the column and the
    // edit text keep 12.5. Editing from the rounded text would change the price.
    EXPECT_EQ(prixMateriel(rows[0]), QStringLiteral("13 CDF / jour"));
    EXPECT_EQ(texteCourt(rows[0].prixJour), QStringLiteral("12.5"));
    EXPECT_EQ(ligneMateriel(rows[0]), QStringLiteral("Sans catégorie · Qté totale : 20"));
}

TEST_F(LocationCatalogueTest, OneMessageRefusesANameAPriceOrAQuantityThatWillNotDo) {
    const struct {
        const char* nom;
        const char* quantite;
        const char* prix;
        bool refused;
    } cases[] = {
        {"Chaises", "0", "10", true}, {"Chaises", "", "10", true}, {"  ", "1", "10", true}, {"Chaises", "1", "", true},
        {"Chaises", "1", "-1", true}, {"Chaises", "1", "0", false}, {"Chaises", "1,5", "1", false},
    };
    for (const auto& c : cases) {
        // A new list for each case, so that finding it empty after a refusal says something about
        // this case and not about an earlier one.
        std::vector<LocationMateriel> mine;
        const Enregistrement e = enregistrerMateriel(std::nullopt, saisie(c.nom, c.quantite, c.prix), {}, 3, 1, mine, store());
        EXPECT_EQ(e.refuse, c.refused) << c.nom << "/" << c.quantite << "/" << c.prix;
        if (c.refused) {
            EXPECT_EQ(e.message, kMaterielInvalide);
            EXPECT_TRUE(mine.empty());
        }
    }
    // Five of the seven cases are refused and write nothing; the two rows are the free article
    // (price 0) and the one with quantity 1,5.
    EXPECT_EQ(count("location_materiel"), 2);
    LocationMateriel negative = saisie("Tables", "2", "5");
    negative.caution = nombreSaisi(QStringLiteral("-10"));
    enregistrerMateriel(std::nullopt, negative, {}, 3, 1, rows, store());
    // A negative deposit does not block the save, it just yields no deposit text. "Tables" sorts
    // after the two "Chaises", which is why the new article is the last of the list.
    EXPECT_EQ(cautionTexte(rows.back().caution, rows.back().devise), std::nullopt);
}

// Never pushed, the article is still to be created on the server: its edit rides on the creation.
TEST_F(LocationCatalogueTest, AnEditOfAnArticleTheServerNeverHadStaysACreation) {
    enregistrerMateriel(std::nullopt, saisie("Chaises", "20", "5"), {}, 3, 1, rows, store());
    enregistrerMateriel(rows[0], saisie("Chaises pliantes", "20", "6"), {}, 3, 1, rows, store());
    const Json stored = row("location_materiel", *rows[0].id);
    // An "update" here would address a server record that does not exist, so the action stays
    // "create" and the new name goes out with it.
    EXPECT_EQ(stored["pending_action"], "create");
    EXPECT_EQ(stored["is_synced"], 0);
    EXPECT_EQ(stored["nom"], "Chaises pliantes");
}

TEST_F(LocationCatalogueTest, AnEditWritesTheFormsColumnsNotTheRowItRead) {
    enregistrerMateriel(std::nullopt, saisie("Chaises", "20", "5"), {}, 3, 1, rows, store());
    const LocationMateriel read = rows[0]; // read before its push
    // Imitates a push that finishes while the form is open: the row gains a server id that the
    // copy in read knows nothing of.
    exec("UPDATE location_materiel SET sync_id = '77', is_synced = 1, pending_action = NULL WHERE id = ?", {*read.id});
    enregistrerMateriel(read, saisie("Chaises pliantes", "20", "6"), {}, 3, 1, rows, store());
    const Json stored = row("location_materiel", *read.id);
    // Writing the whole stale copy back would erase this id, and the next sync could no longer tie
    // the row to its server record.
    EXPECT_EQ(stored["sync_id"], "77");
    EXPECT_EQ(stored["pending_action"], "update");
    EXPECT_EQ(stored["is_synced"], 0);
    EXPECT_EQ(stored["nom"], "Chaises pliantes");
    EXPECT_EQ(count("location_materiel"), 1);
}

TEST_F(LocationCatalogueTest, ListsInCharacterCodeOrder) {
    for (const char* nom : {"b", "A", "a", "B"}) enregistrerMateriel(std::nullopt, saisie(nom, "1", "1"), {}, 3, 1, rows, store());
    QStringList shown;
    for (const auto& m : rows) shown << m.nom;
    // Capitals come before small letters (A is 65, B 66, a 97, b 98), where a dictionary order
    // would put a next to A. The list left by a save and a direct read from the store must agree,
    // or items would jump on reload.
    EXPECT_EQ(shown, QStringList({"A", "B", "a", "b"}));
    shown.clear();
    for (const auto& m : store().getAllLocationMateriel(3, 1)) shown << m.nom;
    EXPECT_EQ(shown, QStringList({"A", "B", "a", "b"}));
}

TEST_F(LocationCatalogueTest, HallCapacityIsAWholeNumberOrNothingAndOptionalPricesShowWhenSet) {
    std::vector<LocationSalle> salles;
    LocationSalle s;
    s.nom = QStringLiteral("Salle Kivu");
    s.prixJour = 100000;
    s.capacite = std::nullopt; // "150,5" is no whole number
    // Zero is a price that was set and std::nullopt is no price: the first prints as "0 CDF / 6h",
    // the second drops out of the text, as the edit below shows.
    s.prix6h = 0;
    s.prixSoiree = 60000;
    EXPECT_FALSE(enregistrerSalle(std::nullopt, s, {}, 3, 1, salles, store()).refuse);
    const Json stored = row("location_salles", *salles[0].id);
    EXPECT_TRUE(stored["capacite"].is_null());
    EXPECT_EQ(stored["prix_6h"], 0.0);
    EXPECT_EQ(ligneSalle(salles[0]), QStringLiteral("Sans catégorie"));
    EXPECT_EQ(prixSalle(salles[0]), QStringLiteral("100000 CDF / jour · 0 CDF / 6h · 60000 CDF / soirée"));
    s.capacite = 150;
    s.prix6h = std::nullopt;
    // The row to change comes from the first argument; s carries the new values and was never
    // given an id.
    enregistrerSalle(salles[0], s, {}, 3, 1, salles, store());
    EXPECT_EQ(ligneSalle(salles[0]), QStringLiteral("Sans catégorie · 150 pers."));
    EXPECT_EQ(compteLabel(salles[0]), QStringLiteral("60000 CDF / soirée"));
    s.prixJour = -1;
    EXPECT_EQ(enregistrerSalle(std::nullopt, s, {}, 3, 1, salles, store()).message, kSalleInvalide);
}

TEST_F(LocationCatalogueTest, CategoryNamesAreTrimmedRequiredAndCopiedIntoItems) {
    std::vector<LocationCategorie> cats;
    EXPECT_EQ(enregistrerCategorie(std::nullopt, QStringLiteral("   "), 1, cats, store()).message, kNomCategorieRequis);
    EXPECT_EQ(enregistrerCategorie(std::nullopt, QStringLiteral(" Mobilier "), 1, cats, store()).message,
              QStringLiteral("Catégorie ajoutée"));
    ASSERT_EQ(cats.size(), 1u);
    EXPECT_EQ(ligneCategorie(cats[0]), QStringLiteral("0 article(s)/salle(s) lié(s) · en attente de sync"));
    LocationMateriel m = saisie("Chaises", "1", "1");
    m.categorieId = cats[0].id;
    enregistrerMateriel(std::nullopt, m, cats, 3, 1, rows, store());
    EXPECT_EQ(rows[0].categorieNom, QStringLiteral("Mobilier"));
    // An unknown category id does not refuse the save: the id is stored as given, and the copied
    // name is cleared instead of keeping the old "Mobilier".
    m.categorieId = 999; // no longer listed
    enregistrerMateriel(rows[0], m, cats, 3, 1, rows, store());
    EXPECT_EQ(rows[0].categorieNom, std::nullopt);
    EXPECT_EQ(row("location_materiel", *rows[0].id)["categorie_id"], 999);
}

TEST_F(LocationCatalogueTest, DeletingMarksWhatTheServerHoldsAndRemovesTheRest) {
    enregistrerMateriel(std::nullopt, saisie("Neuf", "1", "1"), {}, 3, 1, rows, store());
    enregistrerMateriel(std::nullopt, saisie("Poussé", "1", "1"), {}, 3, 1, rows, store());
    // Copies taken before the SQL below, so pousse has no server id. Its deletion is still marked,
    // which shows that the choice rests on the stored row and not on the copy passed in.
    const LocationMateriel neuf = rows[0], pousse = rows[1];
    exec("UPDATE location_materiel SET sync_id = '9', pending_action = NULL WHERE id = ?", {*pousse.id});
    // The result tells the two outcomes apart: false when the row is removed outright, true when
    // it stays, marked "delete", until a sync has told the server. A marked row no longer appears
    // in the store's list.
    EXPECT_FALSE(supprimerMateriel(neuf, store()));
    EXPECT_TRUE(supprimerMateriel(pousse, store()));
    EXPECT_EQ(count("location_materiel", "id = " + std::to_string(*neuf.id)), 0);
    EXPECT_EQ(row("location_materiel", *pousse.id)["pending_action"], "delete");
    EXPECT_TRUE(store().getAllLocationMateriel(3, 1).empty());
}

TEST_F(LocationCatalogueTest, ARowDeletedWhileItsCreateIsInFlightIsMarkedAndItsDeletionFollows) {
    enregistrerMateriel(std::nullopt, saisie("Chaises", "1", "1"), {}, 3, 1, rows, store());
    const LocationMateriel chaises = rows[0];
    // The create is answered with id 31 after 400 ms, which leaves time to delete the row in
    // between; other posts succeed at once.
    server->on(QStringLiteral("POST"), kMateriel, [](const RecordedRequest& r) {
        const bool create = r.json && (*r.json)["action"] == "create";
        return (create ? created(31) : FakeReply::json({{"success", true}})).after(std::chrono::milliseconds(create ? 400 : 0));
    });
    server->reply(QStringLiteral("GET"), kMateriel, list(Json::array()));
    QCoro::Task<SyncResult> running = SyncService::syncLocationMaterielOnly();
    // The deletion must wait until the server has received the create. Any earlier, the row would
    // still be purely local and this would not be the case under test.
    ASSERT_TRUE(server->waitForRequests(1, std::chrono::seconds(5), kMateriel));
    // No server id is stored yet, but the row must be marked all the same: removing it would leave
    // article 31 on the server with nothing here to delete it.
    EXPECT_TRUE(supprimerMateriel(chaises, store()));
    EXPECT_EQ(runTask(std::move(running)), SyncResult::success);
    const Json stored = row("location_materiel", *chaises.id);
    // The late reply adds the server id without clearing the pending deletion; the next sync needs
    // both, and then drops the row.
    EXPECT_EQ(stored["sync_id"], "31");
    EXPECT_EQ(stored["pending_action"], "delete");
    EXPECT_EQ(runTask(SyncService::syncLocationMaterielOnly()), SyncResult::success);
    EXPECT_EQ(count("location_materiel"), 0);
    int creates = 0;
    for (const auto& r : server->requests(kMateriel))
        if (r.method == QLatin1String("POST") && r.json && (*r.json)["action"] == "create") ++creates;
    // Counted over both syncs: a second create would mean the marked row had been sent again as a
    // new article.
    EXPECT_EQ(creates, 1);
}

TEST(LocationEtats, LabelsAndTonesWithTheRawValueForAnyOther) {
    EXPECT_EQ(etat(QStringLiteral("loue")).label, QStringLiteral("Louée"));
    EXPECT_EQ(etat(QStringLiteral("maintenance")).ton, StatusTone::Info);
    // An unknown state keeps its raw text as label with a neutral tone, so a value this code does
    // not know still shows up readably.
    EXPECT_EQ(etat(QStringLiteral("perdu")).label, QStringLiteral("perdu"));
    EXPECT_EQ(etat(QStringLiteral("perdu")).ton, StatusTone::Neutral);
    EXPECT_EQ(texteCourt(13), QStringLiteral("13"));
    EXPECT_EQ(arrondiTexte(12.5), QStringLiteral("13"));
}

} // namespace
} // namespace kesoru::test
