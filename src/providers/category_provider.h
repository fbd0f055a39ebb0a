#pragma once

#include "models/category.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace kesoru {

// The window's shared list of the current company's categories with their product counts, as
// last loaded from the local database. Listeners redraw on `changed`.
class CategoryProvider : public QObject {
    Q_OBJECT
public:
    explicit CategoryProvider(QObject* parent = nullptr);

    // The window's instance, made on first use. Tests install a fresh one; null drops it.
    static CategoryProvider& instance();
    static void setInstance(std::unique_ptr<CategoryProvider> provider);

    const std::vector<Category>& categories() const { return _categories; }
    // The last failure's text; empty after a load that worked.
    const QString& error() const { return _error; }

    // Never throws: a failure is kept in error().
    void loadCategories();

signals:
    void changed();

private:
    std::vector<Category> _categories;
    QString _error;
};

} // namespace kesoru
