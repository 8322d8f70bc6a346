// The restored-name presentation proof on the held scene, with everything it judges taken from the live
// scene: Bass renamed to "Bass 2" by the repair's own name step, its input put back from Bus 4 to Bus 2
// by the verified input write (whose observer hands over the restored-input observation), then the
// owned inverse renaming it back. Strip titles that lag the rename keep showing "Bass 2" until the
// strip's input pop-up is opened and cancelled. One row per stage of the proof, each bent so that only
// that stage's check refuses it; a renewal stage refuses both when no renewal is found and when the
// renewal found cannot take the owned inverse over.

#include "Corvane/Accessibility/Mixer/Routing/ChangedInputObservation.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameApprovedEntries.hpp"
#include "Sagas/ApprovedRepairNameWorld.hpp"

namespace corvane::testing {
namespace {

namespace ASR = ApprovedSessionRepair;
namespace N = ExactTrackNameAdapter;
using AC = AccessibilityChannel;
using Observation = AC::ChangedInputObservation;
using Pair = HeldSelectionAssociation::Pair;

struct PresentationLog {
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    PresentationLog() {
        Log::resetRateTableForTesting();
        Log::overrideConfigurationForTesting(0, false);
        Log::setSinkForTesting([l = lines](std::string_view line) { l->emplace_back(line); });
    }
    ~PresentationLog() {
        Log::setSinkForTesting(nullptr);
        Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
        Log::resetRateTableForTesting();
    }
    bool has(const std::string& text) const {
        for (const auto& line : *lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::string all() const {
        std::string out;
        for (const auto& line : *lines) out += line + "\n";
        return out;
    }
};

simlogic::Model presentationScene(bool lagging) {
    return assoctest::heldScene([lagging](simlogic::Model& m) {
        const auto id = m.trackByName("Bass")->id;
        m.mixer.routing[id].input = "Bus 2";
        m.mixer.routing[id].output = "Stereo Output";
        m.mixer.inputPopup.buses = 8;
        m.mixer.presentTitles = true;
        m.mixer.titlesLagRenames = lagging;
        m.mixer.laggingTitlesStick = lagging;
    });
}

const std::vector<int> kInputTimings{1500, 1000, 2000, 80};

struct PresentationWorld : NameWorld {
    ASR::NameGoal bass = goal(0, "Bass", "Bass 2");
    Pair pair = census.freshPopulation->selectionAssociations.at(0);
    std::shared_ptr<ASR::ApprovedRepair> approved;
    std::optional<SessionPopulationObservation::Capture> footprint;
    std::optional<Observation> observation;
    N::Receipt receipt;

    explicit PresentationWorld(bool lagging = true) : NameWorld(presentationScene(lagging)) {
        approved = repair({bass}, true);
        approved->nameStepServices.trackRename = s.services().trackRename;
        approved->nameStepServices.settleSleep = [](std::chrono::milliseconds) {};
        approved->outputProof = s.acquire();
        // The document as the project window names it (a package's URL ends in a slash).
        approved->document = s.document();
        footprint = readFootprint();
    }
    // Every header and strip as the footprint's own readers see them: the repair's census before it ran.
    std::optional<SessionPopulationObservation::Capture> readFootprint() {
        const auto& proof = approved->outputProof;
        if (!proof) return std::nullopt;
        auto tracks = AC::readHeaderTrackStates(proof->headers, pair.track.window, pair.track.runtime,
                                                pair.track.exposure, false, {})
                          .first;
        auto children = AXLogicProElements::readChildren(pair.strip.mixer, s.logic.ax);
        if (!tracks || !children) return std::nullopt;
        auto items = AXLogicProElements::filterLayoutItems(*children, s.logic.ax);
        auto strips = AC::readStripStates(items.items, pair.track.runtime, pair.strip.window, pair.strip.mixer, true,
                                          true, true);
        if (!strips || strips->size() != tracks->size()) return std::nullopt;
        auto c = census;
        c.tracks = *tracks;
        c.channelStrips = *strips;
        return c;
    }
    // The repair's run up to the restoring rename's receipt: the forward rename, the input moved to Bus
    // 4 and put back through the verified write, then the owned inverse.
    bool run() {
        const auto step = ASR::nameGoalSteps({bass}).front();
        const auto renamed = approved->executeNameStep(step, std::nullopt);
        EXPECT_FALSE(renamed.isError) << renamed.text;
        auto& record = approved->nameExecutions[bass.reference.rawValue];
        if (!record.inverse) return false;
        // The input step's own pop-up reads renewed the strip's titles after the rename.
        s.mutate([](simlogic::Model& m) {
            m.mixer.laggingTitles.clear();
            m.mixer.routing[m.trackByName("Bass 2")->id].input = "Bus 4";
        });
        {
            AXMixerStripBinding::HeldBindingScope heldStrip(pair.strip);
            AXMixerStripBinding::HeldSelectionPairScope heldPair(pair);
            InputBusWriteScope::Scope::Values values;
            values.observer = [this](const Observation& o) { observation = o; };
            InputBusWriteScope::Scope scope(std::move(values));
            const ChannelParams back{{"destination", "bus:2"}, {"expected_current", "bus:4"}, {"replace_existing", "true"}};
            const auto written = AC::setInputBusVerified(back, s.logic, kInputTimings);
            EXPECT_TRUE(written.isSuccess()) << written.text;
        }
        if (!observation) return false;
        auto inverse = std::move(*record.inverse);
        record.inverse.reset();
        receipt = N::applyOwnedInverse(inverse, approved->nameStepServices.trackRename, {}, {},
                                       approved->nameStepServices.settleSleep);
        EXPECT_EQ(receipt.status, N::Status::applied) << receipt.result.text;
        approved->inputTask = ASR::InputTask{bass.reference, *census.mixerReferences->at(0), pair,
                                             observation->control, 2, 4, OutputAssignment::stereoOutput(),
                                             *footprint, "a"};
        return true;
    }
    ToolResult prove() { return approved->proveRestoredNamePresentation(bass, receipt, observation); }
    std::vector<std::string> stripTexts() { return ASR::ApprovedRepair::readStripTexts(pair, s.logic); }
};

// `runtime` with `hook` run once, before the `nth` read of `attribute` from `element` since `armed`
// became true (counted only while armed).
AXLogicProElements::Runtime onArmedRead(AXLogicProElements::Runtime runtime, std::shared_ptr<bool> armed,
                                        AXElement element, std::string attribute, int nth,
                                        std::function<void()> hook) {
    auto count = std::make_shared<int>(0);
    auto seen = [=](const AXElement& e, std::string_view a) {
        if (!*armed || a != attribute || !(e == element)) return;
        if (++*count == nth) hook();
    };
    auto& ax = runtime.ax;
    if (ax.attributeValue)
        ax.attributeValue = [seen, inner = ax.attributeValue](const AXElement& e, std::string_view a) {
            seen(e, a);
            return inner(e, a);
        };
    if (ax.attributeValueResult)
        ax.attributeValueResult = [seen, inner = ax.attributeValueResult](const AXElement& e, std::string_view a) {
            seen(e, a);
            return inner(e, a);
        };
    if (ax.attributeValuesResult)
        ax.attributeValuesResult = [seen, inner = ax.attributeValuesResult](const AXElement& e,
                                                                           const std::vector<std::string>& a) {
            for (const auto& name : a) seen(e, name);
            return inner(e, a);
        };
    return runtime;
}

const std::string kPopupReceipt = "Restored-name input popup receipt: success=true,assignment_matches=true,"
                                  "control_matches=true,popup=closed,focus=restored,error=none";

TEST(ApprovedRepairRestoredPresentation, AStripThatLagsIsRefreshedOnceThroughItsInputPopupAndOneThatFollowsIsNot) {
    for (bool lagging : {false, true}) {
        SCOPED_TRACE(lagging ? "strip titles lag the rename" : "strip titles follow the name");
        PresentationWorld w(lagging);
        ASSERT_TRUE(w.footprint);
        ASSERT_TRUE(w.run());
        ASSERT_TRUE(w.observation->isCurrent());
        ASSERT_TRUE(w.receipt.inverse && w.receipt.inverse->mirror);
        EXPECT_EQ(w.receipt.inverse->mirror->retainedStripName, std::optional<std::string>("Bass"));
        const auto before = w.stripTexts();
        EXPECT_EQ(std::count(before.begin(), before.end(), "Bass 2") > 0, lagging) << "what the proof starts from";
        PresentationLog log;
        const auto answer = w.prove();
        EXPECT_EQ(answer.text, w.receipt.result.text);
        EXPECT_FALSE(log.has("Restored-name presentation refused")) << log.all();
        EXPECT_EQ(log.has(kPopupReceipt), lagging) << log.all();
        const auto& record = w.approved->nameExecutions[w.bass.reference.rawValue];
        // The restored input control is kept only once the presentation was proven beside it.
        EXPECT_EQ(record.restoredInputControl.has_value(), lagging);
        if (record.restoredInputControl) {
            EXPECT_TRUE(*record.restoredInputControl == w.observation->control);
        }
        for (const auto& text : w.stripTexts()) EXPECT_EQ(text, "Bass");
        auto m = w.s.model();
        EXPECT_EQ(m.mixer.routing.at(m.trackByName("Bass")->id).input, std::optional<std::string>("Bus 2"))
            << "the refresh chose nothing";
    }
}

TEST(ApprovedRepairRestoredPresentation, EachStageRefusesItsOwnFault) {
    using Refresh = decltype(ASR::ApprovedRepair::refreshRestoredInputPopup);
    // The input moved to Bus 3 by hand, or the strip's titles showing a third name.
    const auto inputMoved = [](PresentationWorld& w) {
        w.s.mutate([](simlogic::Model& m) { m.mixer.routing[m.trackByName("Bass")->id].input = "Bus 3"; });
    };
    const auto titlesRenamed = [](PresentationWorld& w) {
        w.s.mutate([](simlogic::Model& m) { m.mixer.laggingTitles[m.trackByName("Bass")->id] = "Bass X"; });
    };
    // `change` made right after the real pop-up refresh answered.
    const auto afterRefresh = [](PresentationWorld& w, std::function<void(PresentationWorld&)> change) {
        Refresh real = w.approved->refreshRestoredInputPopup;
        w.approved->refreshRestoredInputPopup = [&w, real, change](const Pair& p, const AXLogicProElements::Runtime& r,
                                                                   const Observation& o) {
            auto reading = real(p, r, o);
            change(w);
            return reading;
        };
    };
    // `change` made on the goal runtime's `nth` read of `attribute` from `element` (counted once `armed`).
    const auto onGoalRead = [](PresentationWorld& w, ASR::NameGoal& goal, std::shared_ptr<bool> armed,
                               AXElement element, const char* attribute, int nth,
                               std::function<void(PresentationWorld&)> change) {
        goal.binding.runtime = onArmedRead(goal.binding.runtime, std::move(armed), element, attribute, nth,
                                           [&w, change] { change(w); });
    };
    struct Row {
        const char* name;
        std::function<void(PresentationWorld&, ASR::NameGoal&)> bend;
        const char* stage;
        // The checkpoint at which carrying the owned inverse over to a renewal refused; none when no
        // renewal was refused that way (it failed before, or the refusal came from another check).
        const char* custody = nullptr;
    };
    const std::vector<Row> rows = {
        {"the restored inverse's strip reference no longer bound",
         [](PresentationWorld& w, auto&) { w.receipt.inverse->mirror->reference = TargetReference{"mix_unbound"}; },
         "initial_header_observation", "original_registry"},
        {"the strip's output not the one the input task protects",
         [](PresentationWorld& w, auto&) { w.approved->inputTask->sink = OutputAssignment::busNumber(7); },
         "initial_header_footprint"},
        // The goal runtime reads the input control first in the renewal, then in the control check.
        {"the input moved between the footprint and the control check",
         [=](PresentationWorld& w, ASR::NameGoal& g) {
             onGoalRead(w, g, std::make_shared<bool>(true), w.observation->control.control, "AXHelp", 2, inputMoved);
         },
         "initial_header_input_control"},
        // The strip's titles are first read before the renewal, then after it.
        {"the strip's titles showing a third name once renewed",
         [=](PresentationWorld& w, ASR::NameGoal& g) {
             onGoalRead(w, g, std::make_shared<bool>(true), w.pair.strip.strip, "AXTitle", 2, titlesRenamed);
         },
         "initial_header_alias"},
        {"the pop-up ignoring its cancel",
         [](PresentationWorld& w, auto&) {
             w.s.mutate([](simlogic::Model& m) { m.mixer.inputPopup.faults = {simlogic::InputPopupFaultKind::cancelIgnored}; });
         },
         "input_popup"},
        {"the strip rebuilt by the pop-up's cancel",
         [](PresentationWorld& w, auto&) {
             w.s.mutate([](simlogic::Model& m) {
                 m.mixer.inputPopup.faults = {simlogic::InputPopupFaultKind::stripRebuiltOnCancel};
             });
         },
         "input_popup"},
        {"no refresh bound", [](PresentationWorld& w, auto&) { w.approved->refreshRestoredInputPopup = nullptr; },
         "input_popup"},
        {"another track selected after the refresh",
         [=](PresentationWorld& w, auto&) {
             afterRefresh(w, [](PresentationWorld& x) {
                 x.s.mutate([](simlogic::Model& m) {
                     for (auto& t : m.tracks) t.selected = t.name == "Keys";
                 });
             });
         },
         "original_header_observation"},
        // The second renewal finds the strip again; carrying the inverse over to it proves every name.
        {"another track renamed by hand after the refresh",
         [=](PresentationWorld& w, auto&) {
             afterRefresh(w, [](PresentationWorld& x) {
                 x.s.mutate([](simlogic::Model& m) { m.trackByName("Keys")->name = "Keys X"; });
             });
         },
         "original_header_observation", "renewed_names_or_registry"},
        {"the titles still showing the approved name after the refresh",
         [=](PresentationWorld& w, auto&) {
             afterRefresh(w, [](PresentationWorld& x) {
                 x.s.mutate([](simlogic::Model& m) { m.mixer.laggingTitles[m.trackByName("Bass")->id] = "Bass 2"; });
             });
         },
         "restored_footprint"},
        {"the output moved during the refresh",
         [=](PresentationWorld& w, auto&) {
             afterRefresh(w, [](PresentationWorld& x) {
                 x.s.mutate([](simlogic::Model& m) { m.mixer.routing[m.trackByName("Bass")->id].output = "Bus 1"; });
             });
         },
         "restored_footprint"},
        // After the refresh the goal runtime reads the control in the second renewal, then in the check.
        {"the input moved between the restored footprint and the control check",
         [=](PresentationWorld& w, ASR::NameGoal& g) {
             auto armed = std::make_shared<bool>(false);
             onGoalRead(w, g, armed, w.observation->control.control, "AXHelp", 2, inputMoved);
             afterRefresh(w, [armed](PresentationWorld&) { *armed = true; });
         },
         "retained_input_control"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PresentationWorld w(true);
        ASSERT_TRUE(w.footprint);
        ASSERT_TRUE(w.run());
        auto goal = w.bass;
        row.bend(w, goal);
        PresentationLog log;
        const auto answer = w.approved->proveRestoredNamePresentation(goal, w.receipt, w.observation);
        EXPECT_TRUE(answer.isError) << answer.text;
        const auto body = nlohmann::json::parse(answer.text, nullptr, false);
        EXPECT_EQ(body.value("state", ""), "B") << answer.text;
        EXPECT_EQ(body.value("reason", ""), "readback_unavailable") << answer.text;
        EXPECT_EQ(body.value("hint", ""), "The restored name's original input presentation could not be independently refreshed.");
        EXPECT_EQ(body.value("write_attempted", false), true) << answer.text;
        EXPECT_TRUE(log.has("Restored-name presentation refused at " + std::string(row.stage) + " "))
            << log.all();
        std::size_t refusals = 0;
        for (const auto& line : *log.lines) refusals += line.find("Restored-name presentation refused at") != std::string::npos;
        EXPECT_EQ(refusals, 1u) << log.all();
        if (row.custody) {
            EXPECT_TRUE(log.has("Owned name renewal refused: checkpoint=" + std::string(row.custody) + ","))
                << log.all();
        } else {
            EXPECT_FALSE(log.has("Owned name renewal refused")) << log.all();
        }
        const auto& record = w.approved->nameExecutions[goal.reference.rawValue];
        EXPECT_FALSE(record.restored) << "nothing the refresh retained survives";
        EXPECT_FALSE(record.restoredInputControl);
        auto m = w.s.model();
        EXPECT_TRUE(m.trackByName("Bass")) << "the name stays restored";
    }
}

} // namespace
} // namespace corvane::testing
