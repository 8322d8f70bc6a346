// The pieces the Mixer writes stand on that belong to later subsystems' homes: the keyboard-focus
// classification, the rename-name rule, the write-continuation predicate and the stop predicates.

#include "MixerFixture.hpp"

#include "Corvane/Accessibility/AcquisitionStops.hpp"
#include "Corvane/Accessibility/KeyboardFocus.hpp"
#include "Corvane/Accessibility/Tracks/TrackRenameRule.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::mixertest {
namespace {

using Focus = AccessibilityChannel::LogicKeyboardFocus;

TEST(KeyboardFocus, Classification) {
    TreeFixture f;
    AXLogicProElements::Runtime rt;
    rt.ax = f.ax;
    struct Case {
        // A function rather than a finished element, so the node is built when its row runs and
        // the row can force failing reads on it first.
        std::function<AXElement()> element;
        // The flag in textEditing is false for the text field and the combo box, even when the
        // combo box also shows an insertion point. It is true for AXGroup and AXLayoutItem, where
        // the other attributes have to decide.
        Focus expected;
    };
    const Case cases[] = {
        {[&] { return f.node("AXTextField"); }, Focus::textEditing("AXTextField", false)},
        {[&] {
             return f.node("AXComboBox", {{"AXInsertionPointLineNumber", 3}});
         },
         Focus::textEditing("AXComboBox", false)},
        {[&] {
             return f.node("AXGroup", {{"AXInsertionPointLineNumber", 0}});
         },
         Focus::textEditing("AXGroup", true)},
        {[&] { return f.node("AXLayoutItem"); }, Focus::notTextEditing()},
        // A focused channel strip: an insertion point on line 0, but no value, no selected text
        // and no characters, so nothing to type into.
        {[&] {
             auto e = f.node("AXLayoutItem", {{"AXNumberOfCharacters", 0}, {"AXInsertionPointLineNumber", 0}});
             f.force(e, "AXValue", -25212);
             f.force(e, "AXSelectedText", -25212);
             return e;
         },
         Focus::notTextEditing()},
        // The same strip showing selected text, or with characters, is being typed into.
        {[&] {
             auto e = f.node("AXLayoutItem", {{"AXNumberOfCharacters", 0}, {"AXInsertionPointLineNumber", 1},
                                              {"AXSelectedText", AXValue(std::string())}});
             f.force(e, "AXValue", -25212);
             return e;
         },
         Focus::textEditing("AXLayoutItem", true)},
        {[&] {
             // Here the character count is the sole difference from the focused strip: 4 instead
             // of 0 turns the verdict, although value and selected text both fail to read.
             auto e = f.node("AXLayoutItem", {{"AXNumberOfCharacters", 4}, {"AXInsertionPointLineNumber", 0}});
             f.force(e, "AXValue", -25212);
             f.force(e, "AXSelectedText", -25212);
             return e;
         },
         Focus::textEditing("AXLayoutItem", true)},
        {[&] {
             // A failed role read outranks the rest. The node was created as a text area with an
             // insertion point, yet the answer is unreadable and names the role stage, so a caller
             // can tell not knowing from not editing.
             auto e = f.node("AXTextArea", {{"AXInsertionPointLineNumber", 0}});
             f.force(e, "AXRole", -25204);
             return e;
         },
         Focus::unreadable(Focus::UnreadableStage::role)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccessibilityChannel::classifyKeyboardFocus(c.element(), rt), c.expected);
    // Equality must take the flag into account; otherwise the true and false in the rows above
    // would prove nothing.
    EXPECT_FALSE(Focus::textEditing("AXTextField", true) == Focus::textEditing("AXTextField", false));
}

TEST(TrackRenameRule, AcceptsAndRefusesWithTheSameWords) {
    // 128 repetitions of "e" plus a combining accent make 384 bytes and 256 scalars but 128
    // user-perceived characters. Acceptance shows that the limit counts characters; one more
    // repetition gives an actual_length of 129.
    std::string accented;
    for (int i = 0; i < 128; ++i)
        accented += "e\xCC\x81"; // one character, two scalars
    struct Case {
        std::string name;
        // No hint means that the name is accepted.
        std::optional<std::string> hint;
        // Further fields the refusal must carry. A null value stands for none, since iterating the
        // items of a null json yields nothing.
        json extra;
    };
    // The rows also fix the order of the checks: 200 letters plus a newline is refused for its
    // length of 201, not for the control character. The bytes C2 85 encode U+0085, inside the C1
    // range, and are refused; C2 A0 is U+00A0, just past that range, and passes. Spaces alone and
    // an emoji with a zero-width joiner pass as well.
    const Case cases[] = {
        {"", "rename requires 'name' parameter", {{"operation", "track.rename"}}},
        {std::string(200, 'a') + "\n",
         "rename 'name' must be 128 characters or fewer",
         {{"operation", "track.rename"}, {"max_length", 128}, {"actual_length", 201}}},
        {accented, std::nullopt, nullptr},
        {accented + "e\xCC\x81",
         "rename 'name' must be 128 characters or fewer",
         {{"operation", "track.rename"}, {"max_length", 128}, {"actual_length", 129}}},
        {"a\tb",
         "rename 'name' must not contain C0 or C1 control characters",
         {{"operation", "track.rename"}, {"write_attempted", false}}},
        {"a\x7F", "rename 'name' must not contain C0 or C1 control characters", nullptr},
        {"a\xC2\x85", "rename 'name' must not contain C0 or C1 control characters", nullptr},
        {"a\xC2\xA0", std::nullopt, nullptr},
        {"   ", std::nullopt, nullptr},
        {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        auto refusal = TrackDispatcher::validateRenameName(c.name);
        // Fatal on purpose: once both sides agree and the accepted rows have been skipped, the
        // refusal and the hint can both be dereferenced below.
        ASSERT_EQ(refusal.has_value(), c.hint.has_value()) << c.name;
        if (!refusal)
            continue;
        EXPECT_TRUE(refusal->isError);
        auto j = json::parse(refusal->text);
        EXPECT_EQ(j["error"], "invalid_params");
        EXPECT_EQ(j["hint"], *c.hint);
        EXPECT_EQ(j["operation"], "track.rename");
        for (const auto& [k, v] : c.extra.items())
            EXPECT_EQ(j[k], v) << k;
        // Each refusal carries its own details: max_length appears with the length hint,
        // write_attempted with the control-character hint, and the empty-name refusal has neither.
        // The searched words tie these checks to the wording of the hints.
        EXPECT_EQ(j.contains("max_length"), c.hint->find("128") != std::string::npos);
        EXPECT_EQ(j.contains("write_attempted"), c.hint->find("control") != std::string::npos);
    }
}

TEST(WriteContinuation, FullRule) {
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* name;
        // Two separate sources of cancellation: the first feeds the task scope, the second the
        // bound operation context. Either one stops writing unless the exemption is bound.
        bool cancelled, requested, ownsGate;
        std::optional<Clock::duration> deadlineFromNow;
        bool exempt, expected;
    };
    // One second back and one hour ahead lie far enough from now that the running time of the test
    // cannot move a deadline to the other side.
    const auto past = std::optional<Clock::duration>(-std::chrono::seconds(1));
    const auto future = std::optional<Clock::duration>(std::chrono::hours(1));
    // Read in pairs, the rows show what an exemption lifts: cancellation, a cancellation request
    // and a passed deadline. Losing the gate stops the write with or without it.
    const Case cases[] = {
        {"free", false, false, true, std::nullopt, false, true},
        {"cancelled", true, false, true, std::nullopt, false, false},
        {"cancelled, exempt", true, false, true, std::nullopt, true, true},
        {"cancellation requested", false, true, true, future, false, false},
        {"cancellation requested, exempt", false, true, true, future, true, true},
        {"gate lost", false, false, false, future, false, false},
        {"gate lost, exempt", false, false, false, future, true, false},
        {"deadline passed", false, false, true, past, false, false},
        {"deadline passed, exempt", false, false, true, past, true, true},
        {"before the deadline", false, false, true, future, false, true},
    };
    for (const auto& c : cases) {
        SessionPopulationObservation::TaskCancellationScope task([&] { return c.cancelled; });
        OperationTraceContext::Fields fields;
        fields.ownsGate = [&] { return c.ownsGate; };
        fields.cancellationRequested = [&] { return c.requested; };
        // Without a value the deadline field stays unset, which the "free" row shows to mean no
        // time limit.
        if (c.deadlineFromNow)
            fields.deadline = Clock::now() + *c.deadlineFromNow;
        OperationTraceContext::Binding bound(OperationTraceContext::make(fields));
        // The optional lets the exemption scope be opened conditionally and still last until the
        // end of the iteration; a scope declared inside the if would end before the checks.
        std::optional<ExactTrackNameAdapter::WriteExemptionScope> exemption;
        if (c.exempt)
            exemption.emplace();
        EXPECT_EQ(operationMayContinueWriting(), c.expected) << c.name;
        EXPECT_EQ(operationMustStopWriting(), !c.expected) << c.name;
    }
    // By now the scopes of the loop are gone. Without a context writing may go on, and no
    // exemption has leaked out of the last row.
    EXPECT_TRUE(operationMayContinueWriting()) << "no context bound";
    EXPECT_FALSE(ExactTrackNameAdapter::writeExemption());
    EXPECT_TRUE(
        ExactTrackNameAdapter::withWriteExemption([] { return ExactTrackNameAdapter::writeExemption(); }));

    // The write exemption and the checkpoint's temporary-rename flag are one flag, bound either way.
    using SessionPopulationObservation::CheckpointExemption;
    {
        SessionPopulationObservation::ExemptionScope rename(CheckpointExemption::temporaryRenameInProgress);
        EXPECT_TRUE(ExactTrackNameAdapter::writeExemption());
    }
    {
        // Only the rename flag doubles as the write exemption; binding the restoration flag must
        // leave writing unexempted.
        SessionPopulationObservation::ExemptionScope restoration(CheckpointExemption::trackStackRestorationInProgress);
        EXPECT_FALSE(ExactTrackNameAdapter::writeExemption());
    }
    {
        ExactTrackNameAdapter::WriteExemptionScope write;
        EXPECT_TRUE(SessionPopulationObservation::exemptionBound(CheckpointExemption::temporaryRenameInProgress));
    }
    EXPECT_FALSE(SessionPopulationObservation::exemptionBound(CheckpointExemption::temporaryRenameInProgress));
}

TEST(StopPredicates, CheckpointThenStopAndTheFocusProbe) {
    bool cancelled = false;
    corvane::testsupport::GateHoldingRequest request;
    // The scope asks the lambda, which reads the local by reference, so flipping that variable
    // changes the answer without binding a new scope.
    SessionPopulationObservation::TaskCancellationScope task([&] { return cancelled; });
    EXPECT_EQ(checkAcquisitionCheckpointThenStop([] { return false; }), std::nullopt);
    EXPECT_EQ(checkAcquisitionCheckpointThenStop([] { return true; }), AcquisitionError::textEditing);
    cancelled = true;
    // With both conditions true the checkpoint's cancelled wins over textEditing, which fixes the
    // order of the two checks.
    EXPECT_EQ(checkAcquisitionCheckpointThenStop([] { return true; }), AcquisitionError::cancelled);
    cancelled = false;

    SimMixer s;
    auto app = s.app().applicationElement();
    // True means stop. Having no application element to ask is treated like editing in progress,
    // so not knowing holds the caller back.
    EXPECT_TRUE(ApprovedSessionRepair::readKeyboardFocus({}, *s.logic)) << "no application element";
    EXPECT_FALSE(ApprovedSessionRepair::readKeyboardFocus({app}, *s.logic)) << "focus on the main window";
    // Puts the focus into the name field of the first track. The path is built from that track's
    // id, so it stays valid if the scene numbers its tracks differently.
    s.app().mutate([](simlogic::Model& m) {
        m.ui.focusedField = "track/" + std::to_string(m.tracks[0].id) + "/name";
        m.ui.editBuffer = "Bass";
    });
    EXPECT_TRUE(ApprovedSessionRepair::readKeyboardFocus({app}, *s.logic)) << "a header name being edited";
    cancelled = true;
    EXPECT_TRUE(ApprovedSessionRepair::readKeyboardFocus({app}, *s.logic)) << "a failed checkpoint stops";
}

} // namespace
} // namespace corvane::mixertest
