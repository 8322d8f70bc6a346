// The verified exact rename on the simulated Logic Pro, through the tracks tool's real "rename"
// and the Accessibility channel: the names land in the dumped scene byte for byte, the receipt
// claims only what was proven, refusals before the write reach nothing, and a writer's answer that
// does not prove the name is never passed on as applied.

#include "SelectionAssociation/ExactRenameFixture.hpp"

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameApprovedEntries.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameReceipts.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRename.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameSelection.hpp"
#include "Corvane/State/ProjectIssuance.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Tracks/TrackDispatcher.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::assoctest {
namespace {

namespace N = ExactTrackNameAdapter;
using nlohmann::json;


// Runs the rename with default options, then feeds the receipt's own inverse back through the same
// entry point. The header and the mixer strip are read from the scene after both runs, so a
// receipt that merely claims success would not pass.
TEST(ExactRename, APlainRenameIsAppliedAndItsOwnedInverseRestoresTheOldName) {
    ExactRenameSim s;
    const auto target = s.issue(0);
    auto receipt = N::rename(s.action(target, "Bass", "Bass Take 2"), s.services());
    EXPECT_EQ(receipt.status, N::Status::applied) << receipt.result.text;
    EXPECT_FALSE(receipt.result.isError);
    EXPECT_EQ(s.writerCalls, 1);
    EXPECT_EQ(s.shownNames().at(0), "Bass Take 2");
    EXPECT_EQ(s.stripName("Bass Take 2"), "Bass Take 2");
    EXPECT_EQ(receipt.before, std::optional<std::string>("Bass"));
    EXPECT_EQ(receipt.after, std::optional<std::string>("Bass Take 2"));
    ASSERT_TRUE(receipt.survivingReference);
    // The reference keeps its raw value across the rename. A caller that holds the old string can
    // go on using it for the renamed track.
    EXPECT_EQ(receipt.survivingReference->rawValue, target);
    // The inverse is a complete undo record: the name to go back to and the name that was written.
    // Both are compared as values here because the second half of the test relies on nothing else.
    ASSERT_TRUE(receipt.inverse);
    EXPECT_EQ(receipt.inverse->before, "Bass");
    EXPECT_EQ(receipt.inverse->written, "Bass Take 2");
    EXPECT_FALSE(receipt.inverse->mirror);
    EXPECT_FALSE(receipt.inverse->stripBefore) << "no mirror was handed in";

    // undoAction turns the inverse into an ordinary action that expects "Bass Take 2" and asks for
    // "Bass". The undo therefore passes the same checks as a forward rename and costs its own
    // writer call, which brings the total from 1 to 2.
    auto undo = N::rename(N::undoAction(*receipt.inverse), s.services());
    EXPECT_EQ(undo.status, N::Status::applied) << undo.result.text;
    EXPECT_EQ(s.shownNames().at(0), "Bass");
    EXPECT_EQ(s.stripName("Bass"), "Bass");
    EXPECT_EQ(s.writerCalls, 2);
}

// Expected and desired name are both "Keys", which is what the track shows. The outcome is a
// success with a surviving reference but without an inverse: nothing was changed, so an undo would
// have nothing to own.
TEST(ExactRename, TheNameAlreadyShownIsSatisfiedWithNothingTypedAndNoInverse) {
    ExactRenameSim s;
    const auto target = s.issue(1);
    // The key count is taken after the reference was issued, so the later comparison covers only
    // what the rename itself types.
    const auto keys = s.keysDown();
    auto receipt = N::rename(s.action(target, "Keys", "Keys"), s.services());
    EXPECT_EQ(receipt.status, N::Status::alreadySatisfied) << receipt.result.text;
    EXPECT_FALSE(receipt.inverse);
    ASSERT_TRUE(receipt.survivingReference);
    EXPECT_EQ(s.keysDown(), keys) << "nothing typed";
    EXPECT_EQ(s.platformWrites(), 0u);
}

// Names are compared as UTF-8 bytes, without Unicode normalization. A composed and a decomposed
// spelling look alike on screen but count as two different names, both when a name is written and
// when the expected name is checked.
TEST(ExactRename, NamesRoundTripByteForByteAndADecomposedExpectedNameRefuses) {
    const std::vector<std::string> names{
        "Bass \xF0\x9F\x8E\xB8",          // astral: a guitar
        "Cafe\xCC\x81 Bass",              // combining acute accent
        "\xD7\x91\xD7\xA1 \xD7\x91\xD7\xA1", // right-to-left
    };
    // Each name gets a fresh simulation, since the action expects the track to be called "Bass" at
    // the start.
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        ExactRenameSim s;
        const auto target = s.issue(0);
        auto receipt = N::rename(s.action(target, "Bass", name), s.services());
        EXPECT_EQ(receipt.status, N::Status::applied) << receipt.result.text;
        EXPECT_EQ(s.shownNames().at(0), name);
        EXPECT_EQ(receipt.after, std::optional<std::string>(name));
    }
    // The track shows the composed form; a decomposed expectation is another name.
    ExactRenameSim s;
    // The simulated track and the cached entry both get the composed name before the reference is
    // issued. That leaves the action's expected name as the only mismatch: "Caf\xC3\xA9" is 5
    // bytes, while "Cafe\xCC\x81" is 6.
    s.mutate([](simlogic::Model& m) { m.trackByName("Bass")->name = "Caf\xC3\xA9"; });
    s.cached.at(0).name = "Caf\xC3\xA9";
    const auto target = s.issue(0);
    auto receipt = N::rename(s.action(target, "Cafe\xCC\x81", "Lead 2"), s.services());
    // The test fixes only that neither success status is returned, and leaves the exact refusal
    // open. The unchanged name and the zero key count show that the mismatch stopped the rename
    // before anything was typed.
    EXPECT_NE(receipt.status, N::Status::applied);
    EXPECT_NE(receipt.status, N::Status::alreadySatisfied);
    EXPECT_FALSE(receipt.inverse);
    EXPECT_EQ(s.shownNames().at(0), "Caf\xC3\xA9");
    EXPECT_EQ(s.keysDown(), 0u);
}

// The request carries one blank on each side of "Bass 2". Whichever way the rename fails is
// accepted, as long as it is an error without an inverse; whether the scene changed is left
// unchecked.
TEST(ExactRename, ANameWithOuterBlanksIsNeverReportedApplied) {
    ExactRenameSim s;
    const auto target = s.issue(0);
    auto receipt = N::rename(s.action(target, "Bass", " Bass 2 "), s.services());
    EXPECT_NE(receipt.status, N::Status::applied) << receipt.result.text;
    EXPECT_FALSE(receipt.inverse);
    EXPECT_TRUE(receipt.result.isError);
}

// Covers the two kinds of refusal that come before the writer: a desired name that is not
// acceptable, reported as invalid_params, and a target that can no longer be vouched for, reported
// as stale_target_reference. Both must leave the scene, the writer and the platform untouched.
TEST(ExactRename, RefusalsBeforeTheWriteReachNothing) {
    struct Case {
        const char* name;
        std::string desired;
        // An empty function means that the case runs with default options. It is tested before the
        // call because invoking an empty std::function throws.
        std::function<void(N::RenameOptions&, ExactRenameSim&)> options;
        std::string error;
    };
    // The name cases sit at the edges of the rule: DEL is the single byte 7F, while the C1 control
    // is the two bytes C2 85 that encode one character, so a check for bytes below 0x20 would miss
    // both. The last two cases use the valid name "Bass 2", so only their options can cause the
    // refusal.
    const std::vector<Case> cases{
        {"an empty name", "", {}, "invalid_params"},
        {"a tab", "Ba\tss", {}, "invalid_params"},
        {"DEL", "Bass\x7F", {}, "invalid_params"},
        {"a C1 control", "Bass\xC2\x85", {}, "invalid_params"},
        {"129 characters", std::string(129, 'a'), {}, "invalid_params"},
        {"the caller's hook says the target moved", "Bass 2",
         [](N::RenameOptions& o, ExactRenameSim&) { o.outerHook = [](bool, const std::optional<AXElement>&) { return false; }; },
         "stale_target_reference"},
        {"focus to restore without a mirror", "Bass 2",
         [](N::RenameOptions& o, ExactRenameSim&) { o.restoresMixerFocus = true; }, "stale_target_reference"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExactRenameSim s;
        const auto target = s.issue(0);
        N::RenameOptions options;
        if (c.options) c.options(options, s);
        // Counts are cleared after the reference is issued and the options are set up, so the
        // zeros expected below belong to the rename alone.
        s.clearCounts();
        auto receipt = N::rename(s.action(target, "Bass", c.desired), s.services(), options);
        EXPECT_EQ(receipt.status, N::Status::rejectedBeforeWrite);
        EXPECT_TRUE(receipt.result.isError);
        EXPECT_EQ(resultBody(receipt)["error"], c.error) << receipt.result.text;
        // The default of false lets the key be absent. Only an explicit true, which would claim a
        // write that did not happen, fails here.
        EXPECT_FALSE(resultBody(receipt).value("write_attempted", false));
        EXPECT_FALSE(receipt.inverse);
        // No surviving reference is handed out on a refusal, in contrast to an already satisfied
        // rename, because nothing about the target was proven.
        EXPECT_FALSE(receipt.survivingReference);
        EXPECT_EQ(s.writerCalls, 0);
        EXPECT_EQ(s.platformWrites(), 0u);
        EXPECT_EQ(s.platformActions(), 0u);
        EXPECT_EQ(s.shownNames().at(0), "Bass");
    }
    // 128 characters is the longest name accepted.
    ExactRenameSim s;
    // Together with the 129-character case this pins the boundary: 128 reaches the writer once,
    // 129 does not reach it at all. The status only has to differ from a refusal, so the test does
    // not say how such a long name reads back.
    auto receipt = N::rename(s.action(s.issue(0), "Bass", std::string(128, 'a')), s.services());
    EXPECT_EQ(s.writerCalls, 1);
    EXPECT_NE(receipt.status, N::Status::rejectedBeforeWrite) << receipt.result.text;
}

// Faults are placed at different steps of the edit: the value write can be refused or ignored, and
// the commit can be ignored or store something else. In each case the writer did run, so the
// receipt has to rest on what the track shows afterwards and not on the fact that a write was
// sent.
TEST(ExactRename, AnIgnoredOrDivertedCommitIsNeverApplied) {
    struct Case {
        const char* name;
        std::function<void(ExactRenameSim&)> fault;
        // Only the case that commits "Other" overrides this default. There the track really was
        // renamed, just not to the requested name, and the receipt still offers no inverse.
        std::string shownAfter = "Bass"; // what the header shows once Logic Pro has had its way
    };
    const std::vector<Case> cases{
        {"the commit ignored",
         [](ExactRenameSim& s) { s.mutate([](simlogic::Model& m) { m.trackRename.ignoresReturn = true; }); }},
        {"another name committed",
         [](ExactRenameSim& s) { s.mutate([](simlogic::Model& m) { m.trackRename.commitsInstead = "Other"; }); },
         "Other"},
        {"the value write ignored",
         [](ExactRenameSim& s) { s.sim.app().ignoreAction(s.sim.key(0, "name"), "set:AXValue"); }},
        {"the value write refused",
         [](ExactRenameSim& s) {
             s.sim.app().refuseAction(s.sim.key(0, "name"), "set:AXValue", platform::AXError::cannotComplete);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExactRenameSim s;
        const auto target = s.issue(0);
        // The fault goes in after the reference was issued, so the target is valid and the failure
        // can only come from the write itself.
        c.fault(s);
        auto receipt = N::rename(s.action(target, "Bass", "Bass 2"), s.services());
        EXPECT_NE(receipt.status, N::Status::applied) << receipt.result.text;
        EXPECT_NE(receipt.status, N::Status::alreadySatisfied);
        EXPECT_FALSE(receipt.inverse);
        EXPECT_TRUE(receipt.result.isError);
        EXPECT_EQ(s.writerCalls, 1) << "never retried";
        // This counts value writes on the platform, while writerCalls counts calls to the writer.
        // Checking both rules out a retry inside the writer as well as one around it.
        EXPECT_LE(s.platformCalls(platform::AXCall::setAttributeValue), 1u) << "written at most once";
        EXPECT_EQ(s.shownNames().at(0), c.shownAfter);
        EXPECT_EQ(s.keysDown(), 0u);
    }
}

// A rename that demands focus custody (its caller passed an outer hook) holds the field focused once
// it opened until the commit: when a hand clicks elsewhere after the value write, Logic Pro ends the
// edit and commits the name itself, but the rename never confirms, never retries and never claims it.
// Without custody (the MIDI export's form) nothing demands the focus, and the name Logic Pro
// committed is proven by its read-back. With a mirror the caller's hook is asked during the write, and
// sees the field still focused before the commit only while the focus stayed.
TEST(ExactRename, FocusLeavingTheFieldBeforeItsCommitIsNeverClaimedUnderCustody) {
    // The cases cross three switches: whether an outer hook is passed, whether a mirror is passed,
    // and whether the focus leaves after the value write. Only custody combined with lost focus
    // yields attemptedUnverified; losing the focus without custody still ends as applied.
    struct Case {
        const char* name;
        bool custody;
        bool withMirror;
        bool focusLeaves;
        N::Status status;
    };
    const std::vector<Case> cases{
        {"under custody, the focus kept", true, false, false, N::Status::applied},
        {"under custody with a mirror, the focus kept", true, true, false, N::Status::applied},
        {"under custody, the focus gone after the value write", true, false, true, N::Status::attemptedUnverified},
        {"under custody with a mirror, the focus gone after the value write", true, true, true,
         N::Status::attemptedUnverified},
        {"without custody, the focus gone after the value write", false, false, true, N::Status::applied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The focus fault is part of the scene from the start, before the reference and the mirror
        // are taken from it.
        ExactRenameSim s(
            heldScene([&](simlogic::Model& m) { m.trackRename.focusLeavesAfterValueWrite = c.focusLeaves; }));
        std::string target = s.issue(0);
        N::RenameOptions options;
        if (c.withMirror) {
            auto mirror = s.mirror("Bass", target);
            ASSERT_TRUE(mirror);
            options.mirror = mirror;
        }
        // The name field is resolved before the rename so that the hook and the call counts below
        // can be tied to this very element rather than to any text field.
        const auto field = s.element(s.sim.key(0, "name"));
        std::vector<std::pair<bool, bool>> asked; // (before the commit, with the field as the editor)
        // Passing the hook is what puts the rename under custody. It always answers true, so a
        // rename that fails here fails because of the focus and not because the caller objected.
        if (c.custody)
            options.outerHook = [&](bool afterTyping, const std::optional<AXElement>& editor) {
                // An absent editor compares unequal to the field, so the second flag is true only
                // when the hook was given exactly this element as the focused editor.
                asked.emplace_back(afterTyping, editor == std::optional<AXElement>(field));
                return true;
            };
        s.clearCounts();
        auto receipt = N::rename(s.action(target, "Bass", "Bass 2"), s.services(), options);
        EXPECT_EQ(receipt.status, c.status) << receipt.result.text;
        EXPECT_EQ(s.writerCalls, 1) << "never retried";
        // The name lands in all five cases, including the unverified ones. A maintainer must not
        // read attemptedUnverified as "nothing was written"; it says only that the rename cannot
        // vouch for the result.
        EXPECT_EQ(s.shownNames().at(0), "Bass 2") << "Logic Pro committed the name either way";
        const auto& tree = *s.sim.host->tree();
        EXPECT_EQ(tree.callCount(platform::AXCall::setAttributeValue, field, "AXValue"), 1u);
        // The confirm action is what separates the outcomes at the platform level: one confirm
        // when applied, none when custody was lost. The case without custody still confirms once,
        // although the focus had already gone.
        EXPECT_EQ(tree.callCount(platform::AXCall::performAction, field, "AXConfirm"),
                  c.status == N::Status::applied ? 1u : 0u);
        EXPECT_EQ(s.keysDown(), 0u);
        if (c.status == N::Status::applied) {
            ASSERT_TRUE(receipt.inverse);
            EXPECT_EQ(receipt.after, std::optional<std::string>("Bass 2"));
        } else {
            EXPECT_FALSE(receipt.inverse);
            EXPECT_FALSE(receipt.survivingReference);
            EXPECT_TRUE(receipt.result.isError);
            auto body = resultBody(receipt);
            EXPECT_EQ(body["state"], "B") << receipt.result.text;
            EXPECT_EQ(body["write_attempted"], true);
        }
        if (c.withMirror) {
            // The pair {true, true} stands for a hook call after typing that still saw the field
            // as the editor. It has to appear when the focus stayed and must be missing when it
            // left, which shows that the hook sees the live focus and not a remembered one.
            const bool sawFieldBeforeCommit =
                std::find(asked.begin(), asked.end(), std::pair<bool, bool>{true, true}) != asked.end();
            EXPECT_EQ(sawFieldBeforeCommit, !c.focusLeaves);
            // The pair {false, true} is the call before the value write. It is expected in both
            // mirror cases because the focus leaves only after that write.
            EXPECT_NE(std::find(asked.begin(), asked.end(), std::pair<bool, bool>{false, true}), asked.end())
                << "the field was focused before the write";
        }
    }
}

// The writer's answer as the rename reads it back: a scripted writer, a registry whose target moves
// to the name the writer reports when the case says so.
TEST(ExactRename, TheWritersAnswerDecidesOnlyWhatTheReadBackCanProve) {
    // Each case pairs a fixed writer answer with a registry that does or does not follow. A
    // success needs the answer and the registry to agree with the request; either one alone is not
    // enough.
    struct Case {
        const char* name;
        std::string answer;
        bool registryFollows; // the registry's descriptor carries the observed name afterwards
        N::Status status;
        bool stateB; // the writer's State A turned into State B with the reread hint
    };
    // The one fully convincing answer. The other State A answers differ from it in a single
    // respect, and it is also used unchanged with a registry that stays behind, so each case
    // isolates one condition.
    const std::string applied =
        R"({"success":true,"state":"A","verified":true,"before":"Bass","observed":"Bass 2","write_attempted":true})";
    // The checks are strict about types and bytes: "verified" must be the boolean and not the text
    // "true", and "bass 2" or "Bass 2 " does not match "Bass 2". Without a write attempt, State A
    // counts only if the answer says "via":"no-op". State C counts as refused before the write
    // only if write_attempted is explicitly false; when the key is missing, a write has to be
    // assumed possible.
    const std::vector<Case> cases{
        {"a proven write", applied, true, N::Status::applied, false},
        {"a no-op of the writer",
         R"({"success":true,"state":"A","verified":true,"before":"Bass","observed":"Bass 2","write_attempted":false,"via":"no-op"})",
         true, N::Status::alreadySatisfied, false},
        {"not attempted and no no-op",
         R"({"success":true,"state":"A","verified":true,"before":"Bass","observed":"Bass 2","write_attempted":false})",
         true, N::Status::attemptedUnverified, true},
        {"not JSON", "renamed", true, N::Status::attemptedUnverified, false},
        {"a JSON array", R"([{"state":"A"}])", true, N::Status::attemptedUnverified, false},
        {"refused before the write", R"({"success":false,"state":"C","write_attempted":false})", true,
         N::Status::rejectedBeforeWrite, false},
        {"State C without write_attempted", R"({"success":false,"state":"C"})", true, N::Status::attemptedUnverified,
         false},
        {"verified as text",
         R"({"success":true,"state":"A","verified":"true","before":"Bass","observed":"Bass 2","write_attempted":true})",
         true, N::Status::attemptedUnverified, true},
        {"observed in another case",
         R"({"success":true,"state":"A","verified":true,"before":"Bass","observed":"bass 2","write_attempted":true})",
         true, N::Status::attemptedUnverified, true},
        {"observed with a trailing blank",
         R"({"success":true,"state":"A","verified":true,"before":"Bass","observed":"Bass 2 ","write_attempted":true})",
         true, N::Status::attemptedUnverified, true},
        {"the registry still carries the old name", applied, false, N::Status::attemptedUnverified, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto registry = std::make_shared<TargetRegistry>();
        ProjectInfo info;
        info.name = "Held";
        info.filePath = kHeldPath;
        // The project identity is recorded first because the project reference below is issued
        // with the epoch read from the registry.
        registry->noteProjectIdentity(info, registry->snapshot(), [] { return false; });
        auto descriptor = ProjectIssuance::issueProjectReference("Held", kHeldPath, registry->projectEpoch());
        const auto project = registry->issueReference(TargetKind::project, *descriptor, descriptor->fingerprint());
        TargetDescriptor track{0, "Bass", std::nullopt, std::nullopt, std::nullopt};
        const auto target = registry->issueReference(TargetKind::track, track, track.fingerprint());
        int calls = 0;
        // The scripted writer moves the registry before it returns, which is when the rename reads
        // the registry back. The writer is a plain function here, so no simulated Logic Pro is
        // involved.
        N::RenameServices services{[&](const json&) {
                                       ++calls;
                                       if (c.registryFollows) {
                                           // The registry gets exactly "Bass 2" even when the
                                           // answer reports "bass 2" or a trailing blank. Those
                                           // cases therefore fail on the answer alone.
                                           TargetDescriptor renamed{0, "Bass 2", std::nullopt, std::nullopt,
                                                                    std::nullopt};
                                           registry->rebindAfterRename(target.rawValue, renamed);
                                       }
                                       // Every answer is returned with the error flag off, so an
                                       // error seen on a State B receipt was set by the rename and
                                       // not inherited from the writer.
                                       return makeToolResult(c.answer, false);
                                   },
                                   registry, nullptr};
        auto receipt = N::rename({project, target, "Bass", "Bass 2"}, services);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(receipt.status, c.status) << receipt.result.text;
        const bool proven = c.status == N::Status::applied || c.status == N::Status::alreadySatisfied;
        // An inverse exists only for a write that was applied, while the reference survives for
        // both proven outcomes. The writer's no-op is the case that tells the two apart.
        EXPECT_EQ(receipt.inverse.has_value(), c.status == N::Status::applied);
        EXPECT_EQ(receipt.survivingReference.has_value(), proven);
        if (c.stateB) {
            auto body = resultBody(receipt);
            EXPECT_EQ(body["state"], "B");
            EXPECT_EQ(body["hint"], std::string(N::kRereadHint));
            EXPECT_EQ(body["observed"], json::parse(c.answer)["observed"]) << "the writer's keys are kept";
            EXPECT_TRUE(receipt.result.isError);
        } else {
            // An answer that is not a State A claim is handed on byte for byte, even when it is
            // not JSON. Only a claim of success that failed its proof is rewritten to State B.
            EXPECT_EQ(receipt.result.text, c.answer) << "the writer's result untouched";
        }
    }
}

// Captures log lines for as long as the object lives. The log's sink, configuration and rate table
// are global, so only one such object may be active at a time and it has to end before another
// test depends on normal logging.
struct MirrorLines {
    // The vector is shared with the sink's closure, so it stays valid for as long as the log holds
    // the sink. The initializer runs before the constructor body, which copies the pointer into
    // the closure.
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    MirrorLines() {
        Log::resetRateTableForTesting();
        Log::overrideConfigurationForTesting(0, false);
        Log::setSinkForTesting([l = lines](std::string_view line) { l->emplace_back(line); });
    }
    // Undoes the constructor's global changes, detaching the sink first so that no line reaches it
    // while the rest is reset. It also runs when a failed ASSERT leaves the test early.
    ~MirrorLines() {
        Log::setSinkForTesting(nullptr);
        Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
        Log::resetRateTableForTesting();
    }
    // Counts lines that contain the text; a line that contains it twice still counts once.
    std::size_t count(const std::string& text) const {
        return static_cast<std::size_t>(std::count_if(lines->begin(), lines->end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        }));
    }
};

TEST(ExactRename, UnderAMirrorTheStripFollowsAndTheInverseCarriesTheMirror) {
    ExactRenameSim s;
    std::string target;
    // The fixture captures the mirror for the named track and fills in the target reference, which
    // is why the string is empty until this call.
    auto mirror = s.mirror("Bass", target);
    ASSERT_TRUE(mirror);
    N::RenameOptions options;
    options.mirror = mirror;
    MirrorLines log;
    auto receipt = N::rename(s.action(target, "Bass", "Bass 2"), s.services(), options);
    EXPECT_EQ(receipt.status, N::Status::applied) << receipt.result.text;
    EXPECT_EQ(s.shownNames().at(0), "Bass 2");
    ASSERT_TRUE(receipt.inverse);
    ASSERT_TRUE(receipt.inverse->mirror);
    // The inverse describes the state after the rename: its mirror expects the strip to read "Bass
    // 2", and stripBefore keeps "Bass" as the name the undo has to bring back. With the old strip
    // name left in the mirror, the undo would start from a name that is no longer shown.
    EXPECT_EQ(receipt.inverse->mirror->retainedStripName, std::optional<std::string>("Bass 2"));
    EXPECT_EQ(receipt.inverse->stripBefore, std::optional<std::string>("Bass"));
    EXPECT_EQ(log.count("Owned name"), 0u) << "no proof refused on the way";
}

// The header can show the new name while the mixer strip still presents the old one. The rename
// then refreshes the strip once by way of its header; if the strip catches up the result is
// applied, and if it keeps "Bass" the rename stays unverified although the header reads "Bass 2".
TEST(ExactRename, AStripLaggingTheNewNameIsRefreshedThroughItsHeaderOrNeverClaimed) {
    struct Case {
        const char* name;
        bool lag;
        bool sticks;
        N::Status status;
    };
    const std::vector<Case> cases{
        {"the strip follows at once", false, false, N::Status::applied},
        {"the strip's titles lag until its header is selected again", true, false, N::Status::applied},
        {"the strip's titles keep the old name", true, true, N::Status::attemptedUnverified},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExactRenameSim s;
        s.mutate([&](simlogic::Model& m) {
            m.mixer.presentTitles = true;
            m.mixer.titlesLagRenames = c.lag;
            m.mixer.laggingTitlesStick = c.sticks;
        });
        std::string target;
        auto mirror = s.mirror("Bass", target);
        ASSERT_TRUE(mirror);
        mirror->retainedStripName = "Bass";
        MirrorLines log;
        N::RenameOptions options;
        options.mirror = mirror;
        // Restoring the mixer focus is accepted here because a mirror is present. The same option
        // without a mirror is refused before the write.
        options.restoresMixerFocus = true;
        auto receipt = N::rename(s.action(target, "Bass", "Bass 2"), s.services(), options);
        EXPECT_EQ(receipt.status, c.status) << receipt.result.text;
        EXPECT_EQ(s.writerCalls, 1);
        EXPECT_EQ(s.shownNames().at(0), "Bass 2") << "the write itself landed";
        // Exactly one refresh is requested for a lagging strip, even when the titles stick. A
        // strip that will not follow must not lead to a loop of refreshes.
        EXPECT_EQ(log.count("Owned name presentation requires original-header refresh"), c.lag ? 1u : 0u);
        if (c.status == N::Status::applied) {
            ASSERT_TRUE(receipt.inverse);
            ASSERT_TRUE(receipt.inverse->mirror);
            // A renewal in the inverse's mirror records that the strip was proven only after the
            // refresh. It stays empty when the strip followed at once.
            EXPECT_EQ(receipt.inverse->mirror->renewal.has_value(), c.lag) << "refreshed through the header";
        } else {
            EXPECT_FALSE(receipt.inverse);
            auto body = resultBody(receipt);
            EXPECT_EQ(body["state"], "B");
            EXPECT_EQ(body["hint"], std::string(N::kRereadHint));
            EXPECT_EQ(body["observed"], "Bass 2") << "the writer's keys are kept";
        }
    }
}

// The mirror is a snapshot of the scene and the registry, and any later change to either makes it
// stale. That includes a change to a track other than the target, since the names of the other
// headers are part of what was captured.
TEST(ExactRename, AHeaderRenamedByHandAfterTheCaptureRefusesWithNothingTyped) {
    struct Case {
        const char* name;
        std::function<void(ExactRenameSim&)> edit;
        std::vector<std::string> lines; // the mirror's refusal lines, in order
    };
    // The expected lines also fix the order of the checks. Renaming the target trips the strip
    // check first and then the same two checks as renaming a neighbour; moving the registry on
    // changes nothing on screen and stops at the snapshot check alone.
    const std::vector<Case> cases{
        {"another header renamed", [](ExactRenameSim& s) { s.mutate([](simlogic::Model& m) { m.trackByName("Keys")->name = "Piano"; }); },
         {"native names or membership", "final name or registry bookend"}},
        {"the target renamed", [](ExactRenameSim& s) { s.mutate([](simlogic::Model& m) { m.trackByName("Bass")->name = "Sub"; }); },
         {"retained strip name changed (matches track name: false)", "native names or membership",
          "final name or registry bookend"}},
        {"the registry moved on", [](ExactRenameSim& s) { s.registry->advanceTopologyGeneration(); },
         {"operation or registry snapshot"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExactRenameSim s;
        std::string target;
        auto mirror = s.mirror("Bass", target);
        ASSERT_TRUE(mirror);
        c.edit(s);
        // Logging starts after the capture and the edit, so only the refusals of the rename itself
        // are collected.
        MirrorLines log;
        s.clearCounts();
        N::RenameOptions options;
        options.mirror = mirror;
        auto receipt = N::rename(s.action(target, "Bass", "Bass 2"), s.services(), options);
        EXPECT_EQ(receipt.status, N::Status::rejectedBeforeWrite);
        EXPECT_EQ(resultBody(receipt)["error"], "stale_target_reference");
        EXPECT_EQ(s.writerCalls, 0);
        EXPECT_EQ(s.keysDown(), 0u);
        EXPECT_EQ(s.platformWrites(), 0u);
        std::vector<std::string> seen;
        for (const auto& l : *log.lines)
            if (auto at = l.find("Owned name mirror refused: "); at != std::string::npos) {
                // The prefix "Owned name mirror refused: " is 27 characters long, so the text
                // starts right after it. Cutting at the last " (" drops only the trailing
                // parenthesis of the line, which is how "retained strip name changed (matches
                // track name: false)" keeps its own.
                auto text = l.substr(at + 27);
                seen.push_back(text.substr(0, text.rfind(" (")));
            }
        EXPECT_EQ(seen, c.lines);
    }
}

// A rename of another track has to select that track and then give the selection back to its
// origin. The receipt reports these side effects separately from the name, and a failed
// restoration downgrades the whole result even when the name itself was written.
TEST(ExactRenameSelection, TheSelectionMovesToTheTargetAndBackOrTheReceiptSaysItDidNot) {
    struct Case {
        const char* name;
        std::string target;
        bool handDeselects; // the origin deselected by hand while the rename runs
        N::Status status;
        json effects;
    };
    const json both = json::array({"track_selection", "track_selection_restoration"});
    // Renaming the origin needs no selection change, so both lists are empty and the restoration
    // still reads "restored". After the deselection by hand only the first move is listed, because
    // the move back was not attempted. Each list of key and value pairs becomes a JSON object.
    const std::vector<Case> cases{
        {"another track renamed, the selection put back", "Keys", false, N::Status::applied,
         {{"attempted", both}, {"changed", both}, {"restoration", "restored"}}},
        {"the origin itself renamed", "Bass", false, N::Status::applied,
         {{"attempted", json::array()}, {"changed", json::array()}, {"restoration", "restored"}}},
        {"the origin deselected by hand during the rename", "Keys", true, N::Status::attemptedUnverified,
         {{"attempted", json::array({"track_selection"})}, {"changed", json::array({"track_selection"})},
          {"restoration", "not_restored"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExactRenameSim s;
        std::string target;
        auto mirror = s.mirror(c.target, target);
        ASSERT_TRUE(mirror);
        const auto origin = *s.cached.at(0).physicalBinding; // Bass holds the selection
        auto services = s.services();
        if (c.handDeselects) {
            // The original writer is copied into the closure before the assignment replaces it, so
            // the wrapper does not call itself. The deselection happens after the real write and
            // before the selection would be put back.
            services.trackRename = [&, write = services.trackRename](const json& params) {
                auto answer = write(params);
                s.mutate([](simlogic::Model& m) {
                    for (auto& t : m.tracks) t.selected = false;
                });
                return answer;
            };
        }
        N::RenameOptions options;
        options.mirror = mirror;
        auto receipt = N::renameWithTrackSelectionEffects(
            s.action(target, c.target, c.target + " 2"), services, options, origin,
            [t = s.sim.time](std::chrono::milliseconds ms) { t->sleep(static_cast<std::uint32_t>(ms.count() * 1000)); });
        EXPECT_EQ(receipt.status, c.status) << receipt.result.text;
        auto body = resultBody(receipt);
        EXPECT_EQ(body["track_selection_effects"], c.effects) << receipt.result.text;
        EXPECT_EQ(s.writerCalls, 1);
        if (c.status == N::Status::applied) {
            ASSERT_TRUE(receipt.inverse);
            ASSERT_TRUE(receipt.inverse->selectionOrigin);
            // The origin is kept as a physical binding and compared as one, so it still matches
            // when the origin is the track whose name just changed.
            EXPECT_TRUE(receipt.inverse->selectionOrigin->equals(origin));
            EXPECT_EQ(s.selectedNames(), std::vector<std::string>{c.target == "Bass" ? "Bass 2" : "Bass"})
                << "the origin holds the selection again";
        } else {
            EXPECT_FALSE(receipt.inverse);
            EXPECT_FALSE(receipt.survivingReference);
            EXPECT_TRUE(receipt.result.isError);
            EXPECT_EQ(body["state"], "B");
            EXPECT_EQ(body["hint"], std::string(N::kSelectionNotRestoredHint));
        }
    }
}

// Calls the custody check directly, outside a rename. It has to be a pure observation: no platform
// write and no action, whether it holds or not.
TEST(ExactRenameSelection, FocusCustodyHoldsWithLogicProInFrontAndNothingEdited) {
    struct Case {
        const char* name;
        std::function<void(ExactRenameSim&)> change;
        bool holds;
        bool examined;
        std::size_t headerFocuses;
    };
    // With another application in front, the check fails before it looks at the focus, which is
    // why examined stays false. No header focus is acquired in either case.
    const std::vector<Case> cases{
        {"focus on a strip, nothing edited", [](ExactRenameSim&) {}, true, true, 0},
        {"another application in front", [](ExactRenameSim& s) { s.sim.app().setFrontmost(false); }, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExactRenameSim s;
        std::string target;
        auto mirror = s.mirror("Keys", target);
        ASSERT_TRUE(mirror);
        const auto origin = *s.cached.at(0).physicalBinding;
        c.change(s);
        // The custody record carries state from one check to the next, so every case starts with
        // an empty one.
        N::TrackSelectionCustody custody;
        s.clearCounts();
        EXPECT_EQ(N::focusCustodyHolds(custody, mirror->pair.track, *mirror, origin), c.holds);
        EXPECT_EQ(custody.focusLost, !c.holds);
        EXPECT_EQ(custody.focusExamined, c.examined);
        EXPECT_EQ(custody.heldHeaderFocuses.size(), c.headerFocuses);
        EXPECT_EQ(s.platformWrites(), 0u);
        EXPECT_EQ(s.platformActions(), 0u);
        if (c.holds) {
            EXPECT_TRUE(N::focusCustodyHolds(custody, mirror->pair.track, *mirror, origin)) << "proved again";
            EXPECT_EQ(custody.heldHeaderFocuses.size(), c.headerFocuses) << "a held focus is proved, not acquired again";
        } else {
            // Lost for the rest of the call.
            EXPECT_TRUE(custody.focusLost);
        }
    }
}

// The caller names the origin, but the rename checks that this track really holds the selection.
// Otherwise putting the selection "back" would select a track that the user had not selected.
TEST(ExactRenameSelection, AnOriginThatDoesNotHoldTheSelectionRefusesWithNothingPressed) {
    ExactRenameSim s;
    std::string target;
    auto mirror = s.mirror("Keys", target);
    ASSERT_TRUE(mirror);
    const auto origin = *s.cached.at(2).physicalBinding; // Drums is not selected
    s.clearCounts();
    N::RenameOptions options;
    options.mirror = mirror;
    auto receipt = N::renameWithTrackSelectionEffects(s.action(target, "Keys", "Keys 2"), s.services(), options,
                                                      origin, {});
    EXPECT_EQ(receipt.status, N::Status::rejectedBeforeWrite);
    EXPECT_EQ(resultBody(receipt)["error"], "stale_target_reference");
    // The effects key is missing altogether here, unlike the empty lists reported when the origin
    // itself is renamed. Its absence says that the selection part did not begin.
    EXPECT_FALSE(resultBody(receipt).contains("track_selection_effects"));
    EXPECT_EQ(s.writerCalls, 0);
    EXPECT_EQ(s.platformWrites(), 0u);
    EXPECT_EQ(s.platformActions(), 0u);
}

// The undo of an owned rename as MIDI export runs it: under the write exemption it still restores the
// old name after the request was cancelled, asked to stop or ran past its deadline (the router judges
// that deadline on the same virtual clock), and never once the mutation gate is lost; without the
// exemption a stopped request restores nothing.
TEST(ExactRenameInverse, TheOwnedInverseRestoresUnderTheExemptionButNotOnceTheGateIsLost) {
    // The rows follow one rule: the name is restored if the gate is owned and either the exemption
    // is in force or none of the three stop signals is set. For example, all three signals
    // together with the exemption still restore, while a lost gate alone defeats the exemption.
    struct Case {
        const char* name;
        bool cancelled;      // the task's own cancellation
        bool requested;      // a cancellation request on the request's context
        bool deadlinePassed;
        bool ownsGate;
        bool exempt;
        bool restored;
    };
    const std::vector<Case> cases{
        {"nothing asks to stop", false, false, false, true, false, true},
        {"cancelled", true, false, false, true, false, false},
        {"asked to stop", false, true, false, true, false, false},
        {"deadline passed", false, false, true, true, false, false},
        {"cancelled, under the exemption", true, false, false, true, true, true},
        {"asked to stop, under the exemption", false, true, false, true, true, true},
        {"deadline passed, under the exemption", false, false, true, true, true, true},
        {"cancelled past the deadline, under the exemption", true, true, true, true, true, true},
        {"gate lost, under the exemption", false, false, false, false, true, false},
        {"cancelled and gate lost, under the exemption", true, false, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExactRenameSim s;
        // The forward rename runs before any stop signal is installed, so every case starts from a
        // completed rename to "Bass 2".
        const auto renamed = s.renamedUnderMirror();
        ASSERT_TRUE(renamed);
        const auto inverse = *renamed;

        SessionPopulationObservation::TaskCancellationScope task([&] { return c.cancelled; });
        OperationTraceContext::Fields fields;
        fields.mutationGateAcquired = true;
        fields.ownsGate = [&] { return c.ownsGate; };
        fields.cancellationRequested = [&] { return c.requested; };
        fields.clock = [clock = s.clock] { return *clock; };
        // The deadline is relative to the virtual clock: 5 ms in the past, or 30 s ahead. The
        // context reads the same clock through the shared pointer, so real time spent in the test
        // cannot expire it.
        fields.deadline = *s.clock + (c.deadlinePassed ? -std::chrono::milliseconds(5) : std::chrono::seconds(30));
        // The binding makes this context the current one until the end of the loop body, which
        // covers the undo and the checks after it.
        OperationTraceContext::Binding request(OperationTraceContext::make(fields));
        const int calls = s.writerCalls;
        auto undo = [&] { return N::applyOwnedInverse(inverse, s.services().trackRename, {}, {}, {}); };
        // The same undo runs with or without the exemption, so a difference between two cases with
        // equal signals comes from the wrapper alone.
        auto receipt = c.exempt ? N::withWriteExemption(undo) : undo();
        EXPECT_EQ(receipt.status == N::Status::applied, c.restored) << receipt.result.text;
        EXPECT_EQ(s.shownNames().at(0), c.restored ? "Bass" : "Bass 2");
        EXPECT_EQ(s.stripName(s.shownNames().at(0)), s.shownNames().at(0)) << "the strip follows the header";
        // The count is relative to the setup rename, and at most one write is allowed. Zero is
        // possible because a stopped undo may end before it reaches the writer.
        EXPECT_LE(s.writerCalls - calls, 1) << "written at most once";
        if (!c.restored) {
            EXPECT_FALSE(receipt.inverse);
        }
        EXPECT_TRUE(SessionPopulationObservation::isCurrentTaskCancelled() == c.cancelled)
            << "the caller's own cancellation is back once the exempted work is done";
    }
}

// An inverse made without a mirror takes the plain rename path, even if it carries a selection
// origin. The undo is applied and reports no selection effects.
TEST(ExactRenameInverse, AnInverseWithoutAMirrorIsUndoneWithoutSelectionEffects) {
    ExactRenameSim s;
    auto receipt = N::rename(s.action(s.issue(0), "Bass", "Bass Take 2"), s.services());
    ASSERT_TRUE(receipt.inverse) << receipt.result.text;
    ASSERT_FALSE(receipt.inverse->mirror);
    const auto origin = *s.cached.at(0).physicalBinding;
    auto inverse = *receipt.inverse;
    inverse.selectionOrigin = origin; // ignored without a mirror: nothing to move the selection under
    auto undo = N::applyOwnedInverse(inverse, s.services().trackRename, {}, {}, {});
    EXPECT_EQ(undo.status, N::Status::applied) << undo.result.text;
    EXPECT_EQ(s.shownNames().at(0), "Bass");
    EXPECT_FALSE(resultBody(undo).contains("track_selection_effects"));
    EXPECT_EQ(s.writerCalls, 2);
}

// The undo has to capture its mirror anew, and the added track changes the set of headers it was
// built on. The refusal names the target reference, so the caller can tell which track still bears
// the new name.
TEST(ExactRenameInverse, AMirrorThatNoLongerCapturesRefusesTheUndoWithItsTarget) {
    ExactRenameSim s;
    const auto renamed = s.renamedUnderMirror();
    ASSERT_TRUE(renamed);
    s.mutate([](simlogic::Model& m) {
        simlogic::Track t;
        t.name = "Pad";
        m.tracks.push_back(t);
        // The new track needs its ids before the scene is read again.
        m.assignIds();
    });
    const int calls = s.writerCalls;
    auto receipt = N::applyOwnedInverse(*renamed, s.services().trackRename, {}, {}, {});
    EXPECT_EQ(receipt.status, N::Status::rejectedBeforeWrite);
    EXPECT_EQ(resultBody(receipt)["error"], "stale_target_reference");
    EXPECT_EQ(resultBody(receipt)["target_ref"], renamed->target.rawValue);
    EXPECT_EQ(s.writerCalls, calls);
    EXPECT_EQ(s.shownNames().at(0), "Bass 2");
}

// The stored index is only a hint into the captured headers. It has to be checked against their
// count before use, and the header found there has to be the one in the pair.
TEST(ExactRename, TheCommittedFocusBaselineRefusesAnOriginalIndexOutsideItsHeaders) {
    ExactRenameSim s;
    auto association = s.acquire();
    ASSERT_TRUE(association);
    const auto rows = AXLogicProElements::readVerifiedTrackHeaders(s.window(), s.logic).rows;
    HeldSelectionAssociation::Pair pair{AXTrackBinding::Binding::make(s.window(), s.header("Bass"), s.document(),
                                                                      s.logic, rows),
                                        {s.window(), s.element("mixer"), s.strip("Bass"), s.document()},
                                        "test"};
    // The unmodified association must pass first. Without this control the refusals below could
    // all stem from a badly built pair.
    EXPECT_TRUE(N::committedFocusBaselineHolds(*association, pair));
    struct Case {
        const char* name;
        std::function<void(AccessibilityChannel::HeldSelectionAssociation&)> change;
    };
    // With three headers the first two cases give index 3, one past the last valid index 2, and
    // 1003. The third wraps around to a valid index that belongs to another track, so a range
    // check alone would let it through. The last one makes the pair's strip ambiguous by listing
    // it a second time.
    const std::vector<Case> cases{
        {"an index one past the headers", [](auto& a) { a.originalIndex = a.headers.size(); }},
        {"an index far outside", [](auto& a) { a.originalIndex = a.headers.size() + 1000; }},
        {"another track's header at the index", [](auto& a) { a.originalIndex = (a.originalIndex + 1) % a.headers.size(); }},
        {"the pair's strip listed twice", [&](auto& a) { a.strips.push_back(pair.strip.strip); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each change works on its own copy, so the cases do not build on one another.
        auto copy = *association;
        c.change(copy);
        EXPECT_FALSE(N::committedFocusBaselineHolds(copy, pair));
    }
}

} // namespace
} // namespace corvane::assoctest
