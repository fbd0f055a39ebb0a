#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace kesoru {

// Makes a route's page each time the route is opened, so time-dependent arguments are taken
// at that moment. The page is handed to the navigator, which owns it.
using RouteBuilder = std::function<QWidget*(const QVariant& argument)>;

struct Route {
    QString name;   // "/vente"
    QString screen; // the screen class it opens: "VenteScreen"
    RouteBuilder build;
};

// The named routes of the window, plus the generated invoice route.
class RouteTable {
public:
    static inline const QString kInitialRoute = QStringLiteral("/");
    static inline const QString kFacture = QStringLiteral("/facture");

    const std::vector<Route>& routes() const { return _routes; }
    bool contains(const QString& name) const;
    const Route* find(const QString& name) const;

    // Adds the route, or replaces the builder of one already there.
    void set(const QString& name, const QString& screen, RouteBuilder builder);
    // A route whose screen takes no argument.
    template <class Screen>
    void put(const char* name, const char* screen) {
        set(QString::fromLatin1(name), QString::fromLatin1(screen), [](const QVariant&) { return new Screen; });
    }
    // The invoice page of a sale, by its local id.
    void setFactureBuilder(std::function<QWidget*(int64_t venteId)> builder);

    // The table's page, else the generator's, else a page saying the module is unavailable:
    // an unknown name or an unusable argument never ends the process.
    QWidget* build(const QString& name, const QVariant& argument = {}) const;

    // A sale id carried by a route argument: only an integer value counts (no text, no real).
    static std::optional<int64_t> venteIdFrom(const QVariant& argument);

private:
    std::vector<Route> _routes;
    std::function<QWidget*(int64_t)> _facture;
};

} // namespace kesoru
