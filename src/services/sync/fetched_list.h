#pragma once

// A fetched list read from the reply's bytes: the whole text is checked once, and each element is
// kept as where it lies in the text, read into its tree only when the merge reaches it. A family
// of tens of thousands of records is never held as one tree (50,000 pupils: the reply's 12 MB,
// where the tree took 55 MB), nor built twice.

#include "core/http.h"
#include "core/json.h"
#include "services/sync/server_call.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <QByteArray>

#include <cstdint>
#include <utility>
#include <vector>

namespace kesoru::sync {

class FetchedList {
public:
    // The list under `key` of a reply's body: absent or null is empty. Throws "Réponse serveur
    // invalide" when the body is no JSON object, "<key> n'est pas une liste" when the value is
    // anything else but a list. The body is read as its declared charset says, as send() reads it.
    static FetchedList read(const http::Response& response, const char* key);

    // Whether the reply says it failed (saysFailed), and its message, read beside the list.
    bool saysFailed() const;
    QString message() const;

    size_t size() const { return _ends.size(); }
    bool empty() const { return _ends.empty(); }
    // The element as the reply held it.
    Json operator[](size_t i) const;

private:
    friend class ListReader;
    // Where element i lies in the text: an object or a list by its span; another value (rare: the
    // merge refuses it) is kept as it was read, its span empty.
    struct Span {
        size_t start = 0, end = 0;
    };
    QByteArray _text; // the reply's bytes, shared with it, or their decoded text
    std::vector<Span> _ends;
    std::vector<std::pair<size_t, Json>> _values; // by element, in order
    Json _envelope = Json::object();              // the reply's "success" and "message"
};

// The list as one tree, for what needs every record at once (the reconciler, while a row waits on
// the records); the merge's own reading of a tree is the tree itself.
Json wholeList(const FetchedList& list);

// A fetch's reply that says it failed (saysFailed) throws its message: nothing of it is merged,
// and the fetch logs it as its other failures.
void refuseFailed(const Reply& reply);

// As send(), the reply's body left as its bytes (http::sendForBytes): the one way a call becomes
// a request is send()'s.
QCoro::Task<http::Response> sendForBytes(Call call);

} // namespace kesoru::sync
