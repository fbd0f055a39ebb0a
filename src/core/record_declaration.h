#pragma once

// A record declared once. Each column says, on one line, how its row value is read and written,
// the word the server sends it under and how that is read, whether a push sends it, the part it
// plays in the record's natural key, its role and the kind of its form field. The row table, the
// server table, a push's and a form's columns and the key are all read from that one line, so a
// new column is one line (plus its migration).
//
//   static const RecordDeclaration<Patient> declared{
//       column("id", &R::id, asIs).role(Role::LocalId),
//       column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
//       column("nom", &R::nom, withDefault("")).server().pushed().key(Key::Text).form(FieldKind::Text),
//       column("company_id", &R::companyId, asIs).server(intOrNumericText).role(Role::Scope),
//   };
//   Patient p = declared.row().read(map);   Json body = declared.pushedValues(p);
//   declared.readInto(p, formValues, declared.formColumns()); // a form's columns over the record

#include "core/field_kind.h"
#include "core/fields.h"
#include "core/key_kind.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kesoru::fields {

// What a column is to the synchronisation.
enum class Role {
    Data,      // the record's own value
    LocalId,   // the database's id, never sent
    ServerId,  // the server's id
    Scope,     // the company or branch the row belongs to; a mirror keeps its own
    SyncState, // is_synced, pending_action: local state, never sent
};

// A column's part in one of its record's natural keys.
struct KeyUse {
    Key kind = Key::None;
    // Which key: a record known by several tries them in this order (a barcode, else the name and
    // price).
    int set = 0;
    // Its place in the key, where that is not the columns' order (as `pushedPlace`). The key's text
    // is kept with a row's lasting claims, so its order is part of it.
    int place = 0;
    // A key whose part is empty here is not the row's (a barcode, a voucher number).
    bool required = false;
    // The server's field read when its record lacks the column's own.
    std::string otherwise{};
};

template <class R>
struct Column {
    std::string name;
    Field<R> row;                   // no read and no write: not in the row map
    std::optional<Field<R>> server; // how a server record fills the member; none: not read from it
    Role role = Role::Data;
    bool pushed = false;
    // Where the column stands in the push's body when that is not the columns' order: the lower
    // first, columns of one place in their own order.
    int pushedPlace = 0;
    // Its word in a push's body, where that is not its name.
    std::string pushedWord{};
    // No column but a place in a push's body for what the family hands (a document's lines).
    bool slot = false;
    // The keys it is a part of.
    std::vector<KeyUse> keys{};
    // The local id of a row of this table, which the server knows by that row's server id.
    std::string linkedTable{};
    std::optional<FieldKind> form;    // a form edits it
    bool text = false;                // its member is a text, or a text that may be none
    std::function<Json(const R&)> value = {}; // its row value; unset for a column without a member
    std::function<Json(const R&)> sent = {};  // its value in a push's body, when not its row value
};

// One column being declared; converts to its Column once its words are said.
template <class R, class M>
class ColumnDecl {
public:
    using Word = std::function<M(const Json*)>;
    ColumnDecl(std::string name, M R::*member, Field<R> row, Write how, Word rowWord)
        : _member(member), _rowWord(std::move(rowWord)) {
        _c.name = std::move(name);
        _c.row = std::move(row);
        _c.text = std::is_same_v<Inner<M>, QString>;
        if constexpr (requires(const R& r) { written(r.*member, how); })
            _c.value = [member, how](const R& r) { return written(r.*member, how); };
    }

    // Read from the server under its own name with `word`, or with the row's word when none is given.
    ColumnDecl server() const {
        if (!_rowWord) throw std::logic_error("no row word to read the server's by: " + _c.name);
        return server(_c.name, Stored{_rowWord});
    }
    template <class W>
    ColumnDecl server(W word) const {
        return server(_c.name, word);
    }
    template <class W>
    ColumnDecl server(std::string serverKey, W word) const {
        ColumnDecl d = *this;
        d._c.server = readOnly(std::move(serverKey), _member, word);
        return d;
    }
    // `place`: the column's place in the body, where the body's order is not the columns'.
    // Read from the server's whole record by `read`: a value the server sends as several words.
    ColumnDecl serverFrom(std::function<M(const Json& record)> read) const {
        ColumnDecl d = *this;
        d._c.server = Field<R>{_c.name, [member = _member, read = std::move(read)](R& r, const Json& record) {
                                   r.*member = read(record);
                               }, {}};
        return d;
    }
    ColumnDecl pushed(int place = 0) const {
        ColumnDecl d = *this;
        d._c.pushed = true;
        d._c.pushedPlace = place;
        return d;
    }
    // Pushed in `form` (a real as decimal text, a date-time as its day) rather than as its row value.
    template <class F>
    ColumnDecl pushedAs(F form, int place = 0) const {
        ColumnDecl d = pushed(place);
        d._c.sent = [member = _member, form](const R& r) { return Json(form(r.*member)); };
        return d;
    }
    // Sent in a push's body under `word` rather than its name.
    ColumnDecl pushedUnder(std::string word) const {
        ColumnDecl d = *this;
        d._c.pushedWord = std::move(word);
        return d;
    }
    // A part of the record's first key; `place` as `KeyUse::place`.
    ColumnDecl key(Key part, int place = 0) const { return key(KeyUse{.kind = part, .place = place}); }
    // A part without which the row cannot use the key.
    ColumnDecl requiredKey(Key part, int place = 0) const {
        return key(KeyUse{.kind = part, .place = place, .required = true});
    }
    // A part of any of its keys; a column may be a part of several.
    ColumnDecl key(KeyUse use) const {
        ColumnDecl d = *this;
        d._c.keys.push_back(std::move(use));
        return d;
    }
    // The local id of a row of `table`: the server knows it, and a key compares it, by that row's
    // server id.
    ColumnDecl links(std::string table) const {
        ColumnDecl d = *this;
        d._c.linkedTable = std::move(table);
        return d;
    }
    ColumnDecl form(FieldKind kind = FieldKind::Text) const {
        ColumnDecl d = *this;
        d._c.form = kind;
        return d;
    }
    ColumnDecl role(Role role) const {
        ColumnDecl d = *this;
        d._c.role = role;
        return d;
    }

    operator Column<R>() const { return _c; }

private:
    // A word kept as a function: the row's own, for `server()`.
    struct Stored {
        Word fn;
        template <class T>
        T read(const Json* v) const {
            return fn(v);
        }
    };

    M R::*_member;
    Word _rowWord;
    Column<R> _c;
};

// The row's word as a function, for a server read by the same word (none for a word that reads
// several keys).
template <class M, class W>
std::function<M(const Json*)> wordFunction(const W& word) {
    if constexpr (IsFirstOf<W>::value) return {};
    else return [word](const Json* v) { return word.template read<M>(v); };
}

// A stored column: read and written under `name` with `word`.
template <class R, class M, class W>
ColumnDecl<R, M> column(std::string name, M R::*member, W word, Write how = Write::Plain) {
    return ColumnDecl<R, M>(name, member, col(name, member, word, how), how, wordFunction<M>(word));
}
// A column the row hands out but the record never writes (a count a query adds).
template <class R, class M, class W>
ColumnDecl<R, M> readColumn(std::string name, M R::*member, W word) {
    return ColumnDecl<R, M>(name, member, readOnly(name, member, word), Write::Plain, wordFunction<M>(word));
}
// A column the record writes but never reads back (a mirror nothing reads into records); a server
// reading, if any, names its own word.
template <class R, class M>
ColumnDecl<R, M> writtenColumn(std::string name, M R::*member, Write how = Write::Plain) {
    return ColumnDecl<R, M>(name, member, writeOnly(name, member, how), how, {});
}
// Any other row field (computed, several keys), not read from the server.
template <class R>
Column<R> rowField(Field<R> field) {
    Column<R> c;
    c.name = field.key;
    c.row = std::move(field);
    return c;
}
// A place in a push's body, in the columns' order, for what the family sends beside them (a
// document's lines), handed to `pushedValues` under `word`.
template <class R>
Column<R> pushedSlot(std::string word, int place = 0) {
    Column<R> c;
    c.name = std::move(word);
    c.pushed = true;
    c.pushedPlace = place;
    c.slot = true;
    return c;
}
// A member the server fills that has no column of its own.
template <class R>
Column<R> serverField(Field<R> field) {
    Column<R> c;
    c.name = field.key;
    c.server = std::move(field);
    return c;
}

template <class R>
class RecordDeclaration {
public:
    // Each argument a column (see `column`). A column the row or the server lacks holds an empty
    // field there, which the tables pass over.
    template <class... C>
    explicit RecordDeclaration(const C&... columns)
        : _columns{Column<R>(columns)...}, _row{Column<R>(columns).row...},
          _server{serverOf(Column<R>(columns))...} {}

    // The row map's reading and writing (fromMap, toMap).
    const FieldTable<R>& row() const { return _row; }
    // A server record's reading (fromJson).
    const FieldTable<R>& server() const { return _server; }
    const std::vector<Column<R>>& columns() const { return _columns; }

    // The columns a push sends, in the body's order.
    std::vector<std::string> pushed() const {
        std::vector<const Column<R>*> sent;
        for (const Column<R>& c : _columns)
            if (c.pushed) sent.push_back(&c);
        std::stable_sort(sent.begin(), sent.end(),
                         [](const Column<R>* a, const Column<R>* b) { return a->pushedPlace < b->pushedPlace; });
        std::vector<std::string> out;
        for (const Column<R>* c : sent) out.push_back(c->name);
        return out;
    }
    // The columns a form edits, in order.
    std::vector<std::string> formColumns() const {
        return names([](const Column<R>& c) { return c.form.has_value(); });
    }
    // The keys the record declares, in the order they are tried (`KeyUse::set`).
    std::vector<int> keySets() const {
        std::vector<int> sets;
        for (const Column<R>& c : _columns)
            for (const KeyUse& k : c.keys)
                if (std::find(sets.begin(), sets.end(), k.set) == sets.end()) sets.push_back(k.set);
        std::sort(sets.begin(), sets.end());
        return sets;
    }
    struct KeyPart {
        const Column<R>* column;
        const KeyUse* use;
    };
    // One key's parts, in the key's order.
    std::vector<KeyPart> keyParts(int set = 0) const {
        std::vector<KeyPart> parts;
        for (const Column<R>& c : _columns)
            for (const KeyUse& k : c.keys)
                if (k.set == set) parts.push_back({&c, &k});
        std::stable_sort(parts.begin(), parts.end(),
                         [](const KeyPart& a, const KeyPart& b) { return a.use->place < b.use->place; });
        return parts;
    }
    // The same as column names and kinds.
    std::vector<std::pair<std::string, Key>> key(int set = 0) const {
        std::vector<std::pair<std::string, Key>> out;
        for (const KeyPart& p : keyParts(set)) out.emplace_back(p.column->name, p.use->kind);
        return out;
    }
    const Column<R>* find(std::string_view name) const {
        for (const Column<R>& c : _columns)
            if (c.name == name) return &c;
        return nullptr;
    }
    std::optional<FieldKind> formKind(std::string_view name) const {
        const Column<R>* c = find(name);
        return c ? c->form : std::nullopt;
    }
    // The row values of the named columns, in the order named (null for none). A name that is not
    // a declared column of a member is a fault of the caller.
    Json valuesOf(const R& r, const std::vector<std::string>& columns) const {
        Json out = Json::object();
        for (const std::string& name : columns) {
            const Column<R>* c = find(name);
            if (!c || !c->value) throw std::invalid_argument("no declared column of a member: " + name);
            out[name] = c->value(r);
        }
        return out;
    }

    // The pushed columns' values, in the body's order, each as a push sends it and under its word;
    // a slot's from `handed` (a map by word), which must hold it.
    Json pushedValues(const R& r, const Json& handed = Json::object()) const {
        Json out = Json::object();
        for (const std::string& name : pushed()) {
            const Column<R>* c = find(name);
            const std::string& word = c->pushedWord.empty() ? name : c->pushedWord;
            if (c->slot) {
                const auto given = handed.find(word);
                if (given == handed.end()) throw std::invalid_argument("nothing handed for the body's " + word);
                out[word] = *given;
            } else if (c->sent) out[word] = c->sent(r);
            else if (c->value) out[word] = c->value(r);
            else throw std::invalid_argument("no declared column of a member: " + name);
        }
        return out;
    }

    // Writes into `r` the named columns of `values` (a map by column name), each read by its row
    // word; the record's other members stay as they are. A name that is not a declared column the
    // row reads is a fault of the caller; a value its word refuses raises ConversionError naming it.
    void readInto(R& r, const Json& values, const std::vector<std::string>& columns) const {
        for (const std::string& name : columns) {
            const Column<R>* c = find(name);
            if (!c || !c->row.read) throw std::invalid_argument("no declared column the row reads: " + name);
            try {
                c->row.read(r, values);
            } catch (const ConversionError& e) {
                if (!e.key().empty()) throw;
                throw ConversionError(name, e.reason());
            } catch (const nlohmann::json::exception& e) {
                throw ConversionError(name, e.what());
            }
        }
    }

private:
    template <class P>
    std::vector<std::string> names(P&& keep) const {
        std::vector<std::string> out;
        for (const Column<R>& c : _columns)
            if (keep(c)) out.push_back(c.name);
        return out;
    }
    static Field<R> serverOf(const Column<R>& c) { return c.server ? *c.server : Field<R>{c.name, {}, {}}; }

    std::vector<Column<R>> _columns;
    FieldTable<R> _row;
    FieldTable<R> _server;
};

} // namespace kesoru::fields
