#include "services/sync/sectors/school_structure_sync.h"

#include "core/log.h"
#include "core/readers.h"
#include "services/database/database_service.h"
#include "services/database/school_store.h"
#include "services/sync/families/families.h"
#include "services/sync/sectors/sector_frame.h"
#include "services/sync/sync_service.h"

#include <stdexcept>

namespace kesoru::sync {

namespace {

const QString kYears = QStringLiteral("school_years.php");
const QString kSections = QStringLiteral("school_sections.php");
const QString kOptions = QStringLiteral("school_options.php");
const QString kClasses = QStringLiteral("school_classes.php");
const QString kActivationError = QStringLiteral("  ❌ Erreur activation année scolaire: ");

SchoolStore store() { return SchoolStore(SyncService::_db()); }

Json textOrEmpty(const std::optional<QString>& v) { return toStd(v.value_or(QString())); }
Json numberOrNull(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(); }

bool activates(const SchoolYear& y) {
    return y.pendingAction == QStringLiteral("activate") && hasServerId(y.syncId);
}

// ---- years ----------------------------------------------------------------------------------

SectorPush<SchoolYear> yearsPush() {
    SectorPush<SchoolYear> p;
    p.family = Family::schoolYears;
    p.table = "school_years";
    p.endpoint = kYears;
    p.idKey = "year_id";
    p.label = QStringLiteral("année scolaire");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression année scolaire: ");
    p.pending = [](int64_t companyId) { return store().getUnsyncedSchoolYears(companyId); };
    p.name = [](const SchoolYear& y) { return y.libelle; };
    p.fields = [](const SchoolYear& y, bool) {
        Json f = Json::object();
        f["libelle"] = toStd(y.libelle);
        f["date_debut"] = textOrEmpty(y.dateDebut);
        f["date_fin"] = textOrEmpty(y.dateFin);
        return std::optional<Json>(std::move(f));
    };
    p.mark = [](const SchoolYear& y, const QString& serverId, const Json&) { store().markSchoolYearSynced(*y.id, serverId); };
    p.deleteLocal = [](int64_t id) { store().deleteSchoolYearLocal(id); };
    p.clearPendingAction = [](int64_t id) { store().clearSchoolYearPendingAction(id); };
    return p;
}

// The year's reply read as the frame reads it; an accepted year that is the current one is then
// activated, and stays queued for the activation until the server takes it.
QCoro::Task<Outcome> readYear(std::function<Outcome(const SchoolYear&, const Reply&, int64_t)> read, SchoolYear y,
                              Reply reply, int64_t companyId) {
    if (activates(y)) {
        if (reply.success()) {
            store().markSchoolYearSynced(*y.id, *y.syncId);
            co_return Outcome::accepted;
        }
        log(kActivationError + SectorFrame::messageOf(reply));
        co_return Outcome::refused;
    }
    const Outcome outcome = read(y, reply, companyId);
    if (outcome != Outcome::accepted || !y.isActive || y.pendingAction == QStringLiteral("delete")) co_return outcome;
    const QString serverId = SectorFrame::idOf(reply.data()).value_or(y.syncId.value_or(QString()));
    auto activation = SchoolStructureSync::_pushSchoolYearActivate(serverId);
    if (!co_await activation) store().markSchoolYearActivationPending(*y.id);
    co_return outcome;
}

Json activationBody(const QString& serverId) {
    Json body = Json::object();
    body["action"] = "activate";
    body["year_id"] = toStd(serverId);
    return body;
}

// ---- sections, options, classes -----------------------------------------------------------

SectorPush<SchoolSection> sectionsPush() {
    SectorPush<SchoolSection> p;
    p.family = Family::schoolSections;
    p.table = "school_sections";
    p.endpoint = kSections;
    p.idKey = "section_id";
    p.label = QStringLiteral("section");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression section: ");
    p.pending = [](int64_t companyId) { return store().getUnsyncedSchoolSections(companyId); };
    p.name = [](const SchoolSection& s) { return s.nom; };
    p.fields = [](const SchoolSection& s, bool) { return std::optional<Json>(Json{{"nom", toStd(s.nom)}}); };
    p.mark = [](const SchoolSection& s, const QString& id, const Json&) { store().markSchoolSectionSynced(*s.id, id); };
    p.deleteLocal = [](int64_t id) { store().deleteSchoolSectionLocal(id); };
    p.clearPendingAction = [](int64_t id) { store().clearSchoolSectionPendingAction(id); };
    return p;
}

SectorPush<SchoolOption> optionsPush() {
    SectorPush<SchoolOption> p;
    p.family = Family::schoolOptions;
    p.table = "school_options";
    p.endpoint = kOptions;
    p.idKey = "option_id";
    p.label = QStringLiteral("option");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression option: ");
    p.parents = {Family::schoolSections};
    p.pending = [](int64_t companyId) { return store().getUnsyncedSchoolOptions(companyId); };
    p.name = [](const SchoolOption& o) { return o.nom; };
    p.fields = [](const SchoolOption& o, bool) -> std::optional<Json> {
        const auto section = SectorFrame::parentRef("school_sections", o.sectionId, o.companyId);
        if (!section.serverId) return std::nullopt;
        Json f = Json::object();
        f["nom"] = toStd(o.nom);
        f["section_id"] = *section.serverId;
        return f;
    };
    p.mark = [](const SchoolOption& o, const QString& id, const Json&) { store().markSchoolOptionSynced(*o.id, id); };
    p.deleteLocal = [](int64_t id) { store().deleteSchoolOptionLocal(id); };
    p.clearPendingAction = [](int64_t id) { store().clearSchoolOptionPendingAction(id); };
    return p;
}

SectorPush<SchoolClass> classesPush() {
    SectorPush<SchoolClass> p;
    p.family = Family::schoolClasses;
    p.table = "school_classes";
    p.endpoint = kClasses;
    p.idKey = "class_id";
    p.label = QStringLiteral("classe");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression classe: ");
    p.parents = {Family::schoolYears, Family::schoolSections, Family::schoolOptions};
    p.pending = [](int64_t companyId) { return store().getUnsyncedSchoolClasses(companyId); };
    p.name = [](const SchoolClass& c) { return c.nom; };
    p.fields = [](const SchoolClass& c, bool update) -> std::optional<Json> {
        const auto year = SectorFrame::parentRef("school_years", c.schoolYearId, c.companyId);
        const auto section = SectorFrame::parentRef("school_sections", c.sectionId, c.companyId);
        const auto option = SectorFrame::parentRef("school_options", c.optionId, c.companyId);
        // Sent without its option, the class would lose it on the server.
        if (!year.serverId || !section.serverId || option.waits()) return std::nullopt;
        Json f = Json::object();
        f["nom"] = toStd(c.nom);
        f["school_year_id"] = *year.serverId;
        f["section_id"] = *section.serverId;
        f["option_id"] = numberOrNull(option.serverId);
        f["capacite"] = numberOrNull(c.capacite);
        if (!update) f["succursale_id"] = c.succursaleId;
        return f;
    };
    p.mark = [](const SchoolClass& c, const QString& id, const Json&) { store().markSchoolClassSynced(*c.id, id); };
    p.deleteLocal = [](int64_t id) { store().deleteSchoolClassLocal(id); };
    p.clearPendingAction = [](int64_t id) { store().clearSchoolClassPendingAction(id); };
    return p;
}

template <class Row>
QCoro::Task<void> pushDeclared(SectorPush<Row> p) {
    auto run = push(SectorFrame::declaration(p));
    co_await run;
}

// ---- fetches --------------------------------------------------------------------------------

SectorFetch yearsFetch() {
    SectorFetch f;
    f.endpoint = kYears;
    f.failurePrefix = QStringLiteral("  ❌ Erreur récupération années scolaires: ");
    f.reconciler = &SchoolStructureSync::yearsReconciler();
    f.merge = [](const Json& data, const FetchArgs& args) {
        SectorFrame::merge<SchoolYear>(data, store().getAllSchoolYears(args.companyId, false), SchoolStructureSync::yearsReconciler(),
                                       [&](const Json& item) {
                                           SchoolYear y = SchoolYear::fromJson(item);
                                           y.companyId = args.companyId;
                                           return y;
                                       });
    };
    return f;
}

SectorFetch sectionsFetch() {
    SectorFetch f;
    f.endpoint = kSections;
    f.failurePrefix = QStringLiteral("  ❌ Erreur récupération sections: ");
    f.reconciler = &SchoolStructureSync::sectionsReconciler();
    f.merge = [](const Json& data, const FetchArgs& args) {
        SectorFrame::merge<SchoolSection>(data, store().getAllSchoolSections(args.companyId, false), SchoolStructureSync::sectionsReconciler(),
                                          [&](const Json& item) {
                                              SchoolSection s = SchoolSection::fromJson(item);
                                              s.companyId = args.companyId;
                                              return s;
                                          });
    };
    return f;
}

SectorFetch optionsFetch() {
    SectorFetch f;
    f.endpoint = kOptions;
    f.failurePrefix = QStringLiteral("  ❌ Erreur récupération options: ");
    f.reconciler = &SchoolStructureSync::optionsReconciler();
    f.merge = [](const Json& data, const FetchArgs& args) {
        const SyncIdMap sections = SectorFrame::_buildSchoolSectionSyncIdMap(args.companyId);
        SectorFrame::merge<SchoolOption>(data, store().getAllSchoolOptions(args.companyId, false), SchoolStructureSync::optionsReconciler(),
                                         [&](const Json& item) {
                                             SchoolOption o = SchoolOption::fromJson(item, sections.local(lookup(item, "section_id")));
                                             o.companyId = args.companyId;
                                             return o;
                                         });
    };
    return f;
}

SectorFetch classesFetch() {
    SectorFetch f;
    f.endpoint = kClasses;
    f.failurePrefix = QStringLiteral("  ❌ Erreur récupération classes: ");
    f.branchScoped = true;
    f.reconciler = &SchoolStructureSync::classesReconciler();
    f.merge = [](const Json& data, const FetchArgs& args) {
        const int64_t branch = *args.succursaleId;
        const SyncIdMap years = SectorFrame::_buildSchoolYearSyncIdMap(args.companyId);
        const SyncIdMap sections = SectorFrame::_buildSchoolSectionSyncIdMap(args.companyId);
        const SyncIdMap options = SectorFrame::_buildSchoolOptionSyncIdMap(args.companyId);
        SectorFrame::merge<SchoolClass>(
            data, store().getAllSchoolClasses(branch, args.companyId, false), SchoolStructureSync::classesReconciler(), [&](const Json& item) {
                SchoolClass c = SchoolClass::fromJson(item, years.local(lookup(item, "school_year_id")),
                                                      sections.local(lookup(item, "section_id")),
                                                      options.local(lookup(item, "option_id")), branch);
                c.companyId = args.companyId;
                return c;
            });
    };
    return f;
}

} // namespace

QCoro::Task<void> SchoolStructureSync::_syncSchoolYearsToServer() {
    PushDeclaration<SchoolYear> decl = SectorFrame::declaration(yearsPush());
    const auto request = decl.request;
    decl.request = [request](const SchoolYear& y, int64_t companyId) {
        if (!activates(y)) return request(y, companyId);
        return Prepared::send(SectorFrame::writeCall(kYears, activationBody(*y.syncId)));
    };
    const auto failureLine = decl.failureLine;
    decl.failureLine = [failureLine](const SchoolYear& y, const QString& why) {
        return activates(y) ? kActivationError + why : failureLine(y, why);
    };
    decl.readThen = [read = decl.read](SchoolYear y, Reply reply, int64_t companyId) {
        return readYear(read, std::move(y), std::move(reply), companyId);
    };
    auto run = push(std::move(decl));
    co_await run;
}

QCoro::Task<bool> SchoolStructureSync::_pushSchoolYearActivate(QString serverId) {
    Call call = SectorFrame::writeCall(kYears, activationBody(serverId));
    auto exchange = send(std::move(call));
    const Reply reply = co_await exchange;
    if (!reply.replied()) {
        log(kActivationError + reply.error);
        co_return false;
    }
    if (reply.status != 200) co_return false;
    if (!reply.success()) {
        log(kActivationError + (reply.isObject() ? SectorFrame::messageOf(reply) : http::invalidReplyMessage()));
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> SchoolStructureSync::_syncSchoolSectionsToServer() { return pushDeclared(sectionsPush()); }
QCoro::Task<void> SchoolStructureSync::_syncSchoolOptionsToServer() { return pushDeclared(optionsPush()); }
QCoro::Task<void> SchoolStructureSync::_syncSchoolClassesToServer() { return pushDeclared(classesPush()); }

QCoro::Task<void> SchoolStructureSync::_fetchSchoolYearsFromServer(FetchArgs args) {
    return SectorFrame::fetch(yearsFetch(), std::move(args));
}
QCoro::Task<void> SchoolStructureSync::_fetchSchoolSectionsFromServer(FetchArgs args) {
    return SectorFrame::fetch(sectionsFetch(), std::move(args));
}
QCoro::Task<void> SchoolStructureSync::_fetchSchoolOptionsFromServer(FetchArgs args) {
    return SectorFrame::fetch(optionsFetch(), std::move(args));
}
QCoro::Task<void> SchoolStructureSync::_fetchSchoolClassesFromServer(FetchArgs args) {
    return SectorFrame::fetch(classesFetch(), std::move(args));
}

const Reconciler& SchoolStructureSync::yearsReconciler() {
    static const Reconciler r = SectorFrame::keyReconciler<SchoolYear>(
        "school_years", [](int64_t rowId, const QString& serverId) {
            store().markSchoolYearSynced(rowId, serverId);
            // The activation that went with the lost create has not been sent.
            const auto row = FamilyStore(SyncService::_db(), "school_years", SyncKind::StateFlag).findById(rowId);
            if (row && (*row)["is_active"] == 1) store().markSchoolYearActivationPending(rowId);
        });
    return r;
}

const Reconciler& SchoolStructureSync::sectionsReconciler() {
    static const Reconciler r = SectorFrame::keyReconciler<SchoolSection>(
        "school_sections", [](int64_t rowId, const QString& serverId) { store().markSchoolSectionSynced(rowId, serverId); });
    return r;
}

const Reconciler& SchoolStructureSync::optionsReconciler() {
    static const Reconciler r = SectorFrame::keyReconciler<SchoolOption>(
        "school_options", [](int64_t rowId, const QString& serverId) { store().markSchoolOptionSynced(rowId, serverId); });
    return r;
}

const Reconciler& SchoolStructureSync::classesReconciler() {
    static const Reconciler r = SectorFrame::keyReconciler<SchoolClass>(
        "school_classes", [](int64_t rowId, const QString& serverId) { store().markSchoolClassSynced(rowId, serverId); });
    return r;
}

void registerSchoolStructureFamilies() {
    registerFamily(Family::schoolYears, {.name = QStringLiteral("années scolaires"),
                                         .push = &SchoolStructureSync::_syncSchoolYearsToServer,
                                         .fetch = &SchoolStructureSync::_fetchSchoolYearsFromServer});
    registerFamily(Family::schoolSections, {.name = QStringLiteral("sections"),
                                            .push = &SchoolStructureSync::_syncSchoolSectionsToServer,
                                            .fetch = &SchoolStructureSync::_fetchSchoolSectionsFromServer});
    registerFamily(Family::schoolOptions, {.name = QStringLiteral("options"),
                                           .push = &SchoolStructureSync::_syncSchoolOptionsToServer,
                                           .fetch = &SchoolStructureSync::_fetchSchoolOptionsFromServer});
    registerFamily(Family::schoolClasses, {.name = QStringLiteral("classes"),
                                           .push = &SchoolStructureSync::_syncSchoolClassesToServer,
                                           .fetch = &SchoolStructureSync::_fetchSchoolClassesFromServer});
}

} // namespace kesoru::sync

namespace kesoru {

using sync::Family;
using sync::SectorFrame;

QCoro::Task<SyncResult> SyncService::syncSchoolYearsOnly() {
    return SectorFrame::runEntry({QStringLiteral("🔄 Synchronisation des années scolaires uniquement..."),
                                  QStringLiteral("✅ Synchronisation des années scolaires terminée"),
                                  QStringLiteral("  ❌ Erreur sync années scolaires: ")},
                                 [] { return SectorFrame::pushThenFetch({Family::schoolYears}, {Family::schoolYears}); });
}

QCoro::Task<SyncResult> SyncService::syncSchoolOptionsOnly() {
    return SectorFrame::runEntry({QString(), QString(), QStringLiteral("  ❌ Erreur sync options: ")}, [] {
        return SectorFrame::pushThenFetch({Family::schoolSections, Family::schoolOptions},
                                    {Family::schoolSections, Family::schoolOptions});
    });
}

QCoro::Task<SyncResult> SyncService::syncSchoolClassesOnly() {
    return SectorFrame::runEntry({QString(), QString(), QStringLiteral("  ❌ Erreur sync classes: ")}, [] {
        return SectorFrame::pushThenFetch(
            {Family::schoolYears, Family::schoolSections, Family::schoolOptions, Family::schoolClasses},
            {Family::schoolYears, Family::schoolSections, Family::schoolOptions, Family::schoolClasses});
    });
}

} // namespace kesoru
