#pragma once

#include "core/http.h"
#include "core/json.h"
#include "models/user.h"
#include "services/succursale_admin_service.h"
#include "viewmodels/form_errors.h"
#include "viewmodels/server_operation.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kesoru::succursales {

// Who may use the branch screen: administrators do everything, a user with every branch only
// switches.
struct Access {
    bool admin = false;
    bool mayManage = false;
};
Access accessOf(const std::optional<User>& user);

// A branch as the server lists it.
struct BranchRow {
    QString idText;              // the id's text form, sent back by a deletion
    std::optional<int64_t> id;   // that text parsed
    QString nom;
    QString code;
    QString adresse;
    QString telephone;
    QString email;
    QString responsable;
    std::optional<int64_t> secteurId;
    QString secteurNom;
    QString status;              // as stored, empty when absent
    bool active() const { return status == QLatin1String("actif"); }
};
BranchRow branchRow(const Json& map);
std::vector<BranchRow> branchRows(const Json& list);
// The Material icon of a sector word (the shop front for any other).
QString secteurIcon(const QString& secteurNom);
// What a user reads for a sector word ("ecole" is "École"); an unlisted word as it is.
QString secteurLabel(const QString& secteurNom);

struct Secteur {
    std::optional<int64_t> id;
    QString nom;
};
std::vector<Secteur> secteurs(const Json& list);

// What one load gave.
struct Listing {
    std::vector<BranchRow> branches;
    std::vector<Secteur> secteurs;
};
Listing readListing(const Json& reply);

// ---- the branch sheet
// The "Secteur *" items: every sector, then "appartement" (-1) beside a "hotel" sector and
// "salon_beaute" (-2) beside a "vente_gros" one.
inline constexpr int64_t kAppartement = -1;
inline constexpr int64_t kSalonBeaute = -2;
std::vector<std::pair<int64_t, QString>> secteurItems(const std::vector<Secteur>& secteurs);
// The id of the first sector named `word`; none when no sector has that name.
std::optional<int64_t> resolveSecteurAlias(const std::vector<Secteur>& secteurs, const QString& word);
// The sector id saved for an item: the aliases become the real sector they stand for.
int64_t savedSecteurId(const std::vector<Secteur>& secteurs, int64_t item);

// The sheet's starting values (keys nom, code, adresse, telephone, email, responsable,
// secteur, status).
Json formValues(const std::optional<BranchRow>& branch, const std::vector<Secteur>& secteurs);
// The required fields, checked only at the press: "Nom requis", "Code requis".
FormErrors validate(const Json& values);
// What the save sends: texts trimmed, the sector resolved.
SuccursaleInput input(const std::optional<BranchRow>& branch, const std::vector<Secteur>& secteurs, const Json& values);
// The save through `op`. A lost reply is settled by the branches read back: a new branch is found
// by its code among those not in `connus` (the ids listed when the sheet opened); an edited one is
// recorded when the listed branch holds what was sent.
QCoro::Task<OperationResult> enregistrer(ServerOperation& op, SuccursaleInput input, std::set<int64_t> connus);

// A card's action through `op`, refused at once without a session. The deletion of the listed
// branch whose id reads `id`: a lost reply is settled by the branches read back (no longer
// listed: deleted).
QCoro::Task<OperationResult> supprimer(ServerOperation& op, QString id);
// The branch made the session's current one: by the server first, then by the session (even
// when the screen closed meanwhile). A lost reply is settled by the server's active branch
// (the list's "current"); no "current" tells nothing.
QCoro::Task<OperationResult> activer(ServerOperation& op, int64_t id, QString nom, int64_t secteurId);
// The id of the server's active branch in a branches reply, if it names one.
std::optional<int64_t> brancheActive(const Json& reply);

} // namespace kesoru::succursales
