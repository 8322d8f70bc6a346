// The live before-state of the six plain track operations over fake header readers: which binding is
// read, the bound name that must still hold, and the value, field and locator of each operation.

#include "Corvane/Sagas/Engine/SagaLiveReadback.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using nlohmann::json;

TargetBinding liveTrackBinding(std::int64_t index, const std::string& name, TargetKind kind = TargetKind::track) {
    TargetBinding binding;
    binding.reference = TargetReference{"trk_A"};
    binding.kind = kind;
    binding.descriptor = TargetDescriptor{index, name, std::nullopt, std::nullopt, std::nullopt};
    // The fingerprint comes from the descriptor itself, so the refusals below are due to the
    // header name, the kind, the operation or a missing binding.
    binding.observedFingerprint = binding.descriptor.fingerprint();
    return binding;
}

// Track 3 is "Bass": volume 0.75, pan -0.5, muted, solo mixed (unreadable), not armed.
struct LiveHeaders {
    std::string name = "Bass";
    // Counts calls across all four readers, which lets the test prove that a rename makes just
    // one.
    int reads = 0;

    // The closures keep a pointer to this object, so it must outlive the readback, and they return
    // whatever name it holds when they are called.
    SagaLiveReadback readback() {
        SagaLiveReadback r;
        r.readTrackName = [this](std::int64_t index) -> std::optional<std::string> {
            reads += 1;
            if (index == 3) return name;
            return std::nullopt;
        };
        r.readTrackVolume = [this](std::int64_t index) -> std::optional<double> {
            reads += 1;
            return index == 3 ? std::optional<double>(0.75) : std::nullopt;
        };
        // Pan and toggles answer for whatever index is asked, so for them only the locator and
        // trackIndex checks show that track 3 was meant.
        r.readTrackPan = [this](std::int64_t) -> std::optional<double> {
            reads += 1;
            return -0.5;
        };
        r.readTrackToggle = [this](std::int64_t, SagaToggleField field) -> std::optional<bool> {
            reads += 1;
            if (field == SagaToggleField::mute) return true;
            if (field == SagaToggleField::arm) return false;
            // Solo gives no reading, which is not the same as the false that arm gives: false is a
            // value to record, no reading means no before-state.
            return std::nullopt;
        };
        return r;
    }
};

TEST(SagaLiveReadback, EachOperationReadsItsOwnFieldOfTheBoundTrack) {
    struct Case {
        const char* name;
        OperationID operation;
        std::optional<TargetBinding> binding;
        std::string renamedTo; // empty: the name is unchanged
        std::optional<json> value;
        std::string locator;
        SagaReadSource source;
    };
    const auto track = liveTrackBinding(3, "Bass");
    // A case without a value expects no before-state at all. The renamed track shows the guard:
    // the binding says Bass, the header says Bass 2, so the volume 0.75 is withheld although it
    // can be read. The two accented names look alike, but one has a single code point for the last
    // letter and the other an e with a combining accent, and names are compared without
    // normalising them.
    const std::vector<Case> cases = {
        {"a rename", OperationID::tracksRename, track, "", json("Bass"), "ax_live tracks[3].name (track_name)",
         SagaReadSource::axTrackName},
        {"a volume", OperationID::mixerSetVolume, track, "", json(0.75), "ax_live tracks[3].volume (header_fader)",
         SagaReadSource::axTrackHeaderFader},
        {"a pan", OperationID::mixerSetPan, track, "", json(-0.5), "ax_live tracks[3].pan (header_pan)",
         SagaReadSource::axTrackHeaderPan},
        {"a mute", OperationID::tracksMute, track, "", json(true), "ax_live tracks[3].isMuted (track_toggle)",
         SagaReadSource::axTrackToggle},
        {"an arm", OperationID::tracksArm, track, "", json(false), "ax_live tracks[3].isArmed (track_toggle)",
         SagaReadSource::axTrackToggle},
        {"a mixed solo", OperationID::tracksSolo, track, "", std::nullopt, "", SagaReadSource::axTrackToggle},
        {"a track renamed since", OperationID::mixerSetVolume, track, "Bass 2", std::nullopt, "",
         SagaReadSource::axTrackHeaderFader},
        {"a name in another composition", OperationID::tracksRename, liveTrackBinding(3, "Caf\u00e9"), "Cafe\u0301",
         std::nullopt, "", SagaReadSource::axTrackName},
        {"a strip binding", OperationID::mixerSetVolume, liveTrackBinding(3, "Bass", TargetKind::mixerStrip), "",
         std::nullopt, "", SagaReadSource::axTrackHeaderFader},
        {"no binding", OperationID::mixerSetVolume, std::nullopt, "", std::nullopt, "", SagaReadSource::axTrackHeaderFader},
        {"an operation of no header", OperationID::mixerSetInputBusVerified, track, "", std::nullopt, "",
         SagaReadSource::axTrackHeaderFader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveHeaders headers;
        if (!c.renamedTo.empty()) headers.name = c.renamedTo;
        auto state = SagaExecution::readLiveTrackBeforeState(headers.readback(), [] { return Date{}; }, c.operation,
                                                             c.binding);
        EXPECT_EQ(state.has_value(), c.value.has_value());
        // Refusals end here, so the locator and source given in their cases are not compared.
        if (!state || !c.value) continue;
        EXPECT_EQ(state->value, *c.value);
        EXPECT_EQ(state->evidence, c.locator);
        ASSERT_TRUE(state->read.has_value());
        EXPECT_EQ(state->read->readSource, c.source);
        EXPECT_EQ(state->read->trackIndex, 3);
        EXPECT_EQ(state->read->observed, *c.value);
        // The injected clock returns a default Date, which must print as the epoch in UTC with
        // three millisecond digits.
        EXPECT_EQ(state->read->sampledAt, "1970-01-01T00:00:00.000Z");
        EXPECT_FALSE(state->read->hostDisplay.has_value());
        EXPECT_FALSE(state->read->projectReference.has_value());
    }
    // A rename reads the name once and nothing else.
    LiveHeaders headers;
    // One read has to serve both as the check of the bound name and as the value, so the two can't
    // disagree.
    SagaExecution::readLiveTrackBeforeState(headers.readback(), [] { return Date{}; }, OperationID::tracksRename, track);
    EXPECT_EQ(headers.reads, 1);
    EXPECT_EQ(sagaToggleFieldFromRaw("solo"), SagaToggleField::solo);
    // Raw texts are matched by exact case.
    EXPECT_FALSE(sagaToggleFieldFromRaw("Solo").has_value());
}

} // namespace
} // namespace corvane
