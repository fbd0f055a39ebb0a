/*
 * Turns rooms and their beds into a flat list in which a room is followed by one detail row, and
 * handles adding, editing and deleting both. The reader builds both rows for every room up front;
 * opening a room only changes which ids are in _ouvertes, and the list condition then lets its
 * detail row through. Successful writes end in a reload, so rows are rebuilt from the store
 * instead of being patched. A bed being deleted stays in _enSuppression until that reload lands,
 * or until the deletion fails or is blocked, which keeps its chip from being used twice.
 */
#include "screens/hopital/chambres_screen.h"

#include "services/database/hospital_store.h"
#include "viewmodels/hopital_registre.h"
#include "widgets/snack_bar.h"

#include <memory>

namespace kesoru {

namespace {

namespace vm = hopital;

// Each room gives two rows: itself, then a Lits row carrying its beds or a SansLit row. A room
// with 3 beds yields Chambre with lits = 3 and a Lits row; a room with none yields Chambre with
// lits = 0 and a SansLit row. The detail row repeats the room so that the list condition can test
// its id.
std::vector<ChambreLigne> lignes(const vm::Chambres& read) {
    std::vector<ChambreLigne> out;
    for (const HopitalChambre& c : read.chambres) {
        // A room without an id cannot be looked up, so it takes the end iterator and counts as
        // having no beds.
        const auto it = c.id ? read.lits.find(*c.id) : read.lits.end();
        const size_t n = it == read.lits.end() ? 0 : it->second.size();
        out.push_back({ChambreLigne::Sorte::Chambre, c, {}, n});
        if (n == 0) out.push_back({ChambreLigne::Sorte::SansLit, c, {}, 0});
        else out.push_back({ChambreLigne::Sorte::Lits, c, it->second, n});
    }
    return out;
}

} // namespace

HopitalChambresScreen::HopitalChambresScreen(QWidget* parent)
    : HopitalList<ChambreLigne>({.title = QStringLiteral("Chambres & lits"),
                                   .objectName = QStringLiteral("HopitalChambresScreen"),
                                   .emptyText = QStringLiteral("Aucune chambre"),
                                   .addLabel = QStringLiteral("Nouvelle chambre"),
                                   .clickAction = QStringLiteral("toggle")},
                                  parent) {
    setReader([this] { return lignes(vm::chargerChambres(sector::lireSession(auth()), HospitalStore())); });
    // Room rows pass unconditionally. A detail row passes while its room is open; if the room has
    // no id the row stays hidden, and toggle ignores such a room too.
    setCondition([this](const ChambreLigne& l) {
        return l.sorte == ChambreLigne::Sorte::Chambre || (l.chambre.id && isOpen(*l.chambre.id));
    });
    // The detail row carries the same room id, so it answers nullopt here and the id is given once
    // per room.
    setRefusals("hopital_chambres", [](const ChambreLigne& l) {
        return l.sorte == ChambreLigne::Sorte::Chambre ? l.chambre.id : std::nullopt;
    });
    setFormatter([this](const ChambreLigne& l) {
        CardView c;
        if (l.sorte == ChambreLigne::Sorte::SansLit) {
            c.style = CardStyle::Note;
            c.title = QStringLiteral("Aucun lit dans cette chambre.");
            return c;
        }
        if (l.sorte == ChambreLigne::Sorte::Lits) {
            c.style = CardStyle::Chips;
            // Chips are pushed in the order of litsDeLaChambre with none skipped, because
            // delete_lit receives a chip index and uses it to find the bed again.
            for (const HopitalLit& lit : l.litsDeLaChambre) {
                const vm::StatutLit statut = vm::statutLit(lit.statut);
                CardChip chip{.text = QStringLiteral("Lit ") + lit.numero + QStringLiteral(" — ") + statut.label,
                              .icon = QStringLiteral("bed"),
                              .color = toneSolid(statut.ton, isDarkMode())};
                // An occupied bed gets no close icon at all, while a bed already being deleted
                // keeps a disabled one.
                if (lit.statut != QLatin1String("occupe"))
                    chip.close = CardAction{.id = QStringLiteral("delete_lit"),
                                            .label = QStringLiteral("Supprimer le lit"),
                                            .enabled = !enSuppression(lit),
                                            .hint = QStringLiteral("Supprimer le lit")};
                c.chips.push_back(std::move(chip));
            }
            return c;
        }
        c.title = QStringLiteral("Chambre ") + l.chambre.numero;
        c.subtitle = vm::detailsChambre(l.chambre, l.lits);
        c.icon = QStringLiteral("meeting_room");
        c.iconColor = toneSolid(StatusTone::Danger);
        c.pendingSync = l.chambre.isSynced == 0;
        c.actions = {{QStringLiteral("add_lit"), QStringLiteral("Ajouter un lit")},
                     {QStringLiteral("edit"), QStringLiteral("Modifier")},
                     {QStringLiteral("delete"), QStringLiteral("Supprimer")}};
        return c;
    });
    onAction(QStringLiteral("toggle"), [this](const ChambreLigne& l) {
        if (l.sorte == ChambreLigne::Sorte::Chambre) toggle(l.chambre);
    });
    onAction(QStringLiteral("add_lit"), [this](const ChambreLigne& l) { addLit(l.chambre); });
    onAction(QStringLiteral("edit"), [this](const ChambreLigne& l) { openChambreForm(l.chambre); });
    onAction(QStringLiteral("delete"), [this](const ChambreLigne& l) { deleteChambre(l); });
    onChipAction(QStringLiteral("delete_lit"), [this](const ChambreLigne& l, int chip) {
        if (size_t(chip) < l.litsDeLaChambre.size()) deleteLit(l.litsDeLaChambre[size_t(chip)]);
    });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openChambreForm(std::nullopt); });
    // deleteLit leaves a successful deletion marked. The mark goes here, once the new rows are in,
    // so the old chip is not enabled again in between.
    connect(this, &ModuleListScreen::loaded, this, [this] { _enSuppression.clear(); });
}

void HopitalChambresScreen::toggle(const HopitalChambre& c) {
    if (!c.id) return;
    // erase returns 0 when the room was closed, and it is then inserted. With {4, 7} open,
    // toggling 7 leaves {4}, and toggling it again gives {4, 7}.
    if (!_ouvertes.erase(*c.id)) _ouvertes.insert(*c.id);
    applyCondition();
}

// Creates a room when given nullopt, with the fields starting from a default record, and edits the
// given room otherwise.
RecordFormSheet* HopitalChambresScreen::openChambreForm(std::optional<HopitalChambre> chambre) {
    const HopitalChambre c = chambre.value_or(HopitalChambre{});
    const FormOf<HopitalChambre> form{
        {"numero", QStringLiteral("Numéro *")},
        hopital_frame::champPrix("prix_jour", QStringLiteral("Prix / jour"), chambre.has_value(), &HopitalChambre::prixJour),
        {"devise", QStringLiteral("Devise"), {.choices = vm::avecValeurStockee(vm::devises(), c.devise), .besidePrevious = true}},
    };
    RecordFormSheet* sheet = form.open(
        this,
        {.icon = QStringLiteral("meeting_room"),
         .title = chambre ? QStringLiteral("Modifier la chambre") : QStringLiteral("Nouvelle chambre"),
         .objectName = QStringLiteral("chambreForm"),
         .heightFraction = 0.5},
        c, [this, chambre](HopitalChambre typed) -> QCoro::Task<FormErrors> {
            // The room as it was goes along with the typed one, so nullopt marks a creation. The
            // session is read at the moment of saving, not when the form opened.
            co_return vm::enregistrerChambre(chambre, typed, sector::lireSession(auth()), HospitalStore());
        });
    connect(sheet, &RecordFormSheet::saved, this, [this] { reload(); });
    return sheet;
}

RecordFormSheet* HopitalChambresScreen::addLit(const HopitalChambre& chambre) {
    if (!chambre.id) return nullptr;
    const int64_t chambreId = *chambre.id;
    // An empty FormErrors closes the sheet whether or not a bed was stored. This flag, shared by
    // the save handler and the saved slot, tells the two apart, so the message and the reload
    // follow a real write.
    auto written = std::make_shared<bool>(false);
    HopitalLit lit;
    lit.chambreId = chambreId;
    const FormOf<HopitalLit> form{{"numero", QStringLiteral("Numéro du lit")}};
    RecordFormSheet* sheet = form.open(
        this,
        {.icon = QStringLiteral("bed"),
         .title = QStringLiteral("Nouveau lit — Chambre ") + chambre.numero,
         .objectName = QStringLiteral("litDialog"),
         .heightFraction = 0.35,
         .saveLabel = QStringLiteral("Ajouter")},
        lit,
        [this, written](HopitalLit typed) -> QCoro::Task<FormErrors> {
            // An empty number or a session to repair closes the dialog with nothing written.
            if (vm::texte(typed.numero).isEmpty()) co_return FormErrors{};
            *written = vm::enregistrerLit(std::nullopt, typed, sector::lireSession(auth()), HospitalStore()).empty();
            co_return FormErrors{};
        },
        lit);
    sheet->form()->addCancelButton(QStringLiteral("Annuler")); // closes the dialog, nothing written
    if (QWidget* field = sheet->form()->editor(QStringLiteral("numero"))) field->setFocus();
    connect(sheet, &RecordFormSheet::saved, this, [this, written] {
        if (!*written) return;
        sector::done(this, QStringLiteral("Lit ajouté"));
        reload();
    });
    return sheet;
}

// A bed whose deletion runs, or waits for the server, has nothing more to delete.
bool HopitalChambresScreen::enSuppression(const HopitalLit& lit) const {
    return (lit.id && _enSuppression.count(*lit.id)) || lit.pendingAction == QLatin1String("delete");
}

void HopitalChambresScreen::deleteLit(const HopitalLit& lit) {
    if (lit.statut == QLatin1String("occupe")) {
        SnackBar::warning(this, vm::kLitOccupe);
        return;
    }
    if (!lit.id || enSuppression(lit)) return;
    const int64_t id = *lit.id;
    // The mark goes in before the redraw, so the close icon is already disabled while the write
    // runs.
    _enSuppression.insert(id);
    refreshRows();
    Deletion outcome = Deletion::Removed;
    // After a failed write the bed is still there, so its mark is removed and its icon becomes
    // usable again. The outcome is not looked at in that case.
    if (!sector::write(this, [&] { outcome = vm::supprimerLit(id, HospitalStore()); })) {
        _enSuppression.erase(id);
        refreshRows();
        return;
    }
    hopital_frame::signalerSuppression(this, outcome, QStringLiteral("Lit supprimé"));
    if (outcome == Deletion::Blocked) {
        _enSuppression.erase(id);
        refreshRows();
        return;
    }
    reload();
}

void HopitalChambresScreen::deleteChambre(const ChambreLigne& ligne) {
    // The count includes beds whose deletion is still pending: a room whose single bed waits for
    // the server has lits = 1 and is refused until a reload no longer returns that bed.
    if (ligne.lits > 0) {
        SnackBar::warning(this, vm::kChambreAvecLits);
        return;
    }
    if (!ligne.chambre.id) return;
    const int64_t id = *ligne.chambre.id;
    hopital_frame::supprimer(this, QStringLiteral("Supprimer cette chambre ?"), QStringLiteral("Chambre supprimée"),
                             [id] { return vm::supprimerChambre(id, HospitalStore()); }, [this] { reload(); });
}

} // namespace kesoru
