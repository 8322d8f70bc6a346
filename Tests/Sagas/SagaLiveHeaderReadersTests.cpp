// The production header readers of the live saga read-back and the before-states they give, read from
// the simulated Logic Pro's track headers: each operation's value with its locator, field and source;
// the volume as the 0…1 position the volume writes take; and no before-state after a hand rename, for a
// mixed Solo, for a strip reference, or for a header that turned into a stack header.

#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"
#include "Corvane/Accessibility/Lookup/FaderPosition.hpp"
#include "Corvane/Sagas/Engine/ProductionSagaStepExecutor.hpp"
#include "Corvane/Sagas/Engine/SagaLiveTrackReaders.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"
#include "Support/SimulatedLogicRuntime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane {
namespace {

using nlohmann::json;
using HandEdit = simlogic::SimulatedLogicPro::HandEdit;

// Shown headers, in order: Bass (0), Keys (1), Drums (2), Strings, a closed stack (3). Bass sits at
// -45 dB (half way along the -96…6 dB fader), panned 32 of 64 right, muted, not armed.
simlogic::Model liveHeadersScene() {
    auto m = simlogic::demoScene();
    m.tracks[0].volume = -45;
    m.tracks[0].pan = 32;
    // Bass is muted but neither soloed nor armed, so a mute read from another check box of the
    // header would come out false and show the mix-up.
    m.tracks[0].mute = true;
    m.assignIds();
    return m;
}

struct LiveHeaderHost {
    std::shared_ptr<simlogic::SimulatedHost> host =
        std::make_shared<simlogic::SimulatedHost>(liveHeadersScene());
    // Members initialise in declaration order and each of these uses the one before: the runtime
    // is made from the host, the readers from the runtime. Reordering them would use a member that
    // is not constructed yet.
    AXLogicProElements::Runtime runtime = testsupport::simulatedLogicRuntime(host);
    SagaLiveReadback readers = liveSagaReadback(runtime);
    std::shared_ptr<TargetRegistry> registry = std::make_shared<TargetRegistry>();

    simlogic::SimulatedLogicPro& app() { return *host->logic(); }

    // A track reference with its header proof, as the tracks tool issues one.
    std::string issue(std::int64_t index, const std::string& name) {
        auto window = AXLogicProElements::findMainWindow(runtime);
        EXPECT_TRUE(window.has_value());
        // The ASSERT macros of gtest cannot be used in a function that returns a value, so the
        // failure is recorded with EXPECT and an empty reference is returned before the window is
        // dereferenced.
        if (!window) return {};
        auto rows = AXLogicProElements::readVerifiedTrackHeaders(*window, runtime);
        EXPECT_GT(rows.rows.size(), static_cast<std::size_t>(index));
        if (rows.rows.size() <= static_cast<std::size_t>(index)) return {};
        auto document = AXLogicProElements::documentText(AXLogicProElements::readWindowDocument(*window, runtime));
        // Built from the header as it is read now, together with the window, the document text and
        // all rows. Tests that edit the header afterwards rely on this being the state from before
        // the edit.
        auto binding = AXTrackBinding::Binding::make(*window, rows.rows[static_cast<std::size_t>(index)],
                                                     document.value_or(""), runtime, rows.rows);
        TargetDescriptor descriptor{index, name, std::nullopt, std::nullopt, std::nullopt};
        return registry
            ->issueReference(TargetKind::track, descriptor, descriptor.fingerprint(), std::nullopt, binding)
            .rawValue;
    }

    ProductionSagaStepExecutor executor() {
        ProductionSagaStepExecutor executor;
        executor.targetRegistry = registry;
        executor.liveReadback = readers;
        // A fixed clock keeps the captures independent of the time the test runs.
        executor.now = [] { return Date{}; };
        return executor;
    }

    // Leaves params empty: capturing a before-state needs the operation, which selects the field,
    // and the reference, which selects the track.
    static SagaStep step(OperationID operation, const std::string& reference) {
        SagaStep step;
        step.operationID = operation;
        step.targetRef = TargetReference{reference};
        return step;
    }
};

TEST(SagaLiveHeaderReaders, ReadEachFieldOfTheHeaderAtItsIndexOrNothing) {
    LiveHeaderHost f;
    EXPECT_EQ(f.readers.readTrackName(0), std::optional<std::string>("Bass"));
    EXPECT_EQ(f.readers.readTrackName(2), std::optional<std::string>("Drums"));
    auto volume = f.readers.readTrackVolume(0);
    ASSERT_TRUE(volume.has_value());
    // A tolerance is needed because the position comes from a division: (-45 + 96) / (6 + 96) = 51
    // / 102.
    EXPECT_NEAR(*volume, 0.5, 1e-9);
    auto pan = f.readers.readTrackPan(0);
    ASSERT_TRUE(pan.has_value());
    EXPECT_NEAR(*pan, 0.5, 1e-9);
    EXPECT_EQ(f.readers.readTrackToggle(0, SagaToggleField::mute), std::optional<bool>(true));
    EXPECT_EQ(f.readers.readTrackToggle(0, SagaToggleField::solo), std::optional<bool>(false));
    EXPECT_EQ(f.readers.readTrackToggle(0, SagaToggleField::arm), std::optional<bool>(false));
    // A stack header has no fader or pan of its own.
    EXPECT_EQ(f.readers.readTrackVolume(3), std::nullopt);
    EXPECT_EQ(f.readers.readTrackPan(3), std::nullopt);

    f.app().forceHeaderCheckboxMixed("Bass", "solo");
    // A mixed check box is neither on nor off, so answering either would invent a state to
    // restore. The mute beside it must keep reading, which shows that the refusal is per control
    // and not per header.
    EXPECT_EQ(f.readers.readTrackToggle(0, SagaToggleField::solo), std::nullopt);
    EXPECT_EQ(f.readers.readTrackToggle(0, SagaToggleField::mute), std::optional<bool>(true));

    // The count of shown headers is the first index past the end. It is cast to signed so that it
    // can stand in one list with -1.
    const auto shown = static_cast<std::int64_t>(AXLogicProElements::layoutItemsOfContainer(f.runtime).size());
    for (std::int64_t outside : {std::int64_t{-1}, shown}) {
        EXPECT_EQ(f.readers.readTrackName(outside), std::nullopt) << outside;
        EXPECT_EQ(f.readers.readTrackVolume(outside), std::nullopt) << outside;
        EXPECT_EQ(f.readers.readTrackPan(outside), std::nullopt) << outside;
        EXPECT_EQ(f.readers.readTrackToggle(outside, SagaToggleField::mute), std::nullopt) << outside;
    }
}

TEST(SagaLiveHeaderReaders, APositionOrPanNeedsAUsableRange) {
    struct Case {
        double value;
        std::optional<std::pair<double, double>> range;
        // An empty fader here does not mean that no position is expected. It just skips the value
        // check; whether a position exists is derived from the range at the first check in the
        // loop. An empty pan does mean that none may be returned.
        std::optional<double> fader, pan;
    };
    // Pan is the distance from the middle of the range divided by half its width, held to -1…1.
    // For 75 in 0…100 that is (75 - 50) / 50 = 0.5, and 150 gives 2, held to 1. In -64…63 the
    // middle is -0.5 and the half width 63.5, so a value of 0 reads as 0.5 / 63.5, slightly right
    // of centre.
    const Case cases[] = {
        {-45, std::pair{-96.0, 6.0}, 0.5, 0.0},
        {75, std::pair{0.0, 100.0}, std::nullopt, 0.5},
        {150, std::pair{0.0, 100.0}, std::nullopt, 1.0},
        {-20, std::pair{0.0, 100.0}, std::nullopt, -1.0},
        {0, std::pair{-64.0, 63.0}, std::nullopt, 0.5 / 63.5},
        // No range, or one whose maximum is not above its minimum: no position, never a clamped value.
        {0.5, std::nullopt, std::nullopt, std::nullopt},
        {10, std::pair{10.0, 10.0}, std::nullopt, std::nullopt},
        {15, std::pair{20.0, 10.0}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto fader = AXLogicProElements::faderPositionOfValue(c.value, c.range);
        auto pan = sagaPanPositionOfValue(c.value, c.range);
        // The range is tested for presence first, as reading its ends would otherwise dereference
        // an empty optional. Equal ends count as unusable, since the position would divide by
        // zero.
        EXPECT_EQ(fader.has_value(), c.range && c.range->second > c.range->first) << c.value;
        if (c.fader) {
            ASSERT_TRUE(fader.has_value()) << c.value;
            EXPECT_NEAR(*fader, *c.fader, 1e-9) << c.value;
        }
        EXPECT_EQ(pan.has_value(), c.pan.has_value()) << c.value;
        if (c.pan && pan) {
            EXPECT_NEAR(*pan, *c.pan, 1e-9) << c.value;
        }
    }
}

TEST(SagaLiveHeaderReaders, FaderWithoutARangeGivesNoVolume) {
    LiveHeaderHost f;
    auto fader = f.app().element("track/" + std::to_string(f.app().snapshot().tracks[0].id) + "/volume");
    ASSERT_TRUE(fader.has_value());
    // Text in place of the minimum leaves the fader's value readable but gives no range to place
    // it in, and a raw -45 is no position between 0 and 1.
    f.host->tree()->setAttribute(*fader, "AXMinValue", platform::AXValue(std::string("low")), false);
    EXPECT_EQ(f.readers.readTrackVolume(0), std::nullopt);
}

// The pan reader over other ranges and values of the header's pan control, the solo reader over the
// value forms a check box may answer, and the volume reader before two volume sliders.
TEST(SagaLiveHeaderReaders, PanRangesToggleValuesAndAmbiguousFaders) {
    using platform::AXValue;
    struct PanCase {
        double minimum, maximum;
        AXValue value;
        std::optional<double> pan;
        // Whether the value attribute may be asked for at all. Unusable ranges must end the read
        // before that; for text and NaN the value has to be read to find out that it is no usable
        // number.
        bool valueRead;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<PanCase> pans = {
        {0, 100, AXValue(75.0), 0.5, true},
        {0, 100, AXValue(50.0), 0.0, true},
        {0, 100, AXValue(0.0), -1.0, true},
        {0, 100, AXValue(150.0), 1.0, true},
        {0, 100, AXValue(-20.0), -1.0, true},
        {0, 100, AXValue(std::string("75")), 0.5, true},
        {-64, 63, AXValue(63.0), 1.0, true},
        {-64, 63, AXValue(-64.0), -1.0, true},
        {-64, 63, AXValue(0.0), 0.5 / 63.5, true},
        // A range whose maximum is not above its minimum: no pan, and the value is never asked for.
        {10, 10, AXValue(10.0), std::nullopt, false},
        {20, 10, AXValue(15.0), std::nullopt, false},
        // Not a number cannot be journalled: nothing.
        {-64, 63, AXValue(nan), std::nullopt, true},
        {-64, 63, AXValue(std::string("left")), std::nullopt, true},
    };
    LiveHeaderHost f;
    f.host->setTestRecording(true);
    const auto bassKey = "track/" + std::to_string(f.app().snapshot().tracks[0].id);
    auto panElement = f.app().element(bassKey + "/pan");
    ASSERT_TRUE(panElement.has_value());
    for (const auto& c : pans) {
        f.app().overrideHeaderControl("Bass", "pan", "AXMinValue", AXValue(c.minimum));
        f.app().overrideHeaderControl("Bass", "pan", "AXMaxValue", AXValue(c.maximum));
        f.app().overrideHeaderControl("Bass", "pan", "AXValue", c.value);
        // The call count keeps growing from row to row, so the reads of this row are the
        // difference around the one call. Nothing else that asks the pan for its value may go in
        // between.
        const auto before = f.host->tree()->callCount(platform::AXCall::copyAttributeValue, *panElement, "AXValue");
        auto pan = f.readers.readTrackPan(0);
        const auto reads = f.host->tree()->callCount(platform::AXCall::copyAttributeValue, *panElement, "AXValue") - before;
        EXPECT_EQ(pan.has_value(), c.pan.has_value()) << c.minimum << "..." << c.maximum << " " << c.value.describe();
        if (pan && c.pan) {
            EXPECT_NEAR(*pan, *c.pan, 1e-12) << c.minimum << "..." << c.maximum;
        }
        EXPECT_EQ(reads > 0, c.valueRead) << c.minimum << "..." << c.maximum << " " << c.value.describe();
    }

    struct SoloCase {
        AXValue value;
        std::optional<bool> on;
    };
    // The numbers 1 and 0 count, as do the texts for them and for true and false, with case and
    // surrounding blanks ignored. Anything else, such as 2, gives no answer, where a plain truth
    // test would take it as on.
    const std::vector<SoloCase> solos = {
        {AXValue(1), true},
        {AXValue(0), false},
        {AXValue(2), std::nullopt},
        {AXValue(std::string("true")), true},
        {AXValue(std::string(" TRUE ")), true},
        {AXValue(std::string("1")), true},
        {AXValue(std::string("false")), false},
        {AXValue(std::string("0")), false},
        {AXValue(std::string("x")), std::nullopt},
        {AXValue(nan), std::nullopt},
    };
    for (const auto& c : solos) {
        f.app().overrideHeaderControl("Keys", "solo", "AXValue", c.value);
        EXPECT_EQ(f.readers.readTrackToggle(1, SagaToggleField::solo), c.on) << c.value.describe();
        // The other fields of the header keep their own state.
        EXPECT_EQ(f.readers.readTrackToggle(1, SagaToggleField::mute), std::optional<bool>(false));
    }

    // Confirms that Keys had a readable volume, so that the empty answer below can be put down to
    // the second slider. With two candidates the reader may not pick one.
    ASSERT_TRUE(f.readers.readTrackVolume(1).has_value());
    f.app().addSecondVolumeSlider("Keys");
    EXPECT_EQ(f.readers.readTrackVolume(1), std::nullopt);
    EXPECT_TRUE(f.readers.readTrackVolume(0).has_value()) << "the other headers keep one fader";

    // Without the main window every index answers nothing.
    f.app().mutate([](simlogic::Model& m) { m.project.open = false; });
    EXPECT_EQ(f.readers.readTrackName(0), std::nullopt);
    EXPECT_EQ(f.readers.readTrackVolume(0), std::nullopt);
    EXPECT_EQ(f.readers.readTrackPan(0), std::nullopt);
    EXPECT_EQ(f.readers.readTrackToggle(0, SagaToggleField::mute), std::nullopt);
}

TEST(SagaLiveTrackBeforeStates, EachOperationOnOneTrackWithItsLocatorSourceAndField) {
    struct Case {
        OperationID operation;
        json value;
        // Expected both in the read record and in the evidence text. The three toggles share one
        // source and one site, so this name is what tells a mute read from a solo or an arm read.
        const char* field;
        SagaReadSource source;
        const char* site;
    };
    const Case cases[] = {
        {OperationID::tracksRename, "Bass", "name", SagaReadSource::axTrackName, "track_name"},
        {OperationID::mixerSetVolume, 0.5, "volume", SagaReadSource::axTrackHeaderFader, "header_fader"},
        {OperationID::mixerSetPan, 0.5, "pan", SagaReadSource::axTrackHeaderPan, "header_pan"},
        {OperationID::tracksMute, true, "isMuted", SagaReadSource::axTrackToggle, "track_toggle"},
        {OperationID::tracksSolo, false, "isSoloed", SagaReadSource::axTrackToggle, "track_toggle"},
        {OperationID::tracksArm, false, "isArmed", SagaReadSource::axTrackToggle, "track_toggle"},
    };
    LiveHeaderHost f;
    // One reference serves all six operations, so a capture must leave it usable.
    const auto reference = f.issue(0, "Bass");
    auto executor = f.executor();
    for (const auto& c : cases) {
        auto state = executor.captureBeforeState(LiveHeaderHost::step(c.operation, reference));
        ASSERT_TRUE(state.has_value()) << rawValue(c.operation);
        ASSERT_TRUE(state->read.has_value()) << rawValue(c.operation);
        // Volume and pan are computed and need a tolerance; the name and the toggles are compared
        // whole, type included.
        if (c.value.is_number_float()) {
            EXPECT_NEAR(state->value.get<double>(), c.value.get<double>(), 1e-9);
        } else {
            EXPECT_EQ(state->value, c.value) << rawValue(c.operation);
        }
        // For the volume this gives "ax_live tracks[0].volume (header_fader)".
        EXPECT_EQ(state->evidence, std::string("ax_live tracks[0].") + c.field + " (" + c.site + ")");
        EXPECT_EQ(state->read->field, c.field);
        EXPECT_EQ(state->read->readSource, c.source);
        EXPECT_EQ(state->read->provenance, SagaProvenance::liveIndependent);
        EXPECT_EQ(state->read->trackIndex, std::optional<std::int64_t>(0));
    }
}

TEST(SagaLiveTrackBeforeStates, NoneOnceTheTrackOrItsHeaderIsNoLongerWhatWasBound) {
    // A hand rename: the bound name no longer holds at the index, whatever the operation.
    {
        LiveHeaderHost f;
        // Issued before the edit, so the reference stands for Bass while the header comes to say
        // Bass DI. A mute could still be read at that index, but it might belong to another track;
        // the name that no longer fits therefore refuses volume and mute too, not just the rename.
        const auto reference = f.issue(0, "Bass");
        ASSERT_TRUE(f.app().armHandEdit({HandEdit::Kind::renameTrack, "Bass", "Bass DI", 0, "", 1, 0}));
        f.app().snapshot(); // the timed edit lands
        auto executor = f.executor();
        for (auto operation : {OperationID::tracksRename, OperationID::mixerSetVolume, OperationID::tracksMute})
            EXPECT_EQ(executor.captureBeforeState(LiveHeaderHost::step(operation, reference)), std::nullopt)
                << rawValue(operation);
    }
    // A mixed Solo has no before-state; the Mute beside it still reads.
    {
        LiveHeaderHost f;
        const auto reference = f.issue(0, "Bass");
        f.app().forceHeaderCheckboxMixed("Bass", "solo");
        auto executor = f.executor();
        EXPECT_EQ(executor.captureBeforeState(LiveHeaderHost::step(OperationID::tracksSolo, reference)), std::nullopt);
        EXPECT_TRUE(executor.captureBeforeState(LiveHeaderHost::step(OperationID::tracksMute, reference)).has_value());
    }
    // A Mixer strip reference has no live header before-state, even for the volume.
    {
        LiveHeaderHost f;
        TargetDescriptor descriptor{0, "Bass", std::nullopt, std::nullopt, std::nullopt};
        // Index and name are those of Bass, a track whose header volume does read. What differs is
        // the strip kind and the missing binding, and the header's value may not be put in for the
        // strip's.
        const auto strip =
            f.registry->issueReference(TargetKind::mixerStrip, descriptor, descriptor.fingerprint()).rawValue;
        auto executor = f.executor();
        EXPECT_EQ(executor.captureBeforeState(LiveHeaderHost::step(OperationID::mixerSetVolume, strip)), std::nullopt);
    }
    // A header turned into a stack header: no before-state, and its binding is retired for good.
    {
        LiveHeaderHost f;
        const auto reference = f.issue(1, "Keys");
        auto executor = f.executor();
        // Proves that the reference works before the edit, so the empty result afterwards comes
        // from the stack change and not from a bad setup.
        ASSERT_TRUE(executor.captureBeforeState(LiveHeaderHost::step(OperationID::tracksMute, reference)).has_value());
        // Fetched before the edit and kept, because the last checks need the shape that belonged
        // to the original header. Asking the registry again afterwards might not give it.
        auto binding = f.registry->resolveBinding(reference);
        ASSERT_TRUE(binding.has_value());
        ASSERT_TRUE(f.app().armHandEdit({HandEdit::Kind::makeStackHeader, "Keys", "", 0, "", 1, 0}));
        f.app().snapshot();
        EXPECT_EQ(executor.captureBeforeState(LiveHeaderHost::step(OperationID::tracksMute, reference)), std::nullopt);
        ASSERT_TRUE(binding->physicalTrack.has_value());
        ASSERT_NE(binding->physicalTrack->shape, nullptr);
        EXPECT_TRUE(binding->physicalTrack->shape->retired());
    }
}

} // namespace
} // namespace corvane
