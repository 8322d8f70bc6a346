/*
 * Plays out a scripted MIDI file import against the simulated Logic Pro model and answers with the
 * text reply such a script would give. A run walks the menu, panel and button stages in order,
 * stopping at the first one that a scene fault blocks or whose on-screen label the request doesn't
 * list. If it gets through, the file's bytes are read and measured in bars, and a track and region
 * are added to the model. The scene functions load and dump the same `midiImport` state that the
 * run reads and extends. The two member functions hold the model's mutex, while the scene
 * functions work on the Model they are given and take no lock.
 */
#include "SimulatedLogic/MIDIImport.hpp"

#include "SimulatedLogic/SceneMembers.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

namespace corvane::simlogic {

namespace {

bool holds(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// A file that can't be opened yields an empty string rather than an error, which barsSpanned then
// counts as one bar.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Bytes become two-digit uppercase pairs split by spaces, so "MThd" gives "4D 54 68 64". Looping
// as unsigned char matters: a signed 0xFF would be widened to a negative int and print as more
// than two digits.
std::string hexBytes(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", c);
        if (!text.empty()) text += ' ';
        text += pair;
    }
    return text;
}

// How many bars a Standard MIDI File's notes span from its tick 0: up to the bar in which its last
// note ends, at the file's division and its first time signature (4/4 without one). At least one;
// one for a file that does not read as one, or whose division is in SMPTE frames.
long long barsSpanned(const std::string& bytes) {
    // `at` is the one read cursor, shared by the three lambdas below and moved directly when
    // chunks or event data are skipped.
    std::size_t at = 0;
    auto byte = [&]() -> std::optional<unsigned> {
        if (at >= bytes.size()) return std::nullopt;
        return static_cast<unsigned char>(bytes[at++]);
    };
    // Big-endian, as the format stores its numbers: the bytes 01 E0 give 480.
    auto fixed = [&](int count) -> std::optional<unsigned long> {
        unsigned long value = 0;
        for (int i = 0; i < count; ++i) {
            auto b = byte();
            if (!b) return std::nullopt;
            value = value << 8 | *b;
        }
        return value;
    };
    // Variable-length quantity: seven bits per byte, with the high bit set on all but the last.
    // For example 81 48 gives 1 * 128 + 72 = 200. A fourth byte that still has its high bit set is
    // rejected.
    auto variable = [&]() -> std::optional<unsigned long> {
        unsigned long value = 0;
        for (int i = 0; i < 4; ++i) {
            auto b = byte();
            if (!b) return std::nullopt;
            value = value << 7 | (*b & 0x7F);
            if (!(*b & 0x80)) return value;
        }
        return std::nullopt;
    };
    if (bytes.compare(0, 4, "MThd") != 0) return 1;
    at = 4;
    auto headerLength = fixed(4);
    if (!headerLength || *headerLength < 6) return 1;
    // Taken before the fields are read, so that a header longer than six bytes is skipped whole.
    const std::size_t headerEnd = at + *headerLength;
    at += 4; // format, track count
    auto division = fixed(2);
    // A set high bit marks a division in SMPTE frames, which has no fixed number of ticks per
    // beat. Zero would leave bars without length.
    if (!division || *division == 0 || (*division & 0x8000)) return 1;
    at = headerEnd;
    unsigned long lastNoteEnd = 0;
    std::optional<std::pair<unsigned, unsigned>> signature;
    while (at + 8 <= bytes.size()) {
        const bool track = bytes.compare(at, 4, "MTrk") == 0;
        at += 4;
        auto length = fixed(4);
        if (!length) break;
        // Clamped to the file size, so a truncated last track is still read as far as it goes.
        const std::size_t end = std::min(bytes.size(), at + *length);
        if (!track) {
            at = end;
            continue;
        }
        // Tracks run in parallel from tick 0, so time and running status start afresh in each one,
        // while lastNoteEnd keeps the latest end over all of them. A break in the event loop gives
        // up on this track only; the next chunk is found from `end`.
        unsigned long tick = 0;
        unsigned status = 0;
        while (at < end) {
            auto delta = variable();
            if (!delta) break;
            tick += *delta;
            auto first = byte();
            if (!first) break;
            if (*first == 0xFF) {
                auto type = byte();
                auto size = variable();
                if (!type || !size || at + *size > end) break;
                // Only the first signature met in the file counts. Its second byte is a power of
                // two, so 6/8 is stored as 6 and 3.
                if (*type == 0x58 && *size >= 2 && !signature)
                    signature = std::pair{static_cast<unsigned char>(bytes[at]), static_cast<unsigned char>(bytes[at + 1])};
                at += *size;
                continue;
            }
            if (*first == 0xF0 || *first == 0xF7) {
                auto size = variable();
                if (!size) break;
                at += *size;
                continue;
            }
            std::optional<unsigned> data1;
            if (*first & 0x80) {
                status = *first;
                data1 = byte();
            } else {
                // The byte just read is already the first data byte, and the previous status still
                // applies. If no status has been seen yet, the check below abandons the track.
                data1 = *first; // running status
            }
            if (!status || !data1) break;
            const unsigned kind = status & 0xF0;
            std::optional<unsigned> data2;
            // Program change and channel pressure carry a single data byte; reading a second would
            // swallow the next event's delta time.
            if (kind != 0xC0 && kind != 0xD0) data2 = byte();
            // A note-on with velocity 0 is a note-off by the MIDI standard, so both count as note
            // ends.
            if (kind == 0x80 || (kind == 0x90 && data2 && *data2 == 0)) lastNoteEnd = std::max(lastNoteEnd, tick);
        }
        at = end;
    }
    // A zero numerator, or a denominator exponent of 8 or more, falls back to 4.
    const unsigned beats = signature && signature->first > 0 ? signature->first : 4;
    const unsigned unit = signature && signature->second < 8 ? 1u << signature->second : 4;
    // Multiplied before dividing to keep whole ticks: at division 480, 4/4 gives 1920 and 6/8
    // gives 1440.
    const unsigned long ticksPerBar = *division * 4 * beats / unit;
    // Reachable with a tiny division, such as 1 with a 1/128 signature, and would divide by zero
    // below.
    if (ticksPerBar == 0) return 1;
    // Rounds up: with 1920 ticks per bar, a last note ending at tick 1920 spans one bar and one
    // ending at 1921 spans two. Without notes the quotient is 0, which is raised to 1.
    return std::max(1L, static_cast<long>((lastNoteEnd + ticksPerBar - 1) / ticksPerBar));
}

constexpr const char* kTempoAlertText = "Import tempo information from the MIDI file?";

} // namespace

std::string SimulatedLogicPro::midiImportPreflight() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.midiImport.faults.preflight;
}

// Labels are looked up through the model and compared with the names the caller accepts, so a
// request lacking the shown label fails at that stage just as an armed fault does. The track and
// region are added only after every stage has passed.
std::string SimulatedLogicPro::runMIDIImportScript(const MIDIImportScriptRequest& request) {
    std::lock_guard lock(impl_->mutex);
    auto& m = impl_->model;
    auto& state = m.midiImport;
    const auto& failAt = state.faults.failAt;
    auto L = [this](std::string_view english) { return impl_->label(english); };
    // Every run first closes an Import panel an earlier run left open (at most four).
    auto selfHeal = [&](int times) {
        // Erasing invalidates the iterator, so each round searches again from the start and
        // removes one dialog.
        for (int i = 0; i < times; ++i) {
            auto it = std::find_if(m.dialogs.begin(), m.dialogs.end(),
                                   [&](const Dialog& d) { return holds(request.stalePanelTitles, d.title); });
            if (it == m.dialogs.end()) break;
            m.dialogs.erase(it);
        }
    };
    // Every return goes through here, so even a failed run renders the dialogs it closed.
    auto finish = [&](std::string reply) {
        impl_->render();
        return reply;
    };
    selfHeal(4);
    if (!m.application.running || !m.project.open) return finish("MENU_ERROR: IMPORT_MENU_BAR_NOT_FOUND");
    if (failAt == "menu" || !holds(request.fileMenuLabels, L("File")))
        return finish("MENU_ERROR: IMPORT_MENU_BAR_NOT_FOUND");
    if (!holds(request.importItemLabels, L("Import"))) return finish("MENU_ERROR: IMPORT_MENU_ITEM_NOT_FOUND");
    if (!holds(request.midiFileItemLabels, L("MIDI File\u2026")))
        return finish("MENU_ERROR: MIDI_FILE_MENU_ITEM_NOT_FOUND");
    if (failAt == "openPanel") return finish("DIALOG_NOT_FOUND: file-open sheet did not appear");
    if (failAt == "goToFolder") return finish("DIALOG_NOT_FOUND: go-to-folder field did not accept the path");
    if (failAt == "panel" || !holds(request.panelTitles, L("Import")))
        return finish("IMPORT_BTN_ERROR: the Import panel never appeared after the path was accepted");
    if (failAt == "button" || !holds(request.importButtonNames, L("Import")))
        return finish("IMPORT_BTN_ERROR: the Import panel appeared but exposed no Import button");
    if (failAt == "buttonDisabled")
        return finish("IMPORT_BTN_ERROR: the Import button stayed disabled for the whole wait after the path was accepted");

    // With this fault the model gains no track or region and no tempo alert appears, yet the reply
    // is still "OK".
    if (!state.faults.ignoreImport) {
        Track track;
        track.name = state.trackName;
        track.type = trackTypeFromName(state.trackType).value_or(TrackType::softwareInstrument);
        track.id = m.nextId++;
        // Clears the old selection so that the new track ends up as the only selected one.
        for (auto& t : m.tracks) t.selected = false;
        track.selected = true;
        m.tracks.push_back(track);
        // Logic Pro lays the file out from the playhead's bar, as long as its notes reach.
        impl_->settlePlayhead();
        const std::string bytes = fileBytes(request.path);
        // The start is never before bar 1. With the playhead in bar 5 and a file spanning three
        // bars, the region runs from 5 to 8, the end being the bar after the last one covered.
        const long long start = std::max(1LL, parsePosition(m.transport.position).bar);
        const long long end = start + barsSpanned(bytes);
        // The region is recorded here and again in the arrangement below with the same track, name
        // and bars; keep the two in step.
        state.regions.push_back({track.name, track.name, static_cast<int>(start), static_cast<int>(end), "midi"});
        // The arrangement shows the imported region like any other.
        Region region;
        region.id = m.nextId++;
        region.track = track.name;
        region.name = track.name;
        region.startBar = start;
        region.endBar = end;
        m.regions.items.push_back(region);
        state.imported.push_back(request.path);
        state.importedBytes.push_back(hexBytes(bytes));
        m.project.dirty = true;
    }
    bool tempoSeen = false;
    if (state.tempoAlert && !state.faults.ignoreImport) {
        const std::string text = L(kTempoAlertText);
        // Empty phrases are skipped because find would match them in any text.
        for (const auto& phrase : request.tempoPhrases)
            if (!phrase.empty() && text.find(phrase) != std::string::npos) tempoSeen = true;
        // Declined: the tempo map stays; otherwise the alert stays open, waiting for an answer.
        if (!tempoSeen || !holds(request.declineNames, L("No"))) {
            // Reached when no phrase matched or the "No" label isn't among the decline names. In
            // the second case the alert stays open although the reply is "OK TEMPO_SEEN".
            Dialog alert;
            alert.title = text;
            alert.buttons = {L("No"), L("Yes")};
            alert.id = m.nextId++;
            m.dialogs.push_back(alert);
        }
    }
    selfHeal(3);
    return finish(tempoSeen ? "OK TEMPO_SEEN" : "OK");
}

// --- Scene -----------------------------------------------------------------------------------

std::optional<std::string> readMIDIImportScene(const nlohmann::ordered_json& o, Model& m) {
    using scene::onlyMembers;
    using scene::readAs;
    const std::string w = "midiImport";
    if (auto e = onlyMembers(o, w, {"trackName", "trackType", "tempoAlert", "regions", "imported", "importedBytes", "faults"}))
        return e;
    // Filled locally and moved into the model only at the end, so an error part way leaves the
    // model's state as it was.
    MIDIImportState s;
    if (auto e = readAs(o, w, "trackName", s.trackName)) return e;
    if (auto e = readAs(o, w, "trackType", s.trackType)) return e;
    if (!trackTypeFromName(s.trackType)) return w + ".trackType: unknown track type";
    if (auto e = readAs(o, w, "tempoAlert", s.tempoAlert)) return e;
    if (o.contains("regions")) {
        if (!o["regions"].is_array()) return w + ".regions: must be an array";
        for (const auto& r : o["regions"]) {
            const std::string rw = w + ".regions[]";
            if (auto e = onlyMembers(r, rw, {"track", "name", "startBar", "endBar", "kind"})) return e;
            SimRegion region;
            if (auto e = readAs(r, rw, "track", region.track)) return e;
            if (auto e = readAs(r, rw, "name", region.name)) return e;
            if (auto e = readAs(r, rw, "startBar", region.startBar)) return e;
            if (auto e = readAs(r, rw, "endBar", region.endBar)) return e;
            if (auto e = readAs(r, rw, "kind", region.kind)) return e;
            s.regions.push_back(std::move(region));
        }
    }
    if (auto e = readAs(o, w, "imported", s.imported)) return e;
    if (auto e = readAs(o, w, "importedBytes", s.importedBytes)) return e;
    if (o.contains("faults")) {
        const auto& f = o["faults"];
        const std::string fw = w + ".faults";
        if (auto e = onlyMembers(f, fw, {"failAt", "ignoreImport", "preflight"})) return e;
        if (auto e = readAs(f, fw, "failAt", s.faults.failAt)) return e;
        // The empty string stands for no fault. The names must match those that
        // runMIDIImportScript compares with failAt, or a scene could not arm that stage.
        static const std::vector<std::string> stages{"", "menu", "openPanel", "goToFolder", "panel", "button",
                                                     "buttonDisabled"};
        if (!holds(stages, s.faults.failAt)) return fw + ".failAt: unknown stage \"" + s.faults.failAt + "\"";
        if (auto e = readAs(f, fw, "ignoreImport", s.faults.ignoreImport)) return e;
        if (auto e = readAs(f, fw, "preflight", s.faults.preflight)) return e;
        if (!holds({"", "denied", "timeout"}, s.faults.preflight))
            return fw + ".preflight: must be \"denied\" or \"timeout\"";
    }
    m.midiImport = std::move(s);
    return std::nullopt;
}

// Writes the member names that readMIDIImportScene accepts, so a dump can be loaded again.
// Recorded bytes and faults are left out while they hold their empty or false values.
nlohmann::ordered_json dumpMIDIImportScene(const Model& m) {
    const auto& s = m.midiImport;
    nlohmann::ordered_json o;
    o["trackName"] = s.trackName;
    o["trackType"] = s.trackType;
    o["tempoAlert"] = s.tempoAlert;
    // Created as an array explicitly: a default json value is null, which the reader would refuse
    // when there are no regions.
    auto regions = nlohmann::ordered_json::array();
    for (const auto& r : s.regions)
        regions.push_back({{"track", r.track}, {"name", r.name}, {"startBar", r.startBar}, {"endBar", r.endBar},
                           {"kind", r.kind}});
    o["regions"] = regions;
    o["imported"] = s.imported;
    if (!s.importedBytes.empty()) o["importedBytes"] = s.importedBytes;
    nlohmann::ordered_json f = nlohmann::ordered_json::object();
    if (!s.faults.failAt.empty()) f["failAt"] = s.faults.failAt;
    if (s.faults.ignoreImport) f["ignoreImport"] = true;
    if (!s.faults.preflight.empty()) f["preflight"] = s.faults.preflight;
    if (!f.empty()) o["faults"] = f;
    return o;
}

} // namespace corvane::simlogic
