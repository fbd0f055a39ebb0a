/*
 * Checks that FetchedList reads a reply's "data" exactly as a full parse of the same text does.
 * Each row of the table gives a body and a content type; the test builds a reply from them, reads
 * it as a tree, then through FetchedList, and compares the elements, the failure text, the success
 * state and the message. The tree is the reference, so a row states just the size and the failure
 * it expects. A new case needs no more than a new row.
 */
#include "core/http.h"
#include "core/reply_reading.h"
#include "services/sync/fetched_list.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kesoru::test {
namespace {

using sync::FetchedList;

// The status is fixed at 200, so what fails in these tests fails because of the body. An empty
// content type leaves the header off altogether.
http::Response replyOf(const std::string& body, const QByteArray& contentType) {
    http::Response r;
    r.status = 200;
    r.body = QByteArray::fromStdString(body);
    if (!contentType.isEmpty()) r.headers.append({"Content-Type", contentType});
    return r;
}

// What the list read as one tree gives: the reply's text parsed, its "data" taken as the fetch
// takes it. Empty text: the read must throw that text.
struct TreeReading {
    // Starts as an empty list, so a missing or null "data" reads as no elements and not as a
    // failure.
    Json list = Json::array();
    std::string failure;
    bool saysFailed = false;
    QString message;
};
TreeReading treeReading(const http::Response& r) {
    TreeReading t;
    // With exceptions turned off, a text that does not parse gives a discarded value instead of
    // throwing. The body is decoded first, so the declared charset plays the same part here as in
    // the read under test.
    const Json body = Json::parse(http::decodeBody(r.body, r.header("Content-Type")).toStdString(), nullptr, false);
    if (!body.is_discarded()) {
        // Taken before the shape of "data" is looked at, because a reply may say it failed and
        // still carry a list.
        t.saysFailed = saysFailed(body);
        t.message = replyMessage(body);
    }
    // Invalid text and valid JSON that is no object get the same failure: a bare list at the top
    // is refused even if its elements are fine.
    if (body.is_discarded() || !body.is_object()) t.failure = "Réponse serveur invalide";
    else if (const auto it = body.find("data"); it != body.end() && !it->is_null()) {
        if (it->is_array()) t.list = *it;
        else t.failure = "data n'est pas une liste";
    }
    return t;
}

struct ListCase {
    const char* name;
    std::string body;
    QByteArray contentType;
    size_t size;         // the elements read
    const char* failure; // empty: read
};

// The cases go from kinds of values to bounds, charsets, broken texts and the success member. In
// the first, "data" holds an object, 7, a text, null, a nested list and an empty object, hence
// size 6; its big number is the largest unsigned 64-bit value, which a signed read would spoil.
// CutShort fails as a whole although its first element is complete: a reply is read entirely or
// not at all.
const ListCase kListCases[] = {
    {"KindsOfValues",
     R"({"success":true,"data":[{"id":44,"nom":"Élève \"K\" \u00e9","n":-3,"big":18446744073709551615,"x":1.5,
         "one":1.0,"far":1e300,"none":null,"yes":false,"deep":{"a":[1,{"b":null,"c":[]}],"d":{}}},7,"texte",null,[1,[2]],{}],
         "message":"ok"})",
     "application/json", 6, ""},
    {"MembersAroundTheListWithListsOfTheirOwn",
     R"({"meta":{"data":[{"id":9}],"n":[1,2]},"data":[{"id":1,"data":[{"id":8}]}],"after":[{"id":2},[3]],"z":{"data":5}})",
     "application/json", 1, ""},
    {"AKeyGivenTwiceKeepsItsLastValue", R"({"data":[{"id":1,"nom":"a","id":2}],"data":[{"id":3},{"id":4}]})", "", 2, ""},
    {"AListReplacedByNull", R"({"data":[{"id":1}],"data":null})", "", 0, ""},
    // Each element is read back from where it lies in the text: spaces, lines, a value ending right
    // on its closing brace, and closing characters inside texts must not move its bounds.
    {"ElementsAmongSpacesAndLines",
     "{ \"data\" :\r\n [ {\"nom\":\"a}]\\\"b{\" , \"n\" : 12 } ,\n\t{\"n\":-1.5e3}\n,{\"l\":[1 ,{\"m\":true} ] },12 ,\"}\" ] \n}",
     "application/json", 5, ""},
    {"EmptyList", R"({"success":true,"data":[]})", "application/json", 0, ""},
    {"NoList", R"({"success":false,"message":"Accès refusé"})", "application/json", 0, ""},
    {"NullList", R"({"success":true,"data":null})", "application/json", 0, ""},
    {"Latin1Declared", "{\"data\":[{\"nom\":\"\xC9l\xE8ve\"}]}", "application/json; charset=ISO-8859-1", 1, ""},
    {"NoValidUtf8IsReadAsLatin1", "{\"data\":[{\"nom\":\"\xE9\"}]}", "application/json", 1, ""},
    {"Utf8Declared", "{\"data\":[{\"nom\":\"\xC3\x89l\xC3\xA8ve\"}]}", "application/json; charset=utf-8", 1, ""},
    {"NotJson", "<html>Erreur</html>", "text/html", 0, "Réponse serveur invalide"},
    {"EmptyBody", "", "", 0, "Réponse serveur invalide"},
    {"CutShort", R"({"data":[{"id":1},{"id":)", "application/json", 0, "Réponse serveur invalide"},
    {"TrailingText", R"({"data":[{"id":1}]} et plus)", "application/json", 0, "Réponse serveur invalide"},
    {"AListAtTheTop", R"([{"id":1}])", "application/json", 0, "Réponse serveur invalide"},
    {"TextAtTheTop", R"("data")", "application/json", 0, "Réponse serveur invalide"},
    {"RefusedWithItsList", R"({"success":false,"message":"Session expirée","data":[{"id":1},{"id":2}]})",
     "application/json", 2, ""},
    {"NoSuccessAtAll", R"({"data":[{"id":1,"success":false}],"meta":{"success":false,"message":"x"}})", "", 1, ""},
    {"SuccessGivenTwiceKeepsItsLast", R"({"success":true,"data":[{"id":1}],"success":false})", "", 1, ""},
    {"SuccessAsText", R"({"success":"true","data":[]})", "", 0, ""},
    {"SuccessAsANumber", R"({"success":1,"message":"ok","data":[{"id":1}]})", "", 1, ""},
    {"SuccessNull", R"({"success":null,"message":12,"data":[]})", "", 0, ""},
    {"SuccessAndMessageAsObjects",
     R"({"success":{"ok":true},"data":[{"id":1}],"message":{"texte":"non","codes":[1,{"a":"}"}]}})", "", 1, ""},
    {"DataAnObject", R"({"data":{"id":1}})", "application/json", 0, "data n'est pas une liste"},
    {"DataAText", R"({"data":"[]"})", "application/json", 0, "data n'est pas une liste"},
    {"DataANumber", R"({"data":0})", "application/json", 0, "data n'est pas une liste"},
};

class FetchedListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(FetchedListTest, ReadsAsTheTreeReadsIt) {
    const ListCase& c = GetParam();
    const http::Response reply = replyOf(c.body, c.contentType);
    const TreeReading tree = treeReading(reply);
    // Holds the table against the reference first, so a mistaken case is reported as such and not
    // blamed on the reader.
    ASSERT_EQ(tree.failure, c.failure) << "the case's own reading";
    if (*c.failure) {
        try {
            (void)FetchedList::read(reply, "data");
            // FAIL records the failure and returns from the test; it throws nothing here, so the
            // catch below does not swallow it.
            FAIL() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.failure);
        }
        // A failed read gives no list, so there is nothing left to compare.
        return;
    }
    const FetchedList list = FetchedList::read(reply, "data");
    // An assertion that stops the test, since the loop indexes both lists up to this size.
    ASSERT_EQ(list.size(), c.size);
    ASSERT_EQ(tree.list.size(), c.size);
    for (size_t i = 0; i < list.size(); ++i) {
        // Equal values, and the same text: key order, and kinds (1.0 stays a decimal).
        EXPECT_EQ(list[i], tree.list[i]) << i;
        // JSON equality takes 1 and 1.0 as equal, so the text and the type are compared too.
        EXPECT_EQ(list[i].dump(), tree.list[i].dump()) << i;
        EXPECT_EQ(list[i].type(), tree.list[i].type()) << i;
    }
    EXPECT_EQ(sync::wholeList(list), tree.list);
    // Whether the reply says it failed, and its message, are read beside the list as the tree has them.
    EXPECT_EQ(list.saysFailed(), tree.saysFailed);
    // Members of the same name deeper down must not count: in NoSuccessAtAll both "success" and
    // "message" lie inside other values.
    EXPECT_EQ(list.message(), tree.message);
}

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Bodies, FetchedListTest, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kesoru::test
