/*
 * Reads the server's settings reply into typed values, builds what the settings screen sends back,
 * and settles requests whose reply was lost. A load goes through lire, which fills a Reglages;
 * resets, restores and changes go out as an Envoi, paired with a read-back and run by the caller's
 * ServerOperation. The read-back loads the settings again through the same lire, then looks for a
 * new backup id or asks a Tenu predicate. The set of known backups is shared by pointer, so it has
 * to be filled from a load before a reset is sent, or old backups would pass for new ones. Export
 * and the restore check work on local files alone.
 */
#include "viewmodels/company_settings.h"

#include "core/fields.h"
#include "core/private_file.h"
#include "core/readers.h"
#include "core/sqlite_helpers.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "utils/money_format.h"
#include "utils/pdf_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <cmath>

namespace kesoru::company_settings {

using fields::textFormOf;

namespace {

// The value's text, or `fallback` when the key is missing or null.
QString texte(const Json& map, const char* key, const QString& fallback = {}) {
    // An empty text counts as present, so an invoice footer stored as "" stays empty instead of
    // taking the default.
    const Json* v = lookup(map, key);
    return v ? textFormOf(*v) : fallback;
}

// A whole number as the server may write it: a JSON integer or its text.
std::optional<int64_t> entier(const Json* v) {
    if (!v) return std::nullopt;
    // A JSON 3.0 is refused although its value is whole, because the parser stores it as a
    // floating-point number.
    if (v->is_number_integer()) return _toInt(v);
    if (v->is_string()) return parseWholeText(v->get_ref<const std::string&>());
    return std::nullopt;
}

// The reply's list under `key`, its objects only.
std::vector<const Json*> objets(const Json& reply, const char* key) {
    // The pointers lead into `reply`, so they hold only while the caller keeps it alive and
    // unchanged. A missing key or a value that is not an array gives an empty list, which callers
    // loop over without a check.
    std::vector<const Json*> out;
    const Json* list = lookup(reply, key);
    if (!list || !list->is_array()) return out;
    for (const Json& e : *list)
        if (e.is_object()) out.push_back(&e);
    return out;
}

} // namespace

const std::vector<Portee>& portees() {
    // Built on the first call and kept until the program ends, so references to its entries stay
    // valid. The first text of each entry is the `type` sent to the server: it is a protocol word,
    // not a label to reword.
    static const std::vector<Portee> all = {
        {QStringLiteral("ventes"), QStringLiteral("Ventes"),
         QStringLiteral("Supprime l'historique des ventes de toute l'entreprise."), QStringLiteral("shopping_cart"), false},
        {QStringLiteral("stocks"), QStringLiteral("Stocks"),
         QStringLiteral("Remet les stocks à zéro et efface les mouvements/livraisons."), QStringLiteral("inventory_2"), false},
        {QStringLiteral("produits"), QStringLiteral("Produits"), QStringLiteral("Supprime tous les produits et catégories."),
         QStringLiteral("sell"), false},
        {QStringLiteral("general"), QStringLiteral("Réinitialisation générale"),
         QStringLiteral("Ventes, stocks, produits ET dépenses - remise à zéro complète."), QStringLiteral("warning"), true},
    };
    return all;
}

std::optional<Reglages> lire(const ServiceResult& reply) {
    // None means "could not be read", which the read-backs below pass on as undecided. An empty
    // Reglages here would instead read as "no new backup" or "change not held".
    if (!reply.success) return std::nullopt;
    Reglages r;
    // When the reply's data is not an object, `data` stays the empty object, and every lookup
    // below falls to its default. The admin flag and the three lists come from the whole reply,
    // not from its data.
    if (reply.data.is_object()) r.data = reply.data;
    const Json& d = r.data;
    const Json* admin = lookup(reply.reply, "is_admin");
    // Only a JSON true counts; 1 or "true" does not. The type test also comes first because
    // get<bool>() throws on any other type.
    r.isAdmin = admin && admin->is_boolean() && admin->get<bool>();

    for (const Json* c : objets(reply.reply, "currencies")) {
        const std::optional<int64_t> id = entier(lookup(*c, "id"));
        if (!id) continue; // an entry without a usable id cannot be chosen
        r.devises.push_back({*id, texte(*c, "symbol") + QLatin1Char(' ') + texte(*c, "code")});
    }
    // A branch without a readable id stays listed with no id, unlike a currency, which is skipped.
    for (const Json* s : objets(reply.reply, "succursales"))
        r.succursales.push_back({entier(lookup(*s, "id")), QStringLiteral("🏢 ") + texte(*s, "nom")});
    for (const Json* b : objets(reply.reply, "backups")) {
        // The title keeps the id as the server wrote it, while the numeric id falls to 0 when it
        // does not read. An id of 12 with no label and the type "auto" gives "#12 · auto".
        const QString id = texte(*b, "id");
        const QString name = lookup(*b, "label") ? texte(*b, "label") : texte(*b, "type");
        r.sauvegardes.push_back({entier(lookup(*b, "id")).value_or(0), QStringLiteral("#") + id + QStringLiteral(" · ") + name,
                                 texte(*b, "created_at") + QStringLiteral(" · ") + texte(*b, "username", QStringLiteral("—")),
                                 QStringLiteral("Restaurer la sauvegarde #") + id});
    }

    // The texts are kept with their blanks; trimming happens only in infoASauver, on the way out.
    Saisie& s = r.saisie;
    s.companyName = texte(d, "company_name");
    s.email = texte(d, "email");
    s.phone = texte(d, "phone");
    s.address = texte(d, "address");
    s.taxNumber = texte(d, "tax_number");
    s.website = texte(d, "website");
    s.rccm = texte(d, "rccm");
    s.idNat = texte(d, "id_nat");
    s.invoiceFooter = texte(d, "invoice_footer", QStringLiteral("Merci de votre visite!"));
    s.invoicePrefix = texte(d, "invoice_prefix", QStringLiteral("FS"));
    s.invoiceTerms = texte(d, "invoice_terms");
    // This text and "20.00" below repeat kTauxParDefaut and kPourcentageParDefaut, so a default
    // has to be changed in both places.
    s.usdRate = texte(d, "usd_rate", QStringLiteral("2300"));
    s.pourcentage = texte(d, "pourcentage_cumul_defaut", QStringLiteral("20.00"));

    // Trimming only decides whether the word is blank. A word that is not blank is kept exactly as
    // stored, so that saving the form sends the same one back.
    const QString type = texte(d, "business_type").trimmed();
    r.businessType = type.isEmpty() ? QStringLiteral("supermarket") : texte(d, "business_type");

    // The chosen currency has to be one the list offers. With 3 and 5 listed, a stored 9 becomes
    // 3, the first entry; with an empty list it becomes 1. A missing id is looked for as 1.
    const int64_t wanted = entier(lookup(d, "currency_id")).value_or(1);
    bool listed = false;
    for (const Devise& c : r.devises) listed = listed || c.id == wanted;
    r.currencyId = listed ? wanted : (r.devises.empty() ? 1 : r.devises.front().id);

    // An empty address is the same as no logo; sansLogo and nouveauLogo rely on this when they
    // test the optional.
    if (const Json* logo = lookup(d, "logo_url"); logo && !textFormOf(*logo).isEmpty()) r.logoUrl = textFormOf(*logo);
    r.currencyCode = texte(d, "currency_code", QStringLiteral("FC"));
    r.idEntreprise = texte(d, "id");
    r.dateCreation = texte(d, "created_at");
    return r;
}

QString message(const ServiceResult& result, const QString& fallback) {
    return result.message.isEmpty() ? fallback : result.message;
}

std::vector<std::pair<QString, QString>> typesActivite(const QString& loaded) {
    std::vector<std::pair<QString, QString>> out = {{QStringLiteral("supermarket"), QStringLiteral("Produit et service")},
                                                    {QStringLiteral("hotel"), QStringLiteral("🏨 Hôtel")}};
    if (loaded != QLatin1String("supermarket") && loaded != QLatin1String("hotel") && !loaded.trimmed().isEmpty())
        out.emplace_back(loaded, loaded);
    return out;
}

std::optional<int64_t> secteurCourant(const AuthService& auth) {
    const CurrentSuccursale current = auth.getCurrentSuccursale();
    // The session's own sector wins and spares the query. The local row is read only when the
    // session knows its branch but not the sector, and a null sector there gives none.
    if (current.secteurId) return current.secteurId;
    if (!current.id) return std::nullopt;
    try {
        const std::vector<Json> rows =
            sqlite::query(DatabaseService::instance().database(), "SELECT secteur_id FROM succursales WHERE id = ? LIMIT 1", {*current.id});
        if (rows.empty()) return std::nullopt;
        return entier(lookup(rows.front(), "secteur_id"));
    } catch (const std::exception&) {
        // Without its sector the screen only hides the bakery's field.
        return std::nullopt;
    }
}

// infoASauver stores this number rather than the typed text, so the read-back after a lost reply
// also compares with 20 when the text did not read.
double pourcentageSaisi(const QString& typed) { return money::lireMontant(typed).value_or(kPourcentageParDefaut); }

std::optional<double> tauxSaisi(const QString& typed) {
    const std::optional<double> rate = money::lireMontant(typed);
    // Written as !(rate > 0) rather than rate <= 0 so that a NaN is refused too: every comparison
    // with it is false.
    if (!rate || !(*rate > 0)) return std::nullopt;
    return rate;
}

QString tauxInvalide() { return QStringLiteral("Taux de conversion invalide"); }

CompanySettingsService::CompanyInfo infoASauver(const Saisie& typed, const QString& businessType, int64_t currencyId) {
    // The same object should go to the request and to infoTenue, since the trimmed texts are what
    // the server is expected to hold afterwards.
    CompanySettingsService::CompanyInfo info;
    info.companyName = typed.companyName.trimmed();
    // Passed on untrimmed, as lire kept it.
    info.businessType = businessType;
    info.email = typed.email.trimmed();
    info.phone = typed.phone.trimmed();
    info.address = typed.address.trimmed();
    info.taxNumber = typed.taxNumber.trimmed();
    info.website = typed.website.trimmed();
    info.currencyId = currencyId;
    info.rccm = typed.rccm.trimmed();
    info.idNat = typed.idNat.trimmed();
    info.pourcentageCumulDefaut = pourcentageSaisi(typed.pourcentage);
    return info;
}

QString nomFichierExport(int64_t succursaleId, int64_t epochMs) {
    // Branch 4 at 1700000000000 gives "backup_succursale_4_1700000000000.json"; the milliseconds
    // keep successive exports of one branch apart.
    return QStringLiteral("backup_succursale_%1_%2.json").arg(succursaleId).arg(epochMs);
}

FichierExport ecrireExport(const QString& folder, int64_t succursaleId, int64_t epochMs, const Json& data) {
    const QString path = folder + QLatin1Char('/') + nomFichierExport(succursaleId, epochMs);
    QByteArray bytes;
    try {
        // dump throws on text that is not valid UTF-8. Serializing before the file is opened means
        // such a failure leaves the disk untouched.
        bytes = QByteArray::fromStdString(data.dump(2));
    } catch (const std::exception& e) {
        return {false, QString::fromUtf8(e.what())};
    }
    // QSaveFile writes to a temporary file that takes the final name only on commit. A return
    // before that discards it, so a half-written export never appears under `path`.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {false, file.errorString()};
    // Called between open and write, while the file still holds no data.
    makeOwnerOnly(file);
    if (file.write(bytes) != bytes.size() || !file.commit()) return {false, file.errorString()};
    return {true, path};
}

std::optional<QString> refusRestauration(const QString& path, int64_t succursaleId, std::optional<int64_t> companyId) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("Impossible de lire le fichier : ") + file.errorString();
    // With exceptions turned off, text that is not JSON comes back as a discarded value, tested
    // just below.
    const Json data = Json::parse(file.readAll().toStdString(), nullptr, false);
    const QString notAnExport = QStringLiteral("Ce fichier n'est pas une sauvegarde de succursale exportée par l'application");
    if (data.is_discarded() || !data.is_object()) return notAnExport;

    const QString branch = QString::number(succursaleId);
    const QString company = companyId ? QString::number(*companyId) : QString();
    // Set once a value that is not null names the expected branch. Finding no mismatch is not
    // enough: a file that names no branch at all is refused at the end.
    bool branchNamed = false;
    // Whether a value that names a branch or a company names the expected one (a null names none).
    const auto names = [&](const Json& v, const QString& expected, bool& named) {
        if (v.is_null()) return true;
        named = true;
        // Compared as text, so a branch written 4 or "4" matches the same id.
        return textFormOf(v) == expected;
    };
    // For branch 4, a file with succursale.id 4 and rows naming "4" and 5 passes this first test,
    // then is refused by the walk when it meets the 5.
    if (const Json* own = lookup(data, "succursale"); own && own->is_object())
        if (const Json* id = lookup(*own, "id"); id && !names(*id, branch, branchNamed))
            return QStringLiteral("Ce fichier est la sauvegarde d'une autre succursale");
    // Every branch and company the rows name, at any depth; walked without recursion, however deep.
    std::vector<const Json*> pending{&data};
    while (!pending.empty()) {
        const Json* node = pending.back();
        pending.pop_back();
        if (node->is_array()) {
            for (const Json& item : *node) pending.push_back(&item);
            continue;
        }
        if (!node->is_object()) continue;
        for (const auto& [key, value] : node->items()) {
            // Receives the flag of the company check, which nothing reads: rows need not name a
            // company, but one they do name has to match. Without `companyId` the check is
            // skipped.
            bool unused = false;
            if (key == "succursale_id" && !names(value, branch, branchNamed))
                return QStringLiteral("Ce fichier est la sauvegarde d'une autre succursale");
            if (key == "company_id" && companyId && !names(value, company, unused))
                return QStringLiteral("Ce fichier est la sauvegarde d'une autre entreprise");
            if (value.is_structured()) pending.push_back(&value);
        }
    }
    if (!branchNamed) return notAnExport;
    return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> chargerLogo(QString url) {
    const QUrl address(url);
    // The scheme is required, so a relative path such as "logos/a.png" gives none without any
    // request.
    if (!address.isValid() || address.scheme().isEmpty()) co_return std::nullopt;
    auto fetching = http::get(address, logoTimeout());
    const http::Response response = co_await fetching;
    if (!response.replied() || response.status != 200) co_return std::nullopt;
    co_return response.body;
}

std::set<int64_t> idsSauvegardes(const std::optional<Reglages>& reglages) {
    std::set<int64_t> ids;
    // Without a load the set is empty.
    if (reglages)
        for (const Sauvegarde& b : reglages->sauvegardes) ids.insert(b.id);
    return ids;
}

namespace {
// None when the settings could not be read, so the outcome stays open; a ReadBack with `recorded`
// false when they were read and list no new backup.
QCoro::Task<std::optional<ReadBack>> retrouverSauvegarde(std::shared_ptr<const std::set<int64_t>> avant, SauvegardesConnues connues) {
    QCoro::Task<ServiceResult> reading = CompanySettingsService::getSettings(readBackSession());
    const std::optional<Reglages> relu = lire(co_await reading);
    if (!relu) co_return std::nullopt;
    ReadBack found;
    for (const Sauvegarde& b : relu->sauvegardes) {
        // Compared with the snapshot taken at sending, not with `connues`, which other read-backs
        // may have extended since. With 10 and 11 in the snapshot and 12, 11, 10 listed, 12 is
        // taken; after the first match the rest are passed over.
        if (avant->count(b.id) || found.recorded) continue;
        found.recorded = true;
        found.record = Json{{"backup_id", b.id}};
    }
    // What this read found is nobody else's new backup.
    if (connues)
        for (const Sauvegarde& b : relu->sauvegardes) connues->insert(b.id);
    co_return found;
}

// The action is taken by value so that the coroutine keeps it and its captures alive until the
// reply is in.
QCoro::Task<OperationAttempt> envoyer(Envoi action, sync::CallSession session) {
    QCoro::Task<ServiceResult> sending = action(std::move(session));
    co_return OperationAttempt::of(co_await sending);
}

// Sends `action`, once the backups known when it goes are noted for its read-back.
QCoro::Task<OperationResult> avecSauvegarde(ServerOperation& op, Envoi action, SauvegardesConnues connues, QString subject) {
    // Shared by the two lambdas: Send fills it as the request leaves and Verify reads it later.
    // Filling it here instead would miss backups learned between this call and the sending.
    auto avant = std::make_shared<std::set<int64_t>>();
    ServerOperation::Send send = [action, connues, avant](ReadBackSession session) {
        if (connues) *avant = *connues;
        return envoyer(action, std::move(session));
    };
    ServerOperation::Verify verify = [avant, connues] { return retrouverSauvegarde(avant, connues); };
    return op.run(QString(), std::move(send), std::move(verify), std::move(subject));
}

QCoro::Task<std::optional<ReadBack>> relireReglages(Tenu tenu) {
    QCoro::Task<ServiceResult> reading = CompanySettingsService::getSettings(readBackSession());
    const std::optional<Reglages> relu = lire(co_await reading);
    if (!relu) co_return std::nullopt;
    ReadBack found;
    found.recorded = tenu(*relu);
    // The data goes back even when the change is not held, so the caller gets the state the server
    // really has.
    found.record = relu->data;
    co_return found;
}

// Compares numbers, not texts, because the server may write "20.00" for a 20 that was sent. A
// difference of 0.01 still counts as another value, and a text that does not read never matches.
bool memeNombre(const Json& data, const char* key, double expected) {
    const std::optional<double> v = money::lireMontant(texte(data, key));
    return v && std::abs(*v - expected) < 1e-6;
}

// Wrapped as a task so that a missing file comes back the way a failed request does. The message
// shows the file's name without its folder.
QCoro::Task<ServiceResult> refuserAbsent(QString path) {
    co_return ServiceResult::failure(http::networkErrorMessage(QStringLiteral("fichier introuvable (%1)").arg(QFileInfo(path).fileName())));
}
} // namespace

QCoro::Task<OperationResult> reinitialiser(ServerOperation& op, Envoi action,
                                           SauvegardesConnues connues, QString subject) {
    return avecSauvegarde(op, std::move(action), std::move(connues), std::move(subject));
}

QCoro::Task<OperationResult> restaurer(ServerOperation& op, Envoi action,
                                       SauvegardesConnues connues, QString subject) {
    return avecSauvegarde(op, std::move(action), std::move(connues), std::move(subject));
}

QCoro::Task<OperationResult> modifier(ServerOperation& op, Envoi action, Tenu tenu,
                                      QString subject) {
    // Both lambdas hold copies, since this function returns its task at once and they may run
    // after its parameters are gone.
    ServerOperation::Send send = [action](ReadBackSession session) { return envoyer(action, std::move(session)); };
    ServerOperation::Verify verify = [tenu] { return relireReglages(tenu); };
    return op.run(QString(), std::move(send), std::move(verify), std::move(subject));
}

Tenu infoTenue(const CompanySettingsService::CompanyInfo& info) {
    // Every field has to match exactly, so one that the server stores differently makes the whole
    // change count as not recorded. The raw data is compared, not the values lire completed with
    // defaults; a missing currency id never matches.
    return [info](const Reglages& r) {
        const Json& d = r.data;
        return texte(d, "company_name") == info.companyName && texte(d, "business_type") == info.businessType &&
               texte(d, "email") == info.email && texte(d, "phone") == info.phone && texte(d, "address") == info.address &&
               texte(d, "tax_number") == info.taxNumber && texte(d, "website") == info.website &&
               entier(lookup(d, "currency_id")) == info.currencyId && texte(d, "rccm") == info.rccm &&
               texte(d, "id_nat") == info.idNat && memeNombre(d, "pourcentage_cumul_defaut", info.pourcentageCumulDefaut);
    };
}

Tenu tauxTenu(double rate) {
    return [rate](const Reglages& r) { return memeNombre(r.data, "usd_rate", rate); };
}

Tenu factureTenue(const QString& footer, const QString& prefix, const QString& terms) {
    // Read from the raw data without lire's defaults: a prefix missing on the server must not pass
    // for the "FS" that was sent.
    return [footer, prefix, terms](const Reglages& r) {
        return texte(r.data, "invoice_footer") == footer && texte(r.data, "invoice_prefix") == prefix &&
               texte(r.data, "invoice_terms") == terms;
    };
}

Tenu nouveauLogo(std::optional<QString> avant) {
    // With "a.png" before, reading "a.png" back is not a new logo but "b.png" is; with none
    // before, any address is.
    return [avant](const Reglages& r) { return r.logoUrl.has_value() && r.logoUrl != avant; };
}

Tenu sansLogo() {
    return [](const Reglages& r) { return !r.logoUrl.has_value(); };
}

Envoi envoiFichier(QString path, Envoi action) {
    // The file is looked for when the request is about to go, not when this is built, so one
    // removed in between is noticed. A folder is refused as well.
    return [path, action](sync::CallSession session) {
        // Nothing would go: the outcome is known.
        if (!QFileInfo(path).isFile()) return refuserAbsent(path);
        return action(std::move(session));
    };
}

} // namespace kesoru::company_settings
