// The read-only plan of parameter changes over a scripted verified read: which answers of the read
// count (every field of the answer is checked, by type as well as by value), the two bookends read in
// order and compared exactly, and the plan ended as context lost whenever the target stops holding
// or the request is cancelled, the closing re-check included.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Core/Catalogs/StockPluginCatalogModel.hpp"
#include "Corvane/Tools/Plugins/PluginsDispatcher.hpp"

namespace corvane::testing {
namespace {

using nlohmann::json;

const std::string kPlanCompressor = "logic.stock.effect.compressor";

StockPluginParameterMetadata planSlider(std::string id, std::optional<std::string> unit, double min, double max) {
    StockPluginParameterMetadata p;
    p.id = std::move(id);
    p.unit = std::move(unit);
    p.valueRange = StockPluginValueRange{min, max, std::nullopt};
    p.writeMethod = "ax_slider_axvalue";
    p.readbackMethod = "ax_slider_axvalue";
    p.axDescription = p.id;
    return p;
}

StockPluginParameterMetadata planCheckbox(std::string id) {
    StockPluginParameterMetadata p;
    p.id = std::move(id);
    p.unit = "boolean";
    p.writeMethod = "ax_controls_view_checkbox_press";
    p.readbackMethod = "ax_controls_view_checkbox_value";
    p.controlsViewControlRole = "AXCheckBox";
    p.controlsViewRowLabel = "Limiter";
    return p;
}

// The compressor as the plan sees it: threshold in dB, ratio without a bound, the limiter switch.
StockPluginCatalogEntry planCatalogue() {
    StockPluginCatalogEntry e;
    e.id = kPlanCompressor;
    e.parameters = {planSlider("threshold", "dB", -60, 0), planSlider("ratio", "ratio", 1, 30), planCheckbox("limiter_on")};
    return e;
}

// A plan whose verified read answers from a script and whose target re-check answers from a list.
struct ChangePlanRig {
    PluginsDispatcher::Arguments base{{"track", "3"}, {"insert", "1"}, {"plugin", kPlanCompressor}};
    StockPluginCatalogEntry catalogue = planCatalogue();
    // The stable value each parameter reads at; `answer` may change any answer before it is given.
    std::map<std::string, json> values{{"threshold", -12.0}, {"ratio", 4.0}, {"limiter_on", true}};
    std::function<void(json& answer, int call)> answer;
    bool answerIsError = false;
    std::vector<PluginsDispatcher::Arguments> reads;
    int rechecks = 0;
    std::optional<int> lostAtRecheck; // the re-check (counted from 1) from which the target no longer holds
    std::optional<int> cancelledAtRecheck; // 0: cancelled before the plan starts
    bool cancelled = false;

    json goodAnswer(const PluginsDispatcher::Arguments& a) const {
        const auto& param = a.at("param");
        json j{{"success", true},
               {"state", "A"},
               {"verified", true},
               {"hc_schema", 2},
               {"operation", "logic_plugins.get_param_verified"},
               {"parameter_read_status", "read"},
               {"observation_scope", "current_insert_parameter"},
               {"verify_source", "ax_plugin_window"},
               {"write_attempted", false},
               {"target_identity", {{"plugin_id", kPlanCompressor}, {"track_index", 3}, {"insert", 1}}},
               {"param", param},
               {"observed_raw", values.at(param)}};
        if (auto unit = a.find("unit"); unit != a.end()) j["raw_unit"] = unit->second;
        return j;
    }
    std::pair<json, bool> plan(const json& changes) {
        PluginsDispatcher::PlanServices services;
        services.readParameter = [this](const PluginsDispatcher::Arguments& a) {
            reads.push_back(a);
            auto j = goodAnswer(a);
            if (answer) answer(j, static_cast<int>(reads.size()));
            return std::pair<std::string, bool>{j.dump(), answerIsError};
        };
        if (cancelledAtRecheck == 0) cancelled = true;
        // As the read flow's re-check does, a cancelled request no longer holds its target either.
        services.targetStillCurrent = [this] {
            ++rechecks;
            if (cancelledAtRecheck && rechecks >= *cancelledAtRecheck) cancelled = true;
            return !cancelled && !(lostAtRecheck && rechecks >= *lostAtRecheck);
        };
        services.isCancelled = [this] { return cancelled; };
        services.catalogEntry = [this](const std::string& id) -> std::optional<StockPluginCatalogEntry> {
            if (id == catalogue.id) return catalogue;
            return std::nullopt;
        };
        auto [text, isError] = PluginsDispatcher::planParameterChanges(changes, kPlanCompressor, base, services);
        return {json::parse(text, nullptr, false), isError};
    }
    std::vector<std::string> readParams() const {
        std::vector<std::string> out;
        for (const auto& a : reads) out.push_back(a.at("param"));
        return out;
    }
};

json planChange(const std::string& param, json value, const std::string& unit) {
    return {{"param", param}, {"value", std::move(value)}, {"unit", unit}};
}

const json& planEntry(const json& document, const std::string& param) {
    for (const auto& e : document["entries"])
        if (e["param"] == param) return e;
    static const json none;
    return none;
}

// One answer of the read, changed in one way: only the answers the plan may believe give a value.
TEST(ParameterChangePlan, AReadCountsOnlyWhenEveryFieldOfItsAnswerHolds) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        std::string status; // the entry's status after the first read ("" when the read counts)
        bool error = false; // the route's error flag
    };
    const std::vector<Case> cases{
        {"the answer as it should be", [](json&) {}, ""},
        {"track_index written as a decimal number", [](json& j) { j["target_identity"]["track_index"] = 3.0; }, ""},
        {"an error result", [](json&) {}, "unknown", true},
        {"\"success\": 1", [](json& j) { j["success"] = 1; }, "unknown"},
        {"no \"success\"", [](json& j) { j.erase("success"); }, "unknown"},
        {"State B", [](json& j) { j["state"] = "B"; }, "unknown"},
        {"\"verified\" as text", [](json& j) { j["verified"] = "true"; }, "unknown"},
        {"\"hc_schema\" as text", [](json& j) { j["hc_schema"] = "2"; }, "unknown"},
        {"\"hc_schema\" as a Boolean", [](json& j) { j["hc_schema"] = true; }, "unknown"},
        {"\"hc_schema\" 1", [](json& j) { j["hc_schema"] = 1; }, "unknown"},
        {"another operation", [](json& j) { j["operation"] = "logic_plugins.set_param_verified"; }, "unknown"},
        {"the read's own status", [](json& j) { j["parameter_read_status"] = "slider_not_found"; }, "slider_not_found"},
        {"a read status that is not text", [](json& j) { j["parameter_read_status"] = 1; }, "unknown"},
        {"another observation scope", [](json& j) { j["observation_scope"] = "whole_plugin"; }, "unknown"},
        {"read but from another source", [](json& j) { j["verify_source"] = "ax_controls_view"; }, "unknown"},
        {"a write attempted", [](json& j) { j["write_attempted"] = true; }, "unknown"},
        {"no write_attempted", [](json& j) { j.erase("write_attempted"); }, "unknown"},
        {"no target identity", [](json& j) { j.erase("target_identity"); }, "unknown"},
        {"another plug-in", [](json& j) { j["target_identity"]["plugin_id"] = "logic.stock.effect.gain"; }, "unknown"},
        {"another track", [](json& j) { j["target_identity"]["track_index"] = 4; }, "unknown"},
        {"no track index while the plan names one", [](json& j) { j["target_identity"].erase("track_index"); }, "unknown"},
        {"the insert as text", [](json& j) { j["target_identity"]["insert"] = "1"; }, "unknown"},
        {"another parameter", [](json& j) { j["param"] = "ratio"; }, "unknown"},
        {"another raw unit", [](json& j) { j["raw_unit"] = "%"; }, "unknown"},
        {"no raw unit for a parameter with one", [](json& j) { j.erase("raw_unit"); }, "unknown"},
        {"the value as text", [](json& j) { j["observed_raw"] = "-12"; }, "unknown"},
        {"no value", [](json& j) { j.erase("observed_raw"); }, "unknown"},
        {"a Boolean value for a number", [](json& j) { j["observed_raw"] = false; }, "unknown"},
        {"not JSON at all", [](json& j) { j = "threshold -12"; }, "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChangePlanRig rig;
        rig.answerIsError = c.error;
        rig.answer = [&](json& j, int) { c.change(j); };
        auto [document, isError] = rig.plan(json::array({planChange("threshold", -20.0, "dB")}));
        const auto& entry = planEntry(document, "threshold");
        if (c.status.empty()) {
            EXPECT_FALSE(isError) << document;
            EXPECT_EQ(document["state"], "A") << document;
            EXPECT_EQ(entry["status"], "change");
            EXPECT_EQ(entry["observed_before"], -12.0);
            EXPECT_EQ(rig.reads.size(), 2u);
            continue;
        }
        EXPECT_TRUE(isError);
        EXPECT_EQ(document["error"], "readback_unavailable") << document;
        EXPECT_EQ(document["complete"], false);
        EXPECT_EQ(entry["status"], c.status) << document;
        EXPECT_FALSE(entry.contains("observed_before"));
        EXPECT_EQ(rig.reads.size(), 1u) << "the plan stops at the first read it cannot believe";
        ASSERT_EQ(entry["read_observations"].size(), 1u);
        EXPECT_EQ(entry["read_observations"][0]["bookend"], "initial");
    }
}

// How a value is written depends on the parameter: a switch reads only as a JSON Boolean, and a
// parameter the catalogue gives no unit must come back without one.
TEST(ParameterChangePlan, TheValueAndTheUnitAreReadAsTheParameterDefinesThem) {
    struct Case {
        const char* name;
        std::function<void(ChangePlanRig&)> setUp;
        json change;
        std::function<void(json&)> answer;
        bool counts;
    };
    auto unitless = [](ChangePlanRig& r) {
        // The compressor's threshold in a catalogue that records no unit for it, only the units it takes.
        r.catalogue.parameters[0].unit.reset();
        r.catalogue.parameters[0].acceptedUnits = std::vector<std::string>{"dB"};
    };
    const std::vector<Case> cases{
        {"a switch read as true", {}, planChange("limiter_on", false, "boolean"), [](json&) {}, true},
        {"a switch read as the number 1", {}, planChange("limiter_on", false, "boolean"),
         [](json& j) { j["observed_raw"] = 1; }, false},
        {"no unit answered for a parameter without one", unitless, planChange("threshold", -20.0, "dB"),
         [](json& j) { j.erase("raw_unit"); }, true},
        {"a unit answered for a parameter without one", unitless, planChange("threshold", -20.0, "dB"),
         [](json& j) { j["raw_unit"] = "dB"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChangePlanRig rig;
        if (c.setUp) c.setUp(rig);
        rig.answer = [&](json& j, int) { c.answer(j); };
        auto [document, isError] = rig.plan(json::array({c.change}));
        EXPECT_EQ(isError, !c.counts) << document;
        EXPECT_EQ(rig.reads.size(), c.counts ? 2u : 1u) << document;
        // The read asks in the catalogue's raw unit, or in none.
        ASSERT_FALSE(rig.reads.empty());
        const auto& metadataUnit = rig.catalogue.parameters[c.change["param"] == "limiter_on" ? 2 : 0].unit;
        EXPECT_EQ(rig.reads[0].contains("unit"), metadataUnit.has_value());
    }
}

// An entry whose two reads differ by the smallest step stops the plan: the entries judged before it
// keep their verdicts, those read only in the initial bookend keep their value of before, and the
// unstable one keeps both its reads but no value.
TEST(ParameterChangePlan, AnUnstableEntryStopsThePlanWithTheOthersAsFarAsTheyWereRead) {
    const json changes = json::array({planChange("threshold", -12.0, "dB"), planChange("ratio", 2.0, "ratio"),
                                      planChange("limiter_on", true, "boolean")});
    // Ratio moves by the smallest step between its two reads.
    ChangePlanRig rig;
    rig.answer = [](json& j, int call) {
        if (call == 5) j["observed_raw"] = std::nextafter(4.0, 5.0);
    };
    auto [document, isError] = rig.plan(changes);
    EXPECT_TRUE(isError);
    EXPECT_EQ(document["error"], "readback_unavailable") << document;
    const auto& ratio = planEntry(document, "ratio");
    EXPECT_EQ(ratio["status"], "unstable");
    EXPECT_FALSE(ratio.contains("observed_before"));
    EXPECT_EQ(ratio["read_observations"].size(), 2u) << "both reads stay in the report";
    EXPECT_EQ(planEntry(document, "limiter_on")["status"], "unchanged") << "judged before the unstable one";
    EXPECT_EQ(planEntry(document, "threshold")["status"], "not_observed");
    EXPECT_EQ(planEntry(document, "threshold")["observed_before"], -12.0) << "read in the initial bookend only";
    EXPECT_EQ(rig.reads.size(), 5u);
}

// The target stops holding (or the request is cancelled) at one re-check or another: every entry is
// context lost, with no value of before, whatever had been read; the last re-check after the final
// bookend counts as much as the first.
TEST(ParameterChangePlan, ATargetLostAtAnyRecheckEndsThePlanAsContextLost) {
    const json changes = json::array({planChange("threshold", -12.0, "dB"), planChange("ratio", 2.0, "ratio")});
    struct Case {
        const char* name;
        std::optional<int> lostAt;
        std::optional<int> cancelledAt;
        std::string error;
        std::size_t reads;
        int rechecks;
    };
    // Two entries: re-checks 1-2 around read 1, 3-4 around read 2, ..., 9 is the closing one.
    const std::vector<Case> cases{
        {"before the first read", 1, std::nullopt, "stale_target_reference", 0, 1},
        {"right after the first read", 2, std::nullopt, "stale_target_reference", 1, 2},
        {"in the final bookend", 6, std::nullopt, "stale_target_reference", 3, 6},
        {"at the closing re-check", 9, std::nullopt, "stale_target_reference", 4, 9},
        {"cancelled before the plan starts", std::nullopt, 0, "cancelled", 0, 0},
        {"cancelled in the final bookend", std::nullopt, 6, "cancelled", 3, 6},
        {"cancelled after the last read", std::nullopt, 8, "cancelled", 4, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChangePlanRig rig;
        rig.lostAtRecheck = c.lostAt;
        rig.cancelledAtRecheck = c.cancelledAt;
        auto [document, isError] = rig.plan(changes);
        EXPECT_TRUE(isError);
        EXPECT_EQ(document["error"], c.error) << document;
        EXPECT_EQ(document["state"], "C");
        EXPECT_EQ(document["complete"], false);
        EXPECT_EQ(document["write_attempted"], false);
        EXPECT_EQ(rig.reads.size(), c.reads);
        EXPECT_EQ(rig.rechecks, c.rechecks);
        ASSERT_EQ(document["entries"].size(), 2u);
        for (const auto& e : document["entries"]) {
            EXPECT_EQ(e["status"], "context_lost") << e;
            EXPECT_FALSE(e.contains("observed_before"));
            EXPECT_FALSE(e.contains("delta"));
        }
    }
}

// The runner's own check after the plan returned turns a finished plan into the context-lost failure.
TEST(ParameterChangePlan, AFinishedPlanMarkedContextLostKeepsItsEntriesWithoutValues) {
    ChangePlanRig rig;
    auto [document, isError] = rig.plan(json::array({planChange("ratio", 2.0, "ratio")}));
    ASSERT_FALSE(isError) << document;
    auto marked = json::parse(PluginsDispatcher::markPlanContextLost(document.dump()), nullptr, false);
    EXPECT_EQ(marked["error"], "stale_target_reference") << marked;
    EXPECT_EQ(marked["state"], "C");
    EXPECT_EQ(marked["complete"], false);
    ASSERT_EQ(marked["entries"].size(), 1u);
    EXPECT_EQ(marked["entries"][0]["status"], "context_lost");
    EXPECT_FALSE(marked["entries"][0].contains("observed_before"));
    EXPECT_FALSE(marked["entries"][0].contains("delta"));
    EXPECT_EQ(marked["entries"][0]["read_observations"].size(), 2u);
    auto empty = json::parse(PluginsDispatcher::markPlanContextLost("not json"), nullptr, false);
    EXPECT_EQ(empty["entries"], json::array());
    EXPECT_EQ(empty["error"], "stale_target_reference");
}

} // namespace
} // namespace corvane::testing
