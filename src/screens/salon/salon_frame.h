#pragma once

#include "services/sync/sync_service.h"
#include "utils/receipt_output.h"
#include "viewmodels/coiffage.h"
#include "widgets/module_list_screen.h"
#include "widgets/record_form_sheet.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kesoru {

using SalonSync = QCoro::Task<SyncResult> (*)();

namespace salon_frame {
// The salon families' synchronisations one after another, each to its end; true when the last
// one (or every one, `all`) succeeded.
QCoro::Task<bool> syncAll(std::vector<SalonSync> syncs, bool all);
// "Annuler", and "Supprimer" in red; `onYes` only for yes.
void confirmDelete(KesoruScreen* screen, const QString& title, const QString& text, std::function<void()> onYes);
// Runs a local write; a failure is the red "Erreur : " + its text, and false.
bool write(QWidget* screen, const std::function<void()>& work);
// The form sheet of the salon: fields as typed (the viewmodel reads and checks them).
RecordFormSheet* openForm(KesoruScreen* screen, QString title, QString objectName, std::vector<RecordField> fields,
                          Json values, RecordFormSheet::Save save, QString saveLabel = QStringLiteral("Enregistrer"));
} // namespace salon_frame

// A salon list: the local rows, read at once, then the screen's synchronisations in the
// background and the rows read again in place when they end as the screen asks.
template <class Row>
class SalonList : public ModuleList<Row> {
public:
    using Reader = std::function<std::vector<Row>(const coiffage::Session&)>;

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
    const coiffage::Session& session() const { return _session; }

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
        _session = coiffage::lireSession();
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
    coiffage::Session _session;
    bool _syncAfterLoad = false;
};

} // namespace kesoru
