#pragma once

#include "viewmodels/dashboard_figures.h"

#include <QString>

#include <optional>
#include <vector>

namespace kesoru {

// One tile of the home menu. `icon` is a Material Design icon name ("show_chart"); a tile
// without a route only informs.
struct StatTile {
    QString label;
    std::optional<QString> value;
    std::optional<QString> sub;
    QString icon;
    std::optional<QString> route;
};

// Tiles shown side by side on the mobile layout.
struct DualCard {
    std::vector<StatTile> tiles;
};

struct DashSection {
    QString title;
    QString icon;
    std::vector<DualCard> cards;
};

// A side-rail or bottom-bar entry; the one without a route is the home screen itself.
struct NavItem {
    QString icon;
    QString label;
    std::optional<QString> route;
};

// The sector, role and rights tests of the home screen and the menu they decide, all read
// from one published set of figures. Nothing here is stored: it is rebuilt on every redraw.
class HomeMenu {
public:
    explicit HomeMenu(const DashboardFigures& figures);

    // `productCount` and `categoryCount` are what the shared product and category lists hold.
    // Empty cards and empty sections are already removed.
    std::vector<DashSection> _buildSections(int64_t productCount, int64_t categoryCount) const;
    std::vector<NavItem> _navItems() const;

    bool _isHotelSector() const;
    bool _isRestaurantSector() const;
    bool _isBarTerrasseSector() const;
    bool _isTableServiceSector() const;
    bool _isBoulangerieSector() const;
    bool _isLocationMaterielSector() const;
    bool _isSalonBeauteSector() const;
    bool _isEcoleSector() const;
    bool _isHopitalSector() const;
    bool _isTaxesSector() const;
    bool _isProductionBranch() const;
    bool _isServeurRole() const;
    bool _isCuisineRole() const;
    bool _isAdmin() const;

private:
    const DashboardFigures& _figures;
};

} // namespace kesoru
