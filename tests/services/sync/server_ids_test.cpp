#include "doc_sync_fixture.h"

#include "services/sync/families/doc_refs.h"
#include "services/sync/sectors/hospital_rows.h"
#include "services/sync/sectors/sector_frame.h"

#include <optional>
#include <string>

namespace kesoru::test {
namespace {

using sync::SectorFrame;

// A server id kept in a row's sync_id, as the document families (an order's client, a line's
// product) and the sector families (a row's parent, a hospital link) send it: they must agree, or
// one family would send a row the other holds back.
TEST_F(DocSyncTest, AStoredServerIdReadsAlikeInEveryFamily) {
    const struct {
        std::string stored;
        std::optional<int64_t> sent; // none: the row waits, the server cannot be told its parent
    } cases[] = {
        {"12", 12}, {" 12 ", 12}, {"\t7\n", 7}, {"+12", 12}, {"", std::nullopt}, {"12a", std::nullopt},
        {"1.5", std::nullopt}, {"abc", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("stored \"" + c.stored + "\"");
        const int64_t client = addClient("C" + std::to_string(c.stored.size()) + c.stored, c.stored);
        const int64_t product = addProduct("P" + c.stored, c.stored);

        const std::optional<Json> ref = sync::docs::clientRef(client, 1);
        EXPECT_EQ(ref, c.sent ? std::optional<Json>(Json(*c.sent)) : std::nullopt);
        EXPECT_EQ(sync::docs::productServerId(product, 1), c.sent);
        const SectorFrame::ParentRef parent = SectorFrame::parentRef("clients", client, 1);
        EXPECT_TRUE(parent.found);
        EXPECT_EQ(parent.serverId, c.sent);
        const sync::hospital::Link link = sync::hospital::link("clients", client, 1);
        const std::optional<Json> linked = link.sent();
        ASSERT_TRUE(linked);
        EXPECT_EQ(*linked, c.sent ? Json(*c.sent) : Json(nullptr));
        // An id that sends as no number holds the row back, never goes as a null reference.
        EXPECT_EQ(parent.waits(), !c.sent);
        EXPECT_EQ(link.waits(), !c.sent);
    }
    // A row we do not have holds nothing back.
    EXPECT_FALSE(SectorFrame::parentRef("clients", 9999, 1).waits());
    EXPECT_FALSE(sync::hospital::link("clients", 9999, 1).waits());
}

} // namespace
} // namespace kesoru::test
