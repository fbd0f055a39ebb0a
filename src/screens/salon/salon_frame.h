#pragma once

#include "screens/sector/form_of.h"
#include "screens/sector/sector_list.h"
#include "services/sync/sync_service.h"
#include "utils/receipt_output.h"
#include "viewmodels/coiffage.h"
#include "viewmodels/form_record.h"
#include "viewmodels/salon_catalogue.h"
#include "widgets/module_list_screen.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kesoru {

namespace salon_frame {
// The salon lists' rules: the entries one after another once loaded, the rows read again after
// them (only when the last succeeded, `refreshOnlyOnSuccess`), every user a writer.
SectorListOptions inTurn(std::vector<SectorSync> syncs, bool refreshOnlyOnSuccess);
// The form sheet of the salon: fields as typed (the viewmodel reads and checks them).
RecordFormSheet* openForm(KesoruScreen* screen, QString title, QString objectName, std::vector<RecordField> fields,
                          Json values, RecordFormSheet::Save save, QString saveLabel = QStringLiteral("Enregistrer"));
} // namespace salon_frame

// A catalogue list (stylists, services, chairs): its form and its card deletion, written here
// first and pushed after.
template <class Row>
class SalonCatalogueList : public SectorList<Row> {
public:
    using SectorList<Row>::SectorList;

protected:
    using Save = std::function<salon_catalogue::Resultat(const Row& typed, const sector::Session&)>;
    using Delete = std::function<Deletion(int64_t)>;

    // Without a branch, "Aucune succursale active" in red and no form. The form closes first: a
    // refusal is told after, and what was typed is not kept. The save gets what was typed read
    // into a record by `form`.
    RecordFormSheet* openCatalogueForm(QString title, QString objectName, const FormOf<Row>& form, const Row& shown,
                                       Save save) {
        const sector::Session s = sector::lireSession();
        if (!s.complete()) {
            SnackBar::error(this, salon_catalogue::kAucuneSuccursale);
            return nullptr;
        }
        RecordFormSheet* sheet =
            salon_frame::openForm(this, std::move(title), std::move(objectName), form.fields(), form.values(shown),
                                  [](Json) -> QCoro::Task<FormErrors> { co_return FormErrors{}; });
        QObject::connect(sheet, &RecordFormSheet::saved, this, [this, s, form, save = std::move(save)](const Json& v) {
            salon_catalogue::Resultat r;
            if (!sector::write(this, [&] { r = save(form.read(v), s); })) return;
            if (!r.ok) {
                SnackBar::error(this, r.message);
                return;
            }
            this->refreshInPlace();
            SnackBar::success(this, r.message);
            this->syncInBackground();
        });
        return sheet;
    }

    // Once confirmed, the card leaves at once; the push only for a row the server still has.
    void deleteCard(const Row& row, const QString& question, const QString& text, const QString& doneText,
                    Delete work) {
        if (!row.id) return;
        const int64_t id = *row.id;
        sector::confirmDelete(this, question, text, [this, id, doneText, work = std::move(work)] {
            Deletion done = Deletion::Removed;
            if (!sector::write(this, [&] { done = work(id); })) return;
            this->editRows([id](std::vector<Row>& rows) {
                std::erase_if(rows, [id](const Row& r) { return r.id == id; });
            });
            SnackBar::success(this, doneText);
            if (done == Deletion::MarkedForServer) this->syncInBackground();
        });
    }
};

} // namespace kesoru
