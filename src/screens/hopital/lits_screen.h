#pragma once

#include "models/hopital_chambre.h"
#include "models/hopital_lit.h"
#include "screens/hopital/hopital_frame.h"

#include <optional>
#include <vector>

namespace kesoru {

// "/hopital_lits": every bed of the branch by number, filtered by status; administrators add,
// edit (number and room, never the status) and delete them.
class HopitalLitsScreen : public HopitalList<HopitalLit> {
    Q_OBJECT
public:
    explicit HopitalLitsScreen(QWidget* parent = nullptr);

    const std::vector<HopitalChambre>& chambres() const { return _chambres; }
    RecordFormSheet* openForm(std::optional<HopitalLit> lit);
    void deleteLit(const HopitalLit& lit);

private:
    std::vector<HopitalChambre> _chambres;
};

} // namespace kesoru
