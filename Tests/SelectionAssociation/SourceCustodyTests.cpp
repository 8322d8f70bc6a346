// Carrying an owned rename's inverse over to a strip renewed through its original track header, on
// the simulated Logic Pro: Bass renamed to "Bass 2" under its mirror, its strip then renewed through
// Bass's header. Each checkpoint that fails refuses with one log line naming it; a renewal that
// passes them all gives the inverse with its mirror moved onto the renewal.

#include "SelectionAssociation/ExactRenameFixture.hpp"

#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameSourceCustody.hpp"

namespace corvane::assoctest {
namespace {

namespace N = ExactTrackNameAdapter;
using CustodyRenewal = AccessibilityChannel::OriginalHeaderSourceRenewal;

// Every info line of the "ax" subsystem while it lives.
struct CustodyLog {
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    CustodyLog() {
        Log::resetRateTableForTesting();
        Log::overrideConfigurationForTesting(0, false);
        Log::setSinkForTesting([l = lines](std::string_view line) { l->emplace_back(line); });
    }
    ~CustodyLog() {
        Log::setSinkForTesting(nullptr);
        Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
        Log::resetRateTableForTesting();
    }
    // The refusal lines' texts after the prefix, without the source location, in order.
    std::vector<std::string> refusals() const {
        static const std::string prefix = "Owned name renewal refused: ";
        std::vector<std::string> out;
        for (const auto& l : *lines)
            if (auto at = l.find(prefix); at != std::string::npos) {
                auto text = l.substr(at + prefix.size());
                out.push_back(text.substr(0, text.rfind(" (")));
            }
        return out;
    }
};

// Bass renamed under its mirror, then its strip renewed through its original header: kept as it was,
// or (`rebuilt`) after Logic Pro rebuilt the strip, so that the renewal holds a new strip element.
struct CustodyScene {
    ExactRenameSim s;
    std::optional<N::OwnedInverse> inverse;
    std::optional<CustodyRenewal> renewal;

    explicit CustodyScene(bool rebuilt = false) {
        inverse = s.renamedUnderMirror();
        if (!inverse || !inverse->mirror) return;
        const auto& mirror = *inverse->mirror;
        if (rebuilt) {
            EXPECT_TRUE(s.sim.app().replace("mixer/strip/" + std::to_string(s.trackId("Bass 2"))));
        }
        renewal = AccessibilityChannel::renewOriginalHeaderSource(mirror.pair, mirror.pair.strip,
                                                                  mirror.pair.track.runtime, true, !rebuilt,
                                                                  std::nullopt)
                      .renewal;
    }
    bool ready() const { return inverse && inverse->mirror && renewal && renewal->observation; }
    // The renewal with its own copy of the held association, so that a case may change it alone.
    CustodyRenewal withOwnObservation() const {
        auto copy = *renewal;
        copy.observation = std::make_shared<AccessibilityChannel::HeldSelectionAssociation>(*renewal->observation);
        return copy;
    }
};

TEST(OriginalSourceCustody, ARenewalThatHoldsCarriesTheInverseOntoIt) {
    for (bool rebuilt : {false, true}) {
        SCOPED_TRACE(rebuilt ? "the strip rebuilt" : "the strip kept");
        CustodyScene c(rebuilt);
        ASSERT_TRUE(c.ready());
        EXPECT_EQ(c.renewal->pair.strip.equals(c.inverse->mirror->pair.strip), !rebuilt);
        CustodyLog log;
        auto refreshed = N::checkOriginalSourceCustody(*c.inverse, *c.renewal);
        ASSERT_TRUE(refreshed) << ::testing::PrintToString(log.refusals());
        EXPECT_TRUE(log.refusals().empty());
        ASSERT_TRUE(refreshed->mirror);
        const auto& renewed = *refreshed->mirror;
        EXPECT_TRUE(renewed.pair.strip.equals(c.renewal->pair.strip));
        ASSERT_TRUE(renewed.renewal);
        EXPECT_EQ(renewed.renewal->index, c.renewal->index);
        // The registry still binds the strip the mirror was captured from.
        ASSERT_TRUE(renewed.registryStrip);
        EXPECT_TRUE(renewed.registryStrip->equals(c.inverse->mirror->pair.strip));
        EXPECT_EQ(renewed.retainedStripName, c.inverse->mirror->retainedStripName);
        EXPECT_EQ(renewed.preservedTracks.size(), c.inverse->mirror->preservedTracks.size());
        EXPECT_EQ(refreshed->before, "Bass");
        EXPECT_EQ(refreshed->written, "Bass 2");
        EXPECT_EQ(refreshed->target, c.inverse->target);
    }
}

TEST(OriginalSourceCustody, EachCheckpointRefusesWithItsOwnLineAndStopsThere) {
    struct Case {
        const char* checkpoint;
        std::function<void(CustodyScene&, N::OwnedInverse&, CustodyRenewal&)> change;
    };
    const std::vector<Case> cases{
        {"mirror", [](CustodyScene&, N::OwnedInverse& i, CustodyRenewal&) { i.mirror.reset(); }},
        {"original_track",
         [](CustodyScene& c, N::OwnedInverse&, CustodyRenewal& r) { r.originalTrack = *c.s.cached.at(1).physicalBinding; }},
        {"original_strip",
         [](CustodyScene& c, N::OwnedInverse&, CustodyRenewal& r) { r.original.strip = c.s.strip("Keys"); }},
        {"original_strip (another document)",
         [](CustodyScene&, N::OwnedInverse&, CustodyRenewal& r) { r.original.document += "#other"; }},
        {"original_window",
         [](CustodyScene& c, N::OwnedInverse&, CustodyRenewal& r) { r.observation->window = c.s.element("mixer"); }},
        {"original_mixer",
         [](CustodyScene& c, N::OwnedInverse&, CustodyRenewal& r) { r.observation->mixer = c.s.window(); }},
        {"original_document",
         [](CustodyScene&, N::OwnedInverse&, CustodyRenewal& r) { r.observation->document += "#other"; }},
        {"source_custody",
         [](CustodyScene& c, N::OwnedInverse&, CustodyRenewal&) { c.s.sim.app().setFrontmost(false); }},
        // A renewal that moved to another strip while its association still lists the original one.
        {"original_retirement",
         [](CustodyScene&, N::OwnedInverse&, CustodyRenewal& r) {
             const auto other = static_cast<int>((static_cast<std::size_t>(r.index) + 1) % r.observation->strips.size());
             r.pair.strip.strip = r.observation->strips.at(static_cast<std::size_t>(other));
             r.index = other;
         }},
        {"original_registry",
         [](CustodyScene&, N::OwnedInverse& i, CustodyRenewal&) {
             auto strip = i.mirror->pair.strip;
             strip.document += "#other"; // the same elements, another document
             i.mirror->registryStrip = strip;
         }},
        {"original_registry (no longer resolved)",
         [](CustodyScene&, N::OwnedInverse& i, CustodyRenewal&) { i.mirror->reference = TargetReference{"strip_gone"}; }},
        {"renewed_names_or_registry",
         [](CustodyScene& c, N::OwnedInverse&, CustodyRenewal&) {
             c.s.mutate([](simlogic::Model& m) { m.trackByName("Keys")->name = "Piano"; });
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.checkpoint);
        CustodyScene c;
        ASSERT_TRUE(c.ready());
        auto inverse = *c.inverse;
        auto renewal = c.withOwnObservation();
        k.change(c, inverse, renewal);
        const std::string name = std::string(k.checkpoint).substr(0, std::string(k.checkpoint).find(' '));
        CustodyLog log;
        c.s.clearCounts();
        EXPECT_FALSE(N::checkOriginalSourceCustody(inverse, renewal));
        EXPECT_EQ(log.refusals(), std::vector<std::string>{"checkpoint=" + name + ", acquisition=current"});
        EXPECT_EQ(c.s.platformWrites(), 0u);
        EXPECT_EQ(c.s.platformActions(), 0u);
    }
}

// The renewal checked once more after the renewed mirror held: Logic Pro losing the front between the
// two checks refuses at the last checkpoint. The runtime answers which process is in front honestly
// until its last question of a passing run, then names another process.
TEST(OriginalSourceCustody, ARenewalLostAfterTheRenewedMirrorHeldRefusesAtTheFinalCheckpoint) {
    CustodyScene c;
    ASSERT_TRUE(c.ready());
    auto asked = std::make_shared<int>(0);
    auto lieFrom = std::make_shared<int>(-1);
    auto inverse = *c.inverse;
    auto& runtime = inverse.mirror->pair.track.runtime;
    runtime.focusedApplicationPID = [asked, lieFrom, honest = runtime.focusedApplicationPID]()
        -> std::optional<std::int32_t> {
        auto pid = honest();
        if (*lieFrom >= 0 && (*asked)++ >= *lieFrom && pid) return *pid + 1;
        return pid;
    };
    // A passing run counts the questions.
    auto counting = std::make_shared<int>(0);
    auto counted = inverse;
    counted.mirror->pair.track.runtime.focusedApplicationPID = [counting, honest = runtime.focusedApplicationPID] {
        ++*counting;
        return honest();
    };
    ASSERT_TRUE(N::checkOriginalSourceCustody(counted, *c.renewal));
    EXPECT_GE(*counting, 2) << "the renewal is asked about the front process at both checks";

    *lieFrom = *counting - 1;
    CustodyLog log;
    EXPECT_FALSE(N::checkOriginalSourceCustody(inverse, *c.renewal));
    EXPECT_EQ(log.refusals(), std::vector<std::string>{"checkpoint=final_source_custody, acquisition=current"});
}

// The acquisition text names why the request may no longer act; the refusal is logged all the same.
TEST(OriginalSourceCustody, TheRefusalLineNamesTheAcquisitionState) {
    struct Case {
        const char* name;
        std::function<void(ExactRenameSim&)> lose;
        std::string acquisition;
    };
    const std::vector<Case> cases{
        {"the request still owns its turn", [](ExactRenameSim&) {}, "current"},
        {"another operation took the gate over", [](ExactRenameSim& s) { s.request.takeOverLease(); }, "ownershipLost"},
        {"the client cancelled", [](ExactRenameSim& s) { s.request.requestCancellation(); }, "cancelled"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ExactRenameSim s;
        k.lose(s);
        CustodyLog log;
        EXPECT_FALSE(N::refuseOwnedNameRenewal("mirror"));
        EXPECT_EQ(log.refusals(), std::vector<std::string>{"checkpoint=mirror, acquisition=" + k.acquisition});
    }
}

} // namespace
} // namespace corvane::assoctest
