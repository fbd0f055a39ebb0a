#pragma once

// The field tables of the records: each record lists its keys once, with the member they fill and the
// reading word that says how a row or payload value is read; shared code does the converting.
//
//   static const FieldTable<Category> kRow{
//       col("id", &Category::id, asIs),
//       col("name", &Category::name, withDefault("")),
//       readOnly("product_count", &Category::productCount, asIs),
//   };
//   Category c = kRow.read(row);   Json row = kRow.write(c);

#include "core/clock.h"
#include "core/conversion_error.h"
#include "core/date_time.h"
#include "core/json.h"
#include "core/readers.h"

#include <concepts>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kesoru::fields {

template <class T>
struct OptionalTraits {
    static constexpr bool isOptional = false;
    using type = T;
};
template <class T>
struct OptionalTraits<std::optional<T>> {
    static constexpr bool isOptional = true;
    using type = T;
};
template <class M>
using Inner = typename OptionalTraits<M>::type;
template <class M>
inline constexpr bool isOptional = OptionalTraits<M>::isOptional;

[[noreturn]] void fail(std::string reason);
const char* kindName(const Json& v);

// The value itself, of exactly the expected kind (an integer is no real and a real no integer).
template <class T>
T exact(const Json& v);
template <>
int64_t exact<int64_t>(const Json& v);
template <>
double exact<double>(const Json& v);
template <>
QString exact<QString>(const Json& v);
template <>
bool exact<bool>(const Json& v);
template <>
DateTime exact<DateTime>(const Json& v);
template <>
Json exact<Json>(const Json& v);
template <>
inline int exact<int>(const Json& v) {
    const int64_t i = exact<int64_t>(v);
    if (i < INT32_MIN || i > INT32_MAX) fail("entier hors limites");
    return int(i);
}

template <class M>
M missingValue() {
    if constexpr (isOptional<M>) {
        return std::nullopt;
    } else {
        fail("valeur manquante");
    }
}

// A statement column's value as the row holds it, for the readings that need no map. Its text
// lives until the statement steps again.
struct TextMemo;
struct Cell {
    enum class Kind : uint8_t { Null, Integer, Real, Text };
    Kind kind = Kind::Null;
    int64_t integer = 0;
    double real = 0;
    std::string_view text = {};
    TextMemo* memo = nullptr; // the column's strings already made, when the reader keeps them

    bool isNull() const { return kind == Kind::Null; }
    // The text as a string, as exact<QString> makes it from the same bytes.
    QString string() const;
    // The text as a date-time, as DateTime::parse reads it.
    std::optional<DateTime> date() const;
};

// The last few texts of one column made into strings: a column of few values (a currency, a
// status, a payment method) then shares one string across its rows instead of making one each.
// A column whose texts never repeat (a number, a server id) stops being kept after a few rows:
// keeping them would only copy each text twice more.
// A date column is kept the same way, by its last text: rows written in one go share their time.
struct TextMemo {
    static constexpr size_t kSize = 4;
    static constexpr unsigned kMissesBeforeGivingUp = 32;
    std::string bytes[kSize];
    QString strings[kSize];
    size_t used = 0, next = 0, last = 0; // `last`: the one found last, looked at first
    unsigned misses = 0;
    bool repeated = false; // a text was found kept at least once
    QString stringOf(std::string_view text);

    std::string dateText;
    std::optional<DateTime> date;
    unsigned dateMisses = 0;
    bool dateRepeated = false;
    std::optional<DateTime> dateOf(std::string_view text);
};

// A cell read exactly as `exact<T>` reads the value the row map would hold; false when that
// reading would not give a value from it (the reader then asks the map's reading, which fails
// the same way it always did).
template <class T>
bool exactCell(const Cell&, T&) {
    return false;
}
template <>
inline bool exactCell<int64_t>(const Cell& c, int64_t& out) {
    if (c.kind != Cell::Kind::Integer) return false;
    out = c.integer;
    return true;
}
template <>
inline bool exactCell<int>(const Cell& c, int& out) {
    if (c.kind != Cell::Kind::Integer || c.integer < INT32_MIN || c.integer > INT32_MAX) return false;
    out = int(c.integer);
    return true;
}
template <>
inline bool exactCell<double>(const Cell& c, double& out) {
    if (c.kind != Cell::Kind::Real) return false;
    out = c.real;
    return true;
}
template <>
inline bool exactCell<QString>(const Cell& c, QString& out) {
    if (c.kind != Cell::Kind::Text) return false;
    out = c.string();
    return true;
}
template <>
inline bool exactCell<DateTime>(const Cell& c, DateTime& out) {
    if (c.kind != Cell::Kind::Text) return false;
    const std::optional<DateTime> d = c.date();
    if (!d) return false;
    out = *d;
    return true;
}

// As AsIs reads it: none for a null of a member that may be none.
template <class M>
bool asIsCell(const Cell& c, M& out) {
    if constexpr (isOptional<M>) {
        if (c.isNull()) {
            out = std::nullopt;
            return true;
        }
        // Read into the member itself: a refused value is read again by the map's reading,
        // which sets the member or fails.
        if (!out) out.emplace();
        return exactCell<Inner<M>>(c, *out);
    } else {
        return !c.isNull() && exactCell<M>(c, out);
    }
}

// A word reads cells when it says how: `fromCell<M>(cell, member)`.
template <class W, class M>
concept ReadsCells = requires(const W& w, const Cell& c, M& m) {
    { w.template fromCell<M>(c, m) } -> std::same_as<bool>;
};

// --- Reading words. `v` is null when the key is absent or null. ---

struct AsIs {
    template <class M>
    M read(const Json* v) const {
        if (!v) return missingValue<M>();
        return exact<Inner<M>>(*v);
    }
    template <class M>
    bool fromCell(const Cell& c, M& out) const {
        return asIsCell(c, out);
    }
};
inline constexpr AsIs asIs{};

template <class T>
struct Default {
    T value;
    template <class M>
    M read(const Json* v) const {
        if (!v) return M(value);
        return exact<Inner<M>>(*v);
    }
    template <class M>
    bool fromCell(const Cell& c, M& out) const {
        if (!c.isNull()) return asIsCell(c, out);
        out = M(value);
        return true;
    }
};
template <class T>
Default<T> withDefault(T value) {
    return {std::move(value)};
}
inline Default<QString> withDefault(const char* value) { return {QString::fromUtf8(value)}; }

struct NumberToReal {
    double missing = 0;
    template <class M>
    M read(const Json* v) const {
        if (!v) return M(missing);
        if (!v->is_number()) fail(std::string("nombre attendu, reçu ") + kindName(*v));
        return M(v->get<double>());
    }
    template <class M>
    bool fromCell(const Cell& c, M& out) const {
        switch (c.kind) {
        case Cell::Kind::Null: out = M(missing); return true;
        case Cell::Kind::Integer: out = M(double(c.integer)); return true;
        case Cell::Kind::Real: out = M(c.real); return true;
        default: return false;
        }
    }
};
inline constexpr NumberToReal numberToReal{};
inline NumberToReal numberToRealOr(double missing) { return {missing}; }

struct ToDouble {
    template <class M>
    M read(const Json* v) const {
        return M(_toDouble(v));
    }
    template <class M>
    bool fromCell(const Cell& c, M& out) const {
        switch (c.kind) {
        case Cell::Kind::Null: out = M(0.0); return true;
        case Cell::Kind::Integer: out = M(double(c.integer)); return true;
        case Cell::Kind::Real: out = M(c.real); return true;
        default: return false; // a numeric text: the map's reading parses it
        }
    }
};
inline constexpr ToDouble toDouble{};

struct ToInt {
    template <class M>
    M read(const Json* v) const {
        return M(_toInt(v));
    }
    template <class M>
    bool fromCell(const Cell& c, M& out) const {
        if (c.kind == Cell::Kind::Null) out = M(int64_t(0));
        else if (c.kind == Cell::Kind::Integer) out = M(c.integer);
        else return false;
        return true;
    }
};
inline constexpr ToInt toInt{};

struct IsoDateTime {
    template <class M>
    M read(const Json* v) const {
        if (!v) return missingValue<M>();
        return exact<DateTime>(*v);
    }
    template <class M>
    bool fromCell(const Cell& c, M& out) const {
        return asIsCell(c, out);
    }
};
inline constexpr IsoDateTime isoDateTime{};

std::optional<DateTime> lenientDateTimeValue(const Json* v);

struct LenientDateTime {
    template <class M>
    M read(const Json* v) const {
        static_assert(isOptional<M>, "a lenient date-time member may be none");
        return lenientDateTimeValue(v);
    }
    template <class M>
    bool fromCell(const Cell& c, M& out) const {
        if (c.kind == Cell::Kind::Null) out = std::nullopt;
        else if (c.kind == Cell::Kind::Text) out = c.date();
        else return false;
        return true;
    }
};
inline constexpr LenientDateTime lenientDateTime{};

struct NowWhenAbsent {
    template <class M>
    M read(const Json* v) const {
        if (!v) return M(Clock::now());
        return exact<DateTime>(*v);
    }
    template <class M>
    bool fromCell(const Cell& c, M& out) const {
        if (c.isNull()) {
            out = M(Clock::now());
            return true;
        }
        DateTime d;
        if (!exactCell<DateTime>(c, d)) return false;
        out = M(d);
        return true;
    }
};
inline constexpr NowWhenAbsent nowWhenAbsent{};

struct NowWhenMissingOrMalformed {
    template <class M>
    M read(const Json* v) const {
        const auto d = lenientDateTimeValue(v);
        return M(d ? *d : Clock::now());
    }
    template <class M>
    bool fromCell(const Cell& c, M& out) const {
        if (c.kind == Cell::Kind::Null) {
            out = M(Clock::now());
        } else if (c.kind == Cell::Kind::Text) {
            const auto d = c.date();
            out = M(d ? *d : Clock::now());
        } else {
            return false;
        }
        return true;
    }
};
inline constexpr NowWhenMissingOrMalformed nowWhenMissingOrMalformed{};

bool flagWhenOne(const Json* v);
struct FlagWhenOne {
    template <class M>
    M read(const Json* v) const {
        return M(flagWhenOne(v));
    }
    template <class M>
    bool fromCell(const Cell& c, M& out) const {
        // As a number read as a real: 1 and 1.0 only.
        if (c.kind == Cell::Kind::Integer) out = M(double(c.integer) == 1.0);
        else if (c.kind == Cell::Kind::Real) out = M(c.real == 1.0);
        else out = M(false);
        return true;
    }
};
inline constexpr FlagWhenOne flagTrueWhen1{};

QString textFormOf(const Json& v);
struct TextForm {
    template <class M>
    M read(const Json* v) const {
        if (!v) return missingValue<M>();
        return M(textFormOf(*v));
    }
    template <class M>
    bool fromCell(const Cell& c, M& out) const {
        if (c.kind != Cell::Kind::Text && c.kind != Cell::Kind::Null) return false; // a number's own text form
        return asIsCell(c, out);
    }
};
inline constexpr TextForm textForm{};

std::optional<int64_t> intOrNumericTextValue(const Json& v); // none for text that does not parse
struct IntOrNumericText {
    template <class M>
    M read(const Json* v) const {
        if (!v) return M(0);
        return M(intOrNumericTextValue(*v).value_or(0));
    }
};
inline constexpr IntOrNumericText intOrNumericText{};

struct IntOrNumericTextElseNone {
    template <class M>
    M read(const Json* v) const {
        static_assert(isOptional<M>);
        if (!v) return std::nullopt;
        return intOrNumericTextValue(*v);
    }
};
inline constexpr IntOrNumericTextElseNone intOrNumericTextElseNone{};

std::optional<double> numberOrNumericTextValue(const Json& v); // none for text that does not parse
struct NumberOrNumericTextToReal {
    template <class M>
    M read(const Json* v) const {
        if constexpr (isOptional<M>) {
            if (!v) return std::nullopt;
            return numberOrNumericTextValue(*v);
        } else {
            if (!v) return M(0);
            return M(numberOrNumericTextValue(*v).value_or(0.0));
        }
    }
};
inline constexpr NumberOrNumericTextToReal numberOrNumericTextToReal{};

// True exactly when `_toInt` of the value is 1 (so 1.7 and "1" count, true does not).
struct ToIntIsOne {
    template <class M>
    M read(const Json* v) const {
        return M(_toInt(v) == 1);
    }
};
inline constexpr ToIntIsOne toIntIsOne{};

// Two name keys sent apart, as their text forms joined by one blank and trimmed; empty when both are blank.
QString joinedNames(const Json& map, std::string_view first, std::string_view last);

bool flagFromNumberOrTextValue(const Json* v);
struct FlagFromNumberOrText {
    template <class M>
    M read(const Json* v) const {
        return M(flagFromNumberOrTextValue(v));
    }
};
inline constexpr FlagFromNumberOrText flagFromNumberOrText{};

// "… ; none when absent or null": wraps any word.
template <class W>
struct NoneWhenMissing {
    W word;
    template <class M>
    M read(const Json* v) const {
        static_assert(isOptional<M>);
        if (!v) return std::nullopt;
        return M(word.template read<Inner<M>>(v));
    }
    template <class M>
        requires ReadsCells<W, Inner<M>>
    bool fromCell(const Cell& c, M& out) const {
        if (c.isNull()) {
            out = std::nullopt;
            return true;
        }
        Inner<M> v{};
        if (!word.template fromCell<Inner<M>>(c, v)) return false;
        out = std::move(v);
        return true;
    }
};
template <class W>
NoneWhenMissing<W> noneWhenMissing(W word) {
    return {word};
}

// "… , X when missing": wraps any word.
template <class W, class T>
struct OrWhenMissing {
    W word;
    T value;
    template <class M>
    M read(const Json* v) const {
        if (!v) return M(value);
        return word.template read<M>(v);
    }
    template <class M>
        requires ReadsCells<W, M>
    bool fromCell(const Cell& c, M& out) const {
        if (!c.isNull()) return word.template fromCell<M>(c, out);
        out = M(value);
        return true;
    }
};
template <class W, class T>
OrWhenMissing<W, T> orWhenMissing(W word, T value) {
    return {word, std::move(value)};
}
template <class W>
OrWhenMissing<W, QString> orWhenMissing(W word, const char* value) {
    return {word, QString::fromUtf8(value)};
}

// The key is ignored; the member takes a fixed value.
template <class T>
struct NotRead {
    T value;
    template <class M>
    M read(const Json*) const {
        return M(value);
    }
    template <class M>
    bool fromCell(const Cell&, M& out) const {
        out = M(value);
        return true;
    }
};
template <class T>
NotRead<T> notRead(T value) {
    return {std::move(value)};
}
struct NowValue {
    template <class M>
    M read(const Json*) const {
        return M(Clock::now());
    }
};
inline constexpr NowValue notReadNow{};

// "first of a, b": the value of the first key when present and not null, else the second's.
template <class W>
struct FirstOf {
    std::string other;
    W word;
};
template <class W>
FirstOf<W> firstOf(std::string otherKey, W word) {
    return {std::move(otherKey), word};
}

// A list of nested maps, each read by `fromJson`; a missing list gives none (or an empty list
// for a non-optional member), any other kind fails, and the first bad element fails the whole list.
template <class T, class F>
struct ListOf {
    F fromJson;
    template <class M>
    M read(const Json* v) const {
        if (!v) {
            if constexpr (isOptional<M>) return std::nullopt;
            else return M{};
        }
        if (!v->is_array()) fail(std::string("liste attendue, reçu ") + kindName(*v));
        std::vector<T> out;
        out.reserve(v->size());
        for (const Json& e : *v) {
            if (!e.is_object()) fail(std::string("objet attendu dans la liste, reçu ") + kindName(e));
            out.push_back(fromJson(e));
        }
        return M(std::move(out));
    }
};
template <class T, class F>
ListOf<T, F> listOf(F fromJson) {
    return {std::move(fromJson)};
}

// --- Writing. ---
enum class Write { Plain, DateOnly };

Json valueOf(int64_t v);
Json valueOf(int v);
Json valueOf(double v);
Json valueOf(bool v); // 1 or 0
Json valueOf(const QString& v);
Json valueOf(const DateTime& v);
Json valueOf(const Json& v);
template <class T>
Json valueOf(const std::optional<T>& v) {
    return v ? valueOf(*v) : Json(nullptr);
}
Json dateOnlyOf(const DateTime& v);
Json dateOnlyOf(const std::optional<DateTime>& v);

template <class M>
Json written(const M& m, Write how) {
    if constexpr (std::is_same_v<Inner<M>, DateTime>) {
        if (how == Write::DateOnly) return dateOnlyOf(m);
    }
    return valueOf(m);
}

// --- Tables. ---

// A field's reading of a statement's cell: a plain function and the member and word it reads
// with, made once with the table. A long read calls it for every cell, and a call through a
// std::function there costs a test and an indirect jump more than this one.
template <class R>
struct CellReading {
    using Fn = bool (*)(const void* how, R& r, const Cell& c);
    Fn fn = nullptr;
    std::shared_ptr<const void> how;

    explicit operator bool() const { return fn != nullptr; }
    bool operator()(R& r, const Cell& c) const { return fn(how.get(), r, c); }
};

template <class R>
struct Field {
    std::string key;
    std::function<void(R&, const Json& map)> read;
    std::function<void(const R&, Json& out)> write;
    // Set when the field reads its own key alone: its value, null when absent or null. The
    // statement readers hand it a column without building a map.
    std::function<void(R&, const Json* value)> readValue = {};
    // Set when the word also reads a statement's cell as it lies: false when it leaves that
    // value to `readValue` (a numeric text, a value it refuses).
    CellReading<R> readCell = {};
};

// A record about to be filled by its table: records whose defaults read the clock skip that.
template <class R>
R blankRecord() {
    if constexpr (requires { typename R::Unread; }) return R{typename R::Unread{}};
    else return R{};
}
// The blank records of one long read, each made in place at the end of the list: a record whose
// defaults read the clock is copied from one made for the whole read instead of reading it per row.
template <class R>
class BlankRecords {
    static constexpr bool kUnread = requires { typename R::Unread; };
    struct None {};

public:
    R& appendTo(std::vector<R>& out) const {
        if constexpr (kUnread) return out.emplace_back(typename R::Unread{});
        else return out.emplace_back(_blank);
    }

private:
    [[no_unique_address]] std::conditional_t<kUnread, None, R> _blank{};
};

template <class R>
class FieldTable {
public:
    FieldTable(std::initializer_list<Field<R>> fields) : _fields(fields) {}

    // Fills `r` from the map; the first value that its word rejects raises ConversionError naming the key.
    void read(const Json& map, R& r) const {
        if (!map.is_object()) throw ConversionError("", std::string("objet attendu, reçu ") + kindName(map));
        eachReadField([&](size_t, const Field<R>& f) {
            if (f.readValue) f.readValue(r, lookup(map, f.key));
            else f.read(r, map);
        });
    }
    R read(const Json& map) const {
        R r;
        read(map, r);
        return r;
    }

    Json write(const R& r) const {
        Json out = Json::object();
        for (const Field<R>& f : _fields)
            if (f.write) f.write(r, out);
        return out;
    }

    std::vector<std::string> writtenKeys() const {
        std::vector<std::string> keys;
        for (const Field<R>& f : _fields)
            if (f.write) keys.push_back(f.key);
        return keys;
    }
    // The keys a read looks at (a field that reads several keys names only its own).
    std::vector<std::string> readKeys() const {
        std::vector<std::string> keys;
        for (const Field<R>& f : _fields)
            if (f.read) keys.push_back(f.key);
        return keys;
    }

    // False when a field reads keys besides its own (a reader must then hand it the whole row).
    bool readsOwnKeysOnly() const {
        for (const Field<R>& f : _fields)
            if (f.read && !f.readValue) return false;
        return true;
    }

    // How one statement's rows fill the record, resolved once for the statement: for each field
    // that reads, the column it finds its value in (-1 when the statement does not hand it out:
    // the field then reads it as absent; as in a row map, a name given twice means its last
    // column) and its cell reading, so that a row is read in one pass over this short list.
    class ReadPlan {
    public:
        size_t size() const { return _steps.size(); }

    private:
        friend class FieldTable;
        struct Step {
            typename CellReading<R>::Fn cell; // null: the field reads the row's value or map
            const void* how;
            int column;
            uint32_t field;
        };
        std::vector<Step> _steps;
    };

    ReadPlan columnPlan(const std::vector<std::string>& columnNames) const {
        ReadPlan plan;
        plan._steps.reserve(_fields.size());
        for (size_t f = 0; f < _fields.size(); ++f) {
            const Field<R>& field = _fields[f];
            if (!field.read) continue;
            int at = -1;
            for (size_t i = 0; i < columnNames.size(); ++i)
                if (columnNames[i] == field.key) at = int(i);
            plan._steps.push_back({field.readCell.fn, field.readCell.how.get(), at, uint32_t(f)});
        }
        return plan;
    }

    // Fills `r` from the current row of a statement, with exactly the readings of `read(map)`:
    // `cells.cell(i)` is column i's value as it lies, `cells.at(i)` the same as a row value (null
    // for SQL NULL and for -1), and `cells.asMap()` the whole row, built only for fields that read
    // several keys.
    template <class Cells>
    void readCells(const ReadPlan& plan, Cells& cells, R& r) const {
        const auto* step = plan._steps.data();
        const auto* const end = step + plan._steps.size();
        // One guard for the whole record rather than one per field: a long list reads millions of fields.
        try {
            for (; step != end; ++step) {
                if constexpr (requires { cells.cell(0); }) {
                    if (step->cell && step->cell(step->how, r, cells.cell(step->column))) continue;
                }
                const Field<R>& f = _fields[step->field];
                if (f.readValue) f.readValue(r, cells.at(step->column));
                else f.read(r, cells.asMap());
            }
        } catch (...) {
            rethrowNamed(_fields[step->field].key);
        }
    }
    template <class Cells>
    R readCells(const ReadPlan& plan, Cells& cells) const {
        R r = blankRecord<R>();
        readCells(plan, cells, r);
        return r;
    }

private:
    // `body(i, field)` for each field that reads, the first failure named by the field's key. One
    // guard for the whole record rather than one per field: a long list reads millions of fields.
    template <class F>
    void eachReadField(F&& body) const {
        size_t i = 0;
        try {
            for (; i < _fields.size(); ++i)
                if (_fields[i].read) body(i, _fields[i]);
        } catch (...) {
            rethrowNamed(_fields[i].key);
        }
    }
    // The failure being handled, raised again as a ConversionError named by `key`; any other
    // exception goes on as it was.
    [[noreturn]] static void rethrowNamed(const std::string& key) {
        try {
            throw;
        } catch (const ConversionError& e) {
            if (!e.key().empty()) throw; // a nested record already named its key
            throw ConversionError(key, e.reason());
        } catch (const nlohmann::json::exception& e) {
            throw ConversionError(key, e.what());
        }
    }

    std::vector<Field<R>> _fields;
};

template <class W>
struct IsFirstOf : std::false_type {};
template <class W>
struct IsFirstOf<FirstOf<W>> : std::true_type {};

template <class W, class M>
M readWord(const W& word, const Json& map, const std::string& key) {
    if constexpr (IsFirstOf<W>::value) {
        const Json* v = lookup(map, key);
        return word.word.template read<M>(v ? v : lookup(map, word.other));
    } else {
        return word.template read<M>(lookup(map, key));
    }
}

// The same key read from a statement's cell, for the words that can.
template <class R, class M, class W>
CellReading<R> cellReader(M R::*member, const W& word) {
    if constexpr (ReadsCells<W, M>) {
        struct How {
            M R::*member;
            W word;
        };
        return {[](const void* how, R& r, const Cell& c) {
                    const How& h = *static_cast<const How*>(how);
                    return h.word.template fromCell<M>(c, r.*h.member);
                },
                std::make_shared<const How>(How{member, word})};
    } else {
        return {};
    }
}

// A key read into a member and written back from it.
template <class R, class M, class W>
std::function<void(R&, const Json*)> valueReader(M R::*member, const W& word) {
    if constexpr (IsFirstOf<W>::value) return {};
    else return [member, word](R& r, const Json* v) { r.*member = word.template read<M>(v); };
}

template <class R, class M, class W>
Field<R> col(std::string key, M R::*member, W word, Write how = Write::Plain) {
    return {key, [member, word, key](R& r, const Json& map) { r.*member = readWord<W, M>(word, map, key); },
            [member, key, how](const R& r, Json& out) { out[key] = written(r.*member, how); },
            valueReader(member, word), cellReader(member, word)};
}

// A key read into a member but never written.
template <class R, class M, class W>
Field<R> readOnly(std::string key, M R::*member, W word) {
    return {key, [member, word, key](R& r, const Json& map) { r.*member = readWord<W, M>(word, map, key); }, {},
            valueReader(member, word), cellReader(member, word)};
}

// A member written under a key but not read from the map.
template <class R, class M>
Field<R> writeOnly(std::string key, M R::*member, Write how = Write::Plain) {
    return {key, {}, [member, key, how](const R& r, Json& out) { out[key] = written(r.*member, how); }};
}

// A written key whose value the record computes.
template <class R, class F>
Field<R> computed(std::string key, F fn) {
    return {key, {}, [fn, key](const R& r, Json& out) { out[key] = Json(fn(r)); }};
}

} // namespace kesoru::fields
