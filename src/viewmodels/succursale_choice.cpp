/*
 * Builds the list of branches a user may pick from and switches the session to the one picked.
 * `load` refreshes the local table through `fetchFromServer` when there is internet, then reads
 * the list back from that table, so online and offline runs share the same filter and selection.
 * The session's current branch is read after the fetch, because the fetch may set it. `choose`
 * goes the other way: it asks the server first and writes the session last.
 */
#include "viewmodels/succursale_choice.h"

#include "core/log.h"
#include "core/readers.h"
#include "services/connectivity_service.h"
#include "services/succursale_database_service.h"
#include "services/succursale_service.h"

#include <QSet>

#include <stdexcept>

namespace kesoru {

namespace {

const QString kFirstTime = QStringLiteral("Connexion internet requise pour configurer les succursales la première fois.");
const QString kNone = QStringLiteral("Aucune succursale disponible");

// A value of the server's `current` object read as an integer from its text.
std::optional<int64_t> integerFromText(const Json* v) {
    // Null is accepted so that a `lookup` result can be passed in unchecked.
    if (!v) return std::nullopt;
    QString text;
    // Text "12" and number 12 go through the same parse below; a fraction, a boolean or an object
    // gives none.
    if (v->is_string())
        text = toQString(v->get<std::string>());
    else if (v->is_number_integer())
        text = QString::number(v->get<int64_t>());
    else
        return std::nullopt;
    bool ok = false;
    // `ok` tells a real 0 from a failed parse: " 42 " gives 42, while "", "42a" and a value too
    // large for 64 bits give none.
    const qlonglong n = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<int64_t>(n) : std::nullopt;
}

// A string is taken without the quotes that `dump` would keep around it; a number such as 7
// becomes "7".
QString textOf(const Json& v) { return v.is_string() ? toQString(v.get<std::string>()) : toQString(v.dump()); }

} // namespace

QCoro::Task<std::optional<SuccursaleChoice>> SuccursaleChoiceViewModel::load(AuthService auth) {
    SuccursaleChoice choice;
    try {
        const std::optional<User> user = auth.getCurrentUser();
        choice.canManage = user && (user->isAdmin() || user->hasAllSuccursalesAccess);
        const std::optional<int64_t> companyId = auth.getCompanyId();
        // A session without a company is not a failure: the caller gets an empty list with no
        // message, but with `canManage` already set.
        if (!companyId) co_return choice;
        auto probe = ConnectivityService::hasInternet();
        if (co_await probe) {
            // A failed fetch is caught inside `fetchFromServer`, so the read below still runs on
            // the rows already stored.
            auto fetch = fetchFromServer(auth, *companyId);
            co_await fetch;
        }
        std::vector<Succursale> stored = SuccursaleDatabaseService().getSuccursales(*companyId);
        // Must be taken before the filter, which may empty `stored`: with three rows stored and
        // none allowed the message is `kNone`, with no row at all it is `kFirstTime`.
        const bool anyStored = !stored.empty();
        if (!choice.canManage) {
            // Only the branches the server gave this user: their own and their list.
            QSet<int64_t> allowed;
            if (user && user->succursaleId) allowed.insert(*user->succursaleId);
            if (const auto own = auth.getSuccursaleId()) allowed.insert(*own);
            if (user && user->succursalesIds)
                for (int64_t id : *user->succursalesIds) allowed.insert(id);
            // A row without an id cannot be matched against the allowed set, so it is dropped too.
            // An empty set drops everything.
            std::erase_if(stored, [&](const Succursale& s) { return !s.id || !allowed.contains(*s.id); });
        }
        choice.succursales = std::move(stored);
        if (choice.succursales.empty()) {
            choice.message = anyStored ? kNone : kFirstTime;
        } else {
            const std::optional<int64_t> currentId = auth.getCurrentSuccursale().id;
            // The first branch is the fallback when the current one is not in the list. With ids
            // 4, 7 and 9, a current id of 7 selects 7, and a current id of 12 leaves 4. This only
            // fills the result; the session is not changed.
            choice.selected = choice.succursales.front();
            for (const Succursale& s : choice.succursales)
                if (currentId && s.id == currentId) choice.selected = s;
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur chargement succursales: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
    co_return choice;
}

QCoro::Task<void> SuccursaleChoiceViewModel::fetchFromServer(AuthService auth, int64_t companyId) {
    const std::optional<QString> token = auth.getToken();
    if (!token) co_return;
    try {
        auto request = SuccursaleService::fetchSuccursales(auth.baseUrl(), *token, companyId);
        const ServiceResult result = co_await request;
        // Thrown to reach the catch below, where it is logged. A reply that is neither failed nor
        // successful leaves quietly on the next line, with nothing stored.
        if (result.failed()) throw std::runtime_error(result.message.toStdString());
        if (!result.success) co_return;

        SuccursaleDatabaseService store;
        // Items are written one by one, and rows missing from the reply are not removed here. An
        // exception partway skips the remaining items and the current branch.
        if (const Json* data = lookup(result.reply, "data"); data && data->is_array())
            for (const Json& item : *data) store.upsertFromServer(Succursale::fromJson(item));

        const Json* current = lookup(result.reply, "current");
        // The server's current branch fills a gap only: an explicit choice already in the session
        // wins over it.
        if (current && current->is_object() && !auth.hasExplicitCurrentSuccursale()) {
            const Json* idValue = lookup(*current, "succursale_id");
            // `id` is tried only when `succursale_id` is not found; a value found but unreadable
            // leaves the session as it was.
            if (!idValue) idValue = lookup(*current, "id");
            if (const auto id = integerFromText(idValue)) {
                const Json* name = lookup(*current, "succursale_nom");
                if (!name) name = lookup(*current, "nom");
                const int64_t sector = integerFromText(lookup(*current, "secteur_id")).value_or(0);
                auth.setCurrentSuccursale(*id, name ? textOf(*name) : QString(), sector);
            }
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("⚠️ Erreur récupération succursales serveur: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> SuccursaleChoiceViewModel::choose(AuthService auth, Succursale succursale) {
    if (!succursale.id) throw std::invalid_argument("succursale sans identifiant");
    ServiceResult notified;
    // Starts as a success, so being offline or without a token passes both checks below and the
    // switch is made locally.
    notified.success = true;
    try {
        auto probe = auth.hasInternet();
        const bool online = co_await probe;
        const std::optional<QString> token = auth.getToken();
        if (online && token) {
            auto request = SuccursaleService::changeSuccursale(auth.baseUrl(), *token, *succursale.id);
            notified = co_await request;
        }
    } catch (const std::exception& e) {
        // Turned into a result so that an exception meets the same two checks as a server reply.
        notified = ServiceResult::failure(QString::fromUtf8(e.what()));
    }
    if (notified.failed())
        log(QStringLiteral("⚠️ Erreur notification serveur du changement: ") + notified.message);
    // The server keeps the rights: a branch it refuses is not this session's branch.
    if (notified.refused()) throw std::runtime_error(notified.message.toStdString());
    // Reached offline, without a token, after a success, and after a failure that is not a
    // refusal, which is only logged. The refusal is thrown outside the try, so it gets to the
    // caller.
    auth.setCurrentSuccursale(*succursale.id, succursale.nom, succursale.secteurId);
}

} // namespace kesoru
