/*
 * Lists the company's employees from the local database, adds new ones through a form sheet, and
 * enrols a face from a captured photo. What the list shows comes from StaffStore: a load reads it
 * first, and a background sync started after that load reads it again if it succeeds. A new
 * employee is written locally, then pushed when there is internet. Face capture waits until the
 * employee has a server id. `_busy` is shared by the card formatter, the capture action and the
 * enrolment, so a change to it has to be followed by refreshRows().
 */
#include "screens/administration/employes_screen.h"

#include "core/clock.h"
#include "core/http.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/staff_store.h"
#include "services/face_recognition_service.h"
#include "services/sync/sync_service.h"
#include "screens/sector/form_of.h"
#include "viewmodels/employes.h"
#include "viewmodels/form_record.h"
#include "widgets/operation_notice.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <QDateEdit>

namespace kesoru {

namespace {

// Ties the card's button to its onAction handler; both must use the same id or the button does
// nothing.
const QString kCapture = QStringLiteral("capture");

// Choices whose label is also the value, in the order given: "CDI" becomes {"CDI", "CDI"}.
// Rewording a label made this way therefore changes what is saved.
std::vector<std::pair<QString, QString>> labelsEqualValues(const QStringList& values) {
    std::vector<std::pair<QString, QString>> out;
    for (const QString& v : values) out.emplace_back(v, v);
    return out;
}

} // namespace

// Sets up the list and hands the base class its loader, formatter and actions as lambdas that run
// later, so they read `_busy` and the session as they are at that moment.
EmployesScreen::EmployesScreen(QWidget* parent)
    : ModuleList<Employe>({.title = QStringLiteral("Employés"),
                           .objectName = QStringLiteral("EmployesScreen"),
                           .search = true,
                           .searchHint = QStringLiteral("Rechercher un employé, un poste..."),
                           .searchRule = SearchRule::Substring,
                           .filterChips = false,
                           .emptyText = QStringLiteral("Aucun employé trouvé"),
                           .noMatchText = QStringLiteral("Aucun employé trouvé"),
                           .addLabel = QStringLiteral("Nouvel employé")},
                          parent),
      _faces(std::make_unique<FaceRecognitionService>()) {
    _capture = [](QWidget* from) { return FaceCaptureScreen::open(from); };
    FaceRecognitionService* faces = _faces.get();
    // The three functions handed to the enrolment: the embedding taken from a photo's path,
    // whether the model failed to load, and the last error. They hold a raw pointer to the service
    // that `_faces` owns, so `_faces` must not be reset or replaced while an enrolment can still
    // call them.
    _visage = {[faces](QString path) { return faces->extractEmbeddingFromFile(path); },
               [] { return FaceRecognitionService::modelLoadFailed(); }, [faces] { return faces->lastError(); }};
    operation_notice::follow(this, &_enrolement);
    setLoader([this](ListPeriod) { return _loadFromLocal(); });
    setSearchText(employes::cleRecherche);
    setRefusals("employes", [](const Employe& e) { return e.id; });
    setFormatter([this](const Employe& e) {
        CardView c;
        c.title = e.fullName();
        c.subtitle = e.poste;
        c.avatar = employes::initiale(e);
        c.pendingSync = e.isSynced == 0;
        c.badges = {employes::estEnrole(e) ? CardBadge{QStringLiteral("Visage enrôlé"), StatusTone::Success}
                                           : CardBadge{QStringLiteral("Non enrôlé"), StatusTone::Neutral}};
        // Without a server id the card says it is waiting for the sync, and the same text is given
        // to the capture button as its reason. While `_busy` is set, the button is off on every
        // card, with no reason text for employees who have an id.
        if (!employes::aIdServeur(e)) c.lines << employes::kAttenteSync;
        c.buttons = {{kCapture, employes::estEnrole(e) ? QStringLiteral("Reprendre") : QStringLiteral("Capturer visage"),
                      true, employes::aIdServeur(e) && !_busy, employes::aIdServeur(e) ? QString() : employes::kAttenteSync}};
        return c;
    });
    onAction(kCapture, [this](const Employe& e) {
        // The button shows the state of the last formatting, so the flag is checked again at the
        // click.
        if (_busy) return;
        capturerVisage(e);
    });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openCreateForm(); });
    connect(this, &ModuleListScreen::loaded, this, [this] {
        // The exchange comes first so that a failed load also uses up the request; otherwise a
        // later load would start a sync nobody asked for.
        if (!std::exchange(_syncAfterLoad, false) || errorText()) return;
        _syncInBackground();
    });
    connect(this, &KesoruScreen::screenClosed, this, [this] {
        // The service object stays allocated after this, so the pointers in `_visage` remain
        // valid. The destructor calls dispose() again, which must therefore bear a second call.
        if (_faces) _faces->dispose();
    });
}

EmployesScreen::~EmployesScreen() {
    if (_faces) _faces->dispose();
}

void EmployesScreen::_charger() {
    // Raised before the base load starts, so it is already up when `loaded` arrives.
    _syncAfterLoad = true;
    ModuleList<Employe>::_charger();
}

QCoro::Task<std::vector<Employe>> EmployesScreen::_loadFromLocal() {
    const std::optional<int64_t> company = currentSession().companyId;
    if (!company) co_return rows(); // nothing to read: the list keeps what it shows
    co_return StaffStore().getAllEmployes(*company);
}

void EmployesScreen::_syncInBackground() {
    // Captures nothing on purpose: the coroutine can still be suspended when the local `work` is
    // gone, and captures would live in that closure.
    auto work = []() -> QCoro::Task<bool> {
        QCoro::Task<bool> probing = ConnectivityService::hasInternet();
        if (!co_await probing) co_return false;
        QCoro::Task<SyncResult> syncing = SyncService::syncEmployesOnly();
        const SyncResult r = co_await syncing;
        co_return r == SyncResult::success;
    };
    run(work(), QString(), [this](bool refreshed) {
        if (!refreshed) return;
        // The session is read again because the company may have changed or gone while the sync
        // ran.
        const std::optional<int64_t> company = currentSession().companyId;
        if (company) setRows(StaffStore().getAllEmployes(*company));
    });
}

// Sends local changes without reporting the outcome: offline it ends quietly, and the sync's
// result is dropped. The list is not read again here.
void EmployesScreen::_pushEmployes() {
    auto work = []() -> QCoro::Task<void> {
        QCoro::Task<bool> probing = ConnectivityService::hasInternet();
        if (!co_await probing) co_return;
        QCoro::Task<SyncResult> syncing = SyncService::syncEmployesOnly();
        co_await syncing;
    };
    run(work(), QString());
}

RecordFormSheet* EmployesScreen::openCreateForm() {
    // One moment serves as the default hiring date, the test for an untouched day and the latest
    // day allowed, so the three agree even if the form stays open past midnight.
    const DateTime ouverture = Clock::now();
    const QString optionnel = QStringLiteral("Optionnel");
    // Entries with two functions convert by hand, from the employee to the editor and back. The
    // salary always opens as empty text, so its hint shows instead of the new record's number.
    const FormOf<Employe> form{
        {"first_name", QStringLiteral("Prénom *"), {.key = QStringLiteral("prenom")}},
        {"last_name", QStringLiteral("Nom *"), {.key = QStringLiteral("nom"), .besidePrevious = true}},
        {"sexe", QStringLiteral("Sexe"),
         {.choices = {{QStringLiteral("M"), QStringLiteral("Masculin")}, {QStringLiteral("F"), QStringLiteral("Féminin")}}}},
        {"telephone", QStringLiteral("Téléphone"), {.hint = optionnel}},
        {"poste", QStringLiteral("Poste *")},
        {"departement", QStringLiteral("Département"), {.hint = optionnel}},
        {"type_contrat", QStringLiteral("Type de contrat"),
         {.choices = labelsEqualValues({QStringLiteral("CDI"), QStringLiteral("CDD"), QStringLiteral("Journalier"),
                                        QStringLiteral("Stagiaire"), QStringLiteral("Consultant")})}},
        // The day left as it opened keeps the opening moment; a picked day is its midnight.
        {"date_embauche", QStringLiteral("Date d'embauche *"), {},
         [](const Employe& e) { return Json(e.dateEmbauche.toDateOnly()); },
         [ouverture](const Json& held) {
             const QDate picked = QDate::fromString(sector::texteSaisi(held), QStringLiteral("yyyy-MM-dd"));
             // Opened on the 14th at 09:30, a form left on the 14th saves 09:30 that day, while
             // the 10th saves 00:00 local time. Text that is not a valid date also falls back to
             // the opening moment.
             const DateTime jour = !picked.isValid() || picked == QDate(ouverture.year(), ouverture.month(), ouverture.day())
                                       ? ouverture
                                       : DateTime::local(picked.year(), picked.month(), picked.day());
             return Json(jour.toIso());
         }},
        {"salaire_base", QStringLiteral("Salaire de base"), {.key = QStringLiteral("salaire"), .hint = optionnel},
         [](const Employe&) { return Json(""); },
         [](const Json& held) { return Json(employes::salaireSaisi(sector::texteSaisi(held))); }},
        {"devise_salaire", QStringLiteral("Devise"),
         {.key = QStringLiteral("devise"), .choices = labelsEqualValues({QStringLiteral("CDF"), QStringLiteral("USD")}),
          .besidePrevious = true}},
    };
    // Starting values of the form. The sex, contract and currency must be among the choices listed
    // above.
    Employe nouveau;
    nouveau.sexe = QStringLiteral("M");
    nouveau.typeContrat = QStringLiteral("CDI");
    nouveau.dateEmbauche = ouverture;
    nouveau.deviseSalaire = QStringLiteral("CDF");
    std::vector<RecordField> fields = form.fields();
    for (RecordField& f : fields) f.asTyped = f.kind == RecordField::Kind::Text;
    RecordFormSheet* sheet = RecordFormSheet::open(
        this,
        {.title = QStringLiteral("Nouvel employé"),
         .objectName = QStringLiteral("employeForm"),
         .heightFraction = 0.9,
         .dialogOnDesktop = false},
        std::move(fields), form.values(nouveau), form.saving([this](Employe saisie) -> QCoro::Task<FormErrors> {
            // The user and company are those of the moment of saving, not of opening; with no user
            // signed in, the id is passed as absent.
            const auto user = AuthService::instance().getCurrentUser();
            const employes::Resultat r = employes::enregistrer(saisie, currentSession().companyId,
                                                               user ? std::optional<int64_t>(user->id) : std::nullopt,
                                                               StaffStore());
            if (r.kind == employes::Resultat::Kind::Enregistre) co_return FormErrors{};
            if (r.kind == employes::Resultat::Kind::ChampsManquants) SnackBar::warning(this, r.message);
            else SnackBar::error(this, r.message);
            // A non-empty result marks the save as failed. Its field and text are blank because
            // the snack bar has already given the message.
            co_return FormErrors{{QString(), QString()}};
        }));
    if (auto* date = qobject_cast<QDateEdit*>(sheet->form()->editor(QStringLiteral("date_embauche")))) {
        date->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        date->setDateRange(QDate(2000, 1, 1), QDate(ouverture.year(), ouverture.month(), ouverture.day()));
    }
    connect(sheet, &RecordFormSheet::saved, this, [this] {
        // The local list is reloaded without waiting for the push, so the new employee can appear
        // offline.
        reload();
        _pushEmployes();
    });
    return sheet;
}

// Opens the capture, then enrols the photo in a second run nested in the first one's result. The
// employee is kept by value, since the rows may be replaced while the capture is open.
void EmployesScreen::capturerVisage(Employe employe) {
    if (!employes::aIdServeur(employe)) {
        SnackBar::warning(this, employes::kDoitEtreSynchronise);
        return;
    }
    const QString what = QStringLiteral("Erreur inattendue : ");
    run(_capture(this), what, [this, employe, what](std::optional<FaceCaptureResult> photo) {
        if (!photo) return;
        // Raised once there is a photo, so a cancelled capture leaves no flag to lower.
        _busy = true;
        refreshRows();
        run(
            enrolement::enroler(_enrolement, employe, photo->path, _visage), what,
            [this](const enrolement::Issue& issue) {
                if (!issue.message.isEmpty()) SnackBar::inTone(this, issue.message, issue.ton);
                // Independent of the message: an issue can carry a text without anything having
                // been stored, and the rows are read again when something was.
                if (issue.enregistre) {
                    if (const std::optional<int64_t> company = currentSession().companyId)
                        setRows(StaffStore().getAllEmployes(*company));
                }
            },
            [this] {
                // Lowered before the refresh, because the formatter reads it to enable the buttons
                // again.
                _busy = false;
                refreshRows();
            });
    });
}

} // namespace kesoru
