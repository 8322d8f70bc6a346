/*
 * Runs the control surface setup in process against a simulated Logic Pro and checks what it
 * presses, what it leaves open and what evidence it reports. The work has two halves: drive()
 * opens the Setup window, installs the device if needed and binds both ports, then outcome()
 * combines its result with a separate verdict on whether the surface has an effect. Tests arrange
 * the simulated model first, build the runtime from it, call drive() and then read the model, the
 * recorded presses and the evidence. The simulator's cancellation flag, gate flag and press
 * callback are shared with the running drive, which is how a test interrupts it midway.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Setup/SetupFixture.hpp"

using namespace corvane;
// The setups share type names (Evidence, Runtime, Outcome): each test file sees its setup's names
// inside a namespace of its own, so the files can compile in one unit.
namespace control_surface_setup_tests {
using namespace corvane::ControlSurfaceSetup;
using corvane::testing::SetupSim;

namespace {

// Keys by which the simulator names elements. They follow the path of the element, so a menu item
// of a pop-up is the pop-up's key plus "/menu/" and the item title.
const std::string kSetup = "controlsurfaces/setup";
const std::string kOutputPopUp = "controlsurfaces/setup/parameters/output/popup";
const std::string kInputPopUp = "controlsurfaces/setup/parameters/input/popup";

// Puts the model in the state after an install, so that drive() skips the Install window and
// starts with the ports. A port of "Off" stands for one not yet bound.
void installDevice(SetupSim& sim, const std::string& model, const std::string& output, const std::string& input) {
    sim.mutate([&](simlogic::Model& m) {
        m.controlSurfaces.installedModel = model;
        m.controlSurfaces.outputPort = output;
        m.controlSurfaces.inputPort = input;
    });
}

// The reference points into the given outcome, so callers keep that outcome in a named variable. A
// ConsentRequired outcome carries no evidence, and std::get throws std::bad_variant_access for it.
const Evidence& evidenceOf(const DriveOutcome& outcome) {
    if (auto* f = std::get_if<Failed>(&outcome)) return f->evidence;
    if (auto* c = std::get_if<Configured>(&outcome)) return c->evidence;
    return std::get<AlreadyConfigured>(outcome).evidence;
}

// Folds the outcome into one string, so a test can compare success and failure alike: a failure
// gives its own stage, the other alternatives a fixed name.
std::string stageOf(const DriveOutcome& outcome) {
    if (auto* f = std::get_if<Failed>(&outcome)) return f->stage;
    if (std::holds_alternative<Configured>(outcome)) return "configured";
    if (std::holds_alternative<AlreadyConfigured>(outcome)) return "already_configured";
    return "consent_required";
}

// Empty unless the drive failed. It doubles as the message of a failed assertion, and searching an
// empty string for a non-empty hint part gives npos, so an unexpected success fails the hint
// checks too.
std::string hintOf(const DriveOutcome& outcome) {
    auto* f = std::get_if<Failed>(&outcome);
    return f ? f->hint : std::string();
}

} // namespace

TEST(ControlSurfaceSetupDrive, WithoutConsentTouchesNothing) {
    SetupSim sim;
    auto runtime = sim.controlSurfaceRuntime();
    int calls = 0;
    // Wraps any hook whatever its parameters, since the inner lambda is variadic. The hook is
    // copied into the wrapper because the assignments below overwrite the member it came from; the
    // counter is shared by reference.
    auto counting = [&calls](auto f) {
        return [&calls, f](auto&&... args) {
            ++calls;
            return f(std::forward<decltype(args)>(args)...);
        };
    };
    runtime.ax.children = counting(runtime.ax.children);
    runtime.ax.attributeValue = counting(runtime.ax.attributeValue);
    runtime.ax.performAction = counting(runtime.ax.performAction);
    runtime.ax.attributeValueResult = counting(runtime.ax.attributeValueResult);
    runtime.ax.childrenResult = counting(runtime.ax.childrenResult);
    runtime.ax.axApp = counting(runtime.ax.axApp);
    runtime.elements.logicProPID = counting(runtime.elements.logicProPID);
    // Replaced and not wrapped: a call is counted but nothing is activated.
    runtime.activateLogic = [&calls] { ++calls; };
    EXPECT_EQ(drive(false, runtime), DriveOutcome(ConsentRequired{}));
    EXPECT_EQ(calls, 0);
    // A favourable verdict does not turn missing consent into success; the outcome passes through
    // unchanged.
    EXPECT_EQ(outcome(ConsentRequired{}, Observed{}), Outcome(ConsentRequired{}));
}

// The full route from an empty setup: the New menu, the Install window, selecting the device row,
// Add, then both port pop-ups. The model proves the effect and the evidence keys prove that the
// steps were recorded.
TEST(ControlSurfaceSetupDrive, InstallsTheDeviceBindsBothPortsAndClosesTheWindow) {
    SetupSim sim;
    auto result = drive(true, sim.controlSurfaceRuntime());
    ASSERT_EQ(stageOf(result), "configured") << hintOf(result);
    const auto model = sim.model();
    EXPECT_EQ(model.controlSurfaces.installedModel, "Mackie Control");
    EXPECT_EQ(model.controlSurfaces.outputPort, "Corvane-MCU-Internal");
    EXPECT_EQ(model.controlSurfaces.inputPort, "Corvane-MCU-Internal");
    EXPECT_FALSE(model.controlSurfaces.setupOpen);
    EXPECT_FALSE(model.controlSurfaces.installOpen);

    const auto json = evidenceJSON(evidenceOf(result));
    EXPECT_EQ(json["write_source"], "device_installed");
    EXPECT_EQ(json["configuration_write_attempted"], true);
    EXPECT_EQ(json["setup_menu_candidates"], 1);
    EXPECT_EQ(json["install_window_opened"], true);
    EXPECT_EQ(json["device_row_matches"], 1);
    EXPECT_EQ(json["selection_readback"], true);
    EXPECT_EQ(json["add_pressed"], true);
    EXPECT_EQ(json["model_after_install"], "Mackie Control");
    EXPECT_EQ(json["output_port_before"], "Off");
    EXPECT_EQ(json["output_port_after"], "Corvane-MCU-Internal");
    EXPECT_EQ(json["input_port_after"], "Corvane-MCU-Internal");
    EXPECT_EQ(json["setup_window_closed"], true);
    EXPECT_EQ(json["device_model"], "Mackie Control");
    EXPECT_EQ(json["port_name"], "Corvane-MCU-Internal");
    // Keys for things that did not happen are left out, not written as null or false. The effect
    // on the surface is filled in later by outcome(), so drive() alone must not claim it either
    // way.
    EXPECT_FALSE(json.contains("wrong_window_opened"));
    EXPECT_FALSE(json.contains("mcu_effect_observed"));
}

TEST(ControlSurfaceSetupDrive, AnExistingBindingIsOnlyReadBack) {
    SetupSim sim;
    installDevice(sim, "Mackie Control", "Corvane-MCU-Internal", "Corvane-MCU-Internal");
    auto result = drive(true, sim.controlSurfaceRuntime());
    ASSERT_EQ(stageOf(result), "already_configured") << hintOf(result);
    // The ports are read without opening their pop-ups, so a correct binding is confirmed with no
    // press that could change it.
    EXPECT_FALSE(sim.pressed(kOutputPopUp));
    EXPECT_FALSE(sim.pressed(kInputPopUp));
    const auto json = evidenceJSON(evidenceOf(result));
    EXPECT_EQ(json["write_source"], "existing_binding_verify");
    EXPECT_EQ(json["configuration_write_attempted"], false);
    EXPECT_EQ(json["setup_window_closed"], true);
    EXPECT_FALSE(json.contains("install_window_opened")) << "install keys only for an installed device";
}

TEST(ControlSurfaceSetupDrive, OnlyTheWrongPortIsPressed) {
    SetupSim sim;
    // Output is already right and input is bound elsewhere, so one port needs work and the two can
    // be told apart by their presses.
    installDevice(sim, "Mackie Control", "Corvane-MCU-Internal", "IAC Driver Bus 1");
    auto result = drive(true, sim.controlSurfaceRuntime());
    ASSERT_EQ(stageOf(result), "configured") << hintOf(result);
    EXPECT_FALSE(sim.pressed(kOutputPopUp));
    EXPECT_TRUE(sim.pressed(kInputPopUp));
    EXPECT_EQ(sim.model().controlSurfaces.inputPort, "Corvane-MCU-Internal");
    // The source is "ports_bound" since the device was already there; a run that installs the
    // device reports "device_installed" even though it binds ports as well.
    EXPECT_EQ(evidenceJSON(evidenceOf(result))["write_source"], "ports_bound");
}

// Each way the drive stops, with its stage, a piece of its hint and what it leaves open.
TEST(ControlSurfaceSetupDrive, StagesAndHints) {
    struct Case {
        const char* name;
        std::function<void(SetupSim&)> arrange;
        std::string stage;
        std::string hintPart;
        bool setupLeftOpen;
    };
    // Most cases break one step of an otherwise working run, so the stage names the step that was
    // broken. Failures while the device is being installed leave the Setup window open, while a
    // foreign device or a failed port binding closes it. Without a Setup item it was never opened.
    const std::vector<Case> cases = {
        {"foreign device",
         [](SetupSim& s) { installDevice(s, "Mackie Control Extender", "Off", "Off"); },
         "foreign_device_installed",
         "Logic already has the control surface \"Mackie Control Extender\" installed. This server will not replace "
         "it.",
         false},
        {"two device rows",
         [](SetupSim& s) {
             // The catalogue already lists the device once, so this entry makes 2 matching rows.
             // The next case cuts the catalogue to its first entry, which is not the device, and
             // gives 0.
             s.mutate([](simlogic::Model& m) {
                 m.controlSurfaces.catalogue.push_back({"Loud Technologies / Mackie", "Mackie Control"});
             });
         },
         "install_device",
         "The Install window listed 2 rows for \"Loud Technologies / Mackie\" / \"Mackie Control\"; this server acts "
         "only on exactly one.",
         true},
        {"no device row",
         [](SetupSim& s) { s.mutate([](simlogic::Model& m) { m.controlSurfaces.catalogue.resize(1); }); },
         "install_device", "The Install window listed 0 rows", true},
        {"row selection refused",
         [](SetupSim& s) {
             // Selecting a row is an attribute write and not a press, hence the "set:" form. An
             // error here must stop the drive before Add, which would otherwise act on whatever is
             // selected.
             s.host->logic()->refuseAction("controlsurfaces/install/row/1", "set:AXSelected",
                                           platform::AXError::cannotComplete);
         },
         "install_device", "The device row could not be selected, so Add was never pressed.", true},
        {"Add does nothing",
         [](SetupSim& s) { s.host->logic()->ignoreAction("controlsurfaces/install/add", "AXPress"); },
         "confirm_install", "Add was pressed but the Setup window still reads no model rather than \"Mackie Control\".",
         true},
        {"New menu without its install item",
         [](SetupSim& s) { s.host->logic()->ignoreAction("controlsurfaces/setup/new", "AXPress"); },
         "install_device", "The New > Install… route did not open the device picker.", true},
        {"port not offered",
         [](SetupSim& s) {
             // The device is in place, so the run reaches the ports. With the wanted port missing
             // from the list nothing can be chosen, and the pop-up still reads "Off".
             installDevice(s, "Mackie Control", "Off", "Off");
             s.mutate([](simlogic::Model& m) { m.controlSurfaces.ports = {"Off", "IAC Driver Bus 1"}; });
         },
         "bind_port",
         "The \"Output Port\" popup still reads \"Off\" after choosing \"Corvane-MCU-Internal\". This server's "
         "virtual ports exist only while it runs",
         false},
        {"no Setup item",
         [](SetupSim& s) { s.mutate([](simlogic::Model& m) { m.controlSurfaces.menuItems = {"Settings…"}; }); },
         "open_setup_window",
         "Could not open Logic Pro > Control Surfaces > Setup…. Open it by hand, then choose New > Install…", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetupSim sim;
        c.arrange(sim);
        auto result = drive(true, sim.controlSurfaceRuntime());
        EXPECT_EQ(stageOf(result), c.stage);
        // A substring is enough, as the hint may go on after the part given in the case.
        EXPECT_NE(hintOf(result).find(c.hintPart), std::string::npos) << hintOf(result);
        EXPECT_EQ(sim.model().controlSurfaces.setupOpen, c.setupLeftOpen);
        EXPECT_FALSE(sim.model().controlSurfaces.installOpen) << "the Install window is always closed again";
    }
}

TEST(ControlSurfaceSetupDrive, UnreadablePortValueReadsAsNothing) {
    SetupSim sim;
    installDevice(sim, "Mackie Control", "Off", "Off");
    auto runtime = sim.controlSurfaceRuntime();
    // The original reader is copied out before the member is replaced; the new lambda calls this
    // copy for everything but the output pop-up's value, and going through the member would make
    // it call itself.
    auto read = runtime.ax.attributeValue;
    auto logic = sim.host->logic();
    runtime.ax.attributeValue = [read, logic](const AXElement& e, std::string_view attribute) {
        if (attribute == "AXValue" && logic->keyOf(e) == std::optional<std::string>(kOutputPopUp))
            return std::optional<AXValue>();
        return read(e, attribute);
    };
    // The override above covers one reader. This second one is emptied too, so the real value
    // cannot come through it.
    runtime.ax.attributeValueResult = nullptr;
    auto result = drive(true, runtime);
    EXPECT_EQ(stageOf(result), "bind_port");
    EXPECT_NE(hintOf(result).find("popup still reads nothing after"), std::string::npos) << hintOf(result);
    EXPECT_TRUE(sim.pressed(kOutputPopUp)) << "an unreadable pop-up is pressed, then nothing is chosen";
    // With no value read back the key is missing, so the evidence does not pass off an unread port
    // as bound or as "Off".
    EXPECT_FALSE(evidenceJSON(evidenceOf(result)).contains("output_port_after"));
}

TEST(ControlSurfaceSetupDrive, AnOpenSetupWindowIsUsedWithoutTheMenus) {
    SetupSim sim;
    installDevice(sim, "Mackie Control", "Off", "Off");
    // Opened in the model beforehand, so no press leads to it and the list of presses holds what
    // the drive did itself.
    sim.mutate([](simlogic::Model& m) { m.controlSurfaces.setupOpen = true; });
    auto result = drive(true, sim.controlSurfaceRuntime());
    ASSERT_EQ(stageOf(result), "configured") << hintOf(result);
    EXPECT_FALSE(evidenceJSON(evidenceOf(result)).contains("setup_menu_candidates"));
    // rfind with position 0 can match only at the start of the key, so this is a test that the key
    // lacks the "menubar/" prefix.
    for (const auto& key : *sim.presses) EXPECT_TRUE(key.rfind("menubar/", 0) != 0) << key;
}

// On a Korean Logic "Setup…" and "Settings…" read the same: the window title proves which opened.
TEST(ControlSurfaceSetupDrive, KoreanSettingsItemOpensTheWrongWindowFirst) {
    SetupSim sim("ko");
    // Settings… stands ahead of Setup…, so the wrong item is tried first and the drive has to
    // recover from it.
    sim.mutate([](simlogic::Model& m) {
        m.controlSurfaces.menuItems = {"Settings…", "Bypass All Control Surfaces", "Setup…"};
    });
    auto result = drive(true, sim.controlSurfaceRuntime());
    ASSERT_EQ(stageOf(result), "configured") << hintOf(result);
    const auto& evidence = evidenceOf(result);
    // Settings… and Setup… count as candidates because their Korean titles are equal; the Bypass
    // item between them does not.
    EXPECT_EQ(evidence.setupMenuCandidates, 2);
    // The expected title comes from the same translation table, so the test holds no Korean text
    // of its own. The English title is used if the table has no entry.
    const std::string settingsTitle = AXLocalePolicy::translateLabel("Control Surfaces", "ko").value_or("Control Surfaces");
    EXPECT_EQ(evidence.wrongWindowOpened, settingsTitle);
    EXPECT_FALSE(sim.model().controlSurfaces.settingsOpen) << "the wrong window is closed again";
    EXPECT_EQ(evidenceJSON(evidence)["wrong_window_opened"], settingsTitle);
}

TEST(ControlSurfaceSetupDrive, KoreanNoteWhenNoCandidateOpensTheSetupWindow) {
    SetupSim sim("ko");
    sim.mutate([](simlogic::Model& m) { m.controlSurfaces.menuItems = {"Settings…", "Setup…"}; });
    // The press on the right item has no effect, so the one window that opens is the wrong one.
    // Keys keep the English item names even when the simulated Logic is Korean.
    sim.host->logic()->ignoreAction("menubar/Logic Pro/menu/Control Surfaces/menu/Setup…", "AXPress");
    auto result = drive(true, sim.controlSurfaceRuntime());
    EXPECT_EQ(stageOf(result), "open_setup_window");
    const std::string settingsTitle = AXLocalePolicy::translateLabel("Control Surfaces", "ko").value_or("Control Surfaces");
    EXPECT_NE(hintOf(result).find("Could not open Logic Pro > Control Surfaces > Setup…. Pressing a \"Setup…\" item "
                                  "opened \"" +
                                  settingsTitle +
                                  "\" instead — on a Korean Logic that submenu spells both \"Setup…\" and "
                                  "\"Settings…\" the same way. Open it by hand"),
              std::string::npos)
        << hintOf(result);
}

// Cancellation or a lost gate is honoured before every press, also in the middle of a step.
TEST(ControlSurfaceSetupDrive, StopsBeforeThePressAfterCancellationOrGateLoss) {
    struct Case {
        const char* name;
        std::string trigger; // the press after which the request stops
        bool loseGate;
        std::string neverPressed;
        std::function<void(SetupSim&)> arrange;
    };
    // The first two cases stop during the install and the third during the port binding, with the
    // device already in place. Each names a later press that must not happen.
    const std::vector<Case> cases = {
        {"cancelled after New", "controlsurfaces/setup/new", false, "controlsurfaces/setup/new/menu/Install…",
         [](SetupSim&) {}},
        {"gate lost after Install…", "controlsurfaces/setup/new/menu/Install…", true, "controlsurfaces/install/add",
         [](SetupSim&) {}},
        {"cancelled after the pop-up", kOutputPopUp, false, kOutputPopUp + "/menu/Corvane-MCU-Internal",
         [](SetupSim& s) { installDevice(s, "Mackie Control", "Off", "Off"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetupSim sim;
        c.arrange(sim);
        *sim.afterPress = [&sim, c](const std::string& key) {
            // Runs after a press has been made. The flag therefore changes between two presses,
            // and the drive has to look at it again before the next one, not just once per step.
            if (key != c.trigger) return;
            if (c.loseGate) *sim.ownsGate = false;
            else *sim.cancelled = true;
        };
        auto result = drive(true, sim.controlSurfaceRuntime());
        // A lost gate and a cancellation end in the same stage and the same hint, so a caller
        // cannot tell them apart by these.
        EXPECT_EQ(stageOf(result), "cancelled");
        EXPECT_EQ(hintOf(result),
                  "The operation deadline elapsed or the mutation gate was reclaimed before both ports were bound.");
        EXPECT_FALSE(sim.pressed(c.neverPressed));
        EXPECT_TRUE(sim.model().controlSurfaces.setupOpen) << "left open";
        EXPECT_NE(sim.model().controlSurfaces.outputPort, "Corvane-MCU-Internal");
    }
}

TEST(ControlSurfaceSetupDrive, CancellationDuringOutputStopsAtInputKeepingOutputEvidence) {
    SetupSim sim;
    installDevice(sim, "Mackie Control", "Off", "Off");
    *sim.afterPress = [&sim](const std::string& key) {
        // Cancels right after the output port has been chosen, when the binding is already made
        // but has not yet been read back.
        if (key == kOutputPopUp + "/menu/Corvane-MCU-Internal") *sim.cancelled = true;
    };
    auto result = drive(true, sim.controlSurfaceRuntime());
    EXPECT_EQ(stageOf(result), "cancelled");
    // The read-back still takes place after cancellation, as it presses nothing. The evidence thus
    // records the change that was really made, while the input side stays empty.
    EXPECT_EQ(evidenceOf(result).outputPortAfter, "Corvane-MCU-Internal");
    EXPECT_FALSE(evidenceOf(result).inputPortAfter);
    EXPECT_FALSE(sim.pressed(kInputPopUp));
}

// No simulator is needed: outcome() works from the drive's result and a verdict, so both are built
// by hand here.
TEST(ControlSurfaceSetupOutcome, VerdictDecidesTheFinalOutcome) {
    Evidence evidence;
    evidence.writeSource = WriteSource::portsBound;
    const DriveOutcome configured = Configured{evidence};
    const DriveOutcome already = AlreadyConfigured{evidence};

    auto verified = outcome(configured, Observed{});
    ASSERT_TRUE(std::holds_alternative<ConfiguredAndVerified>(verified));
    EXPECT_EQ(std::get<ConfiguredAndVerified>(verified).evidence.mcuEffectObserved, true);
    ASSERT_TRUE(std::holds_alternative<AlreadyBound>(outcome(already, Observed{})));

    // The difference between newly configured and already bound shows only on success. With the
    // other two verdicts both lead to the same kinds of outcome.
    for (const auto& drive : {configured, already}) {
        auto failed = outcome(drive, NotObserved{});
        ASSERT_TRUE(std::holds_alternative<Failed>(failed));
        EXPECT_EQ(std::get<Failed>(failed).stage, "verify_mcu_effect");
        EXPECT_EQ(evidenceJSON(std::get<Failed>(failed).evidence)["mcu_effect_observed"], false);
        EXPECT_NE(std::get<Failed>(failed).hint.find("Bypass All Control Surfaces is off."), std::string::npos);

        auto unverified = outcome(drive, Unverified{"no feedback path"});
        ASSERT_TRUE(std::holds_alternative<ConfiguredUnverified>(unverified));
        EXPECT_EQ(std::get<ConfiguredUnverified>(unverified).note, "no feedback path");
        // The flag is left unset here, unlike the false recorded for NotObserved: not being able
        // to check is kept apart from having checked and seen nothing.
        EXPECT_FALSE(std::get<ConfiguredUnverified>(unverified).evidence.mcuEffectObserved);
    }
    const Failed failed{"bind_port", "hint", evidence};
    // A drive that failed stays failed, with its stage, hint and evidence intact, even if the
    // surface is seen to respond.
    EXPECT_EQ(outcome(failed, Observed{}), Outcome(failed));
}

TEST(ControlSurfaceSetupWriteSource, RawValuesRoundTrip) {
    // Going to the raw string and back must give the same value, which also catches two of these
    // sources sharing one string.
    for (auto s : {WriteSource::none, WriteSource::existingBindingVerify, WriteSource::portsBound,
                   WriteSource::deviceInstalled})
        EXPECT_EQ(writeSourceFromRaw(rawValue(s)), s);
    EXPECT_EQ(rawValue(WriteSource::existingBindingVerify), "existing_binding_verify");
    // Matching is exact: the text differs from "ports_bound" in letter case alone and is still
    // refused.
    EXPECT_FALSE(writeSourceFromRaw("Ports_Bound"));
}

} // namespace control_surface_setup_tests
