/*
 * Maps one line of a return between its stored row, the server's record and the push of its
 * return, from a single column list. Reading a row, writing it back and reading a server line each
 * take their table from that list, so a column changed there changes for the three together.
 */
#include "models/retour_detail.h"

#include "core/readers.h"
#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
// The server counts a return's products in whole units.
Json wholeUnits(double quantite) { return Json(truncateToInt(quantite)); }

// Built on the first call and kept until the program ends, so the reference declared() hands out
// stays valid. Quantities may be fractions in the row but are whole in both directions with the
// server: 2.75 is pushed as 2.
const RecordDeclaration<RetourDetail>& declaration() {
    using D = RetourDetail;
    // The return's body lists each line as its product's server id and its quantity.
    static const RecordDeclaration<D> declared{
        column("id", &D::id, asIs).role(Role::LocalId),
        column("retour_id", &D::retourId, toInt),
        column("produit_id", &D::produitId, toInt).links("products").pushed().pushedUnder("id"),
        column("quantite", &D::quantite, toDouble).server(toInt).pushedAs(wholeUnits),
        column("prix_unitaire", &D::prixUnitaire, toDouble).server(),
        column("total_rembourse", &D::totalRembourse, toDouble).server(),
        column("motif_detail", &D::motifDetail, textForm).server(),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<RetourDetail>& RetourDetail::declared() { return declaration(); }

RetourDetail RetourDetail::fromJson(const Json& json) { return declaration().server().read(json); }

RetourDetail RetourDetail::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<RetourDetail>& RetourDetail::rowTable() { return declaration().row(); }

Json RetourDetail::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
