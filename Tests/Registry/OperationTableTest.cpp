/*
 * Pins the operation registry to numbers, names and rows written out by hand, so a change to the
 * table has to be repeated here on purpose. The checks run from the identifiers, through column
 * totals and rules that hold for each row, to selected rows compared field by field. The last
 * tests feed the validator an empty list and damaged copies of the real table and compare its
 * messages word for word. Most tests only read the shared table from OR::specs(); those that need
 * another flag setting or broken data build or copy their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Registry/OperationParameterContract.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"

using namespace corvane;
namespace OR = corvane::OperationRegistry;

namespace {

// Tallies the rows of the shared table by the text that field returns. A text that no row has gets
// no entry, so comparing the whole map with an expected one also proves that no other value
// occurs.
template <class E> std::map<std::string, int> countBy(E field) {
    std::map<std::string, int> counts;
    for (const auto& row : OR::specs()) ++counts[std::string(field(row))];
    return counts;
}

// Builds a set, so the order in which a test lists the names has no effect on the comparison.
std::set<std::string> names(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

} // namespace

TEST(OperationIdentifiers, RawValuesRoundTripAndLookupIsExact) {
    // ASSERT rather than EXPECT: front() and back() further down are undefined on an empty list,
    // so the test must stop here when the count is wrong.
    ASSERT_EQ(allOperationIDs().size(), 135u);
    std::set<std::string_view> seen;
    for (auto id : allOperationIDs()) {
        EXPECT_EQ(operationIDFromRawValue(rawValue(id)), id);
        // insert() reports false for a text already in the set, which catches two identifiers
        // sharing one text. The set holds views, so the text behind rawValue must outlive the
        // call.
        EXPECT_TRUE(seen.insert(rawValue(id)).second) << rawValue(id);
        // The area is the part before the first dot: "audio.recommend_eq" gives "audio", and
        // "logic_audio" must then be a known tool.
        auto area = rawValue(id).substr(0, rawValue(id).find('.'));
        EXPECT_TRUE(toolIDFromRawValue("logic_" + std::string(area)).has_value()) << rawValue(id);
    }
    // Pins both ends of the list; code that depends on its order would notice a new identifier
    // placed before or after these.
    EXPECT_EQ(allOperationIDs().front(), OperationID::transportPlay);
    EXPECT_EQ(allOperationIDs().back(), OperationID::tracksScanPluginPresets);
    EXPECT_EQ(operationIDFromRawValue("transport.play"), OperationID::transportPlay);
    // One near miss each for letter case, leading space, trailing space, a missing area and empty
    // text. The lookup neither trims nor folds case.
    for (const char* bad : {"Transport.play", " transport.play", "transport.play ", "play", ""}) {
        EXPECT_FALSE(operationIDFromRawValue(bad).has_value()) << bad;
    }
    // These texts can't be derived by putting an underscore before each capital: SysEx becomes
    // "sysex", not "sys_ex", and EQ, MMC and MIDI stay in one piece.
    EXPECT_EQ(rawValue(OperationID::audioRecommendEQ), "audio.recommend_eq");
    EXPECT_EQ(rawValue(OperationID::pluginsGetChannelEQStateVerified), "plugins.get_channel_eq_state_verified");
    EXPECT_EQ(rawValue(OperationID::midiSendSysEx), "midi.send_sysex");
    EXPECT_EQ(rawValue(OperationID::midiMMCLocate), "midi.mmc_locate");
    EXPECT_EQ(rawValue(OperationID::tracksCreateExternalMIDI), "tracks.create_external_midi");

    EXPECT_EQ(toolIDFromRawValue("logic_transport"), ToolID::logicTransport);
    for (const char* bad : {"Logic_transport", "logic_Transport", "logic_transport ", "transport"}) {
        EXPECT_FALSE(toolIDFromRawValue(bad).has_value()) << bad;
    }
}

TEST(OperationIdentifiers, JSONFormIsTheTextAndUnknownTextsFail) {
    // Needs the project's own JSON conversion for the enum. The library's default would store the
    // underlying number, and the comparison with the text would fail.
    nlohmann::json j = OperationID::transportPause;
    EXPECT_EQ(j, "transport.pause");
    EXPECT_EQ(nlohmann::json("transport.pause").get<OperationID>(), OperationID::transportPause);
    // An unknown text may raise any of the library's exceptions, while a value that is not a
    // string must raise type_error in particular.
    EXPECT_THROW(nlohmann::json("transport.pausex").get<OperationID>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json(3).get<OperationID>(), nlohmann::json::type_error);
}

TEST(OperationTable, CountsPerToolAndPerPolicyColumn) {
    const auto& rows = OR::specs();
    ASSERT_EQ(rows.size(), 135u);
    std::vector<int> perTool(toolCount, 0);
    // Uses the enumerator's number as an index, so the tool values must run from 0 to toolCount -
    // 1 without gaps; a larger one would write past the vector.
    for (const auto& row : rows) ++perTool[static_cast<std::size_t>(row.tool)];
    // The ten numbers add up to 135. Adding an operation means raising one of them, the total, and
    // a matching entry in each column count below.
    EXPECT_EQ(perTool, (std::vector<int>{13, 16, 9, 4, 14, 7, 15, 19, 18, 20}));

    // system.clear_traces is read only: it never touches Logic Pro and takes no gate.
    EXPECT_EQ(countBy([](const auto& r) { return rawValue(r.mutability); }),
              (std::map<std::string, int>{{"mutating", 102}, {"read_only", 33}}));
    EXPECT_EQ(countBy([](const auto& r) { return rawValue(r.confirmation); }),
              (std::map<std::string, int>{{"none", 120}, {"l1", 5}, {"l2", 8}, {"l3", 2}}));
    EXPECT_EQ(countBy([](const auto& r) { return rawValue(r.target); }),
              (std::map<std::string, int>{{"none", 105}, {"accepts_stable_target", 30}}));
    EXPECT_EQ(countBy([](const auto& r) { return rawValue(r.verification); }),
              (std::map<std::string, int>{{"none", 63}, {"readback_required", 71}, {"best_effort", 1}}));
    EXPECT_EQ(countBy([](const auto& r) { return rawValue(r.deadline); }),
              (std::map<std::string, int>{{"short", 98}, {"medium", 21}, {"long", 16}}));
    // "absent" stands in for an empty optional so that those rows are counted too. The other three
    // add up to 12 + 7 + 4 = 23, while 30 rows accept a target, which leaves 7 that take a target
    // without any index binding.
    EXPECT_EQ(countBy([](const auto& r) { return r.indexBinding ? rawValue(*r.indexBinding) : "absent"; }),
              (std::map<std::string, int>{{"absent", 112}, {"legacy_index_allowed", 12}, {"ref_required", 7},
                                          {"corroborated", 4}}));
    // Availability is counted on a table built with the flag set, because the trace rows become
    // experimental without it and the totals would shift.
    auto table = OR::buildSpecs(true);
    std::map<std::string, int> availability;
    for (const auto& r : table) ++availability[std::string(rawValue(r.availability))];
    EXPECT_EQ(availability, (std::map<std::string, int>{{"default_install", 131}, {"requires_key_binding", 3},
                                                        {"unsupported", 1}}));
}

TEST(OperationTable, BuildRulesHoldForEveryRow) {
    // A tool and command pair must lead to a single row, since findSpec looks rows up by exactly
    // these two.
    std::set<std::pair<ToolID, std::string>> pairs;
    std::size_t withoutParams = 0;
    for (const auto& row : OR::specs()) {
        // Adds the operation's text to any failure in this pass of the loop; without it a failed
        // check would not tell which row broke the rule.
        SCOPED_TRACE(std::string(rawValue(row.id)));
        EXPECT_TRUE(pairs.emplace(row.tool, row.command).second);
        EXPECT_EQ(row.command, operationCommand(row.id));
        // The identifier text can be rebuilt from the other columns: "transport" + "." + "play"
        // gives "transport.play".
        EXPECT_EQ(std::string(toolArea(row.tool)) + "." + row.command, rawValue(row.id));
        EXPECT_EQ(row.retry, RetryPolicy::neverAutomatic);
        EXPECT_EQ(row.capability.rawValue, rawValue(row.id));
        // Recomputes the binding from the identifier and two other columns, so changing a row's
        // target or mutability can change the binding expected here.
        EXPECT_EQ(row.indexBinding, OR::indexBindingPolicy(row.id, row.target, row.mutability));
        if (row.indexBinding) {
            EXPECT_EQ(row.target, TargetPolicy::acceptsStableTarget);
            EXPECT_EQ(row.mutability, Mutability::mutating);
        }
        bool takesTarget = row.target == TargetPolicy::acceptsStableTarget;
        // Holds in both directions: a row that accepts a target must allow target_ref, and a row
        // that doesn't must not list it.
        EXPECT_EQ(row.allowedParams.contains("target_ref"), takesTarget);
        // project.inspect_session declares project_ref on its own, without a stable target.
        if (takesTarget) {
            EXPECT_TRUE(row.allowedParams.contains("project_ref"));
        }
        // An empty optional compares unequal to corroborated, so rows without a binding must not
        // allow expected_name either.
        EXPECT_EQ(row.allowedParams.contains("expected_name"), row.indexBinding == IndexBindingPolicy::corroborated);
        // One direction only: rows of other tools must have no dirty sections, but a project row
        // may have none as well, as projectSave shows.
        if (row.tool != ToolID::logicProject) {
            EXPECT_TRUE(row.dirtySections.empty());
        }
        // The contract names are exactly the allowed names; rows without parameters have no contract.
        const auto* contract = OperationParameterContract::find(row.id);
        if (row.allowedParams.empty()) {
            ++withoutParams;
            EXPECT_EQ(contract, nullptr);
        } else {
            // The contract is dereferenced next, so a null pointer has to end the test. That
            // leaves the whole test, including the remaining rows and the totals after the loop.
            ASSERT_NE(contract, nullptr);
            std::set<std::string> contractNames;
            for (const auto& [name, rule] : contract->params) contractNames.insert(name);
            // Comparing whole sets finds a name missing from either side, so a new parameter has
            // to be entered in both the row and its contract.
            EXPECT_EQ(contractNames, row.allowedParams);
            // Each group lists alternatives, and one alternative can join several names with '+'.
            // Every single name must be an allowed parameter, otherwise a requirement could ask
            // for something the row refuses.
            for (const auto& group : contract->required) {
                for (const auto& alternative : group) {
                    std::size_t start = 0;
                    // For "a+b" the first pass takes "a" and moves start to 2, the second takes
                    // "b", finds no further '+' and leaves. The <= lets a trailing '+' through for
                    // one more pass: in "a+" start equals the size 2, and the empty piece is then
                    // reported unless it is an allowed name.
                    while (start <= alternative.size()) {
                        auto end = alternative.find('+', start);
                        auto piece = alternative.substr(start, end == std::string::npos ? std::string::npos : end - start);
                        EXPECT_TRUE(row.allowedParams.contains(piece)) << piece;
                        if (end == std::string::npos) break;
                        start = end + 1;
                    }
                }
            }
        }
    }
    // 45 rows without a contract and 90 with one make up the 135 rows, so no contract belongs to
    // an operation outside the table.
    EXPECT_EQ(withoutParams, 45u);
    EXPECT_EQ(OperationParameterContract::byOperation().size(), 90u);
}

TEST(OperationTable, SpotRowsFieldByField) {
    const auto& inputBus = OR::spec(OperationID::mixerSetInputBusVerified);
    EXPECT_EQ(inputBus.tool, ToolID::logicMixer);
    EXPECT_EQ(inputBus.command, "set_input_bus_verified");
    EXPECT_EQ(inputBus.mutability, Mutability::mutating);
    EXPECT_EQ(inputBus.confirmation, ConfirmationPolicy::none);
    EXPECT_EQ(inputBus.target, TargetPolicy::acceptsStableTarget);
    EXPECT_EQ(inputBus.verification, VerificationPolicy::readbackRequired);
    EXPECT_EQ(inputBus.deadline, DeadlineClass::medium);
    EXPECT_EQ(inputBus.availability, AvailabilityPolicy::defaultInstall);
    // With refRequired the allowed names below include target_ref but not expected_name, which
    // belongs to corroborated rows.
    EXPECT_EQ(inputBus.indexBinding, IndexBindingPolicy::refRequired);
    EXPECT_EQ(inputBus.allowedParams,
              names({"destination", "expected_current", "project_ref", "replace_existing", "target_ref"}));
    EXPECT_TRUE(inputBus.dirtySections.empty());

    const auto& close = OR::spec(OperationID::projectClose);
    EXPECT_EQ(close.tool, ToolID::logicProject);
    EXPECT_EQ(close.mutability, Mutability::mutating);
    EXPECT_EQ(close.confirmation, ConfirmationPolicy::l3);
    EXPECT_EQ(close.target, TargetPolicy::none);
    EXPECT_EQ(close.verification, VerificationPolicy::none);
    EXPECT_EQ(close.deadline, DeadlineClass::medium);
    EXPECT_FALSE(close.indexBinding.has_value());
    EXPECT_EQ(close.allowedParams, names({"confirmed", "saving"}));
    EXPECT_EQ(close.dirtySections.size(), 6u);
    // Contrast to close within the same tool: dirty sections are set per operation, not for the
    // project tool as a whole.
    EXPECT_TRUE(OR::spec(OperationID::projectSave).dirtySections.empty());

    const auto& insert = OR::spec(OperationID::pluginsInsertVerified);
    EXPECT_EQ(insert.tool, ToolID::logicPlugins);
    EXPECT_EQ(insert.mutability, Mutability::mutating);
    EXPECT_EQ(insert.confirmation, ConfirmationPolicy::none);
    EXPECT_EQ(insert.target, TargetPolicy::acceptsStableTarget);
    EXPECT_EQ(insert.verification, VerificationPolicy::readbackRequired);
    EXPECT_EQ(insert.deadline, DeadlineClass::medium);
    // The corroborated binding is why expected_name appears among the allowed names that follow.
    EXPECT_EQ(insert.indexBinding, IndexBindingPolicy::corroborated);
    EXPECT_EQ(insert.allowedParams, names({"expected_name", "insert", "mode", "plugin", "plugin_id", "plugin_name",
                                           "project_expected_path", "project_ref", "slot", "target_ref", "track"}));

    // One of the rows that take a target but have no index binding.
    EXPECT_EQ(OR::spec(OperationID::mixerGetOutputVerified).allowedParams, names({"project_ref", "target_ref"}));
    EXPECT_FALSE(OR::spec(OperationID::mixerGetOutputVerified).indexBinding.has_value());
    EXPECT_EQ(OR::spec(OperationID::tracksRecordSequence).allowedParams,
              names({"bar", "instrument", "instrument_path", "notes", "tempo"}));
    EXPECT_EQ(OR::spec(OperationID::tracksRename).indexBinding, IndexBindingPolicy::legacyIndexAllowed);
    EXPECT_FALSE(OR::spec(OperationID::tracksRename).allowedParams.contains("expected_name"));
    EXPECT_EQ(OR::spec(OperationID::transportSetCycleRange).availability, AvailabilityPolicy::unsupported);
    EXPECT_EQ(OR::spec(OperationID::editNormalize).availability, AvailabilityPolicy::requiresKeyBinding);
    // Mutability and confirmation are independent columns: this row counts as read only and still
    // asks for l2.
    EXPECT_EQ(OR::spec(OperationID::systemClearTraces).mutability, Mutability::readOnly);
    EXPECT_EQ(OR::spec(OperationID::systemClearTraces).confirmation, ConfirmationPolicy::l2);

    // Row order: the Channel EQ read comes before plan_parameter_changes.
    const auto& rows = OR::specs();
    // Gives the row's offset from the start of the table; an identifier without a row would give
    // the table's size.
    auto position = [&](OperationID id) {
        return std::ranges::find_if(rows, [&](const auto& r) { return r.id == id; }) - rows.begin();
    };
    EXPECT_EQ(position(OperationID::pluginsGetChannelEQStateVerified) + 1, position(OperationID::pluginsPlanParameterChanges));
}

TEST(OperationTable, MIDITargetRowsAndTraceAvailability) {
    std::set<OperationID> midiTargets;
    for (const auto& row : OR::specs()) {
        if (row.tool == ToolID::logicMidi && row.target == TargetPolicy::acceptsStableTarget) midiTargets.insert(row.id);
    }
    // Whole sets are compared, so a third MIDI row that accepts a target fails here until it is
    // added, and it then has to meet the binding and deadline checks below.
    EXPECT_EQ(midiTargets, (std::set<OperationID>{OperationID::midiExportTrackMIDI, OperationID::midiReadTrackNotes}));
    for (auto id : midiTargets) {
        EXPECT_EQ(OR::spec(id).indexBinding, IndexBindingPolicy::refRequired);
        EXPECT_EQ(OR::spec(id).deadline, DeadlineClass::long_);
    }
    // Builds the table with both flag values and looks at the trace rows only: they are
    // experimental when it is false and part of the default install when it is true.
    for (bool flag : {false, true}) {
        for (const auto& row : OR::buildSpecs(flag)) {
            if (OR::traceOperations().contains(row.id)) {
                EXPECT_EQ(row.availability,
                          flag ? AvailabilityPolicy::defaultInstall : AvailabilityPolicy::experimental);
            }
        }
    }
}

TEST(OperationRegistryLookups, FindSpecIsExactAndCommandsForTool) {
    const auto* play = OR::findSpec("logic_transport", "play");
    // A lookup without a match yields a null pointer, so this must hold before play is
    // dereferenced.
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->id, OperationID::transportPlay);
    EXPECT_EQ(OR::findSpec("logic_transport", "Play"), nullptr);
    EXPECT_EQ(OR::findSpec("Logic_transport", "play"), nullptr);
    EXPECT_EQ(OR::findSpec("logic_transport", " play"), nullptr);
    // The same 4 and 20 appear in the per-tool counts above.
    EXPECT_EQ(OR::commandsForTool(ToolID::logicAudio).size(), 4u);
    EXPECT_EQ(OR::commandsForTool(ToolID::logicTracks).size(), 20u);
    // "port" is missing from this operation's allowedParams, as its spot check shows, so it is
    // accepted through this separate map and not through the contract.
    EXPECT_TRUE(OR::extraAcceptedParams().at(OperationID::tracksRecordSequence).contains("port"));
    EXPECT_EQ(OR::sagaOperationIDs().size(), 4u);
}

TEST(OperationRegistryValidate, ShippedTableIsConsistent) { EXPECT_TRUE(OR::tableProblems().empty()); }

TEST(OperationRegistryValidate, EmptyListGivesTwelveProblems) {
    // The twelve are one wrong count, one list of missing identifiers, and one list of missing
    // commands for each of the ten tools.
    auto problems = OR::validate({});
    ASSERT_EQ(problems.size(), 12u);
    EXPECT_EQ(problems[0], "entry count: expected 135, got 0");
    // The missing identifiers come sorted by text, from audio to transport, and not in table
    // order, where transport.play is first.
    EXPECT_TRUE(problems[1].starts_with("missing operation IDs: audio.analyze_file, audio.analyze_spectrum, "));
    EXPECT_TRUE(problems[1].ends_with("transport.toggle_metronome"));
    EXPECT_TRUE(problems[2].starts_with("missing commands: analyze_file, analyze_spectrum, compare_spectra, recommend_eq"));
    for (std::size_t i = 2; i < 12; ++i) EXPECT_TRUE(problems[i].starts_with("missing commands: "));
}

TEST(OperationRegistryValidate, BrokenTablesAreReported) {
    // An entry holds three texts: identifier, tool and command. Each block below damages its own
    // copy, so the faults don't add up and each message list belongs to one change.
    auto entries = OR::validationEntries(OR::specs());
    {
        auto repeated = entries;
        // The first entry is transport.play. Nothing is missing or unknown, so only the count and
        // the two duplicate messages appear.
        repeated.push_back(entries[0]);
        EXPECT_EQ(OR::validate(repeated),
                  (std::vector<std::string>{"entry count: expected 135, got 136", "duplicate operation IDs: transport.play",
                                            "duplicate commands: logic_transport:play"}));
    }
    {
        auto moved = entries;
        // The count and the set of identifiers stay right, so neither is reported. The one change
        // still shows four times: play is extra in one tool and missing in another, its tool is
        // wrong, and the identifier no longer fits tool and command.
        moved[0].tool = "logic_mixer";
        EXPECT_EQ(OR::validate(moved),
                  (std::vector<std::string>{"unexpected commands: play", "missing commands: play",
                                            "incorrect tools: play=logic_mixer", "ID/command mismatches: transport.play=play"}));
    }
    {
        auto extra = entries;
        // A command under an unknown tool is reported as an incorrect tool and not as an
        // unexpected command, unlike the next case.
        extra.push_back({"bogus.thing", "logic_bogus", "thing"});
        EXPECT_EQ(OR::validate(extra),
                  (std::vector<std::string>{"entry count: expected 135, got 136", "unexpected operation IDs: bogus.thing",
                                            "incorrect tools: thing=logic_bogus", "ID/command mismatches: bogus.thing=thing"}));
    }
    {
        auto extra = entries;
        // Identifier, tool and command agree with each other here, so there is no mismatch
        // message; the entry is merely not in the known set.
        extra.push_back({"transport.jump", "logic_transport", "jump"});
        EXPECT_EQ(OR::validate(extra),
                  (std::vector<std::string>{"entry count: expected 135, got 136", "unexpected operation IDs: transport.jump",
                                            "unexpected commands: jump"}));
    }
}
