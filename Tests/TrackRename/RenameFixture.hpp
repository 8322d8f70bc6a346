/*
 * Gives the rename tests a simulated Logic Pro whose scene and focus they can steer and whose
 * names, keys and log lines they can read back. A scene is built first and handed to the
 * simulator, which then produces held targets, bindings and editor custody from its live window
 * and rows. Tracks are addressed by their position in the current header list, so a target
 * reflects the moment it was taken and a later change to the tracks can make it stale. Log capture
 * is process-wide and separate from any simulator.
 */
#pragma once

// The track rename against the simulated Logic Pro on virtual time: the scene's rename options, the
// focused application the custody proofs read, a held binding of a shown header, and the log lines
// the proofs write.

#include "Tracks/TracksFixture.hpp"

#include "Corvane/Accessibility/KeyboardFocus.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"
#include "Corvane/Accessibility/Tracks/TrackRename.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane::renametest {

using json = nlohmann::json;
using trackstest::SimTracks;

// The demo's package, in the test's home.
inline const std::string kProject = simlogic::demoProjectPath();
// Has to differ from the simulated Logic Pro's process, or putting it in front would leave the
// keyboard ownership test true.
inline constexpr std::int32_t kFinder = 101;

// The adjustment runs last, so it sees the rename options already in place and may override them.
inline simlogic::Model scene(simlogic::TrackRenameState options = {},
                             const std::function<void(simlogic::Model&)>& adjust = {}) {
    auto m = simlogic::demoScene();
    m.trackRename = options;
    if (adjust) adjust(m);
    return m;
}

inline simlogic::TrackRenameState shape(simlogic::TrackRenameState::NameShape s) {
    simlogic::TrackRenameState r;
    r.nameShape = s;
    return r;
}

// Captures log lines for as long as it lives. The sink is global and the destructor removes it, so
// keep one at a time and create it before the simulator whose lines are wanted.
struct LogLines {
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    LogLines() {
        Log::resetRateTableForTesting();
        Log::overrideConfigurationForTesting(0, false);
        // The sink shares ownership of the vector and does not refer to this object.
        auto l = lines;
        Log::setSinkForTesting([l](std::string_view line) { l->emplace_back(line); });
    }
    ~LogLines() {
        Log::setSinkForTesting(nullptr);
        Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
        Log::resetRateTableForTesting();
    }
    // Counts the lines that contain the text, not its occurrences: a line holding it twice adds
    // one.
    std::size_t count(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& line : *lines) n += line.find(text) != std::string::npos;
        return n;
    }
};

struct RenameSim : SimTracks {
    explicit RenameSim(simlogic::Model model = scene()) : SimTracks(std::move(model)) {
        auto h = host;
        // The desktop is asked at each call, so a test that changes the frontmost application is
        // seen at once. No application in front gives no value.
        logic->focusedApplicationPID = [h]() -> std::optional<std::int32_t> {
            auto front = h->desktop()->frontmostApplication();
            if (!front) return std::nullopt;
            return front->pid;
        };
    }

    bool ownsKeyboard() {
        auto front = host->desktop()->frontmostApplication();
        return front && front->pid == app().pid();
    }
    std::function<bool()> ownership() {
        // Refers to this simulator, so the function must not be used after it is gone.
        return [this] { return ownsKeyboard(); };
    }

    // Looks the headers up afresh on each call and needs a main window whose headers can be read.
    std::vector<AXElement> rows() {
        auto window = AXLogicProElements::findMainWindow(*logic);
        auto read = AXLogicProElements::readTrackHeaderCandidates(*window, AXLogicProElements::kTrackHeaderWalkDepth,
                                                                  logic->ax);
        const auto& c = *read.candidates;
        return AXLogicProElements::trackHeaderRows(c.lists, c.scrollAreas, c.groups, c.outlinesAndTables, logic->ax)
            .rows;
    }
    AXElement window() { return *AXLogicProElements::findMainWindow(*logic); }

    AXTrackBinding::Binding bind(int index) {
        auto w = window();
        auto document = AXLogicProElements::documentText(AXLogicProElements::readWindowDocument(w, *logic));
        auto all = rows();
        return AXTrackBinding::Binding::make(w, all.at(static_cast<std::size_t>(index)), *document, *logic, all);
    }

    // The index must name a shown row, since it is used to fetch the header; -1 would become a
    // huge unsigned number and throw. Tests that want a bad index set it afterwards.
    HeldRenameTarget held(int index, bool bound, std::string path = kProject) {
        HeldRenameTarget t;
        if (bound) t.binding = bind(index);
        t.index = index;
        t.window = window();
        t.header = rows().at(static_cast<std::size_t>(index));
        t.expectedProjectPath = std::move(path);
        return t;
    }

    RenameKeys keys() {
        auto mouse = *channel->runtime().inputMouseRuntime;
        // Built from the channel's own input functions, so keys sent through them take the same
        // road as those of a routed rename.
        return RenameKeys{mouse.postKeyEvent, mouse.postUnicodeScalar, mouse.sleepMicros};
    }

    void frontmostFinder() { host->desktop()->setFrontmost(kFinder); }

    // Opens Track > Rename Track on the selected track, as the rename does.
    void openEditor() {
        auto pressed = AccessibilityChannel::clickTrackMenuItem({"Rename Track"}, *logic);
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(pressed) << pressed.error();
    }
    std::optional<AXElement> focused() {
        return AXHelpers::readElementAttribute(app().applicationElement(), "AXFocusedUIElement", logic->ax);
    }
    // Takes whatever has the focus as the editor, so open the editor first. A function that
    // returns a value cannot use ASSERT, hence the expectation and the empty element as a
    // fallback.
    RenameEditorCustody custody(int index, bool bound, const std::string& desired) {
        auto target = held(index, bound);
        auto f = focused();
        EXPECT_TRUE(f);
        return RenameEditorCustody{app().pid(), app().applicationElement(), ownership(), f.value_or(AXElement{}), target,
                                   desired, track(static_cast<std::size_t>(index)).name};
    }

    std::vector<std::string> names() {
        std::vector<std::string> out;
        // Kept in a local because the visible tracks are pointers and need the model to outlive
        // the loop.
        auto snapshot = model();
        for (const auto* t : snapshot.visibleTracks()) out.push_back(t->name);
        return out;
    }
    // Key-down events with their text, in order ("key 36 down", "key 0 down text \"a\"").
    std::vector<std::string> keyDowns() {
        std::vector<std::string> out;
        for (const auto& e : app().receivedEvents())
            if (e.description.find(" down") != std::string::npos) out.push_back(e.description);
        return out;
    }
    // Matches from the start of the event text. Pass the trailing space, as in "key 3 ", or "key
    // 36" would match as well.
    bool received(const std::string& prefix) {
        for (const auto& k : keyDowns())
            if (k.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

} // namespace corvane::renametest
