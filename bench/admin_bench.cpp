// The administration screens on an offscreen window: the users screen given a reply of 500 users
// (the body decoded, the rows read, the cards shown and painted), the user form opened over 20
// branches (50 permission checkboxes), and 200 branches shown on the branch screen.
// Targets: 100 ms, 50 ms and 60 ms.
#include "bench_support.h"
#include "core/log.h"
#include "core/preferences.h"
#include "models/user.h"
#include "screens/administration/gestion_succursales_screen.h"
#include "screens/administration/manage_users_screen.h"
#include "services/auth_service.h"
#include "viewmodels/gestion_succursales.h"
#include "viewmodels/user_form.h"
#include "widgets/record_form_sheet.h"

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kesoru;

namespace {

// The INSERT in Office and the user's company_id must agree on this company; the INSERT spells it
// out as a literal 1, so the two change together.
constexpr int64_t kCompany = 1;

// A signed-in administrator, 20 local branches; the first server load of each screen fails
// (nothing listens), which leaves the rows to the benchmarks.
struct Office {
    Office() : dir(QDir::currentPath() + QStringLiteral("/kesoru-bench-XXXXXX")) {
        setLogToConsole(false);
        // Installed before the first call to Preferences::instance() below, so the session is
        // written to the temporary folder and not to the user's own settings.
        Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json"))));
        DatabaseService::install(DatabaseService::inFolder(dir.path()));
        Preferences& p = Preferences::instance();
        const User admin = User::fromJson({{"id", 1}, {"email", "admin@kesoru.cd"}, {"role", "admin"},
                                           {"access_level", "company_admin"}, {"company_id", kCompany}});
        p.setString(session_keys::token, QStringLiteral("tok"));
        p.setInt(session_keys::companyId, kCompany);
        p.setString(session_keys::userObject, toQString(admin.toJson().dump()));
        // arg(i) fills every %1 at once, so i = 3 gives id 3, "Succursale 3" and code "S3".
        for (int i = 1; i <= 20; ++i)
            DatabaseService::instance().database().exec(
                QStringLiteral("INSERT INTO succursales (id, secteur_id, nom, code, company_id, created_at, updated_at) "
                               "VALUES (%1, 1, 'Succursale %1', 'S%1', 1, '2026-01-01T00:00:00', '2026-01-01T00:00:00')")
                    .arg(i)
                    .toStdString());
    }
    // Declared as a member because the folder is deleted with it: it has to live as long as the
    // database and the preferences stored inside.
    QTemporaryDir dir;
};

// Built on the first call and owned by the kept objects. Since shown() calls this before it makes
// a screen, the office is registered first and released last, after the screens that use it.
Office& office() {
    static Office& o = bench::keepNew<Office>();
    return o;
}

// One window for each screen type, made on the first call and shared by the benchmarks that ask
// for that type. A benchmark therefore finds the rows the previous one left and has to set its
// own.
template <class Screen>
Screen& shown() {
    office();
    static Screen& screen = bench::keep([] {
        auto s = std::make_unique<Screen>();
        s->resize(1100, 800);
        // The loop that follows handles events until the first load is over, so a late answer
        // cannot land in the middle of a measure.
        s->show();
        while (s->isLoading()) QApplication::processEvents(QEventLoop::AllEvents, 20);
        return s;
    }());
    return screen;
}

// repaint() paints at once, where update() would only queue a paint. The events handled after it
// also let the zero timer of Stall mark a pass.
void paintNow(QListView* view) {
    view->viewport()->repaint();
    QApplication::processEvents();
}

// Ids start at 2 because the signed-in administrator is user 1. The remainders mix the cases: user
// 21 is a manager (21 % 3 = 0), inactive (21 % 7 = 0) and has branch 0, which is none of the 20
// branches. The accessible branches hold both numbers and a text "2".
QByteArray usersBody(int count) {
    Json data = Json::array();
    const QStringList keys = UserManagementService::allPermissionKeys();
    for (int i = 0; i < count; ++i) {
        Json u = {{"id", i + 2}, {"username", "user" + std::to_string(i)}, {"email", "user" + std::to_string(i) + "@kesoru.cd"},
                  {"first_name", "Prénom"}, {"last_name", "Nom " + std::to_string(i)}, {"phone", "+243 81 000 00"},
                  {"role", i % 3 ? "cashier" : "manager"}, {"status", i % 7 ? "active" : "inactive"},
                  {"succursale_id", i % 21}, {"succursales_accessibles", Json::array({1, "2", 3})}};
        // Neighbouring users get opposite permissions: user 0 has "0" for the first key and "1"
        // for the second, user 1 the reverse.
        for (int k = 0; k < keys.size(); ++k) u[toStd(keys[k])] = (i + k) % 2 ? "1" : "0";
        data.push_back(std::move(u));
    }
    return QByteArray::fromStdString(Json{{"success", true}, {"data", std::move(data)}}.dump());
}

void BM_UsersReplyToCards(benchmark::State& state) {
    bench::Stall stall(state);
    ManageUsersScreen& s = shown<ManageUsersScreen>();
    // Built once outside the loop, so the measure starts at the decoding of the bytes.
    const QByteArray body = usersBody(500);
    for (auto _ : stall.loop()) {
        ServiceResult r;
        const Json reply = Json::parse(body.constData(), body.constData() + body.size());
        r.success = true;
        r.data = reply["data"];
        users::UsersLoad load = users::readUsers(r);
        s.setRows(std::move(load.rows));
        paintNow(s.view());
    }
    state.counters["cartes"] = double(s.visibleCount());
}
BENCHMARK(BM_UsersReplyToCards)->Unit(benchmark::kMillisecond);

void BM_UserFormOpens(benchmark::State& state) {
    bench::Stall stall(state);
    ManageUsersScreen& s = shown<ManageUsersScreen>();
    // Replaces whatever rows the shared screen holds with a single user, so that front() below has
    // a row to return.
    s.setRows(users::readUsers({true, {}, Json::parse(usersBody(1).toStdString())["data"], {}}).rows);
    const users::UserRow row = s.rows().front();
    for (auto _ : stall.loop()) {
        RecordFormSheet* form = s.openForm(row);
        QApplication::processEvents();
        // Closing the form is not part of the opening: pause() marks the stall so far and stops
        // the timing, and resume() restarts the stall's clock from that moment.
        stall.pause();
        form->close();
        QApplication::processEvents();
        stall.resume();
    }
    state.counters["succursales"] = double(s.branches().size());
}
BENCHMARK(BM_UserFormOpens)->Unit(benchmark::kMillisecond);

void BM_BranchesShown(benchmark::State& state) {
    bench::Stall stall(state);
    GestionSuccursalesScreen& s = shown<GestionSuccursalesScreen>();
    Json list = Json::array();
    // Of the 200 branches, 23 are "inactif" (0, 9, up to 198), and the sector name alternates
    // between "hotel" for even numbers and "pharmacie" for odd ones.
    for (int i = 0; i < 200; ++i)
        list.push_back({{"id", i + 1}, {"nom", "Succursale " + std::to_string(i)}, {"code", "S" + std::to_string(i)},
                        {"adresse", "Avenue " + std::to_string(i)}, {"telephone", "+243 81"}, {"secteur_id", i % 5},
                        {"secteur_nom", i % 2 ? "pharmacie" : "hotel"}, {"status", i % 9 ? "actif" : "inactif"}});
    const QByteArray body = QByteArray::fromStdString(Json{{"success", true}, {"all_succursales", list}}.dump());
    for (auto _ : stall.loop()) {
        const Json reply = Json::parse(body.constData(), body.constData() + body.size());
        s.setRows(succursales::readListing(reply).branches);
        paintNow(s.view());
    }
    state.counters["cartes"] = double(s.visibleCount());
}
BENCHMARK(BM_BranchesShown)->Unit(benchmark::kMillisecond);

} // namespace

// Widgets need a QApplication. This main also releases the kept screens before the application
// object goes.
KESORU_BENCHMARK_MAIN(QApplication)
