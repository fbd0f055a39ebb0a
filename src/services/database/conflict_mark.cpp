/*
 * Packs a conflict's message and candidate records into one text column value and reads them back,
 * accepting plain messages too.
 */
#include "services/database/conflict_mark.h"

namespace kesoru {

namespace {
std::optional<Json> markObject(const QString& stored) {
    if (!stored.startsWith(QLatin1Char('{'))) return std::nullopt;
    // Exceptions are off: malformed JSON gives a discarded value, which fails the object test
    // below, so a message that merely starts with a brace is still shown as plain text.
    Json mark = Json::parse(toStd(stored), nullptr, false);
    if (!mark.is_object() || !mark.contains("message") || !mark["message"].is_string()) return std::nullopt;
    return mark;
}
} // namespace

QString conflictMark(const QString& message, const Json& candidates) {
    // An empty array is still kept as an object.
    if (!candidates.is_array()) return message;
    return toQString(Json{{"message", toStd(message)}, {"candidates", candidates}}.dump());
}

QString conflictMessageOf(const QString& stored) {
    const std::optional<Json> mark = markObject(stored);
    return mark ? toQString((*mark)["message"].get<std::string>()) : stored;
}

std::optional<Json> conflictMarkCandidates(const QString& stored) {
    const std::optional<Json> mark = markObject(stored);
    if (!mark || !mark->contains("candidates") || !(*mark)["candidates"].is_array()) return std::nullopt;
    return (*mark)["candidates"];
}

} // namespace kesoru
