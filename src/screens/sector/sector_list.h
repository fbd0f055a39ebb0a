#pragma once

#include "core/deletion.h"
#include "core/json.h"
#include "models/user.h"
#include "services/auth_service.h"
#include "services/sync/sync_service.h"
#include "viewmodels/form_errors.h"
#include "viewmodels/sector_session.h"
#include "viewmodels/sector_values.h"
#include "widgets/module_list_screen.h"
#include "widgets/record_form_sheet.h"

#include <QCoro/QCoroTask>

#include <QComboBox>
#include <QSignalBlocker>

#include <QDate>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kesoru {

// A sector list's own synchronisation entry.
using SectorSync = QCoro::Task<SyncResult> (*)();

struct SectorListOptions {
    QString title;
    QString objectName;
    QString emptyText;
    QString noMatchText = QStringLiteral("Aucun résultat");
    QString addLabel{};
    bool search = false;
    QString searchHint{};
    QString clickAction{};
    bool filterChips = false; // the filters as chips above the list, else in the menu
    SectorSync sync = nullptr;
    // A period of days above the list (the histories and reports), without presets.
    bool period = false;
    ListPeriod initialPeriod = ListPeriod::today();
    // Who gets the add button and the card menus.
    std::function<bool(const std::optional<User>&)> mayWrite{};
};

namespace sector {
ModuleListScreen::Options listOptions(const SectorListOptions& o);
// The entry when the server answers; silent whatever it says.
QCoro::Task<SyncResult> syncIfOnline(SectorSync sync);
// The confirmation of a deletion: "Annuler", and "Supprimer" in red; `onYes` only for yes.
void confirmDelete(KesoruScreen* screen, const QString& title, const QString& text, std::function<void()> onYes);
// Runs a local write; a failure is the red "Erreur : " + its text, and false.
bool write(QWidget* screen, const std::function<void()>& work);
// Runs a deletion: a failure is the red "Erreur : " + its text; one the rule refuses, `blocked`
// in orange; otherwise `doneText` in green. True when the row went (or waits for the server).
bool remove(QWidget* screen, const std::function<Deletion()>& work, const QString& blocked,
            const QString& doneText);
// A form's verdict: the session in red, a value to supply in orange.
void showVerdict(QWidget* screen, const FormErrors& errors);
// A confirmation in the brand green.
void done(QWidget* screen, const QString& text);
// Refills a filter choice with "all" then the rows by their `nom`, keeping the chosen id while it
// is still there (else back to "all").
template <class R>
void remplirChoix(QComboBox* combo, const QString& all, const std::vector<R>& rows, std::optional<int64_t>& chosen) {
    const QSignalBlocker quiet(combo);
    combo->clear();
    combo->addItem(all, QString());
    for (const R& r : rows) combo->addItem(r.nom, sector::texteId(r.id));
    const int at = chosen ? combo->findData(sector::texteId(chosen)) : 0;
    if (at < 0) chosen.reset();
    combo->setCurrentIndex(std::max(at, 0));
}
} // namespace sector

// A sector list: the load of the local rows, then the screen's synchronisation in the background
// when the server answers, and the rows read again in place when it succeeded. Writers (by the
// screen's rule, worked out at every load) get the add button and the card menus.
template <class Row>
class SectorList : public ModuleList<Row> {
public:
    using Reader = std::function<std::vector<Row>()>;

    explicit SectorList(SectorListOptions options, QWidget* parent = nullptr)
        : ModuleList<Row>(sector::listOptions(options), parent), _sync(options.sync),
          _mayWrite(std::move(options.mayWrite)) {
        QObject::connect(this, &ModuleListScreen::loaded, this, [this] {
            if (!_syncAfterLoad || this->errorText()) return;
            _syncAfterLoad = false;
            syncInBackground();
        });
    }

    // The local read (throws the session's or the read's failure, shown on the error page).
    void setReader(Reader read) {
        _read = read;
        this->setLoader([read](ListPeriod) -> QCoro::Task<std::vector<Row>> { co_return read(); });
    }
    bool canWrite() const { return _writer; }
    AuthService& auth() { return _auth; }

    void syncInBackground() {
        if (!_sync) return;
        this->run(sector::syncIfOnline(_sync), QString(), [this](SyncResult r) {
            if (r == SyncResult::success) refreshInPlace();
        });
    }
    // The rows read again without the loading page; a failed read leaves them as they are.
    void refreshInPlace() {
        if (!_read) return;
        try {
            this->setRows(_read());
        } catch (const std::exception& e) {
            log(QStringLiteral("⚠️ ") + QString::fromUtf8(e.what()));
        }
    }

protected:
    void _charger() override {
        _writer = _mayWrite && _mayWrite(_auth.getCurrentUser());
        this->setReadOnly(!_writer);
        _syncAfterLoad = true;
        ModuleList<Row>::_charger();
    }

private:
    AuthService _auth;
    SectorSync _sync;
    std::function<bool(const std::optional<User>&)> _mayWrite;
    Reader _read;
    bool _writer = false;
    bool _syncAfterLoad = false;
};

} // namespace kesoru
