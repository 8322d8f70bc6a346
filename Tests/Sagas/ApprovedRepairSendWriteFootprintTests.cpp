// The repair's footprint around its Send write, on a simulated Logic Pro where Keys sends to Bus 1. Before
// the write nothing may differ from the Send goal's capture: the receivers are renewed and the whole
// session sampled, and the output custody is left as it was. After it Gtr's send has moved from Bus 3
// to Bus 5 and the write left its changed-send observation: only that change may differ, anything else
// the pick moved refuses at its stage, and the write's renewal of the source is the repair's output
// custody once the check has run.

#include "Sagas/SendRenewalWorld.hpp"

namespace corvane::sendrenewaltest {
namespace {

const std::string kRefused = "Canonical output footprint refused at ";
const std::string kFields = "Canonical output footprint fields changed: ";

simlogic::Model sceneWithPeerSend() {
    return sendScene([](simlogic::Model& m) {
        simlogic::SimSend send;
        send.destination = "Bus 1";
        send.level = 40;
        m.mixer.slots[m.trackByName("Keys")->id].sends = {send};
    });
}

void mutate(SendWorld& w, const std::function<void(simlogic::Model&)>& change) { w.sim.sim.app().mutate(change); }

simlogic::SimSend& sendOf(simlogic::Model& m, const std::string& track) {
    return *m.mixer.slots[m.trackByName(track)->id].sends[0];
}

// What the Send write leaves once Gtr's send shows Bus 5: the source renewed through its original header
// and the slot census read on it.
std::optional<Repair::Change> pickedChange(SendWorld& w) {
    const auto renewal = w.renewSource(*w.gtr);
    if (!renewal) return std::nullopt;
    const auto& ax = w.sim.logic.ax;
    const auto control = AXLogicProElements::assignedSendControl(renewal->pair.strip.strip, w.ordinal, ax);
    const auto census = AXLogicProElements::sendSlotCensus(renewal->pair.strip.strip, ax);
    if (!control || !census) return std::nullopt;
    const auto population = renewal->observation ? renewal->observation->strips : std::vector<AXElement>{};
    return Repair::Change{*renewal, *control, *census, OutputAssignment::busNumber(3), OutputAssignment::busNumber(5),
                          {"Post Fader"}, population};
}

std::size_t stripIndexOf(SendWorld& w, const std::string& track) {
    const auto pair = w.pairOf(track);
    const auto& strips = w.task().capture.channelStrips;
    for (std::size_t i = 0; pair && i < strips.size(); ++i)
        if (strips[i].physicalBinding == std::optional(pair->strip)) return i;
    ADD_FAILURE() << "no census record of " << track;
    return strips.size();
}

TEST(ApprovedRepairSendWriteFootprint, BeforeTheWriteNothingMayHaveMoved) {
    struct Row {
        const char* name;
        std::function<void(SendWorld&)> bend; // the session (or the repair) after planning
        std::string refusal;                  // the line the refusal logs, "" when the check holds
    };
    const std::string kInputRefused = "Canonical Send input read refused at ";
    const std::vector<Row> rows = {
        {"nothing moved", [](SendWorld&) {}, ""},
        {"a peer's fader moved",
         [](SendWorld& w) { mutate(w, [](simlogic::Model& m) { m.trackByName("Keys")->volume = -12; }); },
         kRefused + "protected_scalars_plugins_"},
        {"a peer's send level moved",
         [](SendWorld& w) { mutate(w, [](simlogic::Model& m) { sendOf(m, "Keys").level += 1; }); },
         kRefused + "encoded_values"},
        {"a receiver's input moved",
         [](SendWorld& w) {
             mutate(w, [](simlogic::Model& m) { m.mixer.routing[m.trackByName("Aux 5")->id].input = "Bus 4"; });
         },
         kInputRefused + "receiver_5"},
        {"no send task", [](SendWorld& w) { w.repair->sendTask.reset(); }, "-"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SendWorld w(sceneWithPeerSend());
        ASSERT_TRUE(w.repair);
        const auto keys = stripIndexOf(w, "Keys");
        const Repair::RequiredBeforeState observed{*w.footprint, {"Post Fader"}};
        row.bend(w);
        LogCapture log;
        const bool held = w.repair->checkSendBeforeWrite(*w.gtr, *w.control, OutputAssignment::busNumber(3), observed);
        EXPECT_EQ(held, row.refusal.empty());
        const auto footprintLines = messages(log, kRefused);
        const auto inputLines = messages(log, kInputRefused);
        if (row.refusal.starts_with(kRefused)) {
            const bool indexed = row.refusal.back() == '_';
            EXPECT_EQ(footprintLines, std::vector<std::string>{row.refusal + (indexed ? std::to_string(keys) : "")});
        } else {
            EXPECT_EQ(footprintLines, std::vector<std::string>{}) << "the footprint is not sampled";
        }
        if (row.refusal.starts_with(kInputRefused)) {
            ASSERT_EQ(inputLines.size(), 1u);
            EXPECT_TRUE(inputLines[0].starts_with(row.refusal)) << inputLines[0];
        } else {
            EXPECT_EQ(inputLines, std::vector<std::string>{});
        }
        // The association the footprint was proven under was for the check alone.
        EXPECT_EQ(w.repair->outputProof, nullptr);
        EXPECT_FALSE(w.repair->outputRenewal);
        EXPECT_FALSE(w.pickedAMenuLeaf()) << "the check only reads";
    }
}

TEST(ApprovedRepairSendWriteFootprint, OnlyTheOwnedChangeMayHaveMoved) {
    struct Row {
        const char* name;
        // Bends the session (or the repair) once the pick moved Gtr's send; may rewrite the observation.
        std::function<void(SendWorld&, Repair::Change&)> bend;
        std::string stage;  // "": accepted; "-": refused before the check ran
        std::string fields; // the strip whose fields the refusal names, "" for none
    };
    const std::vector<Row> rows = {
        {"nothing but the owned change", [](SendWorld&, Repair::Change&) {}, "", ""},
        {"a peer's send level moved with the pick",
         [](SendWorld& w, Repair::Change&) { mutate(w, [](simlogic::Model& m) { sendOf(m, "Keys").level += 1; }); },
         "encoded_values", "Keys"},
        {"a peer's fader moved with the pick",
         [](SendWorld& w, Repair::Change&) { mutate(w, [](simlogic::Model& m) { m.trackByName("Keys")->volume = -12; }); },
         "protected_scalars_plugins_", ""},
        {"the change reached another Bus than the goal's",
         [](SendWorld&, Repair::Change& c) { c.checkedAfter = OutputAssignment::busNumber(4); }, "owned_send_effect",
         ""},
        {"the owned send's level moved after the change was observed",
         [](SendWorld& w, Repair::Change&) { mutate(w, [](simlogic::Model& m) { sendOf(m, "Gtr").level = 12; }); },
         "owned_send_effect", ""},
        {"the source's output moved with the pick",
         [](SendWorld& w, Repair::Change&) {
             mutate(w, [](simlogic::Model& m) { m.mixer.routing[m.trackByName("Gtr")->id].output = "Bus 7"; });
         },
         "sampled_owners_counts_output", ""},
        {"the census shows no output for the source", [](SendWorld& w, Repair::Change&) { w.gtrRecord().output.reset(); },
         "-", ""},
        {"no send task", [](SendWorld& w, Repair::Change&) { w.repair->sendTask.reset(); }, "-", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SendWorld w(sceneWithPeerSend());
        ASSERT_TRUE(w.repair);
        const auto keys = stripIndexOf(w, "Keys");
        mutate(w, [](simlogic::Model& m) { sendOf(m, "Gtr").destination = "Bus 5"; });
        auto change = pickedChange(w);
        ASSERT_TRUE(change);
        row.bend(w, *change);
        LogCapture log;
        const bool held = w.repair->checkSendWriteFootprint(*change);
        EXPECT_EQ(held, row.stage.empty());
        std::vector<std::string> refused;
        if (!row.stage.empty() && row.stage != "-")
            refused.push_back(kRefused + row.stage + (row.stage.back() == '_' ? std::to_string(keys) : ""));
        EXPECT_EQ(messages(log, kRefused), refused);
        const auto fields = messages(log, kFields);
        if (row.fields.empty()) {
            EXPECT_TRUE(fields.empty()) << fields.front();
        } else {
            EXPECT_EQ(fields, std::vector<std::string>{kFields + "strips[" + std::to_string(keys) + "]:send_slots"});
        }
        // The write's renewal is the output custody once the check ran, whatever it answered.
        const bool ran = row.stage != "-";
        EXPECT_EQ(w.repair->outputRenewal.has_value(), ran);
        EXPECT_EQ(w.repair->outputProof != nullptr, ran);
        if (ran) {
            EXPECT_EQ(w.repair->outputProof, change->source.observation);
            EXPECT_TRUE(w.repair->outputPair && w.repair->outputPair->strip == change->source.pair.strip);
        }
        EXPECT_FALSE(w.pickedAMenuLeaf()) << "the check only reads";
    }
}

} // namespace
} // namespace corvane::sendrenewaltest
