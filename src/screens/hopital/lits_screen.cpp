/*
 * Lists the beds with filters by status, and adds, edits and deletes them. Each read also replaces
 * _chambres, which the cards use for room numbers and the form for its choices, so the form can
 * open only after a read that found rooms. Saving and deleting both end with reload(), which
 * renews beds and rooms together.
 */
#include "screens/hopital/lits_screen.h"

#include "services/database/hospital_store.h"
#include "viewmodels/hopital_registre.h"
#include "widgets/snack_bar.h"

namespace kesoru {

namespace {

namespace vm = hopital;

} // namespace

HopitalLitsScreen::HopitalLitsScreen(QWidget* parent)
    : HopitalList<HopitalLit>({.title = QStringLiteral("Lits"),
                                 .objectName = QStringLiteral("HopitalLitsScreen"),
                                 .emptyText = QStringLiteral("Aucun lit"),
                                 .addLabel = QStringLiteral("Nouveau lit"),
                                 .filterChips = true},
                                parent) {
    setReader([this] {
        vm::Lits read = vm::chargerLits(sector::lireSession(auth()), HospitalStore());
        _chambres = std::move(read.chambres);
        // The move is spelled out because a member of a local variable isn't moved implicitly on
        // return; without it the vector would be copied.
        return std::move(read.lits);
    });
    setRefusals("hopital_lits", [](const HopitalLit& r) { return r.id; });
    setFormatter([this](const HopitalLit& l) {
        const vm::StatutLit statut = vm::statutLit(l.statut);
        CardView c;
        c.title = QStringLiteral("Lit ") + l.numero;
        c.subtitle = QStringLiteral("Chambre ") + vm::numeroChambre(l.chambreId, _chambres) + QStringLiteral(" · ") + statut.label;
        c.icon = QStringLiteral("bed");
        c.iconColor = toneSolid(statut.ton);
        c.pendingSync = l.isSynced == 0;
        // A user who can write gets the edit and delete actions; others get the status as a badge,
        // which repeats the one in the subtitle.
        if (canWrite())
            c.actions = {{QStringLiteral("edit"), QStringLiteral("Modifier")},
                         {QStringLiteral("delete"), QStringLiteral("Supprimer")}};
        else c.badges = {{statut.label, statut.ton}};
        return c;
    });
    // The key is compared with the stored status and the label is only shown: "Occupés" keeps the
    // beds whose status is "occupe". Each filter captures its own copy of the key, as it outlives
    // the loop.
    for (const auto& [key, label] : {std::pair{"libre", "Libres"}, std::pair{"occupe", "Occupés"}, std::pair{"reserve", "Réservés"}}) {
        const QString statut = QString::fromLatin1(key);
        addFilter(statut, QString::fromUtf8(label), [statut](const HopitalLit& l) { return l.statut == statut; });
    }
    onAction(QStringLiteral("edit"), [this](const HopitalLit& l) { openForm(l); });
    onAction(QStringLiteral("delete"), [this](const HopitalLit& l) { deleteLit(l); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(std::nullopt); });
}

// An empty `lit` means a new bed. Returns null, after a warning, when there is no room to put a
// bed in, so callers have to check the result.
RecordFormSheet* HopitalLitsScreen::openForm(std::optional<HopitalLit> lit) {
    if (_chambres.empty()) {
        SnackBar::warning(this, vm::kAucuneChambre);
        return nullptr;
    }
    const std::optional<int64_t> chosen = lit ? vm::chambreDuLit(*lit, _chambres) : vm::chambreParDefaut(_chambres);
    std::vector<std::pair<QString, QString>> choices;
    // The blank choice is offered only when no room could be preselected; otherwise the first room
    // would look chosen although nobody picked it.
    if (!chosen) choices.emplace_back(QString(), sector::kChoixAbsent);
    for (const HopitalChambre& c : _chambres) choices.emplace_back(sector::texteId(c.id), QStringLiteral("Chambre ") + c.numero);
    // The room is held as text in the combo box and as an id in the record, hence the two
    // conversions. The starting value comes from `chosen`, not from the record, so a new bed can
    // open on the default room.
    const FormOf<HopitalLit> form{
        {"chambre_id", QStringLiteral("Chambre *"), {.choices = choices},
         [chosen](const HopitalLit&) { return Json(sector::texteId(chosen)); },
         [](const Json& held) { return sector::idDuChoix(held, vm::kAucuneChambreChoisie); }},
        {"numero", QStringLiteral("Numéro du lit *")},
    };
    RecordFormSheet* sheet = form.open(
        this,
        {.icon = QStringLiteral("bed"),
         .title = lit ? QStringLiteral("Modifier le lit") : QStringLiteral("Nouveau lit"),
         .objectName = QStringLiteral("litForm"),
         .heightFraction = 0.5},
        lit.value_or(HopitalLit{}), [this, lit](HopitalLit typed) -> QCoro::Task<FormErrors> {
            // The bed as it was goes along with the typed one; it is empty for an addition, which
            // tells the two cases apart.
            co_return vm::enregistrerLit(lit, typed, sector::lireSession(auth()), HospitalStore());
        });
    connect(sheet, &RecordFormSheet::saved, this, [this] { reload(); });
    return sheet;
}

void HopitalLitsScreen::deleteLit(const HopitalLit& lit) {
    // An occupied bed is refused before any confirmation is asked, going by the status in the
    // listed row.
    if (lit.statut == QLatin1String("occupe")) {
        SnackBar::warning(this, vm::kLitOccupe);
        return;
    }
    if (!lit.id) return;
    // Copied so that the deletion, which runs after the confirmation, doesn't depend on the row's
    // lifetime.
    const int64_t id = *lit.id;
    hopital_frame::supprimer(this, QStringLiteral("Supprimer ce lit ?"), QStringLiteral("Lit supprimé"),
                             [id] { return vm::supprimerLit(id, HospitalStore()); }, [this] { reload(); });
}

} // namespace kesoru
