// The output pop-up module on its own: its entries (receivers named, range submenus, separators),
// a leaf press setting the strip's output, closing by AXCancel or Escape, its faults and its scene
// member.

#include "SimulatedLogic/Mixer/RoutingPopupsModel.hpp"
#include "SimFixture.hpp"

#include <nlohmann/json.hpp>

namespace simtest {
namespace {

// Fixture for the tests below: each one loads a scene of two strips, presses a slot to open a
// pop-up, then compares the element tree with the model in logic().snapshot(). Src is the strip
// being picked on, and Aux A is the peer that listens on a bus.
class RoutingPopupsModule : public SimHostTest {
protected:
    // Both ids are set by startWith and may change with each scene, so element keys are built from
    // them only after that call.
    std::uint64_t src = 0;
    std::uint64_t aux = 0;
    // The order of edits matters: the output and the aux's input are set first, then change edits
    // the pop-up state, then more may edit the whole model and so override anything set before it.
    void startWith(const std::function<void(RoutingPopupState&)>& change, std::string output = "Stereo Output",
                   const std::function<void(Model&)>& more = {}) {
        auto m = demoScene();
        m.tracks.clear();
        // Only the first entry spells out std::pair, which fixes the element type that the second
        // one's braces convert to. The order counts, since src and aux are taken by position.
        for (const auto& [name, type] : {std::pair{"Src", TrackType::audio}, {"Aux A", TrackType::aux}}) {
            Track t;
            t.name = name;
            t.type = type;
            m.tracks.push_back(t);
        }
        // Routing and slots are keyed by track id, so the ids have to exist before either map is
        // touched.
        m.assignIds();
        m.windows.mixer = true;
        src = m.tracks[0].id;
        aux = m.tracks[1].id;
        m.mixer.routing[src].output = output;
        m.mixer.routing[m.tracks[1].id].input = "Bus 2";
        // Either callback may be empty, and calling an empty std::function throws, hence the
        // tests.
        if (change) change(m.mixer.routingPopups);
        if (more) more(m);
        start(m);
    }
    std::string slot() { return "mixer/strip/" + std::to_string(src) + "/output"; }
    // Gives one string per child in menu order, so an index here is also the number in the child's
    // key: entry 5 is "mixer/outputmenu/5". Separators have an empty title and still count. A
    // failed read gives "<unreadable>" and a value that is not a string gives "?", so neither
    // shifts the later entries.
    std::vector<std::string> titles(const std::string& menu) {
        std::vector<std::string> out;
        for (const auto& c : children(el(menu))) {
            auto title = tree().copyAttributeValue(c, "AXTitle");
            out.push_back(title ? title->string().value_or("?") : "<unreadable>");
        }
        return out;
    }
    // Looks for the pop-up in the window list, by its layer, and not in the element tree, so the
    // two views of an open menu are checked separately. A listing that fails counts as no pop-up.
    bool popupWindowListed() {
        auto list = host->windowList()->copyWindowInfo(WindowListOption::onScreenOnly);
        if (!list) return false;
        for (const auto& w : *list)
            if (w.layer == windowlevel::popUpMenu) return true;
        return false;
    }
};

TEST_F(RoutingPopupsModule, EntriesAndALeafPress) {
    startWith([](RoutingPopupState& p) { p.buses = 3; });
    // The menu's elements exist only while it is open, so the same lookup serves before the press
    // and after the pick.
    EXPECT_FALSE(logic().element("mixer/outputmenu"));
    ASSERT_EQ(press(slot()), AXError::success);
    // The strip's current output has an entry of its own between the separators. That puts Output
    // at 4 and Bus at 5, the numbers used in the keys below.
    EXPECT_EQ(titles("mixer/outputmenu"), (std::vector<std::string>{"No Output", "", "Stereo Output", "", "Output", "Bus"}));
    EXPECT_EQ(text("mixer/outputmenu/2", "AXMenuItemMarkChar"), "\u2713");
    EXPECT_EQ(titles("mixer/outputmenu/4/menu"), (std::vector<std::string>{"Output 1-2", "Output 3-4", "Stereo Output"}));
    EXPECT_EQ(titles("mixer/outputmenu/5/menu"), (std::vector<std::string>{"Bus 1", "Bus 2 \u2192 Aux A", "Bus 3"}));
    EXPECT_TRUE(popupWindowListed());

    // Children count from zero, so child 1 of the Bus submenu is Bus 2.
    ASSERT_EQ(press("mixer/outputmenu/5/menu/1"), AXError::success);
    EXPECT_FALSE(logic().element("mixer/outputmenu")) << "a leaf press closes the pop-up";
    EXPECT_FALSE(popupWindowListed());
    EXPECT_EQ(text("mixer/strip/" + std::to_string(src) + "/output", "AXDescription"), "Bus 2");
    EXPECT_EQ(logic().snapshot().mixer.routing.at(src).output, "Bus 2");

    ASSERT_EQ(press(slot()), AXError::success);
    // Entry 2 follows the strip: it read "Stereo Output" before the pick and reads the new output
    // once the menu is opened again.
    EXPECT_EQ(titles("mixer/outputmenu")[2], "Bus 2");
    ASSERT_EQ(press("mixer/outputmenu", "AXCancel"), AXError::success);
    EXPECT_FALSE(logic().element("mixer/outputmenu"));
}

TEST_F(RoutingPopupsModule, ASlotLabelThatLagsThePick) {
    // The lag is counted in reads of the slot's label, not in time: with 2, the first two reads
    // after the pick still give the old output. An extra read placed before or between the checks
    // would use one up and shift the result. The model itself has the pick at once.
    startWith([](RoutingPopupState& p) { p.labelLag = 2; });
    ASSERT_EQ(press(slot()), AXError::success);
    ASSERT_EQ(press("mixer/outputmenu/5/menu/1"), AXError::success);
    EXPECT_EQ(text(slot(), "AXDescription"), "Stereo Output");
    EXPECT_EQ(text(slot(), "AXDescription"), "Stereo Output");
    EXPECT_EQ(text(slot(), "AXDescription"), "Bus 2") << "the third read shows the pick";
    EXPECT_EQ(logic().snapshot().mixer.routing.at(src).output, "Bus 2");
}

TEST_F(RoutingPopupsModule, RangesNativeAndFaults) {
    startWith([](RoutingPopupState& p) {
        p.buses = 4;
        // With four buses, a range of 2 gives the submenus "Bus 1-2" and "Bus 3-4". A nesting of 2
        // puts the range level there twice, so Bus 1 is reached through 3/menu/0/menu/0/menu and
        // not 3/menu/0/menu.
        p.busRange = 2;
        p.busNesting = 2;
        // Each fault gives a kind, the title of the entry it strikes and a status. The status of
        // the unreadable mark is the error the read returns, seen below as cannotComplete. Their
        // order is checked again after the reload.
        p.faults = {{RoutingPopupFaultKind::repeatedTitle, "Output 1-2", 0},
                    {RoutingPopupFaultKind::disabledEntry, "Output 3-4", 0},
                    {RoutingPopupFaultKind::markUnreadable, "No Output", -25204},
                    {RoutingPopupFaultKind::cancelIgnored, "", 0}};
    }, "No Output");
    ASSERT_EQ(press(slot()), AXError::success);
    EXPECT_FALSE(logic().element("mixer/outputmenu")) << "a No Output strip opens its pop-up natively";
    EXPECT_EQ(text("mixer/outputpopup", "AXRole"), "AXPopUpButton");
    const auto top = titles("mixer/outputpopup/menu");
    // Without an output there is no current entry and one separator fewer, so Output and Bus move
    // up from 4 and 5 to 2 and 3.
    EXPECT_EQ(top, (std::vector<std::string>{"No Output", "", "Output", "Bus"}));
    EXPECT_EQ(titles("mixer/outputpopup/menu/3/menu"), (std::vector<std::string>{"Bus 1-2", "Bus 3-4"}));
    EXPECT_EQ(titles("mixer/outputpopup/menu/3/menu/0/menu"), (std::vector<std::string>{"Bus 1-2"}));
    EXPECT_EQ(titles("mixer/outputpopup/menu/3/menu/0/menu/0/menu"), (std::vector<std::string>{"Bus 1", "Bus 2 \u2192 Aux A"}));
    // The repeated title adds an entry, which moves "Output 3-4" from 1 to 2; that is the disabled
    // entry read and pressed next.
    EXPECT_EQ(titles("mixer/outputpopup/menu/2/menu"),
              (std::vector<std::string>{"Output 1-2", "Output 1-2", "Output 3-4", "Stereo Output"}));
    EXPECT_EQ(attr("mixer/outputpopup/menu/2/menu/2", "AXEnabled").boolean(), false);
    // A refused press also leaves the menu open, which the reads that follow depend on.
    EXPECT_EQ(press("mixer/outputpopup/menu/2/menu/2"), AXError::cannotComplete);
    auto mark = tree().copyAttributeValue(el("mixer/outputpopup/menu/0"), "AXMenuItemMarkChar");
    ASSERT_FALSE(mark);
    EXPECT_EQ(mark.error(), AXError::cannotComplete);
    // The action reports success even though the menu stays, so a caller can tell that it closed
    // only by looking for the element again.
    EXPECT_EQ(press("mixer/outputpopup/menu", "AXCancel"), AXError::success);
    EXPECT_TRUE(logic().element("mixer/outputpopup/menu")) << "AXCancel ignored";

    // The dump is taken from the running model, not from the scene handed to start, so it also
    // shows that the pop-up settings survive being loaded and used.
    auto dumped = nlohmann::json::parse(dumpScene(logic().snapshot()));
    auto reloaded = loadScene(dumped.dump());
    ASSERT_TRUE(reloaded) << reloaded.error().message;
    EXPECT_EQ(reloaded->mixer.routingPopups.busNesting, 2);
    ASSERT_EQ(reloaded->mixer.routingPopups.faults.size(), 4u);
    EXPECT_EQ(reloaded->mixer.routingPopups.faults[2].status, -25204);
    // A negative count, an unknown fault word and an unknown member must each be refused with the
    // member's path in the message.
    for (const char* bad : {R"({"mixer": {"routingPopups": {"buses": -1}}})",
                            R"({"mixer": {"routingPopups": {"faults": [{"kind": "sometimes"}]}}})",
                            R"({"mixer": {"routingPopups": {"menu": 1}}})"}) {
        auto refused = loadScene(bad);
        EXPECT_FALSE(refused) << bad;
        if (!refused) {
            EXPECT_NE(refused.error().message.find("mixer.routingPopups"), std::string::npos) << bad;
        }
    }
    // A scene that says nothing about the pop-ups must not gain the member when it is dumped.
    auto plain = loadScene(R"({"mixer": {}})");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(nlohmann::json::parse(dumpScene(*plain))["mixer"].contains("routingPopups"));
}

// An output pick may rebuild the picked strip, or every other strip, with new element identities
// (children too); the tracks and the pick stay as they were.
TEST_F(RoutingPopupsModule, AnOutputPickMayRebuildThePickedStripOrEveryOther) {
    struct Case {
        const char* name;
        std::vector<RoutingPopupFaultKind> faults;
        bool srcRebuilt, auxRebuilt;
    };
    using K = RoutingPopupFaultKind;
    const Case cases[] = {
        {"no fault", {}, false, false},
        {"the picked strip rebuilt", {K::stripRebuilt}, true, false},
        {"every other strip rebuilt", {K::peerStripsRebuilt}, false, true},
    };
    // Each round starts a fresh scene, so the keys and the elements held for comparison are taken
    // inside the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startWith([&](RoutingPopupState& p) {
            for (auto kind : c.faults) p.faults.push_back({kind, "", -25204});
        });
        const std::string srcKey = "mixer/strip/" + std::to_string(src);
        const std::string auxKey = "mixer/strip/" + std::to_string(aux);
        // These are held from before the pick. Looking up the same key afterwards and comparing
        // tells whether the key still leads to the same element or to a new one. The slots are
        // held too, because a rebuilt strip must bring new children.
        const AXElement srcBefore = el(srcKey), srcSlotBefore = el(slot());
        const AXElement auxBefore = el(auxKey), auxSlotBefore = el(auxKey + "/output");
        ASSERT_EQ(press(slot()), AXError::success);
        ASSERT_EQ(press("mixer/outputmenu/5/menu/0"), AXError::success);
        EXPECT_EQ(logic().snapshot().mixer.routing.at(src).output, "Bus 1");
        EXPECT_EQ(logic().snapshot().tracks.size(), 2u);
        // The negated comparison is true when the element is new. Matching it against the flag
        // checks both ways: the strip that should be rebuilt is, and the other keeps its identity.
        EXPECT_EQ(!(el(srcKey) == srcBefore), c.srcRebuilt);
        EXPECT_EQ(!(el(slot()) == srcSlotBefore), c.srcRebuilt);
        EXPECT_EQ(!(el(auxKey) == auxBefore), c.auxRebuilt);
        EXPECT_EQ(!(el(auxKey + "/output") == auxSlotBefore), c.auxRebuilt);
    }
    // The scene's word for the fault has to map to the enum value and back to the same word.
    auto scene = loadScene(R"({"mixer": {"routingPopups": {"faults": [{"kind": "peer_strips_rebuilt"}]}}})");
    ASSERT_TRUE(scene) << scene.error().message;
    ASSERT_EQ(scene->mixer.routingPopups.faults.size(), 1u);
    EXPECT_EQ(scene->mixer.routingPopups.faults[0].kind, K::peerStripsRebuilt);
    auto dumped = nlohmann::json::parse(dumpScene(*scene));
    EXPECT_EQ(dumped["mixer"]["routingPopups"]["faults"][0]["kind"], "peer_strips_rebuilt");
}

TEST_F(RoutingPopupsModule, SendPopupAndInputTitles) {
    // The output is Bus 2 for the sake of the last check, where the aux's input menu names Src as
    // that bus's sender. Src starts with one filled send slot and one empty one.
    startWith({}, "Bus 2", [](Model& m) { m.mixer.slots[m.tracks[0].id].sends = {SimSend{"Bus 2", 0, "", false}, std::nullopt}; });
    const std::string send = "mixer/strip/" + std::to_string(src) + "/send/";
    // A filled slot opens its menu from its destination child; the empty slot further down is
    // pressed directly.
    ASSERT_EQ(press(send + "0/destination"), AXError::success);
    // With separators counted, Output is 2, Bus is 3, the modes are 5 to 7 and Independent Pan is
    // 8. The other send tests use the same numbers.
    EXPECT_EQ(titles("mixer/sendmenu"), (std::vector<std::string>{"No Send", "", "Output", "Bus", "", "Post Pan",
                                                                  "Post Fader", "Pre Fader", "Independent Pan"}));
    EXPECT_EQ(titles("mixer/sendmenu/2/menu"), (std::vector<std::string>{"Output 1-2", "Output 3-4", "Stereo Output"}));
    EXPECT_EQ(text("mixer/sendmenu/3/menu/1", "AXMenuItemMarkChar"), "\u2713");
    EXPECT_EQ(text("mixer/sendmenu/6", "AXMenuItemMarkChar"), "\u2713");
    EXPECT_EQ(attr("mixer/sendmenu/8", "AXEnabled").boolean(), true);
    ASSERT_EQ(press("mixer/sendmenu/7"), AXError::success);
    EXPECT_FALSE(logic().element("mixer/sendmenu"));
    EXPECT_EQ(logic().snapshot().mixer.slots.at(src).sends[0]->mode, "pre_fader") << "the send keeps its own mode";
    // The pick writes to the send alone; the mode held in the pop-up state stays as it was.
    EXPECT_EQ(logic().snapshot().mixer.routingPopups.sendMode, "post_fader");

    ASSERT_EQ(press(send + "1"), AXError::success);
    EXPECT_EQ(text("mixer/sendmenu/0", "AXMenuItemMarkChar"), "\u2713") << "an empty slot shows No Send";
    EXPECT_EQ(text("mixer/sendmenu/6", "AXMenuItemMarkChar"), "<none>") << "and no mode";
    EXPECT_EQ(attr("mixer/sendmenu/6", "AXEnabled").boolean(), false) << "no send to set a mode on";
    ASSERT_EQ(press("mixer/sendmenu/3/menu/2"), AXError::success);
    const auto sends = logic().snapshot().mixer.slots.at(src).sends;
    // The pick fills the empty slot in place, so the strip still has two and no spare is added
    // behind it.
    ASSERT_EQ(sends.size(), 2u);
    ASSERT_TRUE(sends[1]);
    EXPECT_EQ(sends[1]->destination, "Bus 3");

    // The input pop-up names the strip that outputs to a bus.
    ASSERT_EQ(press("mixer/strip/" + std::to_string(aux) + "/input"), AXError::success);
    // The arrow points the other way from the output menu, since an input entry names who sends to
    // the bus. Bus 1 has no sender and stays bare.
    EXPECT_EQ(titles("mixer/inputmenu/Bus/menu"), (std::vector<std::string>{"Bus 1", "Bus 2 \u2190 Src"}));
}

// A send pop-up leaf: what it does to the strip's sends, and what each fault adds or takes away.
TEST_F(RoutingPopupsModule, SendLeavesAndTheirFaults) {
    // A case gives the sends before, the two presses and the sends after. The three flags default
    // to what a working leaf leaves behind: menu closed, peer untouched, no name being edited.
    struct Case {
        const char* name;
        std::vector<std::optional<SimSend>> sends; // Src's sends before
        std::string pressSlot;                     // the key below the strip's send/
        std::string leaf;                          // the key below mixer/sendmenu/
        std::vector<RoutingPopupFaultKind> faults;
        std::vector<std::optional<SimSend>> after; // Src's sends after
        bool menuOpen = false;
        bool peerMoved = false;
        bool editing = false;
    };
    const SimSend bus2{"Bus 2", 90, "-3.0 dB", false};
    // Changing the destination or the mode keeps the rest of the send, so each expected value is a
    // copy of bus2 with one field altered.
    SimSend bus4 = bus2;
    bus4.destination = "Bus 4";
    SimSend preFader = bus2;
    preFader.mode = "pre_fader";
    // A send made on an empty slot starts at level 0 in post_fader mode and takes nothing from an
    // earlier send.
    SimSend created{"Stereo Output", 0, "", false};
    created.mode = "post_fader";
    SimSend bus4Moved = bus4;
    bus4Moved.level = 91;
    const SimSend added{"Bus 1", 0, "", false};
    using K = RoutingPopupFaultKind;
    // Leaf keys follow the send menu's numbering: 3/menu/3 is Bus 4, 2/menu/2 is Stereo Output, 7
    // is Pre Fader and 0 is No Send. Clearing a strip's only send leaves one empty slot whether or
    // not it had a spare, so two slots become one.
    const std::vector<Case> cases = {
        {"a bus leaf", {bus2}, "0/destination", "3/menu/3", {}, {bus4}},
        {"a mode leaf", {bus2}, "0/destination", "7", {}, {preFader}},
        {"No Send leaves one empty slot", {bus2}, "0/destination", "0", {}, {std::nullopt}},
        {"No Send on a strip with a spare empty slot", {bus2, std::nullopt}, "0/destination", "0", {}, {std::nullopt}},
        {"Stereo Output on the empty slot", {std::nullopt}, "0", "2/menu/2", {}, {created}},
        {"the leaf ignored", {bus2}, "0/destination", "3/menu/3", {K::leafIgnored}, {bus2}},
        {"the menu lingering", {bus2}, "0/destination", "3/menu/3", {K::menuLingers}, {bus4}, true},
        {"a peer's send moving", {bus2}, "0/destination", "3/menu/3", {K::peerSendAfterPick}, {bus4}, false, true},
        {"focus in the name editor", {bus2}, "0/destination", "3/menu/3", {K::focusAfterPick}, {bus4}, false, false, true},
        {"the send's own level moving", {bus2}, "0/destination", "3/menu/3", {K::sendLevelAfterPick}, {bus4Moved}},
        {"a second send added", {bus2}, "0/destination", "3/menu/3", {K::sendAddedAfterPick}, {bus4, added}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startWith(
            [&](RoutingPopupState& p) {
                for (auto kind : c.faults) p.faults.push_back({kind, "", -25204});
            },
            "Stereo Output",
            [&](Model& m) {
                m.mixer.slots[m.tracks[0].id].sends = c.sends;
                // The peer needs a send of its own for the fault that moves it: its level of 10
                // becomes 11.
                m.mixer.slots[m.tracks[1].id].sends = {SimSend{"Bus 1", 10, "", false}};
            });
        ASSERT_EQ(press("mixer/strip/" + std::to_string(src) + "/send/" + c.pressSlot), AXError::success);
        ASSERT_EQ(press("mixer/sendmenu/" + c.leaf), AXError::success);
        const auto model = logic().snapshot();
        const auto& sends = model.mixer.slots.at(src).sends;
        // The size is asserted first because the loop indexes both lists with the same counter.
        ASSERT_EQ(sends.size(), c.after.size());
        for (std::size_t i = 0; i < sends.size(); ++i) {
            // Once both sides agree on being filled or empty, testing sends[i] alone is enough
            // before both are dereferenced.
            ASSERT_EQ(sends[i].has_value(), c.after[i].has_value()) << i;
            if (!sends[i]) continue;
            EXPECT_EQ(sends[i]->destination, c.after[i]->destination);
            EXPECT_EQ(sends[i]->level, c.after[i]->level);
            EXPECT_EQ(sends[i]->bypassed, c.after[i]->bypassed);
            EXPECT_EQ(sends[i]->mode, c.after[i]->mode);
        }
        EXPECT_EQ(static_cast<bool>(logic().element("mixer/sendmenu")), c.menuOpen);
        EXPECT_EQ(model.mixer.slots.at(aux).sends[0]->level, c.peerMoved ? 11 : 10);
        // Compared with Src's own id, so a name editor open on the other strip would not count as
        // editing.
        EXPECT_EQ(model.mixer.editingStrip == std::optional<std::uint64_t>(src), c.editing);
    }
}

// A send created on an empty slot may give every other strip that showed one empty slot a second;
// a strip with a send, and any leaf that creates nothing, leave the others as they were.
TEST_F(RoutingPopupsModule, AFreshSendMayGivePeersWithOneEmptySlotASecond) {
    struct Case {
        const char* name;
        std::optional<SimSend> srcSend; // nothing: Src's sole empty slot
        std::string pressSlot, leaf;
        bool fault;
        std::vector<std::optional<SimSend>> auxBefore;
        std::size_t auxSlotsAfter;
    };
    const SimSend bus2{"Bus 2", 90, "-3.0 dB", false};
    // Only a sole empty slot grows, from 1 to 2. A peer whose one slot holds a send stays at 1 and
    // a peer with two empty slots stays at 2. The last case arms the fault but changes an existing
    // send, to show that creating one is what sets it off.
    const std::vector<Case> cases = {
        {"a fresh send, one empty slot on the peer", std::nullopt, "0", "2/menu/2", true, {std::nullopt}, 2},
        {"a fresh send without the evening out", std::nullopt, "0", "2/menu/2", false, {std::nullopt}, 1},
        {"a fresh send, the peer holding a send", std::nullopt, "0", "2/menu/2", true, {bus2}, 1},
        {"a fresh send, the peer with two empty slots", std::nullopt, "0", "2/menu/2", true,
         {std::nullopt, std::nullopt}, 2},
        {"a changed destination creates nothing", bus2, "0/destination", "3/menu/3", true, {std::nullopt}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startWith(
            [&](RoutingPopupState& p) {
                if (c.fault) p.faults.push_back({RoutingPopupFaultKind::peersGainEmptySlot, "", -25204});
            },
            "Stereo Output",
            [&](Model& m) {
                m.mixer.slots[m.tracks[0].id].sends = {c.srcSend};
                m.mixer.slots[m.tracks[1].id].sends = c.auxBefore;
            });
        ASSERT_EQ(press("mixer/strip/" + std::to_string(src) + "/send/" + c.pressSlot), AXError::success);
        ASSERT_EQ(press("mixer/sendmenu/" + c.leaf), AXError::success);
        const auto model = logic().snapshot();
        // Every case ends with a send in Src's first slot, either a new one or the old one with
        // another destination.
        ASSERT_TRUE(model.mixer.slots.at(src).sends.front());
        const auto& peer = model.mixer.slots.at(aux).sends;
        ASSERT_EQ(peer.size(), c.auxSlotsAfter);
        // The peer's first slot stays filled or empty as it was, and any slot after it must be
        // empty: the peer gains room, not a send.
        EXPECT_EQ(peer.front().has_value(), c.auxBefore.front().has_value());
        for (std::size_t i = 1; i < peer.size(); ++i) EXPECT_FALSE(peer[i]) << i;
    }
}

TEST_F(RoutingPopupsModule, KoreanSendPopupWithPanDisabled) {
    // The pan setting turns off entry 8, which the English menu above shows enabled with the
    // setting left alone.
    startWith([](RoutingPopupState& p) { p.independentPan = "disabled"; }, "Stereo Output", [](Model& m) {
        m.application.locale = "ko";
        m.mixer.slots[m.tracks[0].id].sends = {std::nullopt};
    });
    ASSERT_EQ(press("mixer/strip/" + std::to_string(src) + "/send/0"), AXError::success);
    const auto shown = titles("mixer/sendmenu");
    // The locale changes the titles but not the number or order of entries, so 0 and 8 are still
    // the places of No Send and Independent Pan.
    ASSERT_EQ(shown.size(), 9u);
    EXPECT_EQ(shown[0], "\uC13C\uB4DC \uC5C6\uC74C");
    EXPECT_EQ(shown[8], "\uB3C5\uB9BD \uD328\uB2DD");
    EXPECT_EQ(attr("mixer/sendmenu/8", "AXEnabled").boolean(), false);
    EXPECT_EQ(press("mixer/sendmenu/8"), AXError::cannotComplete);
    KeyboardEvent escape;
    escape.virtualKey = keycode::escape;
    // The key goes to the application as an event, not to the menu as an action, so this is a
    // second way of closing beside AXCancel.
    logic().deliverEvent(escape);
    EXPECT_FALSE(logic().element("mixer/sendmenu")) << "Escape closes it";
}

} // namespace
} // namespace simtest
