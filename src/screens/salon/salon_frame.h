#pragma once

#include "screens/sector/sector_list.h"
#include "services/sync/sync_service.h"
#include "utils/receipt_output.h"
#include "viewmodels/coiffage.h"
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

using SalonSync = QCoro::Task<SyncResult> (*)();

namespace salon_frame {
// The salon families' synchronisations one after another, each to its end; true when the last
// one (or every one, `all`) succeeded.
QCoro::Task<bool> syncAll(std::vector<SalonSync> syncs, bool all);
// The form sheet of the salon: fields as typed (the viewmodel reads and checks them).
RecordFormSheet* openForm(KesoruScreen* screen, QString title, QString objectName, std::vector<RecordField> fields,
                          Json values, RecordFormSheet::Save save, QString saveLabel = QStringLiteral("Enregistrer"));
} // namespace salon_frame

// A salon list: the local rows, read at once, then the screen's synchronisations in the
// background and the rows read again in place when they end as the screen asks.
template <class Row>
class SalonList : public ModuleList<Row> {
public:
    using Reader = std::function<std::vector<Row>(const sector::Session&)>;

    SalonList(ModuleListScreen::Options options, std::vector<SalonSync> syncs, bool reloadOnlyOnSuccess,
              QWidget* parent = nullptr)
        : ModuleList<Row>(std::move(options), parent), _syncs(std::move(syncs)), _onlyOnSuccess(reloadOnlyOnSuccess) {
        QObject::connect(this, &ModuleListScreen::loaded, this, [this] {
            if (!_syncAfterLoad || this->errorText()) return;
            _syncAfterLoad = false;
            syncInBackground();
        });
    }

    // Without a branch the list gives way to "Aucune succursale active".
    void setReader(Reader read) {
        _read = read;
        this->setLoader([this](ListPeriod) -> QCoro::Task<std::vector<Row>> { return _load(_read); });
    }
    const sector::Session& session() const { return _session; }

    void syncInBackground() {
        if (_syncs.empty()) return;
        this->run(salon_frame::syncAll(_syncs, false), QString(), [this](bool ok) {
            if (ok || !_onlyOnSuccess) refreshInPlace();
        });
    }
    void refreshInPlace() {
        if (!_read || !_session.complete()) return;
        try {
            this->setRows(_read(_session));
        } catch (const std::exception& e) {
            log(QStringLiteral("⚠️ ") + QString::fromUtf8(e.what()));
        }
    }

protected:
    void _charger() override {
        _session = sector::lireSession();
        _syncAfterLoad = true;
        ModuleList<Row>::_charger();
    }

private:
    QCoro::Task<std::vector<Row>> _load(Reader read) {
        if (!_session.succursaleId) throw ListRefused("Aucune succursale active");
        if (!_session.companyId) co_return std::vector<Row>{};
        co_return read(_session);
    }

    std::vector<SalonSync> _syncs;
    bool _onlyOnSuccess;
    Reader _read;
    sector::Session _session;
    bool _syncAfterLoad = false;
};

// A catalogue list (stylists, services, chairs): its form and its card deletion, written here
// first and pushed after.
template <class Row>
class SalonCatalogueList : public SalonList<Row> {
public:
    using SalonList<Row>::SalonList;

protected:
    using Save = std::function<salon_catalogue::Resultat(const Json&, const sector::Session&)>;
    using Delete = std::function<Deletion(int64_t)>;

    // Without a branch, "Aucune succursale active" in red and no form. The form closes first: a
    // refusal is told after, and what was typed is not kept.
    RecordFormSheet* openCatalogueForm(QString title, QString objectName, std::vector<RecordField> fields, Json values,
                                       Save save) {
        const sector::Session s = sector::lireSession();
        if (!s.complete()) {
            SnackBar::error(this, salon_catalogue::kAucuneSuccursale);
            return nullptr;
        }
        RecordFormSheet* sheet =
            salon_frame::openForm(this, std::move(title), std::move(objectName), std::move(fields), std::move(values),
                                  [](Json) -> QCoro::Task<FormErrors> { co_return FormErrors{}; });
        QObject::connect(sheet, &RecordFormSheet::saved, this, [this, s, save = std::move(save)](const Json& v) {
            salon_catalogue::Resultat r;
            if (!sector::write(this, [&] { r = save(v, s); })) return;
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
