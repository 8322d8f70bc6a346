// The JSON forms of the frame and the write-and-restore record, and the records' equality.

#include "Corvane/Qualification/Transport/QualificationTransportRecords.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::test {
namespace {

using json = nlohmann::json;
using Direction = QualificationWireFrame::Direction;

// The payload is JSON text held as a plain string, so its escaped slash must come back exactly as
// written. Parsing and dumping it on the way would turn \/ into / and break the comparison.
TEST(QualificationTransportRecords, FramesRoundTripUnderTheirKeys) {
    for (auto direction : {Direction::request, Direction::response, Direction::notification}) {
        const QualificationWireFrame frame{7, direction, "health_before", R"({"a":"\/"})"};
        const json encoded = encodeWireFrame(frame);
        EXPECT_EQ(encoded, (json{{"sequence", 7}, {"direction", std::string(rawValue(direction))},
                                 {"operation_id", "health_before"}, {"payload", R"({"a":"\/"})"}}));
        EXPECT_EQ(decodeWireFrame(encoded), frame);
    }
    EXPECT_EQ(rawValue(Direction::notification), "notification");

    const json good = encodeWireFrame({0, Direction::response, "x", "{}"});
    // Copies the valid frame and alters one key, so each refusal below has a single cause. A
    // discarded json value stands for removing the key, which leaves nullptr free to mean a key
    // that is present but null.
    auto changed = [&](const char* key, json value) {
        json copy = good;
        if (value.is_discarded()) copy.erase(key);
        else copy[key] = std::move(value);
        return copy;
    };
    // Spelling and JSON type are both strict. 1.5 is a number, yet it must be refused and not cut
    // down to 1, and the text "0" must not be converted to the number 0.
    const std::pair<const char*, json> refused[] = {
        {"Notification", changed("direction", "Notification")},
        {"reply", changed("direction", "reply")},
        {"operationID spelling", [&] { json copy = changed("operation_id", json(json::value_t::discarded)); copy["operationID"] = "x"; return copy; }()},
        {"sequence as text", changed("sequence", "0")},
        {"payload null", changed("payload", nullptr)},
        {"sequence 1.5", changed("sequence", 1.5)},
    };
    for (const auto& [name, value] : refused) EXPECT_FALSE(decodeWireFrame(value)) << name;

    EXPECT_NE((QualificationWireFrame{0, Direction::request, "x", "{}"}), (QualificationWireFrame{1, Direction::request, "x", "{}"}));
}

TEST(QualificationTransportRecords, RestoreRecordWritesStagingOnlyWhenPresent) {
    QualificationMutationRestoreRecord record{"tracks.rename", "pre", "mutation", "readback", "restore", "restore readback",
                                              std::nullopt, std::nullopt};
    json plain = encodeMutationRestoreRecord(record);
    EXPECT_EQ(plain.size(), 6u);
    EXPECT_FALSE(plain.contains("staging_mutation"));
    EXPECT_EQ(decodeMutationRestoreRecord(plain), record);

    record.stagingMutation = "stage";
    record.stagingReadback = "stage readback";
    json staged = encodeMutationRestoreRecord(record);
    EXPECT_EQ(staged.size(), 8u);
    EXPECT_EQ(staged["staging_readback"], "stage readback");
    EXPECT_EQ(decodeMutationRestoreRecord(staged), record);

    // A staging key holding null reads the same as an absent one.
    json nulls = plain;
    nulls["staging_mutation"] = nullptr;
    auto decoded = decodeMutationRestoreRecord(nulls);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->stagingMutation);

    // A required key may not be absent, and an optional one that is present must still have the
    // right type: the number 3 refuses the whole record and does not count as no value.
    json missing = plain;
    missing.erase("pre_state");
    EXPECT_FALSE(decodeMutationRestoreRecord(missing));
    json wrongType = plain;
    wrongType["staging_readback"] = 3;
    EXPECT_FALSE(decodeMutationRestoreRecord(wrongType));
}

TEST(QualificationTransportRecords, DriveResultsCompareTheirOperationsAsAMap) {
    QualificationOperationResult play;
    play.operationID = "transport.play";
    QualificationOperationResult stop;
    stop.operationID = "transport.stop";
    QualificationDriveResult a;
    a.operationResults.emplace(play.operationID, play);
    a.operationResults.emplace(stop.operationID, stop);
    QualificationDriveResult b;
    b.operationResults.emplace(stop.operationID, stop);
    b.operationResults.emplace(play.operationID, play);
    EXPECT_EQ(a, b);
    // The subscript finds the entry emplaced above and changes only that one. The inequality also
    // shows that the value isError has by default is distinct from false.
    b.operationResults[stop.operationID].isError = false;
    EXPECT_NE(a, b);
}

} // namespace
} // namespace corvane::test
