/*
 * Lists the staff as searchable cards and opens the form that adds or edits a member. The reader,
 * the save and the deletion each create their own HospitalStore and leave the rules to the view
 * model. After a save or a deletion the list is brought up to date by reload(), which runs the
 * reader again, so the rows on screen are not edited directly.
 */
#include "screens/hopital/personnel_screen.h"

#include "services/database/hospital_store.h"
#include "viewmodels/hopital_registre.h"

namespace kesoru {

namespace vm = hopital;

HopitalPersonnelScreen::HopitalPersonnelScreen(QWidget* parent)
    : HopitalList<HopitalPersonnel>({.title = QStringLiteral("Personnel"),
                                       .objectName = QStringLiteral("HopitalPersonnelScreen"),
                                       .emptyText = QStringLiteral("Aucun membre du personnel"),
                                       .addLabel = QStringLiteral("Ajouter"),
                                       .search = true,
                                       .searchHint = QStringLiteral("Rechercher (nom, matricule)...")},
                                      parent) {
    // The session is looked up inside the reader, not once in the constructor, so each load uses
    // the company and branch current at that time.
    setReader([this] { return vm::chargerPersonnel(sector::lireSession(auth()), HospitalStore()); });
    setRefusals("hopital_personnel", [](const HopitalPersonnel& r) { return r.id; });
    setFormatter([](const HopitalPersonnel& m) {
        CardView c;
        c.title = m.fullName();
        c.subtitle = vm::detailsPersonnel(m);
        c.avatar = vm::initiale(m.nom);
        c.iconColor = toneSolid(StatusTone::Danger);
        // A row whose isSynced is 0 shows as waiting for synchronisation; other values do not.
        c.pendingSync = m.isSynced == 0;
        c.actions = {{QStringLiteral("edit"), QStringLiteral("Modifier")}, {QStringLiteral("delete"), QStringLiteral("Supprimer")}};
        return c;
    });
    setSearchText(vm::clePersonnel);
    onAction(QStringLiteral("edit"), [this](const HopitalPersonnel& m) { openForm(m); });
    onAction(QStringLiteral("delete"), [this](const HopitalPersonnel& m) { deletePersonnel(m); });
    // The add button passes std::nullopt, which openForm takes as a new member; the edit action
    // passes the card's row.
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(std::nullopt); });
}

// Unlike the patient form, this one starts straight from the list's row without a second read, so
// the reader must load each column edited here.
RecordFormSheet* HopitalPersonnelScreen::openForm(std::optional<HopitalPersonnel> personnel) {
    // For a new member the starting values and the stored values given to the choices are those of
    // a default-constructed HopitalPersonnel.
    const HopitalPersonnel m = personnel.value_or(HopitalPersonnel{});
    const FormOf<HopitalPersonnel> form{
        {"nom", QStringLiteral("Nom *")},
        {"prenom", QStringLiteral("Prénom")},
        {"fonction", QStringLiteral("Fonction"), {.choices = vm::avecValeurStockee(vm::fonctions(), m.fonction)}},
        {"telephone", QStringLiteral("Téléphone")},
        {"email", QStringLiteral("Email")},
        {"status", QStringLiteral("Statut"), {.choices = vm::avecValeurStockee(vm::statutsPersonnel(), m.status)}},
    };
    // `personnel` is captured by value because the save outlives this call. Empty, it tells
    // enregistrerPersonnel that there is no earlier row to correct.
    RecordFormSheet* sheet = form.open(
        this,
        {.icon = QStringLiteral("badge"),
         .title = personnel ? QStringLiteral("Modifier") : QStringLiteral("Nouveau membre du personnel"),
         .objectName = QStringLiteral("personnelForm"),
         .heightFraction = 0.65},
        m, [this, personnel](HopitalPersonnel typed) -> QCoro::Task<FormErrors> {
            co_return vm::enregistrerPersonnel(personnel, typed, sector::lireSession(auth()), HospitalStore());
        });
    connect(sheet, &RecordFormSheet::saved, this, [this] { reload(); });
    return sheet;
}

void HopitalPersonnelScreen::deletePersonnel(const HopitalPersonnel& m) {
    // A row without a local id cannot be addressed in the store, so nothing is asked and nothing
    // is deleted.
    if (!m.id) return;
    const int64_t id = *m.id;
    // The first callback does the deletion and holds only the copied id; the second refreshes the
    // list.
    hopital_frame::supprimer(this, QStringLiteral("Supprimer ce membre du personnel ?"),
                             QStringLiteral("Membre du personnel supprimé"),
                             [id] { return vm::supprimerPersonnel(id, HospitalStore()); }, [this] { reload(); });
}

} // namespace kesoru
