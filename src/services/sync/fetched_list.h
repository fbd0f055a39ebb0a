#pragma once

// A fetched list read from the reply's bytes one element at a time, each element kept packed
// (MessagePack) as soon as it is read: a family of tens of thousands of records is never held as
// one decoded text and one tree (50,000 pupils: about 10 MB packed, where the tree took 55 MB).
// An element is unpacked when the merge reaches it.

#include "core/http.h"
#include "core/json.h"
#include "services/sync/server_call.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kesoru::sync {

class FetchedList {
public:
    // The list under `key` of a reply's body: absent or null is empty. Throws "Réponse serveur
    // invalide" when the body is no JSON object, "<key> n'est pas une liste" when the value is
    // anything else but a list. The body is read as its declared charset says, as send() reads it.
    static FetchedList read(const http::Response& response, const char* key);

    size_t size() const { return _ends.size(); }
    bool empty() const { return _ends.empty(); }
    // The element as the reply held it.
    Json operator[](size_t i) const;

private:
    friend class ListReader;
    std::vector<std::uint8_t> _packed;
    std::vector<size_t> _ends; // element i ends there, and starts where element i - 1 ends
};

// The list as one tree, for what needs every record at once (the reconciler, while a row waits on
// the records); the merge's own reading of a tree is the tree itself.
Json wholeList(const FetchedList& list);

// As send(), the reply's body left as its bytes (http::sendForBytes): the one way a call becomes
// a request is send()'s.
QCoro::Task<http::Response> sendForBytes(Call call);

} // namespace kesoru::sync
