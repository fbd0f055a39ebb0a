/*
 * Judges a server reply by its success flag and extracts its message, tolerating replies that are
 * not objects.
 */
#include "core/reply_reading.h"

namespace kesoru {

bool acceptedReply(const Json& reply) {
    if (!reply.is_object()) return false;
    const auto it = reply.find("success");
    // The type test must precede get, which throws when the value is not a boolean.
    return it != reply.end() && it->is_boolean() && it->get<bool>();
}

bool saysFailed(const Json& reply) { return reply.is_object() && reply.contains("success") && !acceptedReply(reply); }

QString replyMessage(const Json& reply) {
    if (!reply.is_object()) return {};
    const auto it = reply.find("message");
    if (it == reply.end() || it->is_null()) return {};
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

} // namespace kesoru
