/*
 * Keeps named routes in a list and makes the page for a name on request. `build` asks the list
 * first, then the invoice builder for `kFacture`, and otherwise returns a placeholder page. Adding
 * a route under an existing name replaces it in place.
 */
#include "widgets/route_table.h"

#include "widgets/placeholder_screen.h"

#include <QMetaType>

#include <limits>

namespace kesoru {

bool RouteTable::contains(const QString& name) const { return find(name) != nullptr; }

// The pointer goes into `_routes`, so it holds only until `set` adds a route and the vector may
// move.
const Route* RouteTable::find(const QString& name) const {
    for (const Route& r : _routes)
        if (r.name == name) return &r;
    return nullptr;
}

void RouteTable::set(const QString& name, const QString& screen, RouteBuilder builder) {
    for (Route& r : _routes) {
        if (r.name == name) {
            r.screen = screen;
            r.build = std::move(builder);
            return;
        }
    }
    _routes.push_back({name, screen, std::move(builder)});
}

void RouteTable::setFactureBuilder(std::function<QWidget*(int64_t)> builder) { _facture = std::move(builder); }

std::optional<int64_t> RouteTable::venteIdFrom(const QVariant& argument) {
    switch (argument.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return argument.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong v = argument.toULongLong();
        // An unsigned id above the signed 64-bit maximum would turn negative in the cast, so it
        // counts as no id.
        if (v > qulonglong(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return int64_t(v);
    }
    default: return std::nullopt;
    }
}

QWidget* RouteTable::build(const QString& name, const QVariant& argument) const {
    // A route registered without a builder falls through, as if its name were not in the list.
    if (const Route* r = find(name); r && r->build) return r->build(argument);
    if (name == kFacture) {
        // An empty argument yields no id, so opening the invoice route without one gives the
        // invalid argument page.
        if (const auto id = venteIdFrom(argument); id && _facture) return _facture(*id);
        return new PlaceholderScreen(PlaceholderScreen::Kind::InvalidArgument, name, QStringLiteral("FactureScreen"),
                                     {{QStringLiteral("argument"), argument}});
    }
    return new PlaceholderScreen(PlaceholderScreen::Kind::UnknownRoute, name, QString());
}

} // namespace kesoru
