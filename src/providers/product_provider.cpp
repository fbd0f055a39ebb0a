#include "providers/product_provider.h"

#include "core/log.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"

#include <exception>

namespace kesoru {

namespace {
std::unique_ptr<ProductProvider>& slot() {
    static std::unique_ptr<ProductProvider> provider;
    return provider;
}
} // namespace

ProductProvider::ProductProvider(QObject* parent) : QObject(parent) {}

ProductProvider& ProductProvider::instance() {
    auto& p = slot();
    if (!p) p = std::make_unique<ProductProvider>();
    return *p;
}

void ProductProvider::setInstance(std::unique_ptr<ProductProvider> provider) { slot() = std::move(provider); }

void ProductProvider::loadProducts() {
    _isLoading = true;
    emit changed();
    try {
        const SessionInfo session = AuthService::sessionInfo();
        if (!session.companyId) {
            _error = QStringLiteral("Entreprise non trouvée");
        } else {
            _products = CatalogueStore().getAllProducts(
                *session.companyId,
                {.categoryId = _categoryId, .search = _search, .succursaleId = session.succursaleId});
            _error.clear();
        }
    } catch (const std::exception& e) {
        _error = QString::fromUtf8(e.what());
        log(QStringLiteral("❌ Erreur loadProducts: ") + _error);
    }
    _isLoading = false;
    emit changed();
}

} // namespace kesoru
