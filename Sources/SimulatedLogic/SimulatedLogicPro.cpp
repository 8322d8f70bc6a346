#include "SimulatedLogic/SimulatedLogicPro.hpp"

#include "SimulatedLogic/KeyLayouts.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/View.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unordered_map>

namespace corvane::simlogic {

using platform::AXElement;
using platform::AXError;
using platform::AXValue;

namespace {

// Logs for tests are bounded so a long-running host does not grow without end.
template <typename T>
void appendBounded(std::vector<T>& log, T entry) {
    constexpr std::size_t limit = 10000;
    if (log.size() >= limit) log.erase(log.begin(), log.begin() + limit / 2);
    log.push_back(std::move(entry));
}

constexpr long long kTicksPerBeat = 960;
constexpr long long kDivisionsPerBeat = 4;
constexpr long long kTicksPerDivision = kTicksPerBeat / kDivisionsPerBeat;

long beatsPerBar(const std::string& signature) {
    long n = std::atol(signature.c_str());
    return n > 0 ? n : 4;
}

struct Parts {
    long long bar = 1, beat = 1, division = 1, tick = 1;
};

Parts parsePosition(const std::string& text) {
    Parts p;
    long long* fields[] = {&p.bar, &p.beat, &p.division, &p.tick};
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        std::size_t dot = text.find('.', start);
        std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        long long v = std::atoll(part.c_str());
        *fields[i] = v > 0 ? v : 1;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return p;
}

long long ticksOf(const std::string& position, const std::string& signature) {
    Parts p = parsePosition(position);
    const long long bpb = beatsPerBar(signature);
    return ((p.bar - 1) * bpb + (p.beat - 1)) * kTicksPerBeat + (p.division - 1) * kTicksPerDivision + (p.tick - 1);
}

Parts partsOf(long long ticks, const std::string& signature) {
    if (ticks < 0) ticks = 0;
    const long long bpb = beatsPerBar(signature);
    Parts p;
    long long beats = ticks / kTicksPerBeat;
    long long rest = ticks % kTicksPerBeat;
    p.bar = beats / bpb + 1;
    p.beat = beats % bpb + 1;
    p.division = rest / kTicksPerDivision + 1;
    p.tick = rest % kTicksPerDivision + 1;
    return p;
}

std::string positionText(const Parts& p) {
    return std::to_string(p.bar) + "." + std::to_string(p.beat) + "." + std::to_string(p.division) + "." +
           std::to_string(p.tick);
}

std::string trim(std::string_view s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string utf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            char32_t low = text[i + 1];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

struct SimulatedLogicPro::Impl {
    SimulatedLogicPro& owner;
    mutable std::mutex mutex;
    Model model;
    std::string language = "en";
    LabelTranslator translator;
    std::function<double()> clock;

    std::map<std::string, AXElement, std::less<>> elements;
    std::unordered_map<std::uint64_t, std::string> keysBySerial;
    std::vector<NodeSpec> lastSpecs;

    double playStartClock = 0;
    long long playStartTicks = 0;

    struct ActionFault {
        std::string key;
        std::string action;
        bool refuse = true;
        AXError status = AXError::cannotComplete;
        std::optional<int> times;
    };
    std::vector<ActionFault> actionFaults;
    std::set<std::string> vanished;
    std::vector<ReceivedEvent> events;
    std::vector<std::string> dialogLog;

    std::shared_ptr<platform::MIDIServices> midi;
    platform::MIDIClientRef midiClient = 0;
    platform::MIDIPortRef midiInput = 0;
    platform::MIDIEndpointRef midiSource = 0;
    std::vector<MIDIReceived> midiLog;

    explicit Impl(SimulatedLogicPro& o) : owner(o) {}

    platform::AXElementTree& tree() { return *owner.tree_; }

    // --- Playhead -----------------------------------------------------------------------
    long long currentTicks() const {
        long long ticks = ticksOf(model.transport.position, model.project.signature);
        if (!model.transport.playing) return ticks;
        double elapsed = std::max(0.0, clock() - playStartClock);
        ticks = playStartTicks + static_cast<long long>(elapsed * model.project.tempo / 60.0 * kTicksPerBeat);
        if (model.transport.cycle) {
            long long start = ticksOf(model.transport.cycleStart, model.project.signature);
            long long end = ticksOf(model.transport.cycleEnd, model.project.signature);
            if (end > start && ticks >= end && playStartTicks < end) ticks = start + (ticks - end) % (end - start);
        }
        return ticks;
    }
    // Writes the running playhead into the model and restarts the measurement from there.
    void settlePlayhead() {
        if (!model.transport.playing) return;
        long long ticks = currentTicks();
        model.transport.position = positionText(partsOf(ticks, model.project.signature));
        playStartTicks = ticks;
        playStartClock = clock();
    }
    void setPosition(long long ticks) {
        model.transport.position = positionText(partsOf(ticks, model.project.signature));
        playStartTicks = std::max(0LL, ticks);
        playStartClock = clock();
    }
    void startPlaying() {
        if (model.transport.playing) return;
        model.transport.playing = true;
        model.transport.paused = false;
        playStartTicks = ticksOf(model.transport.position, model.project.signature);
        playStartClock = clock();
    }
    void stopPlaying() {
        settlePlayhead();
        model.transport.playing = false;
        model.transport.recording = false;
        model.transport.paused = false;
    }
    PlayheadParts playhead() const {
        long long ticks = currentTicks();
        Parts p = partsOf(ticks, model.project.signature);
        PlayheadParts out;
        out.bar = static_cast<long>(p.bar);
        out.beat = static_cast<long>(p.beat);
        out.division = static_cast<long>(p.division);
        out.tick = static_cast<long>(p.tick);
        out.seconds = static_cast<double>(ticks) / kTicksPerBeat * 60.0 / model.project.tempo;
        return out;
    }

    std::string label(std::string_view english) const {
        if (language != "en" && translator) {
            if (auto t = translator(english, language)) return *t;
        }
        return std::string(english);
    }

    // --- Rendering ----------------------------------------------------------------------
    void render() {
        auto& t = tree();
        const std::int32_t pid = owner.options_.pid;
        if (!model.application.running) {
            for (auto& [key, e] : elements)
                if (key != "app") t.removeElement(e);
            elements.erase(elements.upper_bound(""), elements.end());
            keysBySerial.clear();
            lastSpecs.clear();
            t.setProcessRunning(pid, false);
            return;
        }
        t.setProcessRunning(pid, true);
        t.setTrusted(model.application.trusted);
        ViewContext ctx;
        ctx.language = language;
        ctx.label = [this](std::string_view e) { return label(e); };
        ctx.playhead = playhead();
        ctx.processName = owner.options_.processName;
        std::vector<NodeSpec> specs = renderView(model, ctx);

        // Only what hangs below the application, minus vanished subtrees, is shown.
        std::unordered_map<std::string, const NodeSpec*> byKey;
        for (const auto& s : specs) byKey[s.key] = &s;
        std::set<std::string> shown;
        std::vector<std::string> stack{"app"};
        while (!stack.empty()) {
            std::string k = stack.back();
            stack.pop_back();
            if (vanished.contains(k) || !byKey.contains(k) || shown.contains(k)) continue;
            shown.insert(k);
            for (const auto& c : byKey[k]->children) stack.push_back(c);
        }

        for (const auto& s : specs) {
            if (!shown.contains(s.key)) continue;
            if (!elements.contains(s.key)) {
                AXElement e = s.key == "app" ? t.createApplication(pid)
                                             : t.createElement(pid, *s.attributes.at("AXRole").string());
                elements[s.key] = e;
                keysBySerial[e.serial()] = s.key;
            }
        }
        for (const auto& s : specs) {
            if (!shown.contains(s.key)) continue;
            AXElement e = elements[s.key];
            auto attributes = s.attributes;
            for (const auto& [attr, ref] : s.elementRefs) {
                auto it = elements.find(ref);
                attributes[attr] = (it != elements.end() && shown.contains(ref)) ? AXValue(it->second) : AXValue();
            }
            for (const auto& [attr, refs] : s.elementListRefs) {
                std::vector<AXElement> list;
                for (const auto& r : refs)
                    if (shown.contains(r)) list.push_back(elements[r]);
                attributes[attr] = AXValue::elements(list);
            }
            t.replaceAttributes(e, std::move(attributes), s.settable);
            t.setActions(e, s.actions);
            const std::string key = s.key;
            for (const auto& a : s.actions) {
                t.setActionHandler(e, a, [this, key, a] { return owner.impl_->onAction(key, a); });
            }
            for (const auto& attr : s.settable) {
                t.setWriteHandler(e, attr, [this, key, attr](const AXValue& v) { return onWrite(key, attr, v); });
            }
            for (const auto& attr : s.dynamic) {
                t.setReadHandler(e, attr, [this, key]() -> std::expected<AXValue, AXError> { return dynamicValue(key); });
            }
            std::vector<AXElement> kids;
            for (const auto& c : s.children)
                if (shown.contains(c)) kids.push_back(elements[c]);
            t.setChildren(e, kids);
        }
        for (auto it = elements.begin(); it != elements.end();) {
            if (!shown.contains(it->first)) {
                keysBySerial.erase(it->second.serial());
                t.removeElement(it->second);
                it = elements.erase(it);
            } else {
                ++it;
            }
        }
        lastSpecs.clear();
        for (auto& s : specs)
            if (shown.contains(s.key)) lastSpecs.push_back(std::move(s));
    }

    std::expected<AXValue, AXError> dynamicValue(const std::string& key) {
        std::lock_guard lock(mutex);
        PlayheadParts p = playhead();
        if (key == "controlbar/position/bar") return AXValue(static_cast<double>(p.bar));
        if (key == "controlbar/position/beat") return AXValue(static_cast<double>(p.beat));
        if (key == "controlbar/position/division") return AXValue(static_cast<double>(p.division));
        if (key == "controlbar/position/tick") return AXValue(static_cast<double>(p.tick));
        if (key == "controlbar/time") return AXValue(formatClockTime(p.seconds));
        return std::unexpected(AXError::attributeUnsupported);
    }

    // --- Faults -------------------------------------------------------------------------
    // nothing: go ahead; a status: answer it without acting.
    std::optional<AXError> takeActionFault(const std::string& key, const std::string& action) {
        for (auto it = actionFaults.begin(); it != actionFaults.end(); ++it) {
            if (it->key != key || (!it->action.empty() && it->action != action)) continue;
            AXError status = it->refuse ? it->status : AXError::success;
            if (it->times && --*it->times <= 0) actionFaults.erase(it);
            return status;
        }
        return std::nullopt;
    }

    AXError onAction(const std::string& key, const std::string& action) {
        std::lock_guard lock(mutex);
        if (!model.application.running) return AXError::invalidUIElement;
        if (auto fault = takeActionFault(key, action)) return *fault;
        AXError status = applyAction(key, action);
        render();
        return status;
    }

    AXError onWrite(const std::string& key, const std::string& attribute, const AXValue& value) {
        std::lock_guard lock(mutex);
        if (!model.application.running) return AXError::invalidUIElement;
        if (auto fault = takeActionFault(key, "set:" + attribute)) return *fault;
        AXError status = applyWrite(key, attribute, value);
        render();
        return status;
    }

    // --- Behaviour ----------------------------------------------------------------------
    Track* trackOfKey(const std::string& key, std::string* rest = nullptr) {
        if (!startsWith(key, "track/")) return nullptr;
        std::string tail = key.substr(6);
        auto slash = tail.find('/');
        std::uint64_t id = std::strtoull(tail.substr(0, slash).c_str(), nullptr, 10);
        if (rest) *rest = slash == std::string::npos ? "" : tail.substr(slash + 1);
        return model.trackById(id);
    }
    Marker* markerOfKey(const std::string& key, std::string* rest = nullptr) {
        if (!startsWith(key, "markerlist/row/")) return nullptr;
        std::string tail = key.substr(15);
        auto slash = tail.find('/');
        std::size_t index = std::strtoull(tail.substr(0, slash).c_str(), nullptr, 10);
        if (rest) *rest = slash == std::string::npos ? "" : tail.substr(slash + 1);
        return index < model.markers.size() ? &model.markers[index] : nullptr;
    }
    Dialog* dialogOfKey(const std::string& key, std::string* rest = nullptr) {
        if (!startsWith(key, "dialog/")) return nullptr;
        std::string tail = key.substr(7);
        auto slash = tail.find('/');
        std::uint64_t id = std::strtoull(tail.substr(0, slash).c_str(), nullptr, 10);
        if (rest) *rest = slash == std::string::npos ? "" : tail.substr(slash + 1);
        for (auto& d : model.dialogs)
            if (d.id == id) return &d;
        return nullptr;
    }

    void selectOnly(std::uint64_t id) {
        for (auto& t : model.tracks) t.selected = t.id == id;
    }

    static AXError toggle(bool& flag) {
        flag = !flag;
        return AXError::success;
    }

    void focusField(const std::string& key, const std::string& current) {
        model.ui.focusedField = key;
        model.ui.editBuffer = current;
        model.ui.replaceOnType = true;
    }

    void commitField() {
        if (!model.ui.focusedField) return;
        const std::string key = *model.ui.focusedField;
        const std::string text = trim(model.ui.editBuffer);
        model.ui.focusedField.reset();
        model.ui.editBuffer.clear();
        if (text.empty()) return; // an empty name is not accepted; the old one stays
        if (Track* t = trackOfKey(key)) {
            t->name = text;
            model.project.dirty = true;
        } else if (Marker* m = markerOfKey(key)) {
            m->name = text;
            model.project.dirty = true;
        }
    }

    void cancelField() {
        model.ui.focusedField.reset();
        model.ui.editBuffer.clear();
    }

    AXError pressDialogButton(Dialog& d, std::size_t index) {
        if (d.style == DialogStyle::inputSource || d.style == DialogStyle::smartControls) return AXError::success;
        if (index >= d.buttons.size()) return AXError::invalidUIElement;
        appendBounded(dialogLog, d.title + ": " + d.buttons[index]);
        const std::uint64_t id = d.id;
        std::erase_if(model.dialogs, [id](const Dialog& x) { return x.id == id; });
        return AXError::success;
    }

    void addTrack(TrackType type) {
        std::string base = type == TrackType::audio                ? "Audio"
                           : type == TrackType::softwareInstrument ? "Inst"
                                                                   : "MIDI";
        int n = 1;
        while (model.trackByName(base + " " + std::to_string(n))) ++n;
        Track t;
        t.name = base + " " + std::to_string(n);
        t.type = type;
        auto pos = model.tracks.end();
        for (auto it = model.tracks.begin(); it != model.tracks.end(); ++it)
            if (it->selected) pos = it + 1;
        t.id = model.nextId++;
        const std::uint64_t id = t.id;
        model.tracks.insert(pos, std::move(t));
        selectOnly(id);
        model.project.dirty = true;
    }

    void createMarker() {
        Parts p = partsOf(currentTicks(), model.project.signature);
        Marker m;
        m.position = std::to_string(p.bar) + ".1.1.1";
        int n = 1;
        for (;; ++n) {
            bool used = false;
            for (const auto& x : model.markers) used = used || x.name == "Marker " + std::to_string(n);
            if (!used) break;
        }
        m.name = "Marker " + std::to_string(n);
        auto pos = std::find_if(model.markers.begin(), model.markers.end(), [&](const Marker& x) {
            return ticksOf(x.position, model.project.signature) > ticksOf(m.position, model.project.signature);
        });
        model.markers.insert(pos, std::move(m));
        model.project.dirty = true;
    }

    AXError menuCommand(const std::string& bar, const std::string& item) {
        if (bar == "Logic Pro" && item == "Quit Logic Pro") {
            quitLocked();
            return AXError::success;
        }
        if (bar == "File" && item == "New") {
            newProjectLocked();
            return AXError::success;
        }
        if (bar == "File" && item == "Close Project") {
            model.project.open = false;
            model.windows.markerList = false;
            return AXError::success;
        }
        if (bar == "File" && item == "Save") {
            return saveLocked(std::nullopt) ? AXError::success : AXError::cannotComplete;
        }
        if (bar == "Track" && item == "New Audio Track") return addTrack(TrackType::audio), AXError::success;
        if (bar == "Track" && item == "New Software Instrument Track")
            return addTrack(TrackType::softwareInstrument), AXError::success;
        if (bar == "Track" && item == "New External MIDI Track")
            return addTrack(TrackType::externalMIDI), AXError::success;
        if (bar == "Track" && item == "Rename Track") {
            for (auto& t : model.tracks)
                if (t.selected) {
                    focusField("track/" + std::to_string(t.id) + "/name", t.name);
                    break;
                }
            return AXError::success;
        }
        if (bar == "Track" && item == "Delete Track") {
            std::set<std::string> stacks;
            for (const auto& t : model.tracks)
                if (t.selected && t.type == TrackType::stack) stacks.insert(t.name);
            std::erase_if(model.tracks, [](const Track& t) { return t.selected; });
            for (auto& t : model.tracks)
                if (t.stack && stacks.contains(*t.stack)) t.stack.reset();
            model.project.dirty = true;
            return AXError::success;
        }
        if (bar == "Navigate" && item == "Open Marker List") {
            model.windows.markerList = true;
            return AXError::success;
        }
        if (bar == "Navigate" && item == "Create Marker") {
            createMarker();
            return AXError::success;
        }
        if (bar == "View" && (item == "Show Mixer" || item == "Hide Mixer")) return toggle(model.windows.mixer);
        // About boxes, "Deselect All" without regions, no plug-in windows: nothing to change.
        return AXError::success;
    }

    const NodeSpec* spec(const std::string& key) const {
        for (const auto& s : lastSpecs)
            if (s.key == key) return &s;
        return nullptr;
    }

    AXError applyAction(const std::string& key, const std::string& action) {
        const NodeSpec* s = spec(key);
        if (s) {
            auto enabled = s->attributes.find("AXEnabled");
            if (enabled != s->attributes.end() && enabled->second.boolean() == false && action == "AXPress")
                return AXError::cannotComplete;
        }
        auto& tr = model.transport;
        if (key == "controlbar/play") {
            startPlaying();
            return AXError::success;
        }
        if (key == "controlbar/stop") {
            if (tr.playing) stopPlaying();
            else {
                tr.recording = false;
                tr.paused = false;
                setPosition(0);
            }
            return AXError::success;
        }
        if (key == "controlbar/record") {
            if (tr.recording) {
                tr.recording = false;
            } else {
                tr.recording = true;
                startPlaying();
            }
            return AXError::success;
        }
        if (key == "controlbar/cycle") return toggle(tr.cycle);
        if (key == "controlbar/metronome") return toggle(tr.metronome);
        if (key == "controlbar/countin") return toggle(tr.countIn);
        if (key == "controlbar/autopunch") return toggle(tr.autopunch);
        if (key == "controlbar/mixer") return toggle(model.windows.mixer);
        if (key == "controlbar/rewind" || key == "controlbar/forward") {
            settlePlayhead();
            Parts p = partsOf(currentTicks(), model.project.signature);
            long long bar = key == "controlbar/rewind" ? std::max(1LL, p.bar - (p.beat == 1 && p.division == 1 && p.tick == 1 ? 1 : 0))
                                                        : p.bar + 1;
            setPosition(ticksOf(std::to_string(bar) + ".1.1.1", model.project.signature));
            return AXError::success;
        }
        if (key == "controlbar/tempo") {
            double step = action == "AXIncrement" ? 1 : -1;
            settlePlayhead();
            model.project.tempo = std::clamp(std::round(model.project.tempo) + step, 5.0, 990.0);
            model.project.dirty = true;
            return AXError::success;
        }
        if (key == "controlbar/displaymode") {
            model.ui.displayMenuOpen = true;
            return AXError::success;
        }
        if (key == "controlbar/displaymode/menu") {
            model.ui.displayMenuOpen = false;
            return AXError::success;
        }
        if (startsWith(key, "controlbar/displaymode/menu/")) {
            if (action == "AXCancel") {
                model.ui.displayMenuOpen = false;
                return AXError::success;
            }
            model.ui.displayMode = key.substr(std::string("controlbar/displaymode/menu/").size());
            model.ui.displayMenuOpen = false;
            return AXError::success;
        }
        if (key == "tracks/hiddentoggle") return toggle(model.ui.hiddenTracksShown);
        if (key == "tracks/hzoom" || key == "tracks/vzoom") {
            double& zoom = key == "tracks/hzoom" ? model.ui.horizontalZoom : model.ui.verticalZoom;
            zoom = std::clamp(zoom + (action == "AXIncrement" ? 1.0 : -1.0), 0.0, 100.0);
            return AXError::success;
        }
        if (key == "main/close") {
            model.project.open = false;
            model.windows.markerList = false;
            return AXError::success;
        }
        if (startsWith(key, "menubar/")) {
            // "menubar/<Bar>/menu/<Item>", items of submenus are not used yet.
            std::string rest = key.substr(8);
            auto sep = rest.find("/menu/");
            if (sep == std::string::npos) return AXError::success; // opening a menu-bar item shows nothing new
            if (action == "AXCancel") return AXError::success;
            return menuCommand(rest.substr(0, sep), rest.substr(sep + 6));
        }
        std::string rest;
        if (Track* t = trackOfKey(key, &rest)) {
            if (rest.empty()) {
                selectOnly(t->id);
                return AXError::success;
            }
            if (rest == "mute") return model.project.dirty = true, toggle(t->mute);
            if (rest == "solo") return model.project.dirty = true, toggle(t->solo);
            if (rest == "arm") return toggle(t->arm);
            if (rest == "monitor") return toggle(t->inputMonitoring);
            if (rest == "disclosure") return toggle(t->stackOpen);
            if (rest == "volume") {
                t->volume = std::clamp(t->volume + (action == "AXIncrement" ? 1.0 : -1.0), -96.0, 6.0);
                model.project.dirty = true;
                return AXError::success;
            }
            if (rest == "pan") {
                t->pan = std::clamp(t->pan + (action == "AXIncrement" ? 1 : -1), -64, 63);
                model.project.dirty = true;
                return AXError::success;
            }
            if (rest == "name") {
                commitField();
                return AXError::success;
            }
        }
        if (key == "markerlist/close") {
            model.windows.markerList = false;
            model.ui.markerEditMenuOpen = false;
            return AXError::success;
        }
        if (key == "markerlist/edit") {
            model.ui.markerEditMenuOpen = true;
            return AXError::success;
        }
        if (startsWith(key, "markerlist/edit/menu")) {
            model.ui.markerEditMenuOpen = false;
            if (key == "markerlist/edit/menu/Delete" && action == "AXPress") {
                std::erase_if(model.markers, [](const Marker& m) { return m.selected; });
                model.project.dirty = true;
            }
            return AXError::success;
        }
        if (Dialog* d = dialogOfKey(key, &rest)) {
            if (startsWith(rest, "button/")) return pressDialogButton(*d, std::strtoull(rest.c_str() + 7, nullptr, 10));
        }
        return AXError::success;
    }

    AXError applyWrite(const std::string& key, const std::string& attribute, const AXValue& value) {
        auto& tr = model.transport;
        if (key == "app" && attribute == "AXFrontmost") {
            auto on = value.boolean();
            if (!on) return AXError::illegalArgument;
            if (*on) model.ui.frontmost = true;
            return AXError::success;
        }
        if (key == "controlbar/tempo") {
            auto v = value.number();
            if (!v || !(*v >= 5.0 && *v <= 990.0)) return AXError::illegalArgument;
            settlePlayhead();
            model.project.tempo = *v;
            model.project.dirty = true;
            return AXError::success;
        }
        if (key == "controlbar/position/bar" || key == "controlbar/position/beat") {
            auto v = value.integer();
            if (!v || *v < 1) return AXError::illegalArgument;
            settlePlayhead();
            Parts p = partsOf(currentTicks(), model.project.signature);
            if (key == "controlbar/position/bar") p.bar = *v;
            else {
                if (*v > beatsPerBar(model.project.signature)) return AXError::illegalArgument;
                p.beat = *v;
            }
            setPosition(ticksOf(positionText(p), model.project.signature));
            (void)tr;
            return AXError::success;
        }
        if (key == "tracks/hzoom" || key == "tracks/vzoom") {
            auto v = value.number();
            if (!v || *v < 0 || *v > 100) return AXError::illegalArgument;
            (key == "tracks/hzoom" ? model.ui.horizontalZoom : model.ui.verticalZoom) = *v;
            return AXError::success;
        }
        if (key == "rail" && attribute == "AXSelectedChildren") {
            auto list = value.elementArray();
            if (!list) return AXError::illegalArgument;
            std::set<std::uint64_t> ids;
            for (const auto& e : *list) {
                auto k = keysBySerial.find(e.serial());
                if (k == keysBySerial.end()) return AXError::illegalArgument;
                auto known = elements.find(k->second);
                if (known == elements.end() || !(known->second == e)) return AXError::illegalArgument;
                std::string rest;
                Track* t = trackOfKey(k->second, &rest);
                if (!t || !rest.empty()) return AXError::illegalArgument;
                ids.insert(t->id);
            }
            for (auto& t : model.tracks) t.selected = ids.contains(t.id);
            return AXError::success;
        }
        std::string rest;
        if (Track* t = trackOfKey(key, &rest)) {
            if (rest.empty() && attribute == "AXSelected") {
                auto on = value.boolean();
                if (!on) return AXError::illegalArgument;
                if (*on) selectOnly(t->id);
                else t->selected = false;
                return AXError::success;
            }
            if (rest == "name" && attribute == "AXValue") {
                auto text = value.string();
                if (!text || trim(*text).empty()) return AXError::illegalArgument;
                t->name = *text;
                if (model.ui.focusedField == key) cancelField();
                model.project.dirty = true;
                return AXError::success;
            }
            if (rest == "name" && attribute == "AXFocused") {
                auto on = value.boolean();
                if (!on) return AXError::illegalArgument;
                if (*on) focusField(key, t->name);
                else if (model.ui.focusedField == key) commitField();
                return AXError::success;
            }
            if (rest == "volume") {
                auto v = value.number();
                if (!v || *v < -96 || *v > 6) return AXError::illegalArgument;
                t->volume = *v;
                model.project.dirty = true;
                return AXError::success;
            }
            if (rest == "pan") {
                auto v = value.number();
                if (!v || *v < -64 || *v > 64) return AXError::illegalArgument;
                t->pan = std::clamp(static_cast<int>(std::lround(*v)), -64, 63);
                model.project.dirty = true;
                return AXError::success;
            }
            if (rest == "disclosure") {
                auto v = value.integer();
                if (!v || (*v != 0 && *v != 1)) return AXError::illegalArgument;
                t->stackOpen = *v == 1;
                return AXError::success;
            }
        }
        if (key == "markerlist/table" && attribute == "AXSelectedRows") {
            auto list = value.elementArray();
            if (!list) return AXError::illegalArgument;
            std::set<const Marker*> chosen;
            for (const auto& e : *list) {
                auto k = keysBySerial.find(e.serial());
                std::string r;
                Marker* m = k == keysBySerial.end() ? nullptr : markerOfKey(k->second, &r);
                if (!m || !r.empty()) return AXError::illegalArgument;
                chosen.insert(m);
            }
            for (auto& m : model.markers) m.selected = chosen.contains(&m);
            return AXError::success;
        }
        if (Marker* m = markerOfKey(key, &rest)) {
            if (rest.empty() && attribute == "AXSelected") {
                auto on = value.boolean();
                if (!on) return AXError::illegalArgument;
                m->selected = *on;
                return AXError::success;
            }
            if (rest == "name" && attribute == "AXValue") {
                auto text = value.string();
                if (!text || trim(*text).empty()) return AXError::illegalArgument;
                m->name = *text;
                model.project.dirty = true;
                return AXError::success;
            }
            if (rest == "name" && attribute == "AXFocused") {
                auto on = value.boolean();
                if (!on) return AXError::illegalArgument;
                if (*on) focusField(key, m->name);
                else if (model.ui.focusedField == key) commitField();
                return AXError::success;
            }
        }
        return AXError::attributeUnsupported;
    }

    // --- Events -------------------------------------------------------------------------
    static bool takesInput(const Dialog& d) {
        if (d.style == DialogStyle::inputSource || d.style == DialogStyle::smartControls) return false;
        return d.blocking || d.sheet || d.style == DialogStyle::systemDialog;
    }
    Dialog* frontDialog() {
        for (auto it = model.dialogs.rbegin(); it != model.dialogs.rend(); ++it)
            if (takesInput(*it)) return &*it;
        return nullptr;
    }

    void handleKey(const platform::KeyboardEvent& k) {
        namespace kc = platform::keycode;
        const bool shift = (k.flags & platform::eventflags::shift) != 0;
        const bool command = (k.flags & (platform::eventflags::command | platform::eventflags::control)) != 0;
        const std::string text = !k.unicodeText.empty() ? utf8(k.unicodeText) : usLayoutText(k.virtualKey, shift);
        const bool isReturn = k.virtualKey == kc::returnKey || k.virtualKey == kc::keypadEnter;
        if (model.ui.displayMenuOpen) {
            if (k.virtualKey == kc::escape || isReturn) model.ui.displayMenuOpen = false;
            return;
        }
        if (model.ui.markerEditMenuOpen) {
            if (k.virtualKey == kc::escape) model.ui.markerEditMenuOpen = false;
            return;
        }
        if (model.ui.focusedField) {
            if (isReturn || k.virtualKey == kc::tab) commitField();
            else if (k.virtualKey == kc::escape) cancelField();
            else if (k.virtualKey == kc::deleteKey) {
                auto& buf = model.ui.editBuffer;
                if (model.ui.replaceOnType) buf.clear();
                while (!buf.empty() && (static_cast<unsigned char>(buf.back()) & 0xC0) == 0x80) buf.pop_back();
                if (!buf.empty()) buf.pop_back();
                model.ui.replaceOnType = false;
            } else if (!command && !text.empty()) {
                if (model.ui.replaceOnType) model.ui.editBuffer = text;
                else model.ui.editBuffer += text;
                model.ui.replaceOnType = false;
            }
            return;
        }
        if (Dialog* d = frontDialog()) {
            if (isReturn && d->defaultButton) {
                auto it = std::find(d->buttons.begin(), d->buttons.end(), *d->defaultButton);
                pressDialogButton(*d, static_cast<std::size_t>(it - d->buttons.begin()));
            } else if (k.virtualKey == kc::escape) {
                auto it = std::find_if(d->buttons.begin(), d->buttons.end(),
                                       [&](const std::string& b) { return b == "Cancel" || b == label("Cancel"); });
                if (it != d->buttons.end()) pressDialogButton(*d, static_cast<std::size_t>(it - d->buttons.begin()));
            }
            return; // a modal dialog takes every key
        }
        if (!model.project.open) return;
        keyCommand(k.virtualKey, k.flags);
    }

    // Logic Pro's default key commands that the system uses.
    void keyCommand(std::uint16_t key, std::uint64_t flags) {
        namespace ef = platform::eventflags;
        const std::uint64_t mods = flags & (ef::command | ef::option | ef::control | ef::shift);
        const bool plain = mods == 0;
        const bool cmd = mods == ef::command;
        const bool cmdOpt = mods == (ef::command | ef::option);
        switch (key) {
        case 49: // space
            if (!plain) return;
            if (model.transport.playing) stopPlaying();
            else startPlaying();
            return;
        case 76: // keypad Enter: Play
            if (plain) startPlaying();
            return;
        case 82: // keypad 0: Stop
            if (plain) applyAction("controlbar/stop", "AXPress");
            return;
        case 65: // keypad decimal: Pause
            if (plain && model.transport.playing) {
                settlePlayhead();
                model.transport.playing = false;
                model.transport.paused = true;
            }
            return;
        case 36: // Return: go to the beginning
            if (plain) setPosition(0);
            return;
        case 15: // R: Record
            if (plain) applyAction("controlbar/record", "AXPress");
            return;
        case 43: // ,: Rewind
            if (plain) applyAction("controlbar/rewind", "AXPress");
            return;
        case 47: // .: Forward
            if (plain) applyAction("controlbar/forward", "AXPress");
            return;
        case 8: // C: Cycle
            if (plain) toggle(model.transport.cycle);
            return;
        case 40: // K: Metronome; Option-Command-K: Open Marker List
            if (plain) toggle(model.transport.metronome);
            else if (cmdOpt) model.windows.markerList = true;
            return;
        case 39: // Option-': Create Marker
            if (mods == ef::option) createMarker();
            return;
        case 7: // X: Mixer
            if (plain) toggle(model.windows.mixer);
            return;
        case 1: // Command-S: Save; Option-Command-S: New Software Instrument Track
            if (cmd) saveLocked(std::nullopt);
            else if (cmdOpt) addTrack(TrackType::softwareInstrument);
            return;
        case 0: // Option-Command-A: New Audio Track
            if (cmdOpt) addTrack(TrackType::audio);
            return;
        case 13: // Option-Command-W: Close Project
            if (cmdOpt) {
                model.project.open = false;
                model.windows.markerList = false;
                stopPlaying();
            }
            return;
        case 51: // Command-Delete: Delete Track
            if (cmd) menuCommand("Track", "Delete Track");
            return;
        default: return;
        }
    }

    void handleClick(double x, double y) {
        // The frontmost window first: dialogs, then the Marker List, then the main window.
        std::vector<std::string> roots;
        for (auto it = model.dialogs.rbegin(); it != model.dialogs.rend(); ++it)
            roots.push_back("dialog/" + std::to_string(it->id));
        roots.push_back("markerlist");
        roots.push_back("main");
        roots.push_back("menubar");
        std::function<const NodeSpec*(const NodeSpec&)> deepest = [&](const NodeSpec& n) -> const NodeSpec* {
            for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) {
                const NodeSpec* c = spec(*it);
                if (c && c->frame && c->frame->contains(x, y)) {
                    const NodeSpec* inner = deepest(*c);
                    return inner ? inner : c;
                }
            }
            return nullptr;
        };
        for (const auto& r : roots) {
            const NodeSpec* root = spec(r);
            if (!root || !root->frame || !root->frame->contains(x, y)) continue;
            const NodeSpec* hit = deepest(*root);
            if (!hit) hit = root;
            if (Dialog* d = frontDialog(); d && !startsWith(hit->key, "dialog/" + std::to_string(d->id)))
                return; // a modal dialog swallows clicks elsewhere
            if (std::find(hit->actions.begin(), hit->actions.end(), "AXPress") != hit->actions.end()) {
                if (!takeActionFault(hit->key, "AXPress")) applyAction(hit->key, "AXPress");
            } else if (hit->attributes.at("AXRole").string() == "AXTextField") {
                if (model.ui.focusedField && *model.ui.focusedField != hit->key) commitField();
                std::string rest;
                if (Track* t = trackOfKey(hit->key, &rest)) focusField(hit->key, t->name);
                else if (Marker* m = markerOfKey(hit->key, &rest)) focusField(hit->key, m->name);
            } else {
                std::string rest;
                if (Track* t = trackOfKey(hit->key, &rest)) selectOnly(t->id);
            }
            return;
        }
    }

    // --- Documents ----------------------------------------------------------------------
    void newProjectLocked() {
        Model fresh;
        fresh.application = model.application;
        fresh.ui.frontmost = model.ui.frontmost;
        fresh.nextId = model.nextId;
        fresh.project.name = "Untitled";
        fresh.project.path.clear();
        Track t;
        t.name = "Audio 1";
        t.type = TrackType::audio;
        t.selected = true;
        fresh.tracks.push_back(t);
        fresh.assignIds();
        model = std::move(fresh);
    }

    bool saveLocked(const std::optional<std::string>& requested) {
        std::string target = requested ? *requested : model.project.path;
        if (target.empty() || target.front() != '/') return false;
        std::filesystem::path p(target);
        if (p.extension() != ".logicx") p += ".logicx";
        std::error_code ec;
        std::filesystem::create_directories(p, ec);
        if (ec) return false;
        settlePlayhead();
        Model copy = model;
        copy.project.path = p.string();
        copy.project.name = p.stem().string();
        {
            std::ofstream out(p / "simulated-project.json", std::ios::binary | std::ios::trunc);
            if (!out) return false;
            out << dumpScene(copy);
            if (!out) return false;
        }
        std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now(), ec);
        model.project.path = copy.project.path;
        model.project.name = copy.project.name;
        model.project.dirty = false;
        return true;
    }

    void quitLocked() {
        model.application.running = false;
        model.transport.playing = false;
        model.transport.recording = false;
    }
};

SimulatedLogicPro::SimulatedLogicPro(std::shared_ptr<platform::AXElementTree> tree, Model model,
                                     SimulatedLogicOptions options)
    : impl_(std::make_unique<Impl>(*this)), options_(std::move(options)), tree_(std::move(tree)) {
    if (!options_.clock) {
        options_.clock = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    }
    impl_->clock = options_.clock;
    impl_->translator = options_.translator;
    std::lock_guard lock(impl_->mutex);
    model.assignIds();
    impl_->model = std::move(model);
    impl_->language = impl_->model.application.locale.empty() ? "en" : impl_->model.application.locale;
    if (impl_->model.transport.playing) {
        impl_->model.transport.playing = false;
        impl_->startPlaying();
    }
    impl_->render();
}

SimulatedLogicPro::~SimulatedLogicPro() {
    std::shared_ptr<platform::MIDIServices> midi;
    platform::MIDIClientRef client = 0;
    {
        std::lock_guard lock(impl_->mutex);
        midi = impl_->midi;
        client = impl_->midiClient;
        // Handlers in the tree point at this object: take them away with the elements.
        for (auto& [key, e] : impl_->elements) tree_->removeElement(e);
        impl_->elements.clear();
    }
    if (midi && client) midi->clientDispose(client);
}

AXElement SimulatedLogicPro::applicationElement() const { return tree_->createApplication(options_.pid); }

Model SimulatedLogicPro::snapshot() const {
    std::lock_guard lock(impl_->mutex);
    Model copy = impl_->model;
    copy.transport.position = positionText(partsOf(impl_->currentTicks(), copy.project.signature));
    copy.application.locale = impl_->language;
    return copy;
}

std::string SimulatedLogicPro::dumpState() const { return dumpScene(snapshot()); }

bool SimulatedLogicPro::running() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.application.running;
}

std::optional<AXElement> SimulatedLogicPro::element(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->elements.find(key);
    if (it == impl_->elements.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> SimulatedLogicPro::keyOf(const AXElement& element) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->keysBySerial.find(element.serial());
    if (it == impl_->keysBySerial.end()) return std::nullopt;
    auto e = impl_->elements.find(it->second);
    if (e == impl_->elements.end() || !(e->second == element)) return std::nullopt;
    return it->second;
}

void SimulatedLogicPro::setLanguage(std::string language) {
    std::lock_guard lock(impl_->mutex);
    impl_->language = language.empty() ? "en" : std::move(language);
    impl_->model.application.locale = impl_->language;
    impl_->render();
}

void SimulatedLogicPro::setTranslator(LabelTranslator translator) {
    std::lock_guard lock(impl_->mutex);
    impl_->translator = std::move(translator);
    impl_->render();
}

void SimulatedLogicPro::load(Model model) {
    std::lock_guard lock(impl_->mutex);
    model.assignIds();
    bool playing = model.transport.playing;
    model.transport.playing = false;
    impl_->model = std::move(model);
    impl_->language = impl_->model.application.locale.empty() ? "en" : impl_->model.application.locale;
    if (playing) impl_->startPlaying();
    impl_->render();
}

void SimulatedLogicPro::mutate(const std::function<void(Model&)>& change) {
    std::lock_guard lock(impl_->mutex);
    impl_->settlePlayhead();
    bool wasPlaying = impl_->model.transport.playing;
    change(impl_->model);
    impl_->model.assignIds();
    if (!wasPlaying && impl_->model.transport.playing) {
        impl_->model.transport.playing = false;
        impl_->startPlaying();
    } else {
        impl_->playStartTicks = ticksOf(impl_->model.transport.position, impl_->model.project.signature);
        impl_->playStartClock = impl_->clock();
    }
    impl_->render();
}

void SimulatedLogicPro::deliverEvent(const platform::Event& event) {
    std::lock_guard lock(impl_->mutex);
    if (auto* k = std::get_if<platform::KeyboardEvent>(&event)) {
        std::string d = "key " + std::to_string(k->virtualKey) + (k->keyDown ? " down" : " up");
        if (!k->unicodeText.empty()) d += " text \"" + utf8(k->unicodeText) + "\"";
        appendBounded(impl_->events, ReceivedEvent{d});
        if (!impl_->model.application.running || !k->keyDown) return;
        impl_->handleKey(*k);
    } else if (auto* m = std::get_if<platform::MouseEvent>(&event)) {
        std::ostringstream d;
        d << "mouse " << static_cast<int>(m->type) << " " << m->x << "," << m->y << " clicks " << m->clickCount;
        appendBounded(impl_->events, ReceivedEvent{d.str()});
        if (!impl_->model.application.running) return;
        if (m->type != platform::MouseEventType::leftDown) return;
        impl_->handleClick(m->x, m->y);
    }
    impl_->render();
}

std::vector<ReceivedEvent> SimulatedLogicPro::receivedEvents() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->events;
}

std::vector<std::string> SimulatedLogicPro::dialogButtonLog() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->dialogLog;
}

std::optional<SimulatedLogicPro::DocumentInfo> SimulatedLogicPro::frontDocument() const {
    std::lock_guard lock(impl_->mutex);
    const auto& m = impl_->model;
    if (!m.application.running || !m.project.open) return std::nullopt;
    return DocumentInfo{m.project.path, m.project.name};
}

std::size_t SimulatedLogicPro::documentCount() const {
    std::lock_guard lock(impl_->mutex);
    const auto& m = impl_->model;
    return m.application.running && m.project.open ? 1 : 0;
}

bool SimulatedLogicPro::openProject(const std::string& path) {
    std::filesystem::path p(path);
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    std::error_code ec;
    if (path.empty() || path.front() != '/' || ext != ".logicx" || !std::filesystem::is_directory(p, ec)) return false;
    std::optional<Model> stored;
    if (auto loaded = loadSceneFile(p / "simulated-project.json")) stored = std::move(*loaded);
    std::lock_guard lock(impl_->mutex);
    if (!impl_->model.application.running) return false;
    Model next;
    if (stored) {
        next = std::move(*stored);
        next.nextId = impl_->model.nextId;
        for (auto& t : next.tracks) t.id = 0;
        for (auto& d : next.dialogs) d.id = 0;
    } else {
        Track t;
        t.name = "Audio 1";
        t.selected = true;
        next.tracks.push_back(t);
        next.markers.clear();
        next.nextId = impl_->model.nextId;
    }
    next.application = impl_->model.application;
    next.ui.frontmost = impl_->model.ui.frontmost;
    next.project.path = std::filesystem::weakly_canonical(p, ec).string();
    if (ec || next.project.path.empty()) next.project.path = p.string();
    while (next.project.path.size() > 1 && next.project.path.back() == '/') next.project.path.pop_back();
    next.project.name = p.stem().string();
    next.project.open = true;
    next.project.dirty = false;
    next.transport.playing = false;
    next.assignIds();
    impl_->model = std::move(next);
    impl_->render();
    return true;
}

void SimulatedLogicPro::newProject() {
    std::lock_guard lock(impl_->mutex);
    impl_->newProjectLocked();
    impl_->render();
}

std::expected<void, std::string> SimulatedLogicPro::saveProject(const std::optional<std::string>& path) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->model.project.open) return std::unexpected(std::string("no document is open"));
    if (!path && impl_->model.project.path.empty())
        return std::unexpected(std::string("the front document has never been saved"));
    if (!impl_->saveLocked(path)) return std::unexpected(std::string("the project package could not be written"));
    impl_->render();
    return {};
}

bool SimulatedLogicPro::closeProject(std::string_view saving) {
    std::lock_guard lock(impl_->mutex);
    auto& m = impl_->model;
    if (!m.project.open) return false;
    if (saving == "yes" && m.project.dirty) {
        if (m.project.path.empty() || !impl_->saveLocked(std::nullopt)) return false;
    }
    if (saving == "ask" && m.project.dirty) {
        Dialog d;
        d.title = "Do you want to save the changes made in the project \u201c" + m.project.name + "\u201d?";
        d.buttons = {"Don't Save", "Cancel", "Save"};
        d.defaultButton = "Save";
        m.dialogs.push_back(d);
        m.assignIds();
        impl_->render();
        return true;
    }
    m.project.open = false;
    m.windows.markerList = false;
    impl_->stopPlaying();
    impl_->render();
    return true;
}

void SimulatedLogicPro::transportCommand(std::string_view command) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->model.application.running || !impl_->model.project.open) return;
    if (command == "play") impl_->applyAction("controlbar/play", "AXPress");
    else if (command == "stop") impl_->applyAction("controlbar/stop", "AXPress");
    else if (command == "record") impl_->applyAction("controlbar/record", "AXPress");
    impl_->render();
}

void SimulatedLogicPro::setFrontmost(bool frontmost) {
    std::lock_guard lock(impl_->mutex);
    impl_->model.ui.frontmost = frontmost;
    impl_->render();
}

bool SimulatedLogicPro::frontmost() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.application.running && impl_->model.ui.frontmost;
}

void SimulatedLogicPro::quit() {
    std::lock_guard lock(impl_->mutex);
    impl_->quitLocked();
    impl_->render();
}

void SimulatedLogicPro::launch() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->model.application.running) return;
    impl_->model.application.running = true;
    impl_->render();
}

// --- MIDI ---------------------------------------------------------------------------------

void SimulatedLogicPro::attachMIDI(std::shared_ptr<platform::MIDIServices> midi) {
    if (!midi) return;
    auto self = this;
    auto connectAll = [self, midi](platform::MIDIPortRef port, platform::MIDIEndpointRef own) {
        for (std::size_t i = 0; i < midi->numberOfSources(); ++i) {
            auto src = midi->source(i);
            if (src != own) midi->portConnectSource(port, src);
        }
        (void)self;
    };
    auto client = midi->clientCreate(options_.processName, [this, midi](const platform::MIDINotification& n) {
        if (n.kind != platform::MIDINotificationKind::objectAdded) return;
        platform::MIDIPortRef port;
        platform::MIDIEndpointRef own;
        {
            std::lock_guard lock(impl_->mutex);
            port = impl_->midiInput;
            own = impl_->midiSource;
        }
        if (port == 0 || n.object == own) return;
        for (std::size_t i = 0; i < midi->numberOfSources(); ++i)
            if (midi->source(i) == n.object) midi->portConnectSource(port, n.object);
    });
    if (!client) return;
    auto input = midi->inputPortCreate(
        *client, "Logic Pro Input", platform::MIDIProtocol::midi1,
        [this, midi](const platform::MIDIEventList& list, platform::MIDIEndpointRef source) {
            std::string name = midi->stringProperty(source, platform::midiproperty::name).value_or("");
            for (const auto& packet : list.packets) {
                auto bytes = platform::midi1BytesFromUMPWords(packet.words);
                std::lock_guard lock(impl_->mutex);
                appendBounded(impl_->midiLog, MIDIReceived{bytes, name});
                // MIDI Machine Control: F0 7F <device> 06 <command> F7.
                if (bytes.size() == 6 && bytes[0] == 0xF0 && bytes[1] == 0x7F && bytes[3] == 0x06 && bytes[5] == 0xF7) {
                    switch (bytes[4]) {
                    case 0x01: impl_->applyAction("controlbar/stop", "AXPress"); break;
                    case 0x02:
                    case 0x03: impl_->startPlaying(); break;
                    case 0x06:
                        impl_->model.transport.recording = true;
                        impl_->startPlaying();
                        break;
                    case 0x07: impl_->model.transport.recording = false; break;
                    case 0x09:
                        impl_->settlePlayhead();
                        impl_->model.transport.playing = false;
                        impl_->model.transport.paused = true;
                        break;
                    default: break;
                    }
                    if (impl_->model.application.running) impl_->render();
                }
            }
        });
    auto source = midi->sourceCreate(*client, "Logic Pro Virtual Out");
    {
        std::lock_guard lock(impl_->mutex);
        impl_->midi = midi;
        impl_->midiClient = *client;
        impl_->midiInput = input ? *input : 0;
        impl_->midiSource = source ? *source : 0;
    }
    if (input) connectAll(*input, source ? *source : 0);
}

std::vector<MIDIReceived> SimulatedLogicPro::receivedMIDI() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->midiLog;
}

platform::MIDIStatus SimulatedLogicPro::sendMIDI(std::vector<std::uint8_t> bytes) {
    std::shared_ptr<platform::MIDIServices> midi;
    platform::MIDIEndpointRef source = 0;
    {
        std::lock_guard lock(impl_->mutex);
        midi = impl_->midi;
        source = impl_->midiSource;
    }
    if (!midi || source == 0) return platform::MIDIStatus::noConnection;
    platform::MIDIPacket packet{0, std::move(bytes)};
    return midi->received(source, std::span<const platform::MIDIPacket>(&packet, 1));
}

// --- Fault plan ---------------------------------------------------------------------------

void SimulatedLogicPro::refuseAction(std::string key, std::string action, AXError status, std::optional<int> times) {
    std::lock_guard lock(impl_->mutex);
    impl_->actionFaults.push_back({std::move(key), std::move(action), true, status, times});
}

void SimulatedLogicPro::ignoreAction(std::string key, std::string action, std::optional<int> times) {
    std::lock_guard lock(impl_->mutex);
    impl_->actionFaults.push_back({std::move(key), std::move(action), false, AXError::success, times});
}

void SimulatedLogicPro::vanish(std::string key) {
    std::lock_guard lock(impl_->mutex);
    impl_->vanished.insert(std::move(key));
    impl_->render();
}

void SimulatedLogicPro::restore(std::string key) {
    std::lock_guard lock(impl_->mutex);
    impl_->vanished.erase(key);
    impl_->render();
}

std::optional<AXElement> SimulatedLogicPro::replace(std::string_view key) {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->elements.find(key);
    if (it == impl_->elements.end()) return std::nullopt;
    AXElement fresh = tree_->replaceElement(it->second);
    impl_->keysBySerial.erase(it->second.serial());
    it->second = fresh;
    impl_->keysBySerial[fresh.serial()] = std::string(key);
    impl_->render();
    return fresh;
}

void SimulatedLogicPro::showDialog(Dialog dialog) {
    std::lock_guard lock(impl_->mutex);
    dialog.id = 0;
    impl_->model.dialogs.push_back(std::move(dialog));
    impl_->model.assignIds();
    impl_->render();
}

void SimulatedLogicPro::setLatency(double seconds) { tree_->setLatency(options_.pid, seconds); }

void SimulatedLogicPro::setTrusted(bool trusted) {
    std::lock_guard lock(impl_->mutex);
    impl_->model.application.trusted = trusted;
    impl_->render();
}

} // namespace corvane::simlogic
