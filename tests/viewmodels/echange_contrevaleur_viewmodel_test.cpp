/*
 * Checks the exchange of an old product for a new one, from the typed form to the saved row and
 * the texts drawn from it. The calculation and check tests work on forms in memory at 2800 francs
 * per dollar. The recording tests pass a form through construire and enregistrer on a database
 * file, without calling verifier, then look at the row and at both stocks. The last tests cover
 * voucher fields, client labels and history rows, including what they show for a product or client
 * that cannot be found.
 */
#include "viewmodels/echange_contrevaleur_viewmodel.h"

#include "core/readers.h"
#include "services/database/catalogue_store.h"
#include "services/database/clients_store.h"
#include "services/database/retours_store.h"
#include "services/database/store_fixture.h"

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;

namespace {

using VM = EchangeContrevaleurViewModel;

// Currency 1 is dollars and 2 is francs, as the picking test shows, and the price is in that
// currency. Company 1 is also the one the recording tests save under.
Product product(int64_t id, const char* name, double price, int64_t currency, double stock) {
    Product p;
    p.id = id;
    p.name = QString::fromUtf8(name);
    p.sellingPrice = price;
    p.currencyId = currency;
    p.stock = stock;
    p.companyId = 1;
    return p;
}

// A typed old product against a catalogue product: the form of most cases below.
EchangeFormulaire typed(const char* oldPrice, const char* oldCurrency, Product nouveau, const char* paid = "0") {
    EchangeFormulaire f;
    f.setAncienEnStock(false);
    f.ancienNom = QStringLiteral("Vieux sac");
    f.ancienCurrency = QString::fromLatin1(oldCurrency);
    f.prixAncienTexte = QString::fromLatin1(oldPrice);
    // choisirNouveau fills the new price and currency from the product, so a case gives no text
    // for them. Both quantities stay untouched and count as 1.
    f.choisirNouveau(nouveau);
    f.montantPayeTexte = QString::fromLatin1(paid);
    return f;
}

// The difference is the new total less the old one, converted into the new product's currency and
// held at zero. 10 USD is 28000 FC, so rice at 30000 leaves 2000 FC; 50000 CDF is about 17.86 USD,
// so oil at 20 leaves 2.14 USD. Change is the payment less the difference, also held at zero: 2500
// against 2000 gives 500, 1500 gives 0.
TEST(EchangeCalculTest, DifferenceAndChangeAsTheFormShowsThem) {
    struct Case {
        const char* name;
        EchangeFormulaire form;
        const char* difference;
        const char* monnaie;
    } cases[] = {
        {"dollars_back_francs_out", typed("10", "USD", product(2, "Riz", 30000, 2, 9)), "2000 FC", "0 FC"},
        {"francs_back_dollars_out", typed("50000", "CDF", product(2, "Huile", 20, 1, 9)), "2.14 USD", "0.00 USD"},
        {"old_worth_more_francs", typed("40000", "CDF", product(2, "Riz", 30000, 2, 9)), "0 FC", "0 FC"},
        {"old_worth_more_dollars", typed("50", "USD", product(2, "Huile", 20, 1, 9)), "0.00 USD", "0.00 USD"},
        {"change_given_back", typed("10", "USD", product(2, "Riz", 30000, 2, 9), "2500"), "2000 FC", "500 FC"},
        {"short_payment_shows_no_change", typed("10", "USD", product(2, "Riz", 30000, 2, 9), "1500"), "2000 FC", "0 FC"},
        {"comma_in_a_price", typed("10,5", "USD", product(2, "Riz", 30000, 2, 9)), "600 FC", "0 FC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Francs appear without decimals and dollars with two. In the comma case 10,5 reads as
        // 10.5, worth 29400 FC, which leaves 600.
        EXPECT_EQ(VM::montant(c.form.differenceAPayer(2800), c.form.nouveauCurrency()), QString::fromLatin1(c.difference));
        EXPECT_EQ(VM::montant(c.form.monnaieAffichee(2800), c.form.nouveauCurrency()), QString::fromLatin1(c.monnaie));
    }
}

TEST(EchangeCalculTest, QuantitiesReadAsTypedPricesTakeACommaAndBlanksFallBack) {
    EchangeFormulaire f;
    f.quantiteNouveauTexte = QStringLiteral("1,5");
    f.prixNouveauTexte = QStringLiteral("1,5");
    EXPECT_EQ(f.quantiteNouveau(), 1) << "a comma makes a quantity unreadable: it reads as 1";
    EXPECT_EQ(f.prixNouveau(), 1.5);
    f.quantiteNouveauTexte = QString();
    f.prixNouveauTexte = QString();
    // The fallbacks differ: a blank quantity means one item, a blank price means 0.
    EXPECT_EQ(f.quantiteNouveau(), 1);
    EXPECT_EQ(f.prixNouveau(), 0);
    f.quantiteAncienTexte = QStringLiteral("2.5");
    EXPECT_EQ(f.quantiteAncien(), 2.5);
}

TEST(EchangeCalculTest, PickingSetsPriceAndCurrencyAndTheSwitchDropsTheOldProduct) {
    EchangeFormulaire f;
    f.choisirAncien(product(1, "Sucre", 12.5, 1, 4));
    EXPECT_EQ(f.ancienCurrency, QStringLiteral("USD"));
    EXPECT_EQ(f.prixAncienTexte, QStringLiteral("12.50"));
    EXPECT_EQ(f.ancienPrixCurrency(), QStringLiteral("USD"));
    // A franc price is written into its field without decimals, while the dollar price above keeps
    // two.
    f.choisirNouveau(product(2, "Riz", 30000.4, 2, 4));
    EXPECT_EQ(f.prixNouveauTexte, QStringLiteral("30000"));
    f.setAncienEnStock(false);
    f.setAncienEnStock(true);
    EXPECT_FALSE(f.ancienProduit) << "off and on again: the chosen old product is gone";
}

TEST(EchangeVerifierTest, TheChecksRunInTheirOrderAndTheFirstFailureIsShown) {
    const Product b = product(2, "Farine", 2000, 2, 3);
    // A form that passes: the old product is worth 0, so one flour leaves 2000 FC to pay and
    // exactly 2000 is paid. Each case breaks a new copy of it.
    const auto ready = [&] {
        EchangeFormulaire f = typed("0", "CDF", b, "2000");
        return f;
    };
    // Several cases break more than one rule, and the message tells which check comes first. The
    // external client without a name also lacks a new product, so the name is checked before the
    // product. Four flours for 2000 FC are short in stock and in money, and the stock is what gets
    // reported.
    struct Case {
        const char* name;
        std::function<void(EchangeFormulaire&)> change;
        const char* message; // "" passes
    } cases[] = {
        {"everything_missing",
         [](EchangeFormulaire& f) {
             f = EchangeFormulaire{};
             f.typeClient = QStringLiteral("externe");
         },
         "Veuillez renseigner l'ancien produit"},
        {"blank_typed_name", [](EchangeFormulaire& f) { f.ancienNom = QStringLiteral("   "); }, "Veuillez renseigner l'ancien produit"},
        {"external_without_name",
         [](EchangeFormulaire& f) {
             f.typeClient = QStringLiteral("externe");
             f.nouveauProduit.reset();
         },
         "Veuillez renseigner le nom du client externe"},
        {"no_new_product", [](EchangeFormulaire& f) { f.nouveauProduit.reset(); }, "Veuillez choisir le nouveau produit"},
        {"negative_new_quantity", [](EchangeFormulaire& f) { f.quantiteNouveauTexte = QStringLiteral("-1"); }, "Quantité invalide"},
        {"zero_old_quantity", [](EchangeFormulaire& f) { f.quantiteAncienTexte = QStringLiteral("0"); }, "Quantité invalide"},
        {"negative_price", [](EchangeFormulaire& f) { f.prixAncienTexte = QStringLiteral("-5"); }, "Montant invalide"},
        {"negative_payment", [](EchangeFormulaire& f) { f.montantPayeTexte = QStringLiteral("-1"); }, "Montant invalide"},
        {"more_than_in_stock", [](EchangeFormulaire& f) { f.quantiteNouveauTexte = QStringLiteral("4"); },
         "Stock insuffisant pour \"Farine\" (disponible: 3)"},
        {"short_by_two_hundredths", [](EchangeFormulaire& f) { f.montantPayeTexte = QStringLiteral("1999.98"); },
         "Montant insuffisant. Différence: 2000 FC"},
        {"short_within_a_hundredth", [](EchangeFormulaire& f) { f.montantPayeTexte = QStringLiteral("1999.99"); }, ""},
        {"the_whole_stock", [](EchangeFormulaire& f) {
             // The stock limit is inclusive, so 3 of 3 passes. The payment has to rise to 6000
             // with it, or the money check would refuse.
             f.quantiteNouveauTexte = QStringLiteral("3");
             f.montantPayeTexte = QStringLiteral("6000");
         }, ""},
        {"nothing_owed_nothing_paid", [](EchangeFormulaire& f) {
             f.prixAncienTexte = QStringLiteral("5000");
             f.montantPayeTexte = QStringLiteral("0");
         }, ""},
        {"no_client_chosen_passes", [](EchangeFormulaire& f) { f.client.reset(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EchangeFormulaire f = ready();
        c.change(f);
        // A payment may fall short by a hundredth: 1999.99 against 2000 passes, 1999.98 does not.
        // The refusal prints the whole difference, not the missing part.
        const std::optional<QString> refused = VM::verifier(f, 2800);
        EXPECT_EQ(refused.value_or(QString()), QString::fromUtf8(c.message));
    }
    EchangeFormulaire empty = ready();
    // Choosing another product replaces the price too: 100 FC is owed and 2000 paid, so the empty
    // stock is the one reason left to refuse.
    empty.choisirNouveau(product(3, "Sel", 100, 2, 0));
    EXPECT_EQ(VM::verifier(empty, 2800), QStringLiteral("Stock insuffisant pour \"Sel\" (disponible: 0)"));
}

// A manager needs the allowContreValeur flag, a company_admin passes without it being set here,
// and the absence of a user is refused.
TEST(EchangeAccessTest, AccessAndRate) {
    User manager;
    manager.accessLevel = QStringLiteral("manager");
    EXPECT_FALSE(VM::hasAccess(manager)) << "the role is not consulted, only the flag";
    manager.allowContreValeur = true;
    EXPECT_TRUE(VM::hasAccess(manager));
    User admin;
    admin.accessLevel = QStringLiteral("company_admin");
    EXPECT_TRUE(VM::hasAccess(admin));
    EXPECT_FALSE(VM::hasAccess(std::nullopt));

    // The rate falls back to 2800 when the row or usd_rate is missing, null or not above zero; a
    // zero rate could not turn francs into dollars. A rate stored as text is read as a number.
    EXPECT_EQ(VM::rateOf(std::nullopt), 2800);
    EXPECT_EQ(VM::rateOf(Json{{"usd_rate", 0}}), 2800);
    EXPECT_EQ(VM::rateOf(Json{{"usd_rate", nullptr}}), 2800);
    EXPECT_EQ(VM::rateOf(Json{{"usd_rate", -3}}), 2800);
    EXPECT_EQ(VM::rateOf(Json::object()), 2800);
    EXPECT_EQ(VM::rateOf(Json{{"usd_rate", "2650.5"}}), 2650.5);
}

// An exchange number ends with the last four digits of the epoch milliseconds, which for a local
// time can depend on the machine's zone. This moves the base forward to the wanted digits. From an
// ending of 5000 to 427, the first remainder is -4573, and adding 10000 makes it 5427; the last
// modulo keeps a positive remainder under 10000.
DateTime marchInstantEndingIn(int tail) {
    const DateTime base = DateTime::local(2025, 3, 7, 10, 0, 0);
    const int64_t ms = base.millisecondsSinceEpoch();
    const int64_t add = ((tail - ms % 10000) % 10000 + 10000) % 10000;
    // The shift stays under ten seconds, so the month in the number does not change. The call
    // takes microseconds, hence the factor of 1000.
    return base.addMicroseconds(add * 1000);
}

// The number is ECH, two digits of year, two of month, then the four digits of milliseconds. Its
// successor raises those four alone: 9999 goes round to 0000 and the month stays 03.
TEST(EchangeNumeroTest, NumberFromTheMomentAndItsNextOne) {
    EXPECT_EQ(VM::numeroEchange(marchInstantEndingIn(427)), QStringLiteral("ECH25030427"));
    EXPECT_EQ(VM::numeroSuivant(QStringLiteral("ECH25030427")), QStringLiteral("ECH25030428"));
    EXPECT_EQ(VM::numeroSuivant(QStringLiteral("ECH25039999")), QStringLiteral("ECH25030000"));
    EXPECT_EQ(VM::fmtDateHeure(DateTime::local(2025, 3, 7, 9, 5)), QStringLiteral("07/03/2025 09:05"));
}

// ---- recording, on the database file --------------------------------------------------------

class EchangeRecordTest : public StoreTest {
protected:
    void SetUp() override {
        // The ids are cleared so that the insert assigns them, and both products are read back so
        // that forms carry what the database holds.
        CatalogueStore catalogue(service);
        Product a = product(0, "Sucre", 1500, 2, 5);
        a.id.reset();
        Product b = product(0, "Farine", 3000, 2, 4);
        b.id.reset();
        a.id = catalogue.insertProduct(a);
        b.id = catalogue.insertProduct(b);
        sugar = *catalogue.getProduct(*a.id, 1);
        flour = *catalogue.getProduct(*b.id, 1);
    }
    // Reads the database again, since sugar and flour are copies from SetUp and do not follow a
    // save.
    double stockOf(const Product& p) { return CatalogueStore(service).getProduct(*p.id, 1)->stock; }
    // Two sugars at 1500 equal one flour at 3000, so nothing is owed. The blanks around the notes
    // are there to be trimmed.
    EchangeFormulaire sugarForFlour() {
        EchangeFormulaire f;
        f.choisirAncien(sugar);
        f.quantiteAncienTexte = QStringLiteral("2");
        f.choisirNouveau(flour);
        f.montantPayeTexte = QStringLiteral("0");
        f.notes = QStringLiteral("  trop humide  ");
        return f;
    }
    // Use the returned exchange rather than the form: saving sets its id and may move its number
    // on.
    EchangeContrevaleur save(const EchangeFormulaire& f, const DateTime& at) {
        User u;
        u.id = 9;
        return VM::enregistrer(VM::construire(f, 2800, at, u, 1), service);
    }
    Product sugar;
    Product flour;
};

TEST_F(EchangeRecordTest, OneRowAndBothStockMovesWithEveryColumn) {
    const DateTime at = marchInstantEndingIn(427);
    const EchangeContrevaleur e = save(sugarForFlour(), at);
    EXPECT_EQ(e.numeroEchange, QStringLiteral("ECH25030427"));
    EXPECT_EQ(stockOf(flour), 3);
    EXPECT_EQ(stockOf(sugar), 7);
    ASSERT_EQ(countOf("echanges_contrevaleur"), 1);
    const Json row = one("SELECT * FROM echanges_contrevaleur");
    const Json expected = {
        {"id", *e.id}, {"sync_id", nullptr}, {"numero_echange", "ECH25030427"}, {"client_id", nullptr},
        {"type_client", "interne"}, {"externe_nom", nullptr}, {"externe_telephone", nullptr},
        {"externe_boutique", nullptr}, {"date_echange", at.toIsoString()}, {"ancien_produit_id", *sugar.id},
        {"ancien_produit_nom", "Sucre"}, {"ancien_produit_currency", "CDF"}, {"nouveau_produit_id", *flour.id},
        {"nouveau_produit_currency", "CDF"}, {"quantite_ancien", 2.0}, {"quantite_nouveau", 1.0},
        {"prix_ancien", 1500.0}, {"prix_nouveau", 3000.0}, {"total_ancien", 3000.0}, {"total_nouveau", 3000.0},
        {"difference_a_payer", 0.0}, {"montant_paye", 0.0}, {"monnaie", 0.0}, {"payment_method", "cash"},
        {"statut", "complete"}, {"notes", "trop humide"}, {"created_by", 9}, {"company_id", 1},
        {"is_synced", 0}, {"pending_action", "create"}, {"created_at", at.toIsoString()},
    };
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        SCOPED_TRACE(it.key());
        ASSERT_TRUE(row.contains(it.key()));
        // Numbers are compared as doubles because the database may give an integer where a real is
        // expected. Other values must match exactly, nulls included.
        if (it.value().is_number()) EXPECT_DOUBLE_EQ(row[it.key()].get<double>(), it.value().get<double>());
        else EXPECT_EQ(row[it.key()], it.value());
    }
    // Comparing sizes makes a column added to the table fail here until it is listed above.
    EXPECT_EQ(row.size(), expected.size()) << "every column is written";
}

TEST_F(EchangeRecordTest, ATypedOldProductMovesOnlyTheNewOne) {
    EchangeFormulaire f = sugarForFlour();
    // The form already holds sugar; the switch drops it, so its stock stays at 5 and the row has a
    // name without a product id.
    f.setAncienEnStock(false);
    f.ancienNom = QStringLiteral(" Sac abîmé ");
    f.typeClient = QStringLiteral("externe");
    f.externeNom = QStringLiteral("  Kabila ");
    save(f, marchInstantEndingIn(1));
    EXPECT_EQ(stockOf(flour), 3);
    EXPECT_EQ(stockOf(sugar), 5);
    const Json row = one("SELECT * FROM echanges_contrevaleur");
    EXPECT_TRUE(row["ancien_produit_id"].is_null());
    EXPECT_EQ(row["ancien_produit_nom"], "Sac abîmé");
    EXPECT_EQ(row["externe_nom"], "Kabila");
    EXPECT_EQ(row["externe_telephone"], "") << "blank phone and shop are empty texts for an external client";
    EXPECT_EQ(row["externe_boutique"], "");
}

TEST_F(EchangeRecordTest, ANumberAlreadyHeldStepsToTheNextFreeOne) {
    const DateTime at = marchInstantEndingIn(427);
    EXPECT_EQ(save(sugarForFlour(), at).numeroEchange, QStringLiteral("ECH25030427"));
    EXPECT_EQ(save(sugarForFlour(), at).numeroEchange, QStringLiteral("ECH25030428"));
    // Ten seconds add 10000 milliseconds, so the digits are 0427 again. With 0427 and 0428 both
    // held, the search has to step twice.
    EXPECT_EQ(save(sugarForFlour(), at.addSeconds(10)).numeroEchange, QStringLiteral("ECH25030429"))
        << "ten seconds later the same four digits come back";
}

TEST_F(EchangeRecordTest, AStockThatFellSincePickingWritesNothing) {
    const EchangeFormulaire f = sugarForFlour(); // flour picked with 4 in stock
    // The form still carries 4 in stock while the database says 0. The refusal must therefore come
    // from the stock read at saving time, and its message gives that 0.
    CatalogueStore(service).updateProductStock(*flour.id, 0);
    try {
        save(f, marchInstantEndingIn(5));
        FAIL() << "the decrease must be refused";
    } catch (const StockInsuffisantError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Stock insuffisant pour \"Farine\" (disponible: 0)"));
    }
    EXPECT_EQ(countOf("echanges_contrevaleur"), 0);
    EXPECT_EQ(stockOf(flour), 0);
    // The sugar must not have come in either: the row and both movements stand or fall together.
    EXPECT_EQ(stockOf(sugar), 5);
}

TEST_F(EchangeRecordTest, AFailedInsertMovesNoStock) {
    failInsertInto("echanges_contrevaleur", "1");
    EXPECT_THROW(save(sugarForFlour(), marchInstantEndingIn(5)), std::exception);
    EXPECT_EQ(stockOf(flour), 4);
    EXPECT_EQ(stockOf(sugar), 5);
}

// ---- voucher and history texts -------------------------------------------------------------

TEST(EchangeBonTest, FieldsInOrderWithPaidAndChangeOnlyWhenAboveZero) {
    Client c;
    c.id = 4;
    c.firstName = QStringLiteral("Jean");
    c.lastName = QStringLiteral("Kabila");
    const EchangeLabels labels = EchangeLabels::of({product(2, "Farine", 1, 2, 1)}, {c});
    // Designated initializers must follow the order in which the struct declares its fields, so a
    // field added here has to go in its declared place.
    EchangeContrevaleur e{.numeroEchange = QStringLiteral("ECH1"), .clientId = 4, .typeClient = QStringLiteral("interne"),
                          .ancienProduitNom = QStringLiteral("Sucre"), .nouveauProduitId = 2,
                          .nouveauProduitCurrency = QStringLiteral("USD"), .quantiteAncien = 2, .quantiteNouveau = 2.5,
                          .montantPaye = 10, .monnaie = 1.5, .paymentMethod = QStringLiteral("cash")};
    const QList<BonPdfChamp> fields = VM::champsBon(e, labels);
    QStringList shown;
    for (const BonPdfChamp& f : fields) shown << f.label + QStringLiteral(": ") + f.value;
    // Quantities print with one decimal, so 2 becomes x2.0, and both amounts use the new product's
    // currency.
    EXPECT_EQ(shown, (QStringList{"Client: Jean Kabila", "Ancien produit: Sucre (x2.0)", "Nouveau produit: Farine (x2.5)",
                                  "Mode de paiement: Espèces", "Payé: 10.00 USD", "Monnaie: 1.50 USD"}));

    // With nothing paid and no change, six fields become four. A payment method without a label of
    // its own is shown as stored.
    e.montantPaye = 0;
    e.monnaie = 0;
    e.nouveauProduitId = 12;
    e.paymentMethod = QStringLiteral("mobile");
    const QList<BonPdfChamp> bare = VM::champsBon(e, labels);
    ASSERT_EQ(bare.size(), 4);
    EXPECT_EQ(bare[2].value, QStringLiteral("Produit #12 (x2.5)")) << "a product no longer in the catalogue";
    EXPECT_EQ(bare[3].value, QStringLiteral("mobile"));
}

TEST(EchangeBonTest, ClientLabels) {
    const EchangeLabels labels;
    EchangeContrevaleur e{.typeClient = QStringLiteral("externe")};
    EXPECT_EQ(labels.clientLabel(e), QStringLiteral("Client externe"));
    e.externeNom = QStringLiteral("Mama Nzuzi");
    EXPECT_EQ(labels.clientLabel(e), QStringLiteral("Mama Nzuzi"));
    // The external name is still set, but an internal client ignores it and is looked up by id.
    e.typeClient = QStringLiteral("interne");
    EXPECT_EQ(labels.clientLabel(e), QStringLiteral("Client"));
    e.clientId = 99;
    EXPECT_EQ(labels.clientLabel(e), QStringLiteral("Client")) << "a client no longer loaded";
}

TEST(EchangeHistoriqueModelTest, RowsAreFormattedWhenAsked) {
    EchangeHistoriqueModel model;
    EchangeContrevaleur e{.numeroEchange = QStringLiteral("ECH25030427"), .typeClient = QStringLiteral("externe"),
                          .externeNom = QStringLiteral("Mama"), .dateEchange = DateTime::local(2025, 3, 7, 14, 30),
                          .ancienProduitNom = QStringLiteral("Sucre"), .nouveauProduitId = 12,
                          .nouveauProduitCurrency = QStringLiteral("CDF"), .differenceAPayer = 2000, .isSynced = 1};
    // The labels are empty, so product 12 appears by its number. The amount shown is the
    // difference to pay, in the new product's currency.
    model.setRows({e}, EchangeLabels{});
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex i = model.index(0);
    EXPECT_EQ(i.data(EchangeHistoriqueModel::NumeroRole).toString(), QStringLiteral("ECH25030427"));
    EXPECT_EQ(i.data(EchangeHistoriqueModel::LigneRole).toString(), QStringLiteral("Mama - Sucre → Produit #12"));
    EXPECT_EQ(i.data(EchangeHistoriqueModel::DateRole).toString(), QStringLiteral("07/03/2025 14:30"));
    EXPECT_EQ(i.data(EchangeHistoriqueModel::MontantRole).toString(), QStringLiteral("2000 FC"));
    EXPECT_TRUE(i.data(EchangeHistoriqueModel::SyncedRole).toBool());
}

} // namespace
