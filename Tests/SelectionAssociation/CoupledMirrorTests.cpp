// The rename's coupled mirror on the simulated Logic Pro: captured on the held scene with the name
// of every other header and strip, then proved against the screen and the target registry after
// each kind of change a hand or the application may make. The proofs only read: no press, value
// write or key reaches the application.

#include "SelectionAssociation/HeldSceneFixture.hpp"

#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameCustody.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRecords.hpp"
#include "Corvane/State/ProjectIssuance.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane::assoctest {
namespace {

namespace N = ExactTrackNameAdapter;

// Runs a rename's mirror through its checks while the simulated scene changes underneath it. A
// mirror is made in two steps: first the bindings of the held pair and of the other headers and
// strips, then a capture that returns a copy with their names filled in. A test then changes the
// model, clears the counters so that they cover the proof alone, and asks the checks again. The
// log capture shows which check refused, and a registry helper issues the references the registry
// check compares. The log sink is shared by the process, so two captures must not overlap.
struct MirrorLog {
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    MirrorLog() {
        // The rate table is emptied first, as identical refusals from an earlier test could
        // otherwise hold back the lines this one waits for.
        Log::resetRateTableForTesting();
        Log::overrideConfigurationForTesting(0, false);
        // The sink owns a share of the vector, so a line that arrives late still has somewhere to
        // go.
        Log::setSinkForTesting([l = lines](std::string_view line) { l->emplace_back(line); });
    }
    // The sink goes first, so nothing more is gathered while the settings return to their
    // defaults.
    ~MirrorLog() {
        Log::setSinkForTesting(nullptr);
        Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
        Log::resetRateTableForTesting();
    }
    // The mirror's refusal lines, in order, without their prefix.
    std::vector<std::string> refusals() const {
        std::vector<std::string> out;
        const std::string prefix = "Owned name mirror refused: ";
        for (const auto& line : *lines)
            if (auto at = line.find(prefix); at != std::string::npos) {
                // Without the record's trailing " (file:line)".
                auto text = line.substr(at + prefix.size());
                // The search runs from the end because a refusal may hold parentheses of its own:
                // "retained strip name changed (matches track name: false)" keeps them and loses
                // just the file and line. Without any " (" the text stays whole.
                out.push_back(text.substr(0, text.rfind(" (")));
            }
        return out;
    }
};

// The held scene with a mirror of "Bass" whose other headers and strips carry no names yet (the
// capture reads them).
struct MirrorSim : HeldSim {
    using HeldSim::HeldSim;

    std::vector<AXElement> headerRows() { return AXLogicProElements::readVerifiedTrackHeaders(window(), logic).rows; }
    std::vector<AXElement> mixerStrips() {
        // EXPECT_TRUE does not stop the method, so a failed read goes on with an empty list
        // instead of dereferencing an empty result.
        auto children = AXLogicProElements::readChildren(element("mixer"), logic.ax);
        EXPECT_TRUE(children);
        return AXLogicProElements::filterLayoutItems(children.value_or(std::vector<AXElement>{}), logic.ax).items;
    }
    AXMixerStripBinding::Binding stripBinding(const AXElement& strip) {
        return {window(), element("mixer"), strip, document()};
    }
    // Binds the held pair and puts the other headers and strips in the preserved lists. The held
    // pair is left out of those lists because its name is the one allowed to change.
    N::CoupledMirror unnamedMirror(const std::string& held = "Bass") {
        // The rows are read once and given to each track binding, so that all of them describe the
        // same state of the rail.
        const auto rows = headerRows();
        // Read through the counting runtime, so that a test sees every read a proof makes.
        N::CoupledMirror m{{AXTrackBinding::Binding::make(window(), header(held), document(), observed, rows),
                            stripBinding(strip(held)), "test"},
                           {}, {}, {}, {}, std::nullopt, std::nullopt, std::nullopt};
        // No registry has issued this reference. MirrorRegistry replaces it with an issued one
        // before the registry check is asked.
        m.reference = TargetReference{"mix_held"};
        for (const auto& row : rows) {
            if (row == header(held)) continue;
            TrackState t;
            // The name stays empty here, and for strips it stays nullopt; filling both is the work
            // of the capture.
            t.physicalBinding = AXTrackBinding::Binding::make(window(), row, document(), observed, rows);
            m.preservedTracks.push_back(t);
        }
        for (const auto& s : mixerStrips()) {
            if (s == strip(held)) continue;
            ChannelStripState c;
            c.physicalBinding = stripBinding(s);
            m.preservedStrips.push_back(c);
        }
        return m;
    }
    std::optional<N::CoupledMirror> captured(const std::string& held = "Bass") {
        return N::captureUnderHelpReadGuard(unnamedMirror(held));
    }
    void addTrack(const std::string& name) {
        mutate([&](simlogic::Model& m) {
            simlogic::Track t;
            t.name = name;
            m.tracks.push_back(t);
            // The id is given in the same mutation as the track, so no later read meets a track
            // without one.
            m.assignIds();
        });
    }
    void renameTrack(const std::string& from, const std::string& to) {
        // The lookup result is dereferenced unchecked, so the old name must exist in the model.
        // The strip shows the new name too, unless the track has a strip name of its own.
        mutate([&](simlogic::Model& m) { m.trackByName(from)->name = to; });
    }
};

// Headers come first and strips after them, so with Bass held the four tracks give three names
// twice. A strip without a name reads "(none)", which keeps it apart from an empty one.
std::vector<std::string> preservedNames(const N::CoupledMirror& m) {
    std::vector<std::string> out;
    for (const auto& t : m.preservedTracks) out.push_back(t.name);
    for (const auto& s : m.preservedStrips) out.push_back(s.name.value_or("(none)"));
    return out;
}

TEST(CoupledMirror, CapturedOnTheHeldSceneWithEveryOtherNameAndNothingPressed) {
    MirrorSim s;
    const auto unnamed = s.unnamedMirror();
    // Building the bindings reads the screen as well, so the counters start after that.
    s.clearCounts();
    auto mirror = N::captureUnderHelpReadGuard(unnamed);
    ASSERT_TRUE(mirror);
    EXPECT_EQ(preservedNames(*mirror), (std::vector<std::string>{"Keys", "Drums", "Lead", "Keys", "Drums", "Lead"}));
    EXPECT_EQ(preservedNames(unnamed), (std::vector<std::string>{"", "", "", "(none)", "(none)", "(none)"}))
        << "the mirror asked is not changed";
    EXPECT_TRUE(mirror->populationHolds(std::nullopt));
    EXPECT_TRUE(mirror->preservedNamesHold());
    // The third argument is a second name the pair may show, and the fourth is the open name
    // editor. Here neither is given, so the shown name must be "Bass".
    EXPECT_TRUE(N::nameEffectHoldsUnderHelpReadGuard(*mirror, "Bass", std::nullopt, std::nullopt));
    EXPECT_FALSE(N::nameEffectHoldsUnderHelpReadGuard(*mirror, "Bass 2", std::nullopt, std::nullopt))
        << "the header does not show the new name yet";
    EXPECT_TRUE(N::nameEffectHoldsUnderHelpReadGuard(*mirror, "Bass 2", std::string("Bass"), std::nullopt))
        << "the alternate name is accepted";
    EXPECT_EQ(s.platformWrites(), 0u);
    EXPECT_EQ(s.platformActions(), 0u);
    EXPECT_TRUE(s.sim.app().receivedEvents().empty());

    // Another header renamed by hand after the mirror was stored: a fresh capture carries its new name.
    s.renameTrack("Keys", "Piano");
    EXPECT_FALSE(mirror->preservedNamesHold());
    auto again = N::captureUnderHelpReadGuard(*mirror);
    ASSERT_TRUE(again);
    EXPECT_EQ(preservedNames(*again), (std::vector<std::string>{"Piano", "Drums", "Lead", "Piano", "Drums", "Lead"}));
}

TEST(CoupledMirror, PopulationAndNamesFailForEachChangeAfterTheCapture) {
    // Says which check has to fail first. For population the answer of the name check is left
    // open, since names cannot be matched reliably over a changed set of elements.
    enum class Fails { nothing, population, names };
    struct Case {
        std::string name;
        std::function<void(MirrorSim&)> change;
        Fails fails;
    };
    const std::vector<Case> cases{
        {"nothing changed", [](MirrorSim&) {}, Fails::nothing},
        {"a track added",
         [](MirrorSim& s) { s.addTrack("Pad"); },
         Fails::population},
        {"a track removed",
         [](MirrorSim& s) { s.mutate([](simlogic::Model& m) { m.tracks.erase(m.tracks.begin() + 4); }); },
         Fails::population},
        {"a Mixer child whose role cannot be read",
         [](MirrorSim& s) {
             // The id is looked up before the mutation starts and is copied into the lambda, which
             // then needs nothing from the simulator.
             const auto lead = s.trackId("Lead");
             s.mutate([lead](simlogic::Model& m) {
                 // With its role unreadable the child can no longer be counted as a strip, so the
                 // population is not proven.
                 m.mixer.faults.push_back({simlogic::MixerFaultKind::roleUnreadable, lead});
             });
         },
         Fails::population},
        {"a Mixer child that is no strip and whose role cannot be read",
         [](MirrorSim& s) {
             // Even a child that is no strip refuses the proof, because an unreadable role leaves
             // open whether it is one.
             s.mutate([](simlogic::Model& m) {
                 m.mixer.faults.push_back({simlogic::MixerFaultKind::strayChildRoleUnreadable, std::nullopt});
             });
         },
         Fails::population},
        {"the window shows the project chooser's title without a document",
         [](MirrorSim& s) {
             // The title and the missing path work together: the next case shows the same title
             // with its document present, and the population holds.
             s.mutate([](simlogic::Model& m) {
                 m.project.name = "Choose a Project";
                 m.project.path.clear();
             });
         },
         Fails::population},
        {"a project window whose title holds the chooser's title, with its document",
         [](MirrorSim& s) { s.mutate([](simlogic::Model& m) { m.project.name = "choose a project"; }); },
         Fails::nothing},
        {"two tracks changed places",
         [](MirrorSim& s) { s.mutate([](simlogic::Model& m) { std::swap(m.tracks[1], m.tracks[3]); }); },
         Fails::nothing},
        {"another header renamed by hand", [](MirrorSim& s) { s.renameTrack("Drums", "Kit"); }, Fails::names},
        {"another header's name changed in case", [](MirrorSim& s) { s.renameTrack("Lead", "lead"); }, Fails::names},
        {"another header shows a trailing blank, its strip keeps the name",
         [](MirrorSim& s) {
             // The strip gets its own name so that it does not follow the header. The header's
             // "Keys " still matches "Keys", so a trailing blank is forgiven, while the change
             // from "Lead" to "lead" above is not.
             s.mutate([](simlogic::Model& m) {
                 auto* t = m.trackByName("Keys");
                 t->stripName = "Keys";
                 t->name = "Keys ";
             });
         },
         Fails::nothing},
        {"another strip shows a name of its own",
         [](MirrorSim& s) { s.mutate([](simlogic::Model& m) { m.trackByName("Keys")->stripName = "Keys Bus"; }); },
         Fails::names},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MirrorSim s;
        const auto captured = s.captured();
        ASSERT_TRUE(captured);
        const auto& mirror = *captured;
        c.change(s);
        // The counters are cleared after the change, so the zero checks below speak of the proofs
        // and not of the setup.
        s.clearCounts();
        const bool population = mirror.populationHolds(std::nullopt);
        const bool names = mirror.preservedNamesHold();
        const bool effect = N::nameEffectHoldsUnderHelpReadGuard(mirror, "Bass", std::nullopt, std::nullopt);
        if (c.fails == Fails::population) {
            EXPECT_FALSE(population);
        }
        if (c.fails == Fails::names) {
            EXPECT_TRUE(population);
            EXPECT_FALSE(names);
        }
        if (c.fails == Fails::nothing) {
            EXPECT_TRUE(population);
            EXPECT_TRUE(names);
        }
        // The name effect takes in both other checks: Bass still shows its name in every case, yet
        // the effect fails as soon as the population or a preserved name does.
        EXPECT_EQ(effect, c.fails == Fails::nothing);
        // Only the population cases bind the capture. For the others the second operand is false,
        // so this check passes whatever the capture returns.
        EXPECT_FALSE(N::captureUnderHelpReadGuard(mirror).has_value() && c.fails == Fails::population)
            << "no fresh capture over another population";
        EXPECT_EQ(s.platformWrites(), 0u);
        EXPECT_EQ(s.platformActions(), 0u);
    }
}

// A successful read gives three entries, for title, description and value. A strip that presents
// no name gives an empty list, which is not the same as nullopt.
TEST(CoupledMirror, TheStripPresentsItsShownNameWhereTheMixerGivesIt) {
    using Names = std::optional<std::vector<std::string>>;
    struct Case {
        std::string name;
        bool presentNames;
        std::function<void(simlogic::Model&)> change;
        Names expected;
    };
    const std::vector<Case> cases{
        {"the strip element presents no name", false, {}, std::vector<std::string>{}},
        {"title, description and value", true, {}, std::vector<std::string>{"Bass", "Bass", "Bass"}},
        {"the strip's own name", true, [](simlogic::Model& m) { m.trackByName("Bass")->stripName = "Bass Bus"; },
         std::vector<std::string>{"Bass Bus", "Bass Bus", "Bass Bus"}},
        {"after the track was renamed", true, [](simlogic::Model& m) { m.trackByName("Bass")->name = "Bass 2"; },
         std::vector<std::string>{"Bass 2", "Bass 2", "Bass 2"}},
    };
    for (const auto& c : cases) {
        // Whether strips present names is part of the scene, so it is set before the simulator
        // starts and before the capture.
        MirrorSim s(heldScene([&](simlogic::Model& m) { m.mixer.presentNames = c.presentNames; }));
        const auto captured = s.captured();
        ASSERT_TRUE(captured) << c.name;
        // The change comes after the capture, so "Bass 2" in the result proves that the names are
        // read from the screen and not taken from the mirror.
        if (c.change) s.mutate(c.change);
        s.clearCounts();
        EXPECT_EQ(captured->readStripPresentedNames(), c.expected) << c.name;
        EXPECT_EQ(s.platformWrites() + s.platformActions(), 0u) << c.name;
    }
}

TEST(CoupledMirror, APairHeaderThatBecameAStackHeaderStaysRetired) {
    MirrorSim s;
    const auto captured = s.captured();
    ASSERT_TRUE(captured);
    const auto& mirror = *captured;
    s.mutate([](simlogic::Model& m) { m.trackByName("Bass")->type = simlogic::TrackType::stack; });
    // This check is what notices the changed shape and retires the binding. Without it the switch
    // back to an audio track below would go unseen.
    EXPECT_FALSE(N::nameEffectHoldsUnderHelpReadGuard(mirror, "Bass", std::nullopt, std::nullopt));
    ASSERT_TRUE(mirror.pair.track.shape);
    // The mark lies behind the shape pointer, so it can be set through a mirror that is const.
    EXPECT_TRUE(mirror.pair.track.shape->retired());
    s.mutate([](simlogic::Model& m) { m.trackByName("Bass")->type = simlogic::TrackType::audio; });
    EXPECT_FALSE(N::nameEffectHoldsUnderHelpReadGuard(mirror, "Bass", std::nullopt, std::nullopt))
        << "the shape is back, but the binding stays retired";
    EXPECT_FALSE(N::captureUnderHelpReadGuard(mirror));
}

// A retained name is the sole name accepted: with "Bass Bus" retained, "Bass 2" is refused even
// though it is the alternate. Without one the strip must show the track name or the alternate. The
// logged flag compares with the track name alone, so that refusal ends in "false)", while an
// observed "Bass" on track "Bass" ends in "true)".
TEST(CoupledMirror, TheStripKeepsItsRetainedNameOrFollowsTheTrack) {
    struct Case {
        std::optional<std::string> retained;
        std::string observed, trackName;
        std::optional<std::string> alternate;
        bool holds;
        std::string logged; // the refusal's ending; empty when none
    };
    const std::vector<Case> cases{
        {"Bass Bus", "Bass Bus", "Bass 2", std::nullopt, true, ""},
        {std::nullopt, "Bass 2", "Bass 2", std::nullopt, true, ""},
        {std::nullopt, "Bass", "Bass 2", std::nullopt, false, "false)"},
        {std::nullopt, "Bass", "Bass", std::string("Bass 2"), true, ""},
        {std::nullopt, "Bass 2", "Bass", std::string("Bass 2"), true, ""},
        {"Bass Bus", "Bass 2", "Bass", std::string("Bass 2"), false, "false)"},
        {"Bass Bus", "Bass", "Bass", std::nullopt, false, "true)"},
    };
    for (const auto& c : cases) {
        MirrorLog log;
        MirrorSim s;
        // The names are passed in as arguments, so the mirror needs no capture first.
        auto m = s.unnamedMirror();
        m.retainedStripName = c.retained;
        EXPECT_EQ(m.retainedStripNameHolds(c.observed, c.trackName, c.alternate), c.holds) << c.observed;
        const auto refusals = log.refusals();
        if (c.logged.empty()) {
            EXPECT_TRUE(refusals.empty()) << c.observed;
        } else {
            ASSERT_EQ(refusals.size(), 1u) << c.observed;
            EXPECT_EQ(refusals[0], "retained strip name changed (matches track name: " + c.logged);
        }
    }
}

// A registry that knows the held scene's project, with the held track and its strip issued.
struct MirrorRegistry {
    std::shared_ptr<TargetRegistry> registry = std::make_shared<TargetRegistry>();
    std::string project, target;

    // Issues the project, track and strip references and writes the strip's reference and the
    // snapshot into the mirror passed in. The default path must equal the document of the held
    // scene, or the registry check refuses.
    MirrorRegistry(MirrorSim& s, N::CoupledMirror& mirror, const std::string& path = "/home/user/Music/Held.logicx") {
        ProjectInfo info;
        info.name = "Held";
        info.filePath = path;
        registry->noteProjectIdentity(info, registry->snapshot(), [] { return false; });
        // The project identity is noted first, so the epoch read here belongs to that project. The
        // descriptor is dereferenced unchecked, which means the path has to be one that yields a
        // descriptor.
        auto descriptor = ProjectIssuance::issueProjectReference("Held", path, registry->projectEpoch());
        project = registry->issueReference(TargetKind::project, *descriptor, descriptor->fingerprint()).rawValue;
        TargetDescriptor track{0, "Bass", std::nullopt, std::nullopt, std::nullopt};
        target = registry->issueReference(TargetKind::track, track, track.fingerprint(), std::nullopt, mirror.pair.track)
                     .rawValue;
        TargetDescriptor strip{0, "Bass", std::nullopt, std::nullopt, std::nullopt};
        // Track and strip have descriptors with the same contents, so the suffix keeps their
        // fingerprints apart.
        mirror.reference = registry->issueReference(TargetKind::mixerStrip, strip, strip.fingerprint() + "|strip",
                                                    std::nullopt, std::nullopt, mirror.pair.strip);
        // The snapshot is taken last, after the references are issued. The check refuses once the
        // registry has moved past it, as the case with the advanced topology shows.
        mirror.snapshot = registry->snapshot();
        (void)s;
    }
};

TEST(CoupledMirror, TheRegistryCheckRefusesWithItsLoggedTexts) {
    // The texts stand in the order of the stages. A refusal at the first ends the check before the
    // screen is read, while a refusal at the second still lets the final one run and log, so B and
    // C appear together.
    const std::string A = "operation or registry snapshot";
    const std::string B = "native names or membership";
    const std::string C = "final name or registry bookend";
    struct Case {
        std::string name;
        std::function<void(MirrorSim&, N::CoupledMirror&, MirrorRegistry&)> change;
        std::vector<std::string> logged; // empty: the check holds
        // False where the refusal must come from the mirror and the registry alone.
        bool readsScreen;
    };
    const std::vector<Case> cases{
        {"as captured", {}, {}, true},
        {"the topology advanced after the capture",
         [](MirrorSim&, N::CoupledMirror&, MirrorRegistry& r) { r.registry->advanceTopologyGeneration(); }, {A}, false},
        {"another header renamed by hand",
         [](MirrorSim& s, N::CoupledMirror&, MirrorRegistry&) { s.renameTrack("Keys", "Piano"); }, {B, C}, true},
        {"the header and its strip no longer show the name",
         [](MirrorSim& s, auto&, auto&) { s.renameTrack("Bass", "Bass 2"); },
         {"retained strip name changed (matches track name: false)", B, C}, true},
        {"the strip's document differs from the header's",
         [](MirrorSim&, N::CoupledMirror& m, MirrorRegistry&) { m.pair.strip.document += "x"; }, {A}, false},
        {"a mirror whose registry strip is another strip",
         [](MirrorSim& s, N::CoupledMirror& m, MirrorRegistry&) {
             // The pair still holds the strip of Bass, so the registry strip set here disagrees
             // with it and the first stage refuses.
             m.registryStrip = s.stripBinding(s.strip("Keys"));
         },
         {A}, false},
        {"a target reference the registry does not know",
         [](MirrorSim&, N::CoupledMirror&, MirrorRegistry& r) { r.target = "trk_00000000-0000-0000-0000-000000000000"; },
         {A}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MirrorSim s;
        auto captured = s.captured();
        ASSERT_TRUE(captured);
        // A copy that can be changed is needed, since the registry helper and some cases write
        // into the mirror.
        auto mirror = *captured;
        MirrorRegistry r(s, mirror);
        // The change follows the registry setup; advancing the topology any earlier would be
        // covered by the snapshot and refuse nothing.
        if (c.change) c.change(s, mirror, r);
        // Capturing starts here, so the expected list holds the lines of the registry check and
        // none from the setup.
        MirrorLog log;
        s.clearCounts();
        EXPECT_EQ(mirror.holdsAgainstRegistry("Bass", r.project, r.target, *r.registry), c.logged.empty());
        EXPECT_EQ(log.refusals(), c.logged);
        if (!c.readsScreen) {
            EXPECT_EQ(*s.reads, 0) << "refused before any screen read";
        }
        EXPECT_EQ(s.platformWrites(), 0u);
        EXPECT_EQ(s.platformActions(), 0u);
    }
}

TEST(CoupledMirror, TheRegistryProjectFileMustBeTheStripDocumentByteForByte) {
    // The first path differs from the document in one letter and the second only in case. Both are
    // refused, so the comparison does not fold case even where a file system might.
    for (const std::string path : {"/home/user/Music/Helt.logicx", "/home/user/Music/held.logicx",
                                   "/home/user/Music/Held.logicx"}) {
        MirrorSim s;
        auto captured = s.captured();
        ASSERT_TRUE(captured);
        auto mirror = *captured;
        MirrorRegistry r(s, mirror, path);
        MirrorLog log;
        const bool same = path == "/home/user/Music/Held.logicx";
        EXPECT_EQ(mirror.holdsAgainstRegistry("Bass", r.project, r.target, *r.registry), same) << path;
        if (!same) {
            EXPECT_EQ(log.refusals(), (std::vector<std::string>{"operation or registry snapshot"})) << path;
        }
    }
}

TEST(CoupledMirror, ACancelledRequestGetsNoMirrorAndTheGuardEnds) {
    MirrorSim s;
    const auto unnamed = s.unnamedMirror();
    bool cancelled = false;
    int checks = 0;
    OperationTraceContext::Fields fields;
    // The first twelve questions are answered no and the thirteenth yes, so the request is
    // cancelled partway through the capture. If the capture asked twelve times or fewer, the flag
    // would stay false and the check on it would fail.
    fields.cancellationRequested = [&] { return ++checks > 12 ? (cancelled = true) : false; };
    {
        // The inner block ends the cancelled request before the last two checks, so the second
        // capture runs without it.
        OperationTraceContext::Binding request(OperationTraceContext::make(fields));
        EXPECT_FALSE(N::captureUnderHelpReadGuard(unnamed));
        EXPECT_TRUE(cancelled) << "cancellation was asked for while the capture ran";
    }
    EXPECT_EQ(AXHelpers::currentHelpReadGuard(), nullptr) << "the guard is unbound on the way out";
    EXPECT_TRUE(N::captureUnderHelpReadGuard(unnamed)) << "a request that may go on captures";
}

TEST(CoupledMirror, TheOpenEditorHoldsWithoutAnAssociationOnlyWhileTheTransportRests) {
    struct Case {
        std::string name;
        std::function<void(MirrorSim&)> change;
        bool holds;
    };
    const std::vector<Case> cases{
        {"the transport at rest", {}, true},
        {"the transport records", [](MirrorSim& s) { s.mutate([](simlogic::Model& m) { m.transport.recording = true; }); },
         false},
        {"the transport plays", [](MirrorSim& s) { s.mutate([](simlogic::Model& m) { m.transport.playing = true; }); },
         false},
        {"the editor lost the keyboard focus",
         [](MirrorSim& s) { s.mutate([](simlogic::Model& m) { m.ui.focusedField.reset(); }); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MirrorSim s;
        // The mirror is captured before the editor opens, so the proof compares an ordinary
        // capture with a scene that is being edited.
        const auto captured = s.captured();
        ASSERT_TRUE(captured);
        const auto& mirror = *captured;
        // Opening the editor acts on the application, which is why the counters are cleared later,
        // just before the proofs.
        auto opened = AccessibilityChannel::clickTrackMenuItem({"Rename Track"}, s.logic);
        ASSERT_TRUE(opened) << opened.error();
        // The editor is whatever element has the keyboard focus once the menu command has run, and
        // its handle is kept across the change below.
        auto editor = AXHelpers::readElementAttribute(s.app(), "AXFocusedUIElement", s.logic.ax);
        ASSERT_TRUE(editor);
        if (c.change) c.change(s);
        s.clearCounts();
        EXPECT_EQ(N::readFocusedNameEditor(s.observed, *editor, {"Bass"}, mirror.pair), c.holds);
        // The name effect is given the editor and has to reach the same answer as the direct read
        // above, so a moving transport or a lost focus refuses both.
        EXPECT_EQ(N::nameEffectHoldsUnderHelpReadGuard(mirror, "Bass", std::nullopt, *editor), c.holds);
        EXPECT_EQ(s.platformWrites() + s.platformActions(), 0u);
    }
}

TEST(MenuRailCustody, CapturedOnTheRailAndRefusedForEachDifference) {
    struct Case {
        std::string name;
        std::function<void(MirrorSim&, N::CoupledMirror&)> change;
        bool captured;
    };
    const std::vector<Case> cases{
        {"the held scene", {}, true},
        {"a preserved track without a binding",
         [](MirrorSim&, N::CoupledMirror& m) { m.preservedTracks[0].physicalBinding.reset(); }, false},
        {"one extra, unbound header on the rail",
         [](MirrorSim& s, N::CoupledMirror&) { s.addTrack("Pad"); },
         false},
        {"a header reads AXSelected 0.5",
         [](MirrorSim& s, N::CoupledMirror&) {
             // The second value picks the odd form: false gives the number 0.5 and true, in the
             // next case, gives text. Neither says plainly whether the header is selected, so no
             // custody is given.
             s.mutate([](simlogic::Model& m) { m.trackRename.oddSelection = simlogic::TrackRenameState::OddSelection{"Keys", false}; });
         },
         false},
        {"a header reads AXSelected as text",
         [](MirrorSim& s, N::CoupledMirror&) {
             s.mutate([](simlogic::Model& m) { m.trackRename.oddSelection = simlogic::TrackRenameState::OddSelection{"Drums", true}; });
         },
         false},
        {"another header selected too",
         [](MirrorSim& s, N::CoupledMirror&) { s.mutate([](simlogic::Model& m) { m.trackByName("Lead")->selected = true; }); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MirrorSim s;
        auto captured = s.captured();
        ASSERT_TRUE(captured);
        // A copy, because one case removes a binding from the mirror itself instead of changing
        // the scene.
        auto mirror = *captured;
        if (c.change) c.change(s, mirror);
        s.clearCounts();
        auto custody = N::captureMenuRailCustody(mirror);
        ASSERT_EQ(custody.has_value(), c.captured);
        EXPECT_EQ(s.platformWrites() + s.platformActions(), 0u);
        // A refused case has no custody to look into, and its verdict has been checked above.
        if (!custody) continue;
        // The custody lists the whole rail in screen order, with the held header among the others,
        // unlike the mirror's preserved tracks.
        EXPECT_EQ(custody->headers, s.headerRows());
        auto parent = AXHelpers::readElementAttribute(s.header("Bass"), "AXParent", s.logic.ax);
        ASSERT_TRUE(parent);
        // The rail is the direct parent of the held header, read here on its own so that the
        // custody is not compared with itself.
        EXPECT_EQ(custody->rail, *parent);
        EXPECT_TRUE(custody->pair.track.equals(mirror.pair.track));
    }
}

} // namespace
} // namespace corvane::assoctest
