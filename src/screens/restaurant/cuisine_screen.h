#pragma once

#include "models/restaurant_order.h"
#include "viewmodels/cuisine.h"
#include "widgets/module_list_screen.h"

#include <QCoro/QCoroTask>

#include <QDate>

#include <memory>
#include <vector>

namespace kesoru {

class CuisineHistoriqueScreen;

// "/restaurant_cuisine": the orders the kitchen prepares and has made ready, one card each with
// the step it moves the order to; its menu opens the history and the report of a period.
class CuisineScreen : public ModuleList<RestaurantOrder> {
    Q_OBJECT
public:
    explicit CuisineScreen(QWidget* parent = nullptr);
    ~CuisineScreen() override;

    restaurant::Cuisine& viewModel() { return *_vm; }

    CuisineHistoriqueScreen* _ouvrirHistorique();
    // The period dialog, then the report of that period.
    void _genererRapportPeriode();
    void _rapportPour(QDate from, QDate to);

signals:
    // The report handed to the share service (tests read it).
    void documentBuilt(const QString& name, const QByteArray& pdf);

protected:
    void _charger() override;

private:
    QCoro::Task<std::vector<RestaurantOrder>> _lire();
    void _exporterPdf(std::vector<RestaurantOrder> orders, QDate from, QDate to);
    void _onChanged();

    std::unique_ptr<restaurant::Cuisine> _vm;
    QString _signature;
};

} // namespace kesoru
