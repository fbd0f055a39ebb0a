/*
 * Exercises the HTTP client against a local fake server: what queries, forms, JSON and multipart
 * bodies look like on arrival, how replies are decoded and parsed, and how time-outs, dropped
 * connections and redirects end. Most tests script a reply for an endpoint, run the request to its
 * end with runTask, then compare the Response and the request the server recorded. The tests of
 * replies parsed on the worker block its pool with HeldPool and turn the event loop themselves, so
 * there the order of waiting, releasing and checking matters. The last tests check the URL and
 * text helpers directly.
 */
#include "core/app_config.h"
#include "core/http.h"
#include "core/worker_run.h"
#include "envelope_fixture.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

class HttpTest : public EnvelopeTest {};

// Values a PHP server must read back exactly: '+' is its space, '&' and '=' its separators.
const QString kTricky = QStringLiteral("a+b c&d=e/é%20€?");

TEST_F(HttpTest, QueryValuesReachTheServerExactly) {
    // The reply has to be scripted before the request runs, as runTask returns only once the
    // exchange is over.
    server->reply("GET", "ventes.php", FakeReply::json({{"success", true}}));
    const QUrl url = http::endpointUrl(QStringLiteral("ventes.php"),
                                       {{QStringLiteral("token"), kTricky}, {QStringLiteral("company_id"), QStringLiteral("5")}});
    const http::Response r = runTask(http::get(url));

    ASSERT_TRUE(r.replied()) << r.error.toStdString();
    const auto req = server->last("ventes.php");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->path, QStringLiteral("/kesoru_api/endpoints/ventes.php"));
    // The literal "%20" inside kTricky reveals a missing escape: sent as it stands, it would be
    // decoded to a space. Its percent sign has to be encoded as well.
    EXPECT_EQ(req->queryValue("token"), kTricky);
    EXPECT_EQ(req->queryValue("company_id"), QStringLiteral("5"));
    // Rules out '+' in both roles: a literal plus must go out as %2B and a space as %20.
    EXPECT_FALSE(req->rawQuery.contains('+')) << req->rawQuery.toStdString();
}

TEST_F(HttpTest, FormFieldsArriveInOrderAndDecodeExactly) {
    server->reply("POST", "users.php", FakeReply::json({{"success", true}}));
    // Includes an empty value and a key outside ASCII: the first must not be dropped, the second
    // must be encoded like a value.
    const http::FormFields fields{{QStringLiteral("action"), QStringLiteral("add")},
                                  {QStringLiteral("password"), kTricky},
                                  {QStringLiteral("empty"), QString()},
                                  {QStringLiteral("clé"), QStringLiteral("Crème brûlée")}};
    const http::Response r = runTask(http::postForm(http::endpointUrl(QStringLiteral("users.php")), fields));

    ASSERT_TRUE(r.replied()) << r.error.toStdString();
    const auto req = server->last("users.php");
    ASSERT_TRUE(req);
    // Compares the whole list, so order, count and the empty field are all checked. A null QString
    // equals an empty one, which lets QString() match what the server decoded.
    EXPECT_EQ(req->form, fields);
    EXPECT_TRUE(req->header("Content-Type")->startsWith("application/x-www-form-urlencoded"));
    EXPECT_FALSE(req->body.contains('+'));
}

TEST_F(HttpTest, JsonBodyKeepsOrderAndRealsAndSetsItsType) {
    server->reply("POST", "login.php", FakeReply::json({{"success", true}}));
    // The keys are not in alphabetical order, so a writer that sorted them would be noticed. rate
    // and count have the same value but differ in type.
    const Json body = {{"email", "a@b.cd"}, {"rate", 2.0}, {"count", 2}, {"none", nullptr}};
    const http::Response r = runTask(http::postJson(http::endpointUrl(QStringLiteral("login.php")), body));

    ASSERT_TRUE(r.replied());
    const auto req = server->last("login.php");
    ASSERT_TRUE(req && req->json);
    EXPECT_EQ(req->header("Content-Type"), QStringLiteral("application/json"));
    // Compares bytes rather than trees: as parsed numbers 2.0 and 2 are equal, so only the text
    // shows that the real kept its ".0".
    EXPECT_EQ(req->body, QByteArray(R"({"email":"a@b.cd","rate":2.0,"count":2,"none":null})"));
}

TEST_F(HttpTest, MultipartSendsTextPartsInOrderThenTheFile) {
    const QString path = dir.filePath(QStringLiteral("logo.png"));
    {
        // The enclosing block closes the file, and so flushes it, before the request reads it from
        // disk.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The length is explicit because the data holds a NUL byte, where a plain C string would
        // end. The same 14 bytes are compared after the upload.
        f.write(QByteArray("\x89PNG\r\n\x1a\n\0binary", 14));
    }
    server->reply("POST", "company_settings.php", FakeReply::json({{"success", true}}));
    http::Multipart body;
    body.fields = {{QStringLiteral("action"), QStringLiteral("update_logo")}, {QStringLiteral("note"), QStringLiteral("é+&")}};
    // With fileName left empty, the name sent is the last part of the path, here logo.png.
    body.files = {http::FilePart{.fieldName = QStringLiteral("logo"), .filePath = path, .fileName = {}}};
    const http::Response r = runTask(http::postMultipart(http::endpointUrl(QStringLiteral("company_settings.php")), body));

    ASSERT_TRUE(r.replied()) << r.error.toStdString();
    const auto req = server->last("company_settings.php");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->form, body.fields);
    ASSERT_EQ(req->files.size(), 1);
    EXPECT_EQ(req->files[0].fieldName, QStringLiteral("logo"));
    EXPECT_EQ(req->files[0].fileName, QStringLiteral("logo.png"));
    EXPECT_EQ(req->files[0].content, QByteArray("\x89PNG\r\n\x1a\n\0binary", 14));
}

TEST_F(HttpTest, MultipartWithMissingFileFailsBeforeAnyRequest) {
    http::Multipart body;
    body.files = {http::FilePart{.fieldName = QStringLiteral("f"), .filePath = dir.filePath("absent.json"), .fileName = {}}};
    const http::Response r = runTask(http::postMultipart(http::endpointUrl(QStringLiteral("x.php")), body));
    // A file that cannot be read ends the request as a failed Response, so the caller needs no
    // separate error path for it.
    EXPECT_FALSE(r.replied());
    EXPECT_EQ(server->count(), 0);
}

TEST_F(HttpTest, BearerHeaderIsSentEvenWithoutToken) {
    server->reply("GET", "users.php", FakeReply::json({{"success", true}}));
    // The three calls differ in the last argument only: a token, an empty token, and none at all.
    // An empty token still sends the header, whereas leaving the argument out sends no header.
    runTask(http::get(http::endpointUrl(QStringLiteral("users.php")), 5s, QStringLiteral("t+k/=")));
    runTask(http::get(http::endpointUrl(QStringLiteral("users.php")), 5s, QString()));
    runTask(http::get(http::endpointUrl(QStringLiteral("users.php"))));
    const auto reqs = server->requests("users.php");
    // Fatal, because the checks below index the three recorded requests in the order they were
    // sent.
    ASSERT_EQ(reqs.size(), 3);
    EXPECT_EQ(reqs[0].header("Authorization"), QStringLiteral("Bearer t+k/="));
    // The server sees "Bearer " with its trailing blank trimmed, as HTTP allows.
    ASSERT_TRUE(reqs[1].header("Authorization"));
    EXPECT_EQ(reqs[1].header("Authorization")->trimmed(), QStringLiteral("Bearer"));
    EXPECT_FALSE(reqs[2].header("Authorization"));
}

TEST_F(HttpTest, ReplyCarriesStatusHeadersBodyAndJson) {
    FakeReply reply = FakeReply::json({{"success", false}, {"message", "Refusé"}}, 403);
    reply.headers = {{"X-Trace", "42"}};
    server->reply("GET", "a.php", reply);
    const http::Response r = runTask(http::get(http::endpointUrl(QStringLiteral("a.php"))));

    ASSERT_TRUE(r.replied()) << r.error.toStdString();
    // A 403 with a body still counts as replied: the status is reported, not turned into a
    // transport error.
    EXPECT_EQ(r.status, 403);
    // Sent as "X-Trace" and looked up in lower case, since header names do not depend on case.
    EXPECT_EQ(r.header("x-trace"), QByteArray("42"));
    ASSERT_TRUE(r.isJsonObject());
    EXPECT_EQ((*r.json)["message"], "Refusé");
}

struct CharsetCase {
    const char* name;
    QByteArray contentType;
    QByteArray body;
    QString expected;
};

// Two tests share these cases: one sends each body as it is, the other pads it until it is read on
// the worker.
class HttpCharsetTest : public EnvelopeTest, public ::testing::WithParamInterface<CharsetCase> {};

// The reply's tree is the one its text parses to; none when the text is no JSON.
void expectParsedAs(const http::Response& r, const QString& text) {
    // The false argument turns exceptions off, so bad input gives a discarded value instead. The
    // bare text Crème must leave no tree, while the same kind of word in quotes is a JSON string
    // and must give one, though it is not an object.
    const Json fromText = Json::parse(text.toStdString(), nullptr, false);
    if (fromText.is_discarded()) {
        EXPECT_FALSE(r.json);
    } else {
        ASSERT_TRUE(r.json);
        EXPECT_EQ(*r.json, fromText);
    }
}

// The body is parsed as the text it decodes to, whichever bytes carried it.
TEST_P(HttpCharsetTest, BodyIsDecodedByItsDeclaredCharset) {
    const CharsetCase& c = GetParam();
    server->reply("GET", "c.php", FakeReply::text(c.body, c.contentType));
    const http::Response r = runTask(http::get(http::endpointUrl(QStringLiteral("c.php"))));
    ASSERT_TRUE(r.replied()) << r.error.toStdString();
    EXPECT_EQ(r.text, c.expected);
    // Calling the decoder directly must give the same text as going through a request, so the two
    // paths cannot drift apart.
    EXPECT_EQ(http::decodeBody(c.body, c.contentType), c.expected);
    expectParsedAs(r, c.expected);
}

// Without a usable charset, valid UTF-8 is read as UTF-8 and anything else as Latin-1: the bytes
// e9 74 e9 are not valid UTF-8 and become "été". A declared UTF-8 is kept to even when a byte is
// malformed, so ff becomes U+FFFD instead of switching the whole body to Latin-1. A leading byte
// order mark is dropped, as it would otherwise stand before the JSON.
INSTANTIATE_TEST_SUITE_P(
    Charsets, HttpCharsetTest,
    ::testing::Values(
        CharsetCase{"Utf8Declared", "application/json; charset=utf-8", QByteArray("{\"m\":\"Cr\xc3\xa8me\"}"),
                    QStringLiteral("{\"m\":\"Crème\"}")},
        CharsetCase{"Latin1Declared", "text/html; charset=ISO-8859-1", QByteArray("Cr\xe8me"), QStringLiteral("Crème")},
        CharsetCase{"QuotedCharset", "text/plain; charset=\"iso-8859-1\"", QByteArray("\xe9t\xe9"), QStringLiteral("été")},
        CharsetCase{"NoCharsetValidUtf8", "application/json", QByteArray("\"\xc3\xa9t\xc3\xa9 \xe2\x82\xac\""),
                    QStringLiteral("\"été €\"")},
        CharsetCase{"NoCharsetLatin1Bytes", "application/json", QByteArray("\"\xe9t\xe9\""), QStringLiteral("\"été\"")},
        CharsetCase{"NoContentType", "", QByteArray("D\xe9p\xf4t"), QStringLiteral("Dépôt")},
        CharsetCase{"UnknownCharsetFallsBack", "text/plain; charset=x-nothing", QByteArray("\xc3\xa9"),
                    QStringLiteral("é")},
        CharsetCase{"Latin1DeclaredJson", "application/json; charset=ISO-8859-1", QByteArray("{\"m\":\"Cr\xe8me\"}"),
                    QStringLiteral("{\"m\":\"Crème\"}")},
        CharsetCase{"Utf8JsonAfterAByteOrderMark", "application/json; charset=utf-8",
                    QByteArray("\xef\xbb\xbf{\"m\":\"\xc3\xa9\"}"), QStringLiteral("{\"m\":\"é\"}")},
        CharsetCase{"Utf8DeclaredJsonWithAMalformedByte", "application/json; charset=utf-8",
                    QByteArray("{\"m\":\"a\xff\"}"), QStringLiteral("{\"m\":\"a\uFFFD\"}")}),
    [](const auto& info) { return std::string(info.param.name); });

// Turns the event loop until `done`, for at most five seconds.
bool eventually(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before any event is handled, so one that already holds returns at
    // once.
    while (!done()) {
        if (clock.elapsed() > 5000) return false;
        // The 5 ms is an upper bound, not a wait: with nothing pending the call returns and the
        // condition is tested again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}
// A body large enough to be read on the worker: the same bytes with whitespace after them, which
// changes neither the JSON nor whether it is JSON.
QByteArray padded(const QByteArray& body) { return body + QByteArray(256 * 1024, ' '); }

// The same rules hold for a body read off this thread: the text by its charset, the JSON from it,
// and a body that is no JSON left as its bytes.
TEST_P(HttpCharsetTest, ALargeBodyReadOnTheWorkerReadsAsASmallOne) {
    const CharsetCase& c = GetParam();
    const QByteArray body = padded(c.body);
    server->reply("GET", "c.php", FakeReply::text(body, c.contentType));
    const http::Response r = runTask(http::get(http::endpointUrl(QStringLiteral("c.php"))));
    ASSERT_TRUE(r.replied()) << r.error.toStdString();
    // The raw bytes are kept as they arrived, even where the text was decoded from another
    // charset.
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(r.text, c.expected + QString(256 * 1024, u' '));
    // Compares with the tree of the unpadded text, since trailing spaces add nothing to it. The
    // padded Crème is still no JSON and must have no tree.
    expectParsedAs(r, c.expected);
}

// The reads' pool held by one job until released, so that what is handed to it waits.
class HeldPool {
public:
    // Earlier jobs are waited for first, so the blocking job gets the single remaining thread
    // straight away and whatever is handed in later queues behind it.
    HeldPool() : _threads(worker_read::pool().maxThreadCount()) {
        worker_read::pool().waitForDone();
        worker_read::pool().setMaxThreadCount(1);
        // The job takes its own copy of the shared pointer, so the flag exists for as long as the
        // job reads it.
        worker_read::pool().start([released = _released] {
            while (!*released) std::this_thread::sleep_for(1ms);
        });
    }
    // The release has to come before the wait, or the wait would never end. The thread limit is
    // restored last because the pool is shared with the tests that follow.
    ~HeldPool() {
        release();
        worker_read::pool().waitForDone();
        worker_read::pool().setMaxThreadCount(_threads);
    }
    // May be called more than once: the destructor calls it again after a test has already done
    // so.
    void release() { *_released = true; }

private:
    // The pool's thread limit as it was before the hold.
    int _threads;
    // Atomic because the test's thread sets it while the pool's thread polls it.
    std::shared_ptr<std::atomic<bool>> _released = std::make_shared<std::atomic<bool>>(false);
};

// Builds n rows with ids from 1000 up. Written compactly a row takes about 65 bytes, so n = 2000
// makes a reply of some 130 KB, which the tests below rely on being large enough for the worker.
Json productsReply(int n) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i)
        list.push_back({{"id", 1000 + i}, {"name", "Crème n°" + std::to_string(i)}, {"price", "1500.00"}, {"stock", 12.5}});
    return {{"success", true}, {"data", list}};
}

// A large reply waits for the worker to parse it; a small one is read where it arrives, even
// while every worker is busy. Once the worker is free the large one ends with its whole tree.
TEST_F(HttpTest, OnlyALargeReplyIsParsedOnTheWorker) {
    const Json large = productsReply(2000);
    server->reply("GET", "products.php", FakeReply::json(large));
    server->reply("GET", "login.php", FakeReply::json({{"success", true}, {"message", "Bienvenue"}}));
    HeldPool held;
    std::optional<http::Response> got;
    // The target is a parameter, which the coroutine copies into its own frame; a capture would
    // live in the lambda object instead.
    auto fetch = [](std::optional<http::Response>* into) -> QCoro::Task<void> {
        auto fetching = http::get(http::endpointUrl(QStringLiteral("products.php")));
        *into = co_await fetching;
    };
    // A QCoro task starts when it is created, so the request is under way although nothing awaits
    // it yet. got stays empty until the coroutine resumes with the response.
    auto fetching = fetch(&got);
    // Makes sure the large request has reached the server before the small one is sent.
    ASSERT_TRUE(eventually([&] { return server->last("products.php").has_value(); }));

    const http::Response small = runTask(http::get(http::endpointUrl(QStringLiteral("login.php"))));
    ASSERT_TRUE(small.isJsonObject());
    EXPECT_EQ((*small.json)["message"], "Bienvenue");
    QTest::qWait(50); // ample for the large body to have arrived: it waits for its parse
    // Still empty, so the parse is queued behind the held job and was not done on this thread.
    EXPECT_FALSE(got);

    held.release();
    // The loop has to turn here: the coroutine resumes on this thread once the worker has
    // finished.
    ASSERT_TRUE(eventually([&] { return got.has_value(); }));
    ASSERT_TRUE(got->isJsonObject()) << got->error.toStdString();
    EXPECT_EQ(*got->json, large);
    EXPECT_EQ(http::toServiceResult(*got).data.size(), 2000u);
}

// A request started for an object (a screen) that checks it is still there once the reply is
// read, as the screens' tasks do.
QCoro::Task<void> fetchFor(QPointer<QObject> owner, QUrl url, bool* ended) {
    // The owner is held through a QPointer, which turns null when the object is deleted.
    auto fetching = http::get(std::move(url));
    const http::Response r = co_await fetching;
    // The test belongs after the await, because the owner may go while the coroutine is suspended.
    // ended is set in both cases, so a caller can tell that the request finished even without an
    // owner.
    if (owner) owner->setProperty("lignes", int(http::toServiceResult(r).data.size()));
    *ended = true;
}

// The owner goes while the worker parses its reply: the request still ends, on this thread,
// and nothing reaches the owner.
TEST_F(HttpTest, ARequestWhoseOwnerGoesDuringTheParseEndsWithoutIt) {
    server->reply("GET", "products.php", FakeReply::json(productsReply(2000)));
    bool ended = false;
    auto* owner = new QObject;
    {
        // The scope lifts the hold before the second request below, whose reply needs the worker
        // as well.
        HeldPool held;
        auto task = fetchFor(QPointer<QObject>(owner), http::endpointUrl(QStringLiteral("products.php")), &ended);
        ASSERT_TRUE(eventually([&] { return server->last("products.php").has_value(); }));
        QTest::qWait(50);
        // Proves that the deletion on the next line falls while the parse is still waiting;
        // otherwise the test would pass without covering that moment.
        ASSERT_FALSE(ended);
        delete owner;
        // Released only after the owner is gone, so the reply is read for an object that no longer
        // exists.
        held.release();
        ASSERT_TRUE(eventually([&] { return ended; }));
    }
    // Polled rather than read once, since the count need not drop in the same turn of the loop in
    // which the coroutine ended.
    EXPECT_TRUE(eventually([] { return http::requestsInFlight() == 0; }));

    // With an owner that stays, the same reply reaches it whole.
    QObject stays;
    // Reset, or the wait below would succeed at once on the first request's end.
    ended = false;
    auto again = fetchFor(QPointer<QObject>(&stays), http::endpointUrl(QStringLiteral("products.php")), &ended);
    ASSERT_TRUE(eventually([&] { return ended; }));
    EXPECT_EQ(stays.property("lignes").toInt(), 2000);
}

TEST_F(HttpTest, WholeRequestTimeOutAbortsASlowServer) {
    server->reply("GET", "slow.php", FakeReply::json({{"success", true}}).after(3s));
    const auto start = std::chrono::steady_clock::now();
    const http::Response r = runTask(http::get(http::endpointUrl(QStringLiteral("slow.php")), 300ms));
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_FALSE(r.replied());
    EXPECT_TRUE(r.timedOut);
    // The lower bound shows that the limit ended the request and not an immediate error; it lies a
    // little under 300 ms to allow for coarse timers. The upper bound is below the server's 3 s
    // delay, so the reply was not waited for.
    EXPECT_GE(elapsed, 250ms);
    EXPECT_LT(elapsed, 2s);
    // A read that timed out is not sent a second time either.
    EXPECT_EQ(server->count("slow.php"), 1);
}

// A server that keeps sending never trips an inactivity limit: only a whole-exchange limit ends it.
TEST_F(HttpTest, TimeOutCoversAReplyThatKeepsTrickling) {
    // The body is at least 111 bytes, so at 50 ms a byte it needs more than 5 s, while no single
    // gap comes near the 500 ms limit.
    FakeReply reply = FakeReply::json({{"data", std::string(100, 'x')}});
    reply.byteInterval = 50ms;
    server->reply("GET", "trickle.php", reply);
    const auto start = std::chrono::steady_clock::now();
    const http::Response r = runTask(http::get(http::endpointUrl(QStringLiteral("trickle.php")), 500ms));
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.replied());
    EXPECT_LT(elapsed, 2s);
}

struct FailureCase {
    const char* name;
    FakeReply reply;
    // When true, the reply is ignored and the request goes to a port nothing listens on.
    bool refused;
};

class HttpFailureTest : public EnvelopeTest, public ::testing::WithParamInterface<FailureCase> {};

// No reply at all: the text says why, and carries nothing of the query the URL had.
TEST_P(HttpFailureTest, TransportFailureTextsCarryNoQuery) {
    const FailureCase& c = GetParam();
    // The override has to come before endpointUrl below, which builds the address from the base
    // configured at that moment.
    if (c.refused) AppConfig::setServerBaseUrlOverride(refusedBaseUrl());
    else server->reply("GET", "f.php", c.reply);
    const QUrl url = http::endpointUrl(QStringLiteral("f.php"), {{QStringLiteral("token"), QStringLiteral("s3cr3t+tok")}});
    const http::Response r = runTask(http::get(url, 500ms));

    EXPECT_FALSE(r.replied());
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.error.isEmpty());
    const ServiceResult s = http::toServiceResult(r);
    EXPECT_FALSE(s.success);
    EXPECT_TRUE(s.message.startsWith(QStringLiteral("Erreur réseau: "))) << s.message.toStdString();
    EXPECT_FALSE(s.message.contains(QStringLiteral("token=")));
    // Searches for the part of the token before its '+', so a leak is found whether or not the
    // plus was encoded.
    EXPECT_FALSE(s.message.contains(QStringLiteral("s3cr3t")));
}

// TimedOut answers after 4 s, far past the 500 ms the test allows.
INSTANTIATE_TEST_SUITE_P(Failures, HttpFailureTest,
                         ::testing::Values(FailureCase{"Refused", {}, true},
                                           FailureCase{"Dropped", FakeReply::dropped(), false},
                                           FailureCase{"TimedOut", FakeReply::json({}).after(4s), false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A connection that drops after the server took the request: a write goes out once per attempt
// (the transport must not send it again by itself), whatever its body; a read may be repeated.
struct OnceCase {
    const char* name;
    // The method the server expects; it must match what send uses, or the scripted drop would not
    // apply.
    const char* method;
    // Builds and sends the write, so each case can use its own kind of body.
    std::function<QCoro::Task<http::Response>(QUrl)> send;
};

class HttpOncePerAttemptTest : public EnvelopeTest, public ::testing::WithParamInterface<OnceCase> {};

TEST_P(HttpOncePerAttemptTest, AWriteWhoseConnectionDropsIsSentOnce) {
    const OnceCase& c = GetParam();
    server->reply(c.method, "pay.php", FakeReply::dropped());
    const http::Response r = runTask(c.send(http::endpointUrl(QStringLiteral("pay.php"))));

    EXPECT_FALSE(r.replied());
    // The error holds the bare reason; "Erreur réseau: " is put before it only when it becomes a
    // ServiceResult.
    EXPECT_TRUE(r.error.startsWith(QStringLiteral("connexion fermée par le serveur"))) << r.error.toStdString();
    QTest::qWait(50); // a re-send would come within milliseconds
    EXPECT_EQ(server->count("pay.php"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, HttpOncePerAttemptTest,
    ::testing::Values(
        OnceCase{"Json", "POST", [](QUrl u) { return http::postJson(std::move(u), Json{{"montant", 2000}}); }},
        OnceCase{"Form", "POST",
                 [](QUrl u) { return http::postForm(std::move(u), {{QStringLiteral("montant"), QStringLiteral("2000")}}); }},
        OnceCase{"Multipart", "POST",
                 [](QUrl u) {
                     http::Multipart body;
                     body.fields.append({QStringLiteral("montant"), QStringLiteral("2000")});
                     return http::postMultipart(std::move(u), body);
                 }},
        OnceCase{"Put", "PUT",
                 [](QUrl u) {
                     // Goes through the general send, with the method set by hand, to cover a
                     // write other than POST.
                     http::Request r;
                     r.method = http::Method::Put;
                     r.url = std::move(u);
                     r.body = Json{{"id", 1}};
                     return http::send(std::move(r));
                 }},
        OnceCase{"EmptyPost", "POST",
                 [](QUrl u) {
                     // No body is set, so the rule is also checked for a POST with nothing to
                     // carry.
                     http::Request r;
                     r.method = http::Method::Post;
                     r.url = std::move(u);
                     return http::send(std::move(r));
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// A redirect to another origin (here another port) is never followed: neither the bearer,
// the query token nor a posted password reaches the other host, whatever the status.
TEST_F(HttpTest, RedirectsToAnotherOriginAreFailuresAndSendNothingThere) {
    FakeServer other;
    // The empty method serves GET and POST alike. This server would accept the login, so a
    // redirect that was followed would show up as a success.
    other.reply("", "login.php", FakeReply::json({{"success", true}, {"token", "stolen"}}));
    // Same host and path as the first server: the port alone makes it another origin.
    const QByteArray target = (other.endpointsUrl() + QStringLiteral("login.php")).toUtf8();
    const Json body = {{"email", "a@b.cd"}, {"password", "s3cr3t"}};
    // 307 and 308 repeat the method and the body at the new address, so following one would hand
    // over the password; 301 to 303 may turn a POST into a GET.
    for (const int status : {301, 302, 303, 307, 308}) {
        for (const bool post : {false, true}) {
            SCOPED_TRACE(std::to_string(status) + (post ? " POST" : " GET"));
            FakeReply redirect = FakeReply::empty(status);
            redirect.headers = {{"Location", target}};
            server->reply("", "login.php", redirect);
            const QUrl url = http::endpointUrl(QStringLiteral("login.php"), {{QStringLiteral("token"), QStringLiteral("tok")}});
            const http::Response r = post ? runTask(http::postJson(url, body, 5s, QStringLiteral("tok")))
                                          : runTask(http::get(url, 5s, QStringLiteral("tok")));

            EXPECT_FALSE(r.replied());
            const ServiceResult s = http::toServiceResult(r);
            EXPECT_FALSE(s.success);
            // The address in brackets is that of the server that was asked, not of the redirect's
            // target.
            EXPECT_EQ(s.message, QStringLiteral("Erreur réseau: redirection vers un autre serveur refusée (127.0.0.1:%1)")
                                     .arg(server->port()));
            // Counts requests over all rounds so far, to any endpoint, so one stray request fails
            // every later round too.
            EXPECT_EQ(other.count(), 0);
        }
    }
}

TEST_F(HttpTest, ARedirectWithinTheSameServerIsFollowed) {
    FakeReply redirect = FakeReply::empty(307);
    // A relative Location stays on the same origin. With 307 the POST must arrive at login2.php
    // with its method and JSON body intact.
    redirect.headers = {{"Location", "/kesoru_api/endpoints/login2.php"}};
    server->reply("POST", "login.php", redirect);
    server->reply("POST", "login2.php", FakeReply::json({{"success", true}}));

    const http::Response r = runTask(http::postJson(http::endpointUrl(QStringLiteral("login.php")), {{"email", "a@b.cd"}}));

    ASSERT_TRUE(r.replied()) << r.error.toStdString();
    EXPECT_EQ(r.status, 200);
    const auto req = server->last("login2.php");
    ASSERT_TRUE(req && req->json);
    EXPECT_EQ(*req->json, (Json{{"email", "a@b.cd"}}));
}

// Looks at success and message only; a refusal and an invalid reply both have success false and
// differ here by their text.
struct DecodeCase {
    const char* name;
    FakeReply reply;
    bool success;
    QString message;
};

class ServiceResultTest : public EnvelopeTest, public ::testing::WithParamInterface<DecodeCase> {};

// Server clients read the body whatever the status; only a JSON object is a reply.
TEST_P(ServiceResultTest, RepliesAreReadWhateverTheirStatus) {
    const DecodeCase& c = GetParam();
    server->reply("GET", "r.php", c.reply);
    const ServiceResult s = http::toServiceResult(runTask(http::get(http::endpointUrl(QStringLiteral("r.php")))));
    EXPECT_EQ(s.success, c.success);
    EXPECT_EQ(s.message, c.message);
}

// An absent message is read as empty text, whether the reply is accepted or refused. EmptyList is
// valid JSON but not an object, so it gets the same text as an HTML page or an empty body.
INSTANTIATE_TEST_SUITE_P(
    Replies, ServiceResultTest,
    ::testing::Values(
        DecodeCase{"Accepted", FakeReply::json({{"success", true}, {"message", "OK"}}), true, QStringLiteral("OK")},
        DecodeCase{"RefusedWith500", FakeReply::json({{"success", false}, {"message", "Interdit"}}, 500), false,
                   QStringLiteral("Interdit")},
        DecodeCase{"SuccessAsText", FakeReply::json({{"success", "true"}}), false, QString()},
        DecodeCase{"NoMessage", FakeReply::json({{"success", true}}), true, QString()},
        DecodeCase{"EmptyList", FakeReply::text("[]", "application/json"), false, QStringLiteral("Réponse serveur invalide")},
        DecodeCase{"HtmlPage", FakeReply::text("<html><body>Fatal error</body></html>", "text/html", 500), false,
                   QStringLiteral("Réponse serveur invalide")},
        DecodeCase{"EmptyBody", FakeReply::empty(200), false, QStringLiteral("Réponse serveur invalide")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpTest, ServiceResultKeepsTheWholeReply) {
    server->reply("GET", "s.php", FakeReply::json({{"success", true}, {"data", {{"usd_rate", 2800.0}}}, {"is_admin", true}}));
    const ServiceResult s = http::toServiceResult(runTask(http::get(http::endpointUrl(QStringLiteral("s.php")))));
    ASSERT_TRUE(s.success);
    // Checked through its text, as an integer 2800 would be written "2800": the rate must stay a
    // real all the way through.
    EXPECT_EQ(s.data["usd_rate"].dump(), "2800.0");
    EXPECT_EQ(s.toMap()["is_admin"], true);
    // The reply had no message; the map still has the key, with an empty text.
    EXPECT_EQ(s.toMap()["message"], "");
}

TEST(HttpText, RedactUrlsRemovesEveryQuery) {
    const QString text = QStringLiteral("Error transferring http://h:8/kesoru_api/endpoints/a.php?token=abc+d&x=1 - "
                                        "server replied: Not Found; retry https://h/b.php?id=2&token=zz");
    const QString out = http::redactUrls(text);
    // Each query is cut up to the next blank or the end of the text, and the words around the
    // addresses stay as they were.
    EXPECT_EQ(out, QStringLiteral("Error transferring http://h:8/kesoru_api/endpoints/a.php - server replied: Not Found; "
                                  "retry https://h/b.php"));
    // A token outside any address is removed too; the blanks on both sides of it remain, hence the
    // two spaces.
    EXPECT_EQ(http::redactUrls(QStringLiteral("bad token=abc here")), QStringLiteral("bad  here"));
}

TEST(HttpText, RealsAreWrittenShortestWithAPointZeroForWholeNumbers) {
    // The pairs around the change of notation matter most: 1e20 is written out in full and 1e21
    // with an exponent, 0.000001 in full and 1e-7 with an exponent. A third gets 16 digits, the
    // fewest that read back as the same double.
    const std::pair<double, const char*> cases[] = {{2800, "2800.0"}, {2750.5, "2750.5"}, {12.5, "12.5"}, {0.1, "0.1"},
                                                    {-3, "-3.0"},     {0, "0.0"},         {1e21, "1e+21"},
                                                    {0.0001, "0.0001"}, {-0.00025, "-0.00025"}, {1.5e-7, "1.5e-7"},
                                                    {1e-7, "1e-7"},   {0.000001, "0.000001"}, {123456789012.25, "123456789012.25"},
                                                    {1e20, "100000000000000000000.0"}, {1.0 / 3, "0.3333333333333333"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(http::formatReal(value), QString::fromLatin1(text)) << text;
}

TEST(HttpText, FailureTexts) {
    // Screens and tests compare these texts literally, including the missing space before the
    // colon.
    EXPECT_EQ(http::networkErrorMessage(QStringLiteral("x")), QStringLiteral("Erreur réseau: x"));
    EXPECT_EQ(http::invalidReplyMessage(), QStringLiteral("Réponse serveur invalide"));
    EXPECT_EQ(http::serverErrorMessage(500), QStringLiteral("Erreur serveur (500)"));
}

TEST_F(HttpTest, EndpointAddressFollowsTheConfiguredBaseUrl) {
    // The base has no trailing slash and a path of its own: the separator is added and "root" is
    // kept.
    AppConfig::setServerBaseUrlOverride(QStringLiteral("https://example.test/root"));
    EXPECT_EQ(http::endpointUrl(QStringLiteral("ping.php")).toString(),
              QStringLiteral("https://example.test/root/kesoru_api/endpoints/ping.php"));
    // The pair is added after the existing x=1 instead of replacing it. FullyEncoded shows the
    // address as it is sent, with the plus as %2B.
    EXPECT_EQ(http::withQuery(QUrl(QStringLiteral("https://h/a.php?x=1")), {{QStringLiteral("t"), QStringLiteral("+")}})
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("https://h/a.php?x=1&t=%2B"));
}

} // namespace
