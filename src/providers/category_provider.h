#pragma once

#include "models/category.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace kesoru {

// The window's shared list of the current company's categories with their product counts. It
// loads from the local database, filters by a search text, refreshes through the engine's
// category entry point and carries out the catalogue's category writes. Listeners redraw on
// `changed`.
class CategoryProvider : public QObject {
    Q_OBJECT
public:
    explicit CategoryProvider(QObject* parent = nullptr);
    ~CategoryProvider() override;

    // The window's instance, made on first use. Tests install a fresh one; null drops it.
    static CategoryProvider& instance();
    static void setInstance(std::unique_ptr<CategoryProvider> provider);

    // The period of the auto-sync; tests shorten it.
    static std::chrono::milliseconds autoSyncInterval();
    static void setAutoSyncInterval(std::chrono::milliseconds interval);
    static void resetAutoSyncInterval();

    // The names of the categories offered by default, compared exactly.
    static const QStringList& defaultCategoryNames();

    const std::vector<Category>& categories() const { return _categories; }
    const std::vector<Category>& filteredCategories() const { return _filteredCategories; }
    bool isLoading() const { return _isLoading; }
    bool isSyncing() const { return _isSyncing; }
    // The last failure's text; empty after a load that worked.
    const QString& error() const { return _error; }
    const QString& searchQuery() const { return _searchQuery; }
    bool isAutoSyncRunning() const;

    // Never throws: a failure is kept in error().
    void loadCategories();
    void search(const QString& text);
    void clearSearch() { search(QString()); }

    // A failure of the engine reaches the caller once the busy mark is cleared.
    QCoro::Task<void> syncFromWeb();
    void startAutoSync();
    void stopAutoSync();

    QCoro::Task<bool> addCategory(QString name, std::optional<QString> description);
    QCoro::Task<bool> updateCategory(Category category, QString name, std::optional<QString> description);
    QCoro::Task<bool> deleteCategory(Category category);
    QCoro::Task<int> cleanupDefaultCategories();
    int64_t totalProductsClassified() const;

    void dispose();

signals:
    void changed();

private:
    void _applyFilter();
    void _setLoading(bool loading);
    void _autoSyncTick();
    QCoro::Task<bool> _deleteCategoryOnServer(Category category);

    std::vector<Category> _categories;
    std::vector<Category> _filteredCategories;
    bool _isLoading = true;
    bool _isSyncing = false;
    QString _error;
    QString _searchQuery;
    QTimer* _autoSyncTimer = nullptr;
};

} // namespace kesoru
