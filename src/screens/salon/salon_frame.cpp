/*
 * Holds the two settings the salon screens share: how a list syncs and refreshes, and how a form
 * sheet looks, so that a screen passes in only its own syncs, fields and save.
 */
#include "screens/salon/salon_frame.h"

namespace kesoru::salon_frame {

SectorListOptions inTurn(std::vector<SectorSync> syncs, bool refreshOnlyOnSuccess) {
    return {.writersByRule = false, .syncsInTurn = std::move(syncs), .refreshOnlyOnSuccess = refreshOnlyOnSuccess};
}

RecordFormSheet* openForm(KesoruScreen* screen, QString title, QString objectName, std::vector<RecordField> fields,
                          Json values, RecordFormSheet::Save save, QString saveLabel) {
    // Overwrites whatever flag the caller set: true for Text fields, false for every other kind.
    for (RecordField& f : fields) f.asTyped = f.kind == RecordField::Kind::Text;
    return RecordFormSheet::open(screen,
                                 {.title = std::move(title),
                                  .objectName = std::move(objectName),
                                  .saveLabel = std::move(saveLabel),
                                  .heightFraction = 0.9,
                                  .dialogOnDesktop = false},
                                 std::move(fields), std::move(values), std::move(save));
}

} // namespace kesoru::salon_frame
