#include "core/conversion_error.h"
#include "core/record_declaration.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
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

} // namespace
