#pragma once

#include "models/product.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kesoru {

class DatabaseService;

// The window's shared list of the current company's products, in the current branch, as last
// loaded from the local database. Listeners redraw on `changed`. Server refreshes come later;
// this list only reads what the synchronisation stored.
class ProductProvider : public QObject {
    Q_OBJECT
public:
    explicit ProductProvider(QObject* parent = nullptr);

    // The window's instance, made on first use. Tests install a fresh one; null drops it.
    static ProductProvider& instance();
    static void setInstance(std::unique_ptr<ProductProvider> provider);

    const std::vector<Product>& products() const { return _products; }
    bool isLoading() const { return _isLoading; }
    // The last failure's text; empty after a load that worked.
    const QString& error() const { return _error; }

    // The list keeps these filters from one load to the next.
    void setSearch(std::optional<QString> search) { _search = std::move(search); }
    void setCategoryId(std::optional<int64_t> categoryId) { _categoryId = categoryId; }

    // Never throws: a failure is kept in error() and logged.
    void loadProducts();

signals:
    void changed();

private:
    std::vector<Product> _products;
    std::optional<QString> _search;
    std::optional<int64_t> _categoryId;
    bool _isLoading = false;
    QString _error;
};

} // namespace kesoru
