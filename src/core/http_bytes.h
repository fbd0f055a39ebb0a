#pragma once

// A reply kept as the bytes that came, for a caller that reads a large body as it goes (a list of
// tens of thousands of records) rather than as one decoded text and one parsed tree.

#include "core/http.h"

#include <QCoro/QCoroTask>

namespace kesoru::http {

// From this size a reply's body is read (decoded, parsed, checked) on a worker: about half a
// millisecond of parse on the interface thread, where the hop there and back costs some thirty
// microseconds. Smaller ones (the answers to writes and sign-ins) stay inline, never queued
// behind a long read on the workers.
inline constexpr qsizetype kReadOnWorkerFrom = 16 * 1024;

// As send(), but `text` stays empty and `json` none: only `body` holds the reply.
QCoro::Task<Response> sendForBytes(Request request);
// Whether the body, read as UTF-8, may be its text: no charset declared or a UTF-8 one, and no
// byte order mark. Bytes that are no valid UTF-8 are then read as Latin-1 (decodeBody).
bool bytesMayBeText(const Response& response);

} // namespace kesoru::http
