#include "services/sync/fetched_list.h"

#include "core/http_bytes.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace kesoru::sync {

// Reads the body's events: the top level must be an object; the list under its key is built
// one element at a time, packed, then dropped. Every other member is passed over.
class ListReader {
public:
    using string_t = Json::string_t;
    ListReader(const char* key, FetchedList& out) : _key(key), _out(out) {}

    bool null() { return value(Json()); }
    bool boolean(bool v) { return value(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return value(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return value(Json(v)); }
    bool number_float(Json::number_float_t v, const string_t&) { return value(Json(v)); }
    bool string(string_t& v) { return value(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return value(Json::binary(std::move(v))); }
    bool start_object(size_t) { return open(Json::object()); }
    bool start_array(size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(string_t& k) {
        if (_depth == 1) {
            _atKey = k == _key;
            // A key given twice is read as its last value, as the tree keeps it.
            if (_atKey) {
                _list = List::absent;
                _out = FetchedList();
            }
        } else if (!_stack.empty()) {
            _pendingKey = std::move(k);
        }
        return true;
    }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    enum class List { absent, list, other };
    bool isObject() const { return _isObject; }
    List list() const { return _list; }

private:
    bool inList() const { return _inList; }
    // A value inside the element being read; its container's slot.
    Json* add(Json v) {
        Json& top = *_stack.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        Json& slot = top[_pendingKey];
        slot = std::move(v);
        return &slot;
    }
    void pack() {
        Json::to_msgpack(_element, _out._packed);
        _out._ends.push_back(_out._packed.size());
        _element = Json();
    }
    bool value(Json v) {
        if (_depth == 0) return false; // no object
        if (_depth == 1) {
            if (_atKey && !v.is_null()) _list = List::other;
            _atKey = false;
            return true;
        }
        if (!inList()) return true;
        if (_stack.empty()) {
            _element = std::move(v);
            pack();
        } else {
            add(std::move(v));
        }
        return true;
    }
    bool open(Json container) {
        const bool array = container.is_array();
        if (_depth == 0) {
            if (array) return false;
            _isObject = true;
        } else if (_depth == 1) {
            if (_atKey) _list = array ? List::list : List::other;
            _inList = _atKey && array;
            _atKey = false;
        } else if (inList() && _depth == 2) {
            _element = std::move(container);
            _stack.push_back(&_element);
        } else if (inList() && !_stack.empty()) {
            _stack.push_back(add(std::move(container)));
        }
        ++_depth;
        return true;
    }
    bool close() {
        --_depth;
        if (_depth == 1) _inList = false;
        if (!_stack.empty()) {
            _stack.pop_back();
            if (_stack.empty()) pack();
        }
        return true;
    }

    std::string _key;
    FetchedList& _out;
    int _depth = 0;
    bool _isObject = false;
    bool _atKey = false;
    bool _inList = false; // inside the list, its elements at depth 2
    List _list = List::absent;
    Json _element;
    std::vector<Json*> _stack;
    std::string _pendingKey;
};

namespace {
// Whether `text` is a JSON object, its list under `key` read into `out`.
template <class It>
ListReader::List readInto(It first, It last, const char* key, FetchedList& out) {
    out = FetchedList();
    ListReader reader(key, out);
    if (!Json::sax_parse(first, last, &reader) || !reader.isObject())
        throw std::runtime_error(toStd(http::invalidReplyMessage()));
    return reader.list();
}
} // namespace

FetchedList FetchedList::read(const http::Response& response, const char* key) {
    FetchedList out;
    ListReader::List list = ListReader::List::absent;
    bool read = false;
    if (http::bytesMayBeText(response)) {
        try {
            list = readInto(response.body.cbegin(), response.body.cend(), key, out);
            read = true;
        } catch (const std::runtime_error&) {
            // Not UTF-8 after all: its text is its Latin-1 reading, as send() decodes it.
        }
    }
    if (!read) {
        const std::string text = http::decodeBody(response.body, response.header("Content-Type")).toStdString();
        list = readInto(text.cbegin(), text.cend(), key, out);
    }
    if (list == ListReader::List::other) throw std::runtime_error(std::string(key) + " n'est pas une liste");
    return out;
}

Json FetchedList::operator[](size_t i) const {
    const size_t start = i == 0 ? 0 : _ends[i - 1];
    return Json::from_msgpack(_packed.begin() + std::ptrdiff_t(start), _packed.begin() + std::ptrdiff_t(_ends[i]));
}

Json wholeList(const FetchedList& list) {
    Json all = Json::array();
    for (size_t i = 0; i < list.size(); ++i) all.push_back(list[i]);
    return all;
}

} // namespace kesoru::sync
