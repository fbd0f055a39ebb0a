#include "core/conversion_error.h"
#include "core/record_declaration.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using namespace kesoru;
using namespace kesoru::fields;

namespace {

// A record with a column of each sort a declaration holds.
struct Piece {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString nom;
    std::optional<QString> note;
    double prix = 0;
    int64_t count = 0;    // handed out by a query, never written
    QString origin;       // sent by the server only
    int64_t companyId = 0;
    int64_t isSynced = 0;
};
using R = Piece;

const RecordDeclaration<R>& declared() {
    static const RecordDeclaration<R> s{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("nom", &R::nom, withDefault("")).server().pushed().key(Key::Text).form(),
        column("note", &R::note, asIs).server().form(FieldKind::MultiLine),
        column("prix", &R::prix, numberToReal).server(numberOrNumericTextToReal).pushed().key(Key::Money).form(FieldKind::Money),
        readColumn("count", &R::count, withDefault<int64_t>(0)),
        serverField(readOnly("origin", &R::origin, withDefault("?"))),
        column("company_id", &R::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        rowField(computed<R>("label", [](const R& r) { return r.nom.toStdString() + "!"; })),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead(int64_t(1))).role(Role::SyncState),
    };
    return s;
}

TEST(RecordDeclaration, TheRowTableReadsAndWritesTheRowColumnsOnlyInOrder) {
    const Json row = Json::parse(R"({"id":4,"sync_id":"90","nom":"Vis","note":null,"prix":2.5,"count":7,)"
                                 R"("company_id":1,"is_synced":0,"origin":"ignoré"})");
    const Piece p = declared().row().read(row);
    EXPECT_EQ(p.count, 7);
    EXPECT_EQ(p.origin, QString()); // the server's word, not the row's
    EXPECT_EQ(declared().row().write(p).dump(),
              R"({"id":4,"sync_id":"90","nom":"Vis","note":null,"prix":2.5,"company_id":1,"label":"Vis!","is_synced":0})");
    EXPECT_EQ(declared().row().readKeys(),
              (std::vector<std::string>{"id", "sync_id", "nom", "note", "prix", "count", "company_id", "is_synced"}));
    EXPECT_TRUE(declared().row().readsOwnKeysOnly());
}

TEST(RecordDeclaration, TheServerTableReadsItsOwnWordsAndLeavesLocalColumns) {
    const Json sent = Json::parse(R"({"id":90,"nom":"Vis","prix":"2.5","company_id":"1","origin":"dépôt",)"
                                  R"("count":7,"is_synced":0,"sync_id":"faux"})");
    const Piece p = declared().server().read(sent);
    EXPECT_EQ(p.syncId, QStringLiteral("90"));
    EXPECT_DOUBLE_EQ(p.prix, 2.5);
    EXPECT_EQ(p.companyId, 1);
    EXPECT_EQ(p.origin, QStringLiteral("dépôt"));
    EXPECT_EQ(p.count, 0);
    EXPECT_EQ(p.isSynced, 1);
    EXPECT_FALSE(p.id);
    // A column read by the row's own word rejects what that word rejects, naming the key.
    try {
        declared().server().read(Json::parse(R"({"id":1,"nom":12})"));
        FAIL() << "a number is no name";
    } catch (const ConversionError& e) {
        EXPECT_EQ(e.key(), "nom");
    }
}

TEST(RecordDeclaration, PushFormAndKeyAreTheDeclaredColumnsInOrder) {
    EXPECT_EQ(declared().pushed(), (std::vector<std::string>{"nom", "prix"}));
    EXPECT_EQ(declared().formColumns(), (std::vector<std::string>{"nom", "note", "prix"}));
    EXPECT_EQ(declared().key(), (std::vector<std::pair<std::string, Key>>{{"nom", Key::Text}, {"prix", Key::Money}}));
    EXPECT_EQ(declared().formKind("note"), FieldKind::MultiLine);
    EXPECT_EQ(declared().formKind("company_id"), std::nullopt);

    Piece p;
    p.nom = QStringLiteral("Vis");
    p.prix = 3;
    EXPECT_EQ(declared().valuesOf(p, declared().formColumns()).dump(), R"({"nom":"Vis","note":null,"prix":3.0})");
    // A name without a member of its own is a fault of the caller, not a null.
    for (const char* name : {"label", "origin", "absent"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(declared().valuesOf(p, {name}), std::invalid_argument);
    }
}

// A form's columns written over a stored record: the named ones only, each by its row word.
TEST(RecordDeclaration, ReadIntoWritesTheNamedColumnsAndKeepsTheRest) {
    Piece p;
    p.id = 4;
    p.syncId = QStringLiteral("90");
    p.nom = QStringLiteral("Vis");
    p.note = QStringLiteral("ancienne");
    p.prix = 3;
    p.companyId = 1;
    declared().readInto(p, Json{{"nom", "Écrou"}, {"note", nullptr}, {"prix", 7.5}, {"company_id", 9}},
                        {"nom", "note", "prix"});
    EXPECT_EQ(p.nom, QStringLiteral("Écrou"));
    EXPECT_EQ(p.note, std::nullopt);
    EXPECT_EQ(p.prix, 7.5);
    EXPECT_EQ(p.companyId, 1); // held by the map but not named
    EXPECT_EQ(p.id, 4);
    EXPECT_EQ(p.syncId, QStringLiteral("90"));
    // A column absent from the map reads as absent: its word's default.
    declared().readInto(p, Json::object(), {"nom"});
    EXPECT_EQ(p.nom, QString());

    for (const char* name : {"label", "origin", "absent"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(declared().readInto(p, Json::object(), {name}), std::invalid_argument);
    }
    try {
        declared().readInto(p, Json{{"prix", "douze"}}, {"prix"});
        FAIL() << "a text read as a price";
    } catch (const ConversionError& e) {
        EXPECT_EQ(e.key(), "prix");
    }
}

// A member the server sends as several words, and a mirror's column the record writes but never
// reads back.
TEST(RecordDeclaration, AServerReadingOfTheWholeRecordAndAWrittenOnlyColumn) {
    struct Mirror {
        std::optional<QString> syncId;
        QString name;
        double amount = 0;
    };
    using M = Mirror;
    static const RecordDeclaration<M> d{
        writtenColumn("sync_id", &M::syncId).server("id", textForm).role(Role::ServerId),
        column("name", &M::name, withDefault("")).serverFrom([](const Json& record) {
            return joinedNames(record, "first_name", "last_name");
        }),
        writtenColumn("amount", &M::amount).server(toDouble).pushed(),
    };
    const M m = d.server().read(Json::parse(R"({"id":7,"first_name":"Ama","last_name":"Diallo","amount":"2.5"})"));
    EXPECT_EQ(m.syncId, QStringLiteral("7"));
    EXPECT_EQ(m.name, QStringLiteral("Ama Diallo"));
    EXPECT_DOUBLE_EQ(m.amount, 2.5);
    EXPECT_EQ(d.row().write(m).dump(), R"({"sync_id":"7","name":"Ama Diallo","amount":2.5})");
    // The row reads back only its readable column.
    EXPECT_EQ(d.row().readKeys(), (std::vector<std::string>{"name"}));
    const M back = d.row().read(Json::parse(R"({"sync_id":"9","name":"Kofi","amount":4})"));
    EXPECT_EQ(back.syncId, std::nullopt);
    EXPECT_DOUBLE_EQ(back.amount, 0);
    EXPECT_EQ(d.valuesOf(m, d.pushed()).dump(), R"({"amount":2.5})");
    // A written column has no row word for the server to read by.
    EXPECT_THROW(writtenColumn("amount", &M::amount).server(), std::logic_error);
}

// A body or a key in another order than the columns: each column names its place, the
// columns of one place keep their own order.
TEST(RecordDeclaration, PlacesOrderThePushAndTheKeyApartFromTheColumns) {
    struct Line {
        int64_t parentId = 0;
        QString day;
        double amount = 0;
        QString mode;
        int64_t branchId = 0;
    };
    using L = Line;
    static const RecordDeclaration<L> d{
        column("parent_id", &L::parentId, asIs).pushed(1).key(Key::Reference, 1),
        column("amount", &L::amount, numberToReal).pushed(3).key(Key::Money, 3),
        column("day", &L::day, withDefault("")).pushed(3).key(Key::Day, 2),
        column("mode", &L::mode, withDefault("")).pushed(3),
        column("branch_id", &L::branchId, asIs).pushed(2).role(Role::Scope),
    };
    EXPECT_EQ(d.pushed(), (std::vector<std::string>{"parent_id", "branch_id", "amount", "day", "mode"}));
    EXPECT_EQ(d.key(), (std::vector<std::pair<std::string, Key>>{
                           {"parent_id", Key::Reference}, {"day", Key::Day}, {"amount", Key::Money}}));
    // The row keeps the columns' order.
    EXPECT_EQ(d.row().writtenKeys(), (std::vector<std::string>{"parent_id", "amount", "day", "mode", "branch_id"}));
}

// A record known by several keys: each column names the keys it is a part of; the keys come in
// the order they are tried, a column may be required in one and not in another, and the server
// may hold a part under another field. A column may go in a push under another word.
TEST(RecordDeclaration, SeveralKeysAndAPushedWord) {
    struct Item {
        QString code;
        QString name;
        double price = 0;
        double paid = 0;
    };
    using I = Item;
    static const RecordDeclaration<I> d{
        column("name", &I::name, withDefault("")).pushed().key({.kind = Key::Text, .set = 1, .place = 1}),
        column("price", &I::price, numberToReal).key({.kind = Key::Money, .set = 1, .place = 2, .otherwise = "sale_price"}),
        column("code", &I::code, withDefault("")).requiredKey(Key::Text).key({.kind = Key::Text, .set = 1}),
        column("paid", &I::paid, numberToReal).pushed().pushedUnder("amount_paid"),
    };
    EXPECT_EQ(d.keySets(), (std::vector<int>{0, 1}));
    EXPECT_EQ(d.key(0), (std::vector<std::pair<std::string, Key>>{{"code", Key::Text}}));
    EXPECT_EQ(d.key(1), (std::vector<std::pair<std::string, Key>>{
                            {"code", Key::Text}, {"name", Key::Text}, {"price", Key::Money}}));
    std::vector<std::tuple<std::string, bool, std::string>> second;
    for (const auto& [c, use] : d.keyParts(1)) second.emplace_back(c->name, use->required, use->otherwise);
    EXPECT_EQ(second, (std::vector<std::tuple<std::string, bool, std::string>>{
                          {"code", false, ""}, {"name", false, ""}, {"price", false, "sale_price"}}));
    EXPECT_TRUE(d.keyParts(0).front().use->required);
    EXPECT_TRUE(d.key(2).empty());

    EXPECT_EQ(d.pushed(), (std::vector<std::string>{"name", "paid"}));
    I item;
    item.name = QStringLiteral("Sac");
    item.paid = 2.5;
    EXPECT_EQ(d.pushedValues(item).dump(), R"({"name":"Sac","amount_paid":2.5})");
}

// A document's lines go in its body where its declaration places them, handed by the family; a
// body without them is a fault, not a body sent short.
TEST(RecordDeclaration, ASlotTakesWhatTheFamilyHandsInItsPlace) {
    struct Doc {
        QString number;
        int64_t branchId = 0;
    };
    using D = Doc;
    static const RecordDeclaration<D> d{
        column("number", &D::number, withDefault("")).pushed(),
        pushedSlot<D>("lines"),
        column("branch_id", &D::branchId, asIs).pushed(),
    };
    const D doc{.number = QStringLiteral("C-1"), .branchId = 3};
    const Json lines = Json::array({Json{{"id", 55}, {"quantite", 2}}});
    EXPECT_EQ(d.pushedValues(doc, {{"lines", lines}}).dump(), R"({"number":"C-1","lines":[{"id":55,"quantite":2}],"branch_id":3})");
    EXPECT_THROW(d.pushedValues(doc), std::invalid_argument);
    // The row knows no such column.
    EXPECT_EQ(d.row().writtenKeys(), (std::vector<std::string>{"number", "branch_id"}));
}

} // namespace
