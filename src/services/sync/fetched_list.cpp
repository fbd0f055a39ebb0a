#include "services/sync/fetched_list.h"

#include "core/http_bytes.h"
#include "core/reply_reading.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

namespace kesoru::sync {

// The text's characters as the parser reads them, the place of the last one read told to the
// reader: an element's span is where its first and its last character were read. The parser reads
// a structural character with nothing after it, so its callbacks see the place just past it.
class Counted {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    Counted(const char* at, const char** mirror) : _at(at), _mirror(mirror) {}
    reference operator*() const { return *_at; }
    Counted& operator++() {
        *_mirror = ++_at;
        return *this;
    }
    Counted operator++(int) {
        Counted was = *this;
        ++*this;
        return was;
    }
    bool operator==(const Counted& o) const { return _at == o._at; }
    bool operator!=(const Counted& o) const { return _at != o._at; }

private:
    const char* _at;
    const char** _mirror;
};

// Reads the body's events: the top level must be an object; the list under its key is noted
// element by element (its objects and lists by their spans, never built). Every other member is
// passed over.
class ListReader {
public:
    using string_t = Json::string_t;
    ListReader(const char* key, FetchedList& out, const char* text, const char* const* at)
        : _key(key), _out(out), _text(text), _at(at) {}

    bool null() { return value(Json()); }
    bool boolean(bool v) { return value(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return value(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return value(Json(v)); }
    bool number_float(Json::number_float_t v, const string_t&) { return value(Json(v)); }
    bool string(string_t& v) {
        // Inside an element: its span holds it.
        if (_depth > 2) return true;
        return value(Json(std::move(v)));
    }
    bool binary(Json::binary_t& v) { return value(Json::binary(std::move(v))); }
    bool start_object(size_t) { return open(false); }
    bool start_array(size_t) { return open(true); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(string_t& k) {
        if (_depth == 1) {
            _atKey = k == _key;
            _envelopeKey = k == "success" || k == "message" ? k : std::string();
            // A key given twice is read as its last value, as the tree keeps it.
            if (_atKey) {
                _list = List::absent;
                _out._ends.clear();
                _out._values.clear();
            }
        }
        return true;
    }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    enum class List { absent, list, other };
    bool isObject() const { return _isObject; }
    List list() const { return _list; }

    // Whether `text` is a JSON object, its list under `key` read into `out` (which keeps the text).
    static List readInto(const QByteArray& text, const char* key, FetchedList& out) {
        out = FetchedList();
        out._text = text;
        const char* first = out._text.constData();
        const char* at = first;
        ListReader reader(key, out, first, &at);
        if (!Json::sax_parse(Counted(first, &at), Counted(first + out._text.size(), &at), &reader) || !reader.isObject())
            throw std::runtime_error(toStd(http::invalidReplyMessage()));
        if (out.empty()) out._text = QByteArray();
        return reader.list();
    }

private:
    size_t place() const { return size_t(*_at - _text); }
    bool value(Json v) {
        if (_depth == 0) return false; // no object
        if (_depth == 1) {
            if (_atKey && !v.is_null()) _list = List::other;
            _atKey = false;
            if (!_envelopeKey.empty()) _out._envelope[_envelopeKey] = std::move(v);
            _envelopeKey.clear();
            return true;
        }
        if (_inList && _depth == 2) {
            _out._values.emplace_back(_out._ends.size(), std::move(v));
            _out._ends.push_back({});
        }
        return true;
    }
    bool open(bool array) {
        if (_depth == 0) {
            if (array) return false;
            _isObject = true;
        } else if (_depth == 1) {
            if (_atKey) _list = array ? List::list : List::other;
            // A success or a message that is a list or an object, kept by its span as an element is.
            if (!_envelopeKey.empty()) {
                _envelopeOpen = std::move(_envelopeKey);
                _envelopeStart = place() - 1;
            }
            _envelopeKey.clear();
            _inList = _atKey && array;
            _atKey = false;
        } else if (_inList && _depth == 2) {
            _start = place() - 1; // just past its opening character
        }
        ++_depth;
        return true;
    }
    bool close() {
        --_depth;
        if (_depth == 1 && !_envelopeOpen.empty()) {
            _out._envelope[_envelopeOpen] = Json::parse(_text + _envelopeStart, _text + place());
            _envelopeOpen.clear();
        }
        if (_depth == 1) _inList = false;
        else if (_inList && _depth == 2) _out._ends.push_back({_start, place()});
        return true;
    }

    std::string _key;
    std::string _envelopeKey;  // "success" or "message" when its value is next
    std::string _envelopeOpen; // the one whose list or object is being read
    size_t _envelopeStart = 0;
    FetchedList& _out;
    const char* _text;
    const char* const* _at;
    int _depth = 0;
    bool _isObject = false;
    bool _atKey = false;
    bool _inList = false; // inside the list, its elements at depth 2
    List _list = List::absent;
    size_t _start = 0;
};

FetchedList FetchedList::read(const http::Response& response, const char* key) {
    FetchedList out;
    ListReader::List list = ListReader::List::absent;
    bool read = false;
    if (http::bytesMayBeText(response)) {
        try {
            list = ListReader::readInto(response.body, key, out);
            read = true;
        } catch (const std::runtime_error&) {
            // Not UTF-8 after all: its text is its Latin-1 reading, as send() decodes it.
        }
    }
    if (!read) list = ListReader::readInto(http::decodeBody(response.body, response.header("Content-Type")).toUtf8(), key, out);
    if (list == ListReader::List::other) throw std::runtime_error(std::string(key) + " n'est pas une liste");
    return out;
}

void refuseFailed(const Reply& reply) {
    if (reply.isObject() && kesoru::saysFailed(*reply.json)) throw std::runtime_error(toStd(reply.message()));
}

bool FetchedList::saysFailed() const { return kesoru::saysFailed(_envelope); }

QString FetchedList::message() const { return replyMessage(_envelope); }

Json FetchedList::operator[](size_t i) const {
    const Span& span = _ends[i];
    if (span.end == 0) {
        const auto it = std::lower_bound(_values.begin(), _values.end(), i,
                                         [](const std::pair<size_t, Json>& v, size_t n) { return v.first < n; });
        return it->second;
    }
    const char* text = _text.constData();
    return Json::parse(text + span.start, text + span.end);
}

Json wholeList(const FetchedList& list) {
    Json all = Json::array();
    for (size_t i = 0; i < list.size(); ++i) all.push_back(list[i]);
    return all;
}

} // namespace kesoru::sync
