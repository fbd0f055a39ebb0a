#include "models/category.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
const FieldTable<Category>& rowFields() {
    static const FieldTable<Category> table{
        col("id", &Category::id, asIs),
        col("name", &Category::name, withDefault("")),
        col("description", &Category::description, asIs),
        col("company_id", &Category::companyId, withDefault<int64_t>(0)),
        col("is_synced", &Category::isSynced, withDefault<int64_t>(0)),
        col("sync_id", &Category::syncId, asIs),
        readOnly("product_count", &Category::productCount, asIs),
    };
    return table;
}

QString orNull(const std::optional<QString>& v) { return v ? *v : QStringLiteral("null"); }
QString orNull(const std::optional<int64_t>& v) { return v ? QString::number(*v) : QStringLiteral("null"); }
} // namespace

Category Category::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<Category>& Category::rowTable() { return rowFields(); }

Json Category::toMap() const { return rowFields().write(*this); }

Json Category::toJson() const {
    Json j = Json::object();
    j["id"] = syncId ? valueOf(syncId) : valueOf(id);
    j["local_id"] = valueOf(id);
    j["name"] = valueOf(name);
    j["description"] = valueOf(description);
    j["company_id"] = valueOf(companyId);
    j["sync_id"] = valueOf(syncId);
    return j;
}

QString Category::toString() const {
    return QStringLiteral("Category(id: ") + orNull(id) + QStringLiteral(", name: ") + name +
           QStringLiteral(", description: ") + orNull(description) + QStringLiteral(", companyId: ") +
           QString::number(companyId) + QStringLiteral(", isSynced: ") + QString::number(isSynced) +
           QStringLiteral(", syncId: ") + orNull(syncId) + QStringLiteral(", productCount: ") + orNull(productCount) +
           QStringLiteral(")");
}

} // namespace kesoru
