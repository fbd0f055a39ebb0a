#pragma once

#include "models/restaurant_order.h"
#include "widgets/module_list_screen.h"

class QLabel;

namespace kesoru {

// The kitchen's orders of a period, read from the server and never stored; pushed from the
// kitchen queue. The band under the title keeps the count of the last load that answered.
class CuisineHistoriqueScreen : public ModuleList<RestaurantOrder> {
    Q_OBJECT
public:
    explicit CuisineHistoriqueScreen(QWidget* parent = nullptr);

    QLabel* bandPeriod() const { return _bandPeriod; }
    QLabel* bandCount() const { return _bandCount; }

protected:
    void _applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<std::vector<RestaurantOrder>> _chargerPeriode(ListPeriod period);
    void _styleBand();

    QLabel* _bandPeriod = nullptr;
    QLabel* _bandCount = nullptr;
};

} // namespace kesoru
