/*
 * Shows a branch's halls as cards and lets the user add, edit or delete them in the local store.
 * The reader fills both the list and _categories, and the form later uses that same _categories
 * for its choices and its save, so it offers what the last full read found. Saving and deleting
 * both write through RentalStore, edit the rows on screen, and ask for a background
 * synchronisation last.
 */
#include "screens/location/location_salles_screen.h"

#include "core/readers.h"
#include "services/database/rental_store.h"
#include "services/sync/sync_service.h"
#include "widgets/snack_bar.h"

namespace kesoru {

namespace {
namespace vm = location;
} // namespace

LocationSallesScreen::LocationSallesScreen(QWidget* parent)
    : LocationCatalogue<LocationSalle>({.title = QStringLiteral("Salles location"),
                                        .objectName = QStringLiteral("LocationSallesScreen"),
                                        .emptyText = QStringLiteral("Aucune salle de fête enregistrée"),
                                        .addLabel = QStringLiteral("Nouvelle salle"),
                                        .sync = &SyncService::syncLocationSallesOnly,
                                        .light = true},
                                       parent) {
    // Without both a company and a branch there is nothing to query, so the rows already held are
    // handed back and _categories is left as it was. Otherwise the halls are read for the branch,
    // but the categories for the whole company.
    setReader([this] {
        const sector::Session id = location_frame::ids(auth());
        if (!id.companyId || !id.succursaleId) return rows();
        const RentalStore store;
        std::vector<LocationSalle> salles = store.getAllLocationSalles(*id.succursaleId, *id.companyId);
        _categories = store.getAllLocationCategories(*id.companyId);
        return salles;
    });
    setRefusals("location_salles", [](const LocationSalle& r) { return r.id; });
    setFormatter([](const LocationSalle& s) {
        CardView c;
        c.title = s.nom;
        const vm::Statut etat = vm::etat(s.etat);
        c.badges = {{etat.label, etat.ton}};
        c.icon = QStringLiteral("meeting_room");
        c.lines = {vm::ligneSalle(s), vm::prixSalle(s)};
        if (const auto caution = vm::cautionTexte(s.caution, s.devise)) c.lines << *caution;
        if (s.pendingAction) {
            c.pendingSync = true;
            c.lines << QStringLiteral("☁ ") + vm::kEnAttente;
        }
        c.buttons = {{.id = QStringLiteral("edit"), .label = QStringLiteral("Modifier"), .hint = QStringLiteral("Modifier")},
                     {.id = QStringLiteral("delete"), .label = QStringLiteral("Supprimer"), .hint = QStringLiteral("Supprimer")}};
        return c;
    });
    onAction(QStringLiteral("edit"), [this](const LocationSalle& s) { _ouvrirFormulaire(s); });
    onAction(QStringLiteral("delete"), [this](const LocationSalle& s) { _supprimer(s); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { _ouvrirFormulaire(); });
}

// Opens the form for a new hall when salle is empty, or else for the given one. Without both ids
// it shows an error and returns nullptr, so a caller has to expect a null sheet.
RecordFormSheet* LocationSallesScreen::_ouvrirFormulaire(std::optional<LocationSalle> salle) {
    const sector::Session id = location_frame::ids(auth());
    if (!id.companyId || !id.succursaleId) {
        SnackBar::error(this, vm::kAucuneSuccursale);
        return nullptr;
    }
    using S = LocationSalle;
    // A price a hall may have: none when blank.
    const auto prixFacultatif = [](const char* column, const char* key, QString label, bool beside,
                                   std::optional<double> S::*member) -> FormOf<S>::Field {
        // The member pointer is captured by value because the form reads the field after this
        // helper has returned. A hall without this price shows an empty box, and a blank box goes
        // back as null, which keeps "no such price" distinct from a price of 0.
        return {column, std::move(label), {.key = QString::fromLatin1(key), .besidePrevious = beside},
                [member](const S& r) { return Json((r.*member) ? vm::texteCourt(*(r.*member)) : QString()); },
                [](const Json& held) {
                    const std::optional<double> prix = vm::lireNombre(sector::texteSaisi(held));
                    return prix ? Json(*prix) : Json(nullptr);
                }};
    };
    const FormOf<S> form{
        {"nom", QStringLiteral("Nom *")},
        location_frame::champCategorie<S>(_categories),
        {"capacite", QStringLiteral("Capacité (personnes)"), {},
         [](const S& r) { return Json(r.capacite ? QString::number(*r.capacite) : QString()); },
         [](const Json& held) {
             // Spaces around the number are trimmed first; text that gives no whole number becomes
             // null, not 0.
             const std::optional<int64_t> n = parseWholeText(sector::texteSaisi(held).trimmed().toStdString());
             return n ? Json(*n) : Json(nullptr);
         }},
        sector::champNombre("prix_jour", QStringLiteral("Prix / jour *"), {.key = QStringLiteral("prix")}, &S::prixJour),
        location_frame::champChoix("devise", QStringLiteral("Devise"), {.choices = vm::devisesCatalogue(), .besidePrevious = true},
                                   &S::devise, QStringLiteral("CDF")),
        prixFacultatif("prix_6h", "prix6h", QStringLiteral("Prix / 6h"), false, &S::prix6h),
        prixFacultatif("prix_soiree", "prixSoiree", QStringLiteral("Prix / soirée"), true, &S::prixSoiree),
        sector::champNombre("caution", QStringLiteral("Caution"), {}, &S::caution),
        location_frame::champChoix("etat", QStringLiteral("État"), {.choices = vm::etats()}, &S::etat,
                                   QStringLiteral("disponible")),
        {"code_barre", QStringLiteral("Code"), {.key = QStringLiteral("code")}},
        {"equipements_inclus", QStringLiteral("Équipements inclus"),
         {.key = QStringLiteral("equipements"), .hint = QStringLiteral("Sono, chaises, projecteur...")}},
        {"description", QStringLiteral("Description")},
    };
    // Copied out of the session now, so the hall is saved under the company and branch for which
    // the form was opened.
    const int64_t company = *id.companyId;
    const int64_t branch = *id.succursaleId;
    return RecordFormSheet::open(
        this,
        {.title = salle ? QStringLiteral("Modifier la salle") : QStringLiteral("Nouvelle salle"),
         .objectName = QStringLiteral("salleForm"),
         .light = true},
        form.fields(), form.values(salle.value_or(S{})),
        form.saving([this, salle, company, branch](S saisie) -> QCoro::Task<FormErrors> {
            // The original salle, empty for a creation, goes in next to the typed values. The
            // result is kept outside the lambda because both the announcement and the decision to
            // synchronise depend on it.
            vm::Enregistrement e;
            editRows([&](std::vector<S>& rows) {
                e = vm::enregistrerSalle(salle, saisie, _categories, branch, company, rows, RentalStore());
            });
            location_frame::annoncer(this, e);
            // A refused save asks for no synchronisation. Telling the user is left to annoncer, so
            // the form gets an empty FormErrors either way.
            if (!e.refuse) syncInBackground();
            co_return FormErrors{};
        }));
}

void LocationSallesScreen::_supprimer(const LocationSalle& salle) {
    // The hall is captured by value: the reference may point into rows that are replaced while the
    // confirmation is open.
    sector::confirmDelete(this, QStringLiteral("Supprimer cette salle ?"),
                               QStringLiteral("\"") + salle.nom + QStringLiteral("\""), [this, salle] {
                                   bool marque = false;
                                   // A failed write ends here, before the row leaves the list and
                                   // success is announced. After a good one, marque holds what
                                   // supprimerSalle returned and decides whether to synchronise.
                                   if (!sector::write(this, [&] { marque = vm::supprimerSalle(salle, RentalStore()); }))
                                       return;
                                   editRows([&](std::vector<LocationSalle>& rows) {
                                       std::erase_if(rows, [&](const LocationSalle& r) { return r.id == salle.id; });
                                   });
                                   SnackBar::success(this, QStringLiteral("Salle supprimée"));
                                   if (marque) syncInBackground();
                               });
}

} // namespace kesoru
