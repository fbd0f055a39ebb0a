#pragma once

#include "core/json.h"

#include <gtest/gtest.h>

namespace kesoru::test {

// A create's body without its idempotency key, which must be there.
inline Json withoutKey(Json body) {
    EXPECT_TRUE(body.is_object() && body.contains("client_uuid") && body["client_uuid"].is_string() &&
                !body["client_uuid"].get<std::string>().empty())
        << body.dump();
    if (body.is_object()) body.erase("client_uuid");
    return body;
}

} // namespace kesoru::test
