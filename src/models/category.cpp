/*
 * Maps a product category to and from its local row through one column table, and builds two
 * hand-written views of it: a JSON object and a one-line text. The table has no server readers, so
 * a category is read from row-shaped maps. A field added to the table reaches fromMap and toMap by
 * itself, but toJson and toString have to be extended by hand.
 */
#include "models/category.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = Category;

const RecordDeclaration<R>& declaration() {
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("name", &R::name, withDefault("")).pushed().requiredKey(Key::Text),
        column("description", &R::description, asIs).pushed(),
        column("company_id", &R::companyId, withDefault<int64_t>(0)).role(Role::Scope),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).role(Role::SyncState),
        column("sync_id", &R::syncId, asIs).role(Role::ServerId),
        readColumn("product_count", &R::productCount, asIs), // counted by the listing's query
    };
    return declared;
}

// Keeps an absent value apart from an empty one in the text form: no description prints as null,
// an empty description prints as nothing.
QString orNull(const std::optional<QString>& v) { return v ? *v : QStringLiteral("null"); }
QString orNull(const std::optional<int64_t>& v) { return v ? QString::number(*v) : QStringLiteral("null"); }
} // namespace

const fields::RecordDeclaration<Category>& Category::declared() { return declaration(); }

Category Category::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<Category>& Category::rowTable() { return declaration().row(); }

Json Category::toMap() const { return declaration().row().write(*this); }

Json Category::toJson() const {
    Json j = Json::object();
    // The server's id wins when there is one, even if it is empty text; otherwise the local id
    // stands in. With id 7 and syncId "42", "id" comes from "42" and "local_id" from 7; without a
    // syncId, both come from 7.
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
