#include "providers/category_provider.h"
#include "providers/product_provider.h"

#include "core/preferences.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/store_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;

namespace {

class ProvidersTest : public StoreTest {
protected:
    ProvidersTest() {
        Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json"))));
    }
    ~ProvidersTest() override { Preferences::setInstance(nullptr); }

    void product(const char* name, int64_t company, std::optional<int64_t> branch, int64_t category) {
        Product p;
        p.name = QString::fromUtf8(name);
        p.companyId = company;
        p.succursaleId = branch;
        p.categoryId = category;
        CatalogueStore(service).insertProduct(p);
    }
};

TEST_F(ProvidersTest, ProductsOfTheCurrentCompanyAndBranchByName) {
    product("Sucre", 1, 2, 1);
    product("Riz", 1, 2, 1);
    product("Huile", 1, 5, 1);
    product("Savon", 9, 2, 1);
    ProductProvider provider;
    QSignalSpy changed(&provider, &ProductProvider::changed);

    provider.loadProducts();
    EXPECT_EQ(provider.error(), QStringLiteral("Entreprise non trouvée"));
    EXPECT_TRUE(provider.products().empty());
    EXPECT_FALSE(provider.isLoading());

    Preferences::instance().setInt(session_keys::companyId, 1);
    Preferences::instance().setInt(session_keys::currentSuccursaleId, 2);
    Preferences::instance().setInt(session_keys::currentSuccursaleCompanyId, 1);
    provider.loadProducts();
    EXPECT_TRUE(provider.error().isEmpty());
    QStringList names;
    for (const Product& p : provider.products()) names << p.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("Riz"), QStringLiteral("Sucre")}));
    EXPECT_EQ(changed.count(), 4) << "loading on, then off, at each load";
}

TEST_F(ProvidersTest, CategoriesOfTheCompanyWithTheirProductCounts) {
    CatalogueStore store(service);
    Category boissons;
    boissons.name = QStringLiteral("Boissons");
    boissons.companyId = 1;
    const int64_t id = store.insertCategory(boissons);
    Category autre = boissons;
    autre.companyId = 9;
    store.insertCategory(autre);
    product("Fanta", 1, 2, id);
    product("Coca", 1, 2, id);

    CategoryProvider provider;
    QSignalSpy changed(&provider, &CategoryProvider::changed);
    provider.loadCategories();
    EXPECT_EQ(provider.error(), QStringLiteral("Entreprise non trouvée"));

    Preferences::instance().setInt(session_keys::companyId, 1);
    provider.loadCategories();
    ASSERT_EQ(provider.categories().size(), 1u);
    EXPECT_EQ(provider.categories().front().productCount, 2);
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
