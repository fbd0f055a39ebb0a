#include "providers/category_provider.h"

#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/family_store.h"

#include <exception>

namespace kesoru {

namespace {
std::unique_ptr<CategoryProvider>& slot() {
    static std::unique_ptr<CategoryProvider> provider;
    return provider;
}
} // namespace

CategoryProvider::CategoryProvider(QObject* parent) : QObject(parent) {}

CategoryProvider& CategoryProvider::instance() {
    auto& p = slot();
    if (!p) p = std::make_unique<CategoryProvider>();
    return *p;
}

void CategoryProvider::setInstance(std::unique_ptr<CategoryProvider> provider) { slot() = std::move(provider); }

void CategoryProvider::loadCategories() {
    try {
        const SessionInfo session = AuthService::sessionInfo();
        if (!session.companyId) {
            _error = QStringLiteral("Entreprise non trouvée");
        } else {
            _categories = recordsOf<Category>(CatalogueStore().getAllCategoriesWithCount(*session.companyId));
            _error.clear();
        }
    } catch (const std::exception& e) {
        _error = QString::fromUtf8(e.what());
    }
    emit changed();
}

} // namespace kesoru
