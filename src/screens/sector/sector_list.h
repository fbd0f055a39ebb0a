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
    // Off: no writer rule, the list leaves its read-only state alone (every user writes).
    bool writersByRule = true;
    // In place of `sync`: entries run one after another, each to its end, without asking the server
    // first; the rows are read again after the last one when it succeeded, or whatever it said with
    // `refreshOnlyOnSuccess` off.
    std::vector<SectorSync> syncsInTurn{};
    bool refreshOnlyOnSuccess = true;
};

namespace sector {
// A branch's list without a branch chosen.
inline const QString kAucuneSuccursaleActive = QStringLiteral("Aucune succursale active");
ModuleListScreen::Options listOptions(const SectorListOptions& o);
// The entry when the server answers; silent whatever it says.
QCoro::Task<SyncResult> syncIfOnline(SectorSync sync);
// The entries one after another, each to its end; true when the last one succeeded.
QCoro::Task<bool> syncInTurn(std::vector<SectorSync> syncs);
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
    using BranchReader = std::function<std::vector<Row>(const sector::Session&)>;
    using WorkerReader = std::function<std::vector<Row>(DatabaseService&, const sector::Session&)>;

    // `options` is copied, not moved: the two arguments may be made in either order.
    explicit SectorList(SectorListOptions options, QWidget* parent = nullptr)
        : SectorList(sector::listOptions(options), options, parent) {}
    // The list's own bar, search and pages as `list` has them; the sector's rules from `options`.
    SectorList(ModuleListScreen::Options list, SectorListOptions options, QWidget* parent = nullptr)
        : ModuleList<Row>(std::move(list), parent), _sync(options.sync), _mayWrite(std::move(options.mayWrite)),
          _writersByRule(options.writersByRule), _syncsInTurn(std::move(options.syncsInTurn)),
          _onlyOnSuccess(options.refreshOnlyOnSuccess) {
        QObject::connect(this, &ModuleListScreen::loaded, this, [this] {
            if (!_syncAfterLoad || this->errorText()) return;
            _syncAfterLoad = false;
            syncInBackground();
        });
    }

    // The local read (throws the session's or the read's failure, shown on the error page).
    void setReader(Reader read) {
        _read = read;
        _workerLoad = {};
        this->setLoader([read](ListPeriod) -> QCoro::Task<std::vector<Row>> { co_return read(); });
    }
    // The rows of the session's branch, read at every load: without a branch the list gives way to
    // "Aucune succursale active", without a company it is empty.
    void setReader(BranchReader read) {
        _branchRead = read;
        _workerLoad = {};
        _read = [this, read] { return read(_session); };
        this->setLoader([this](ListPeriod) -> QCoro::Task<std::vector<Row>> { return _loadBranch(_branchRead); });
    }
    // The same, for rows too many to read on this thread: read on a worker thread, on a read-only
    // connection of its own (`db`), while the loading page shows; the read holds nothing of the
    // screen but the session it is given.
    void setWorkerReader(WorkerReader read) { _setWorkerLoad<std::vector<Row>>(std::move(read), _asRows, true); }
    // The same where the read brings more than the rows (the names its cards show) and judges the
    // session itself: `show` takes what was read, here, while that load is still the latest, and
    // gives the rows (a throw is the load's failure).
    template <class T>
    void setWorkerReader(std::function<T(DatabaseService&, const sector::Session&)> read, std::function<std::vector<Row>(T)> show) {
        _setWorkerLoad<T>(std::move(read), std::move(show), false);
    }
    const sector::Session& session() const { return _session; }
    bool canWrite() const { return _writer; }
    AuthService& auth() { return _auth; }

    void syncInBackground() {
        if (!_syncsInTurn.empty()) {
            this->run(sector::syncInTurn(_syncsInTurn), QString(), [this](bool ok) {
                if (ok || !_onlyOnSuccess) refreshInPlace();
            });
            return;
        }
        if (!_sync) return;
        this->run(sector::syncIfOnline(_sync), QString(), [this](SyncResult r) {
            if (r == SyncResult::success) refreshInPlace();
        });
    }
    // The rows read again without the loading page; a failed read leaves them as they are.
    void refreshInPlace() {
        if (_workerLoad) {
            if (!_workerGated || _session.complete()) _workerLoad(this->_beginLoad(true), true);
            return;
        }
        if (!_read || (_branchRead && !_session.complete())) return;
        try {
            this->setRows(_read());
        } catch (const std::exception& e) {
            log(QStringLiteral("⚠️ ") + QString::fromUtf8(e.what()));
        }
    }

protected:
    void _startLoad(int generation, ListPeriod period) override {
        if (!_workerLoad) {
            ModuleList<Row>::_startLoad(generation, period);
            return;
        }
        _workerLoad(generation, false);
    }
    void _charger() override {
        if (_writersByRule) {
            _writer = _mayWrite && _mayWrite(_auth.getCurrentUser());
            this->setReadOnly(!_writer);
        }
        if (_branchRead || _workerLoad) _session = sector::lireSession();
        _syncAfterLoad = true;
        ModuleList<Row>::_charger();
    }

private:
    static std::vector<Row> _asRows(std::vector<Row> rows) { return rows; }
    // `gated`: without a branch the list says "Aucune succursale active", without a company it is
    // empty, and the read is not run.
    template <class T>
    void _setWorkerLoad(std::function<T(DatabaseService&, const sector::Session&)> read, std::function<std::vector<Row>(T)> show,
                        bool gated) {
        _workerLoad = [this, read = std::move(read), show = std::move(show), gated](int generation, bool inPlace) {
            if (gated && !_session.complete()) {
                if (!_session.succursaleId) this->_loadRefused(generation, sector::kAucuneSuccursaleActive);
                else this->_finishLoad(generation, {});
                return;
            }
            this->template _readOnWorker<T>(
                generation, [read, session = _session](DatabaseService& db) { return read(db, session); }, show, inPlace);
        };
        _workerGated = gated;
        _read = {};
        _branchRead = {};
        this->setLoader({});
    }
    QCoro::Task<std::vector<Row>> _loadBranch(BranchReader read) {
        if (!_session.succursaleId) throw ListRefused(sector::kAucuneSuccursaleActive.toStdString());
        if (!_session.companyId) co_return std::vector<Row>{};
        co_return read(_session);
    }

    AuthService _auth;
    SectorSync _sync;
    std::function<bool(const std::optional<User>&)> _mayWrite;
    bool _writersByRule;
    std::vector<SectorSync> _syncsInTurn;
    bool _onlyOnSuccess;
    Reader _read;
    BranchReader _branchRead;
    std::function<void(int generation, bool inPlace)> _workerLoad; // a worker read of the session's rows
    bool _workerGated = true;
    sector::Session _session;
    bool _writer = false;
    bool _syncAfterLoad = false;
};

} // namespace kesoru
