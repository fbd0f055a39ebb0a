#pragma once

#include "models/hopital_chambre.h"
#include "models/hopital_lit.h"
#include "screens/hopital/hopital_frame.h"

#include <optional>
#include <set>
#include <vector>

namespace kesoru {

// One line of the rooms list: a room, then, while it is open, its beds as chips or the note that
// it has none.
struct ChambreLigne {
    enum class Sorte { Chambre, Lits, SansLit };
    Sorte sorte = Sorte::Chambre;
    HopitalChambre chambre;
    std::vector<HopitalLit> litsDeLaChambre; // on the beds' line, in the chips' order
    size_t lits = 0; // a room's beds, pending deletions included
};

// "/hopital_chambres": the branch's rooms with their beds; a tap on a room shows its beds.
// Administrators add, edit and delete rooms, add beds to a room and remove beds that are not
// occupied.
class HopitalChambresScreen : public HopitalList<ChambreLigne> {
    Q_OBJECT
public:
    explicit HopitalChambresScreen(QWidget* parent = nullptr);

    bool isOpen(int64_t chambreId) const { return _ouvertes.count(chambreId) > 0; }
    void toggle(const HopitalChambre& c);
    RecordFormSheet* openChambreForm(std::optional<HopitalChambre> chambre);
    RecordFormSheet* addLit(const HopitalChambre& chambre);
    void deleteLit(const HopitalLit& lit);
    void deleteChambre(const ChambreLigne& ligne);

private:
    std::set<int64_t> _ouvertes;
    bool enSuppression(const HopitalLit& lit) const;
    std::set<int64_t> _enSuppression; // beds whose deletion runs: their close icon is disabled
};

} // namespace kesoru
