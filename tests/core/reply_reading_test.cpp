#include "core/reply_reading.h"

#include <gtest/gtest.h>

using namespace kesoru;

// Every client and the engine read a reply's acceptance and message through these two: a server
// that writes "true" as text or 1 has refused, whatever else the reply holds.
TEST(ReplyReading, OnlyTheBooleanTrueAccepts) {
    struct Case {
        const char* reply;
        bool accepted;
    } cases[] = {
        {R"({"success":true})", true},          {R"({"success":true,"data":null})", true},
        {R"({"success":false})", false},        {R"({"success":"true"})", false},
        {R"({"success":1})", false},            {R"({"success":null})", false},
        {R"({"data":[],"message":"ok"})", false}, {R"([{"success":true}])", false},
        {R"("success")", false},                {"null", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(acceptedReply(Json::parse(c.reply)), c.accepted);
    }
}

TEST(ReplyReading, TheMessageAsText) {
    struct Case {
        const char* reply;
        const char* message;
    } cases[] = {
        {R"({"message":"Stock insuffisant"})", "Stock insuffisant"},
        {R"({"message":""})", ""},
        {R"({"message":null})", ""},
        {R"({"success":false})", ""},
        {R"({"message":42})", "42"},
        {R"({"message":{"code":3}})", R"({"code":3})"},
        {R"({"message":"Déjà payé"})", "Déjà payé"},
        {R"(["message"])", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(replyMessage(Json::parse(c.reply)), QString::fromUtf8(c.message));
    }
}
