#pragma once

#include "core/http.h"
#include "core/json.h"
#include "services/company_settings_service.h"

#include "viewmodels/server_operation.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kesoru {

class AuthService;

// The company settings screen without its widgets: the settings reply read into typed values,
// what each save sends, and the branch export file. Everything lives on the server; nothing here
// writes the local database.
namespace company_settings {

// The bakery's sector: only there is the customers' cumulative percentage offered.
inline constexpr int64_t kSecteurBoulangerie = 6;
// The rate shown when the server has none (not the 2800 other modules assume).
inline constexpr double kTauxParDefaut = 2300;
inline constexpr double kPourcentageParDefaut = 20;

struct Devise {
    int64_t id = 1;
    QString label; // symbol, a blank, code
};

struct Succursale {
    std::optional<int64_t> id; // none when the server's id is not a whole number
    QString label;             // "🏢 " + name
};

struct Sauvegarde {
    int64_t id = 0;      // sent back to restore it; 0 when it is not a whole number
    QString title;       // "#12 · Avant réinitialisation"
    QString subtitle;    // created_at · username
    QString dialogTitle; // "Restaurer la sauvegarde #12"
};

// One reset scope of the whole company: the `type` sent, its tile.
struct Portee {
    QString type;
    QString title;
    QString description;
    QString icon;
    bool general = false; // asks for the typed confirmation word
};
const std::vector<Portee>& portees();

// The thirteen texts of the form, as loaded or as typed. No record holds them: the settings live
// on the server alone (the local company row keeps other columns, for the receipts), and each of
// the form's three parts is sent by an operation of its own.
struct Saisie {
    QString companyName, email, phone, address, taxNumber, website, rccm, idNat;
    QString pourcentage;
    QString invoiceFooter, invoicePrefix, invoiceTerms;
    QString usdRate;
};

// One successful load.
struct Reglages {
    Json data = Json::object();
    bool isAdmin = false;
    std::vector<Devise> devises;
    std::vector<Succursale> succursales;
    std::vector<Sauvegarde> sauvegardes;
    Saisie saisie;
    QString businessType = QStringLiteral("supermarket"); // "hotel", "supermarket" or the stored word
    int64_t currencyId = 1;
    std::optional<QString> logoUrl;
    QString currencyCode = QStringLiteral("FC");
    QString idEntreprise;
    QString dateCreation;
};

// A request to the company settings, sent with the session it is handed: the press's, taken when
// the operation starts, whatever the session is by the time the request leaves.
using Envoi = std::function<QCoro::Task<ServiceResult>(sync::CallSession)>;

// The backups the screen has seen listed, kept up to date by every load and every read-back.
using SauvegardesConnues = std::shared_ptr<std::set<int64_t>>;

// A reset (of a scope or of a branch) through `op`. Every reset starts with an automatic backup,
// so a lost reply is settled by the settings read back: a backup not among those `connues` held
// when the request went means it ran (a backup another press's read-back found is that press's).
// `subject` names what is reset (a scope, a branch): a reset left unchecked never answers for
// another one.
QCoro::Task<OperationResult> reinitialiser(ServerOperation& op, Envoi action,
                                           SauvegardesConnues connues, QString subject);
// A restore (of a backup, of a branch from a file) through `op`: the server backs up before it
// restores too, so a lost reply is settled as a reset's. A restore is never sent again blindly:
// without the read-back the user is told it cannot be verified.
QCoro::Task<OperationResult> restaurer(ServerOperation& op, Envoi action,
                                       SauvegardesConnues connues, QString subject);
// The ids of the backups a load listed.
std::set<int64_t> idsSauvegardes(const std::optional<Reglages>& reglages);

// Whether the settings read back hold a change.
using Tenu = std::function<bool(const Reglages&)>;
// A change of the settings (identity, rate, invoice texts, logo) through `op`: a lost reply is
// settled by the settings read back, recorded when they hold the change (`tenu`). `subject` names
// the change.
QCoro::Task<OperationResult> modifier(ServerOperation& op, Envoi action, Tenu tenu,
                                      QString subject);
Tenu infoTenue(const CompanySettingsService::CompanyInfo& info);
Tenu tauxTenu(double rate);
Tenu factureTenue(const QString& footer, const QString& prefix, const QString& terms);
// A logo whose address is not `avant` (the one shown when it was sent); none at all.
Tenu nouveauLogo(std::optional<QString> avant);
Tenu sansLogo();
// An upload of `path` as `action` does it, refused before anything goes when the file is gone.
Envoi envoiFichier(QString path, Envoi action);

// The reply of `getSettings`; none unless its `success` is exactly true.
std::optional<Reglages> lire(const ServiceResult& reply);
// The server's message, or `fallback` when it sent none.
QString message(const ServiceResult& result, const QString& fallback);

// "Type d'activité": (value, label). A stored word other than the two offered is a third entry
// labelled with itself, so that saving never turns it into another type.
std::vector<std::pair<QString, QString>> typesActivite(const QString& loaded);

// The current branch's sector: the session's, else its local row's; none otherwise. A failing
// read of the local row gives none.
std::optional<int64_t> secteurCourant(const AuthService& auth);

// What "Enregistrer" of the identity sends: trimmed texts, the percentage read ("," as the
// point) or 20 when it does not read.
CompanySettingsService::CompanyInfo infoASauver(const Saisie& typed, const QString& businessType, int64_t currencyId);
double pourcentageSaisi(const QString& typed);
// The rate typed, when it is a finite number above 0.
std::optional<double> tauxSaisi(const QString& typed);
QString tauxInvalide(); // "Taux de conversion invalide"

// The export file: "backup_succursale_<id>_<ms>.json" in `folder`, the reply's data indented by
// two spaces. Answers the path, or the reason it could not be written.
struct FichierExport {
    bool ok = false;
    QString pathOrError;
};
FichierExport ecrireExport(const QString& folder, int64_t succursaleId, int64_t epochMs, const Json& data);
QString nomFichierExport(int64_t succursaleId, int64_t epochMs);

// Before a branch is restored from a picked file: why the file cannot be restored over the branch
// `succursaleId` of the company `companyId` (not one of our exports, unreadable, another branch's
// or another company's), or none when it can. An export names its branch (`succursale_id` of
// its rows, or the `id` of its `succursale`) and its rows their company.
std::optional<QString> refusRestauration(const QString& path, int64_t succursaleId, std::optional<int64_t> companyId);

// The logo's bytes, or none when it cannot be fetched. Never throws.
QCoro::Task<std::optional<QByteArray>> chargerLogo(QString url);

} // namespace company_settings
} // namespace kesoru
