/*
 * Drives the Navigator's page stack and checks both what is shown and what the code that pushed
 * each page gets back. The fixture builds a Navigator over label routes, open() stacks pages by
 * name, and Pushes keeps one result slot per page name. A push returns a task that ends when its
 * page leaves the stack, so a test either runs that task with a timeout or calls settle() before
 * reading the slots. Removed pages go through deferred deletion, so flushDeletes() has to run
 * before a test can expect a page to be gone.
 */
#include "support/run_task.h"
#include "widgets/navigator.h"
#include "widgets/placeholder_screen.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// Routes that make plain labels, so each page says which route made it and with what.
RouteTable labelRoutes() {
    RouteTable t;
    for (const char* name : {"/", "/login", "/dashboard", "/vente", "/clients", "/facture_liste"}) {
        const QString route = QString::fromLatin1(name);
        // The route is captured by value because the factory runs long after this loop's local
        // string is gone.
        t.set(route, QStringLiteral("Label"), [route](const QVariant& arg) {
            auto* l = new QLabel(route + QLatin1Char(' ') + arg.toString());
            l->setProperty("argument", arg);
            return l;
        });
    }
    return t;
}

// Asks for deferred deletes by type, because a plain processEvents() outside a running event loop
// can leave them queued. The null receiver covers objects of the whole thread.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Keeps the task of every push, to read what each page's pusher got back.
struct Pushes {
    // An empty optional means the page's pusher is still waiting. An optional holding an invalid
    // QVariant means the wait ended without a result. Tracking the same name twice replaces the
    // first slot in the map.
    std::map<QString, std::shared_ptr<std::optional<QVariant>>> results;

    void track(const QString& name, QCoro::Task<QVariant> task) {
        auto slot = std::make_shared<std::optional<QVariant>>();
        results[name] = slot;
        // The lambda captures nothing: its parameters move into the coroutine frame, while
        // captures would die with this temporary closure at the end of the statement. The returned
        // task is dropped, and the coroutine goes on by itself until the page leaves.
        [](QCoro::Task<QVariant> t, std::shared_ptr<std::optional<QVariant>> out) -> QCoro::Task<void> {
            *out = co_await t;
        }(std::move(task), slot);
    }
    // Lets the queued completions run.
    void settle() {
        // One pass may not be enough, since a resumed coroutine can queue more work for the next
        // one.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
};

class NavigatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Assigning here also destroys the previous Navigator, which StackOperations relies on
        // when it calls SetUp() again for each case.
        nav = std::make_unique<Navigator>(labelRoutes());
        nav->resize(400, 300);
        nav->show();
    }
    void open(std::initializer_list<const char*> names) {
        for (const char* n : names) pushes.track(QString::fromLatin1(n), nav->pushNamed(QString::fromLatin1(n)));
    }
    // A page pushed without an argument keeps the separating space, so the text is "/dashboard "
    // and not "/dashboard". A current page that is not a label gives a null string.
    QString shownText() const {
        auto* l = qobject_cast<QLabel*>(nav->currentPage());
        return l ? l->text() : QString();
    }

    std::unique_ptr<Navigator> nav;
    Pushes pushes;
};

TEST_F(NavigatorTest, PopGivesItsResultToThePusherAndShowsThePageBelow) {
    open({"/", "/dashboard"});
    auto task = nav->pushNamed(QStringLiteral("/vente"), 7);
    EXPECT_EQ(shownText(), QStringLiteral("/vente 7"));
    // QPointer turns null when the widget is destroyed, so it can be tested after the page is
    // gone.
    QPointer<QWidget> page = nav->currentPage();

    ASSERT_TRUE(nav->pop(QVariant(QStringLiteral("payée"))));

    EXPECT_EQ(runTask(std::move(task), 2s), QVariant(QStringLiteral("payée")));
    EXPECT_EQ(nav->routeNames(), (QStringList{"/", "/dashboard"}));
    EXPECT_EQ(shownText(), QStringLiteral("/dashboard "));
    flushDeletes();
    EXPECT_TRUE(page.isNull());
}

TEST_F(NavigatorTest, TheLastPageCannotBePopped) {
    open({"/"});
    EXPECT_FALSE(nav->canPop());
    EXPECT_FALSE(nav->pop(1));
    // The predicate accepts no route, so only the rule that the bottom page stays can stop this
    // loop.
    nav->popUntil([](const QString&) { return false; });
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(shownText(), QStringLiteral("/ "));
}

// Each case starts from "/", "/login", "/vente" and checks the stack left over, then every tracked
// pusher: those of removed pages must have their result, the others must still be waiting.
TEST_F(NavigatorTest, StackOperations) {
    struct Case {
        const char* name;
        std::function<void(Navigator&, Pushes&)> op;
        QStringList after;
        // What the pushers of the pages that left got back.
        std::map<QString, QVariant> removed;
    };
    const QVariant none;
    const Case cases[] = {
        {"replace hands the result to the replaced page",
         [](Navigator& n, Pushes& p) {
             // The empty second argument goes to the new page; "fini" goes to whoever pushed
             // "/vente".
             p.track(QStringLiteral("/dashboard"), n.pushReplacementNamed(QStringLiteral("/dashboard"), {}, QStringLiteral("fini")));
         },
         {"/", "/login", "/dashboard"},
         {{"/vente", QStringLiteral("fini")}}},
        {"remove all",
         [](Navigator& n, Pushes& p) { p.track(QStringLiteral("/dashboard"), n.pushNamedAndRemoveAll(QStringLiteral("/dashboard"))); },
         {"/dashboard"},
         {{"/", none}, {"/login", none}, {"/vente", none}}},
        {"remove until a route",
         [](Navigator& n, Pushes& p) {
             // The page that matches the predicate stays: "/vente" is removed, "/login" is kept,
             // and "/clients" lands on top of it.
             p.track(QStringLiteral("/clients"), n.pushNamedAndRemoveUntil(QStringLiteral("/clients"), [](const QString& r) {
                 return r == QLatin1String("/login");
             }));
         },
         {"/", "/login", "/clients"},
         {{"/vente", none}}},
        {"pop until a route",
         [](Navigator& n, Pushes&) { n.popUntil([](const QString& r) { return r == QLatin1String("/"); }); },
         {"/"},
         {{"/login", none}, {"/vente", none}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        pushes = {};
        open({"/", "/login", "/vente"});
        c.op(*nav, pushes);
        pushes.settle();

        EXPECT_EQ(nav->routeNames(), c.after);
        EXPECT_TRUE(shownText().startsWith(c.after.last()));
        for (const auto& [route, slot] : pushes.results) {
            const auto expected = c.removed.find(route);
            if (expected == c.removed.end()) {
                EXPECT_FALSE(slot->has_value()) << route.toStdString() << " still on the stack";
            } else {
                // Must be an ASSERT, as the next line dereferences the optional.
                ASSERT_TRUE(slot->has_value()) << route.toStdString() << " left without telling its pusher";
                EXPECT_EQ(**slot, expected->second) << route.toStdString();
            }
        }
        flushDeletes();
    }
}

TEST_F(NavigatorTest, APageCanPopItselfFromItsOwnButton) {
    open({"/"});
    auto* page = new PlaceholderScreen(PlaceholderScreen::Kind::NotBuiltYet, QStringLiteral("/vente"),
                                       QStringLiteral("VenteScreen"));
    auto task = nav->push(page, QStringLiteral("/vente"));
    QPointer<QWidget> guard = page;
    auto* back = page->findChild<QPushButton*>(QStringLiteral("placeholderBack"));
    ASSERT_TRUE(back);

    // The click handler removes the page that owns the button, so the page has to outlive the
    // handler and be deleted later.
    QTest::mouseClick(back, Qt::LeftButton);

    EXPECT_EQ(nav->routeNames(), QStringList{"/"});
    EXPECT_FALSE(runTask(std::move(task), 2s).isValid());
    flushDeletes();
    EXPECT_TRUE(guard.isNull());
}

TEST_F(NavigatorTest, CodeResumedByAPopMayNavigateAgain) {
    open({"/", "/login"});
    // A login flow: wait for the dashboard to be closed, then go to the sale screen.
    auto flow = [](Navigator* n) -> QCoro::Task<QStringList> {
        // The pop below resumes the flow here, with "/dashboard" already off the stack, so the
        // replacement that follows hits "/login" and leaves "/", "/vente".
        const QVariant r = co_await n->pushNamed(QStringLiteral("/dashboard"));
        co_await n->pushReplacementNamed(QStringLiteral("/vente"), r);
        co_return n->routeNames();
    }(nav.get());
    // The flow has already run up to its first co_await, without any turn of the event loop.
    EXPECT_EQ(nav->currentRouteName(), QStringLiteral("/dashboard"));

    nav->pop(QStringLiteral("depuis le tableau de bord"));
    pushes.settle();

    EXPECT_EQ(nav->routeNames(), (QStringList{"/", "/vente"}));
    EXPECT_EQ(shownText(), QStringLiteral("/vente depuis le tableau de bord"));
    nav->pop();
    EXPECT_EQ(runTask(std::move(flow), 2s), QStringList{"/"});
}

TEST_F(NavigatorTest, WaitersEndWithoutResultWhenTheNavigatorGoes) {
    open({"/"});
    auto task = nav->pushNamed(QStringLiteral("/vente"));
    nav.reset();
    EXPECT_FALSE(runTask(std::move(task), 2s).isValid());
}

TEST_F(NavigatorTest, ScreensFindTheirNavigator) {
    open({"/"});
    auto* page = new QWidget;
    auto* inner = new QLabel(page);
    (void)nav->push(page, QStringLiteral("/vente"));
    // The label sits one level below the pushed page, so the lookup must work from nested widgets
    // too.
    EXPECT_EQ(Navigator::of(inner), nav.get());
    QLabel loose;
    EXPECT_EQ(Navigator::of(&loose), nullptr);
}

TEST_F(NavigatorTest, UnknownNamesOpenAPageSayingSoWithoutEndingTheProcess) {
    open({"/"});
    (void)nav->pushNamed(QStringLiteral("/hotel_rooms"));
    // "/hotel_rooms" is not in labelRoutes(), so a placeholder takes its place, under the
    // requested name and poppable like other pages.
    auto* page = qobject_cast<PlaceholderScreen*>(nav->currentPage());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->kind(), PlaceholderScreen::Kind::UnknownRoute);
    EXPECT_EQ(nav->currentRouteName(), QStringLiteral("/hotel_rooms"));
    EXPECT_TRUE(nav->pop());
}

} // namespace
