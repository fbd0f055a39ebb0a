#pragma once

#include "models/user.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace kesoru {

// The day's figures of the home screen and the branch identity they were read for. A load
// replaces the whole set at once, so the menu never mixes two loads.
struct DashboardFigures {
    std::optional<User> _currentUser;
    QString _succursaleNom;
    std::optional<int64_t> _secteurId;
    // The sector whose day of payments was asked of the server for these figures or before.
    std::optional<int64_t> _historySecteurId;
    QString _typeSuccursale = QStringLiteral("vente");

    int64_t _totalClients = 0;
    int64_t _lowStockCount = 0;
    std::array<double, 7> _weeklySales{}; // [0] six days ago … [6] today, francs
    int64_t _ventesJourCount = 0;
    double _ventesJourFc = 0;
    double _ventesJourUsd = 0;
    double _beneficeJour = 0;
    int64_t _livraisonsJourCount = 0;
    double _livraisonsJourTotal = 0;
    double _depensesJour = 0;
    int64_t _retoursJourCount = 0;
    double _retoursJourTotal = 0;
    int64_t _echangesJourCount = 0;
    double _echangesJourTotal = 0;
    int64_t _bonsRetraitJourCount = 0;
    double _bonsRetraitJourTotal = 0;
    double _soldeCaisseFc = 0;
    double _soldeCaisseUsd = 0;
    int64_t _locationJourCount = 0;
    double _locationJourFc = 0;
    double _locationJourUsd = 0;
    int64_t _salonJourCount = 0;
    double _salonJourFc = 0;
    double _salonJourUsd = 0;
    int64_t _fichesJourCount = 0;
    double _fichesJourFc = 0;
    double _fichesJourUsd = 0;
    int64_t _facturesJourCount = 0;
    double _facturesJourFc = 0;
    double _facturesJourUsd = 0;
    double _ecoleJourFc = 0;
    double _ecoleJourUsd = 0;
    double _taxesJourFc = 0;
    double _taxesJourUsd = 0;
};


} // namespace kesoru
