/*
 * Plays the host's side of the control surface dialogue: bytes arriving at the input port are
 * split into messages, handled one at a time against the simulated application, and answered
 * through the output port. handle changes the model and works out the reply, dump builds a redraw
 * from a model snapshot, and deliver decides whether a reply is discarded, queued for pump or
 * passed to sendNow. The mutex guards the peer's own state and is not recursive, so it is released
 * before calling a method that takes it again. attach must run first, since without an output port
 * sendNow sends nothing.
 */
#include "SimulatedLogic/Mackie/MackiePeer.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace corvane::simlogic {
namespace {

using Message = std::vector<std::uint8_t>;

constexpr std::uint8_t header[] = {0xF0, 0x00, 0x00, 0x66, 0x14};

// Whole MIDI 1.0 messages of a byte stream (channel messages and system exclusive).
std::vector<Message> split(const std::vector<std::uint8_t>& bytes) {
    std::vector<Message> out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] == 0xF0) {
            std::size_t end = i + 1;
            // A system exclusive message without its F7 takes all the bytes that are left.
            while (end < bytes.size() && bytes[end] != 0xF7)
                ++end;
            out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                             bytes.begin() + static_cast<std::ptrdiff_t>(std::min(end + 1, bytes.size())));
            i = end + 1;
        } else if (bytes[i] >= 0x80) {
            const std::uint8_t kind = bytes[i] & 0xF0;
            // Program change (Cn) and channel pressure (Dn) carry one data byte, the other channel
            // messages two. A message cut off by the end of the bytes comes out short, and handle
            // ignores it.
            const std::size_t length = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
            const std::size_t end = std::min(i + length, bytes.size());
            out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                             bytes.begin() + static_cast<std::ptrdiff_t>(end));
            i = end;
        } else {
            // Data bytes without a status byte of their own are skipped, so running status is not
            // expanded.
            ++i;
        }
    }
    return out;
}

// Offset 0 starts the upper row and 56 the lower one, as a row is eight cells of seven characters.
// Masking to seven bits keeps a text byte from being read as a status byte inside the message.
Message lcd(int offset, const std::string& text) {
    Message m(header, header + 5);
    m.push_back(0x12);
    m.push_back(static_cast<std::uint8_t>(offset));
    for (char c : text)
        m.push_back(static_cast<std::uint8_t>(c) & 0x7F);
    m.push_back(0xF7);
    return m;
}

// Spreads -96 to +6 dB evenly over the 14-bit fader range and clamps what lies outside. 0 dB gives
// 96 / 102 * 16383, rounded to 15419.
int faderFromDecibels(double dB) {
    const double x = std::clamp((dB + 96.0) / 102.0, 0.0, 1.0);
    return static_cast<int>(std::lround(x * 16383.0));
}

double decibelsFromFader(int value) {
    return -96.0 + 102.0 * value / 16383.0;
}

// The ring position that shows a pan: 1 (hard left) to 11 (hard right), 6 at the centre.
std::uint8_t ringValue(double pan) {
    // The sides scale separately because there are 64 units to the left and 63 to the right: -32
    // gives 6 - 3 = 3 and 63 gives 6 + 5 = 11. At -64 the sum is 0, which max lifts to 1.
    int p;
    if (pan < 0)
        p = std::max(1, 6 + static_cast<int>(std::lround(pan / 64.0 * 6.0)));
    else
        p = std::min(11, 6 + static_cast<int>(std::lround(pan / 63.0 * 5.0)));
    return static_cast<std::uint8_t>(0x10 | p); // mode 1 (dot): pan
}

// Fits a name into one seven-character cell: at most six bytes, then blanks, so neighbouring cells
// stay apart. Each byte of a non-ASCII character becomes its own question mark, so a two-byte
// letter uses two places.
std::string cellName(const std::string& name) {
    std::string cell;
    for (char c : name) {
        if (cell.size() == 6)
            break;
        cell += static_cast<unsigned char>(c) < 0x80 ? c : '?';
    }
    cell.resize(7, ' ');
    return cell;
}

} // namespace

MackiePeer::MackiePeer(std::shared_ptr<SimulatedLogicPro> logic, std::shared_ptr<platform::MIDIServices> midi)
    : logic_(std::move(logic)), midi_(std::move(midi)) {}

MackiePeer::~MackiePeer() = default;

// Prefers the application's clock, so a test that controls it also controls when delayed replies
// fall due.
double MackiePeer::now() const {
    if (logic_->options().clock)
        return logic_->options().clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Without MIDI services nothing is created and output_ stays 0, which makes sendNow return before
// it touches midi_.
void MackiePeer::attach() {
    if (!midi_)
        return;
    auto connectIfSurface = [this](platform::MIDIEndpointRef source) {
        auto name = midi_->stringProperty(source, platform::midiproperty::name);
        if (!name || *name != portName)
            return;
        platform::MIDIPortRef input;
        {
            // The notification can arrive before the input port is stored; input is then 0 and the
            // source is left for the scan at the end of attach.
            std::lock_guard lock(mutex_);
            input = input_;
        }
        if (input)
            midi_->portConnectSource(input, source);
    };
    auto client = midi_->clientCreate("Logic Pro Control Surfaces",
                                      [this, connectIfSurface](const platform::MIDINotification& n) {
                                          if (n.kind != platform::MIDINotificationKind::objectAdded)
                                              return;
                                          for (std::size_t i = 0; i < midi_->numberOfSources(); ++i)
                                              if (midi_->source(i) == n.object)
                                                  connectIfSurface(n.object);
                                      });
    if (!client)
        return;
    auto input =
        midi_->inputPortCreate(*client, "Mackie Control In", platform::MIDIProtocol::midi1,
                               [this](const platform::MIDIEventList& list, platform::MIDIEndpointRef) {
                                   for (const auto& packet : list.packets)
                                       onSurfaceBytes(platform::midi1BytesFromUMPWords(packet.words));
                               });
    auto output = midi_->outputPortCreate(*client, "Mackie Control Out");
    {
        std::lock_guard lock(mutex_);
        client_ = *client;
        input_ = input ? *input : 0;
        output_ = output ? *output : 0;
    }
    // Picks up sources that already exist. It has to follow the assignment of input_, because
    // connectIfSurface does nothing without a port.
    for (std::size_t i = 0; i < midi_->numberOfSources(); ++i)
        connectIfSurface(midi_->source(i));
}

void MackiePeer::setInstalled(bool installed) {
    std::lock_guard lock(mutex_);
    installed_ = installed;
}
void MackiePeer::reinitialise() {
    {
        std::lock_guard lock(mutex_);
        installed_ = true;
    }
    // Goes through deliver, so silence, drops and delay apply to this dump too.
    deliver(dump(false, false));
}
void MackiePeer::setReplyDelay(double seconds) {
    std::lock_guard lock(mutex_);
    delay_ = std::max(0.0, seconds);
}
void MackiePeer::dropReplies(int count) {
    std::lock_guard lock(mutex_);
    dropCount_ = std::max(0, count);
}
void MackiePeer::setSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
}
void MackiePeer::raiseOnAutomationPress(std::optional<Dialog> dialog) {
    std::lock_guard lock(mutex_);
    automationAlert_ = std::move(dialog);
}
void MackiePeer::setBankRedrawSilent(bool silent) {
    std::lock_guard lock(mutex_);
    bankRedrawSilent_ = silent;
}
int MackiePeer::windowStart() const {
    std::lock_guard lock(mutex_);
    return windowStart_;
}
double MackiePeer::masterLevel() const {
    std::lock_guard lock(mutex_);
    return masterPosition_ / 16383.0;
}
void MackiePeer::setRecording(bool on) {
    std::lock_guard lock(mutex_);
    recording_ = on;
    // Cleared on every call, so turning the record off also discards what it holds.
    received_.clear();
}
std::vector<std::vector<std::uint8_t>> MackiePeer::received() const {
    std::lock_guard lock(mutex_);
    if (!recording_)
        throw std::logic_error("the Mackie peer's record is off");
    return received_;
}

void MackiePeer::onSurfaceBytes(const std::vector<std::uint8_t>& bytes) {
    for (const auto& message : split(bytes)) {
        {
            std::lock_guard lock(mutex_);
            if (!installed_)
                return;
            // Recording comes before handling and so also keeps messages that get no reply; at
            // 100000 messages the record stops growing.
            if (recording_ && received_.size() < 100000)
                received_.push_back(message);
        }
        deliver(handle(message));
    }
}

// Builds the redraw in stages: the upper row alone, both rows, or everything. A full dump has six
// messages for each strip with a track, plus the two rows and the master fader: three tracks in
// the window give 2 + 18 + 1 = 21.
std::vector<Message> MackiePeer::dump(bool rowsOnly, bool upperOnly) {
    const auto model = logic_->snapshot();
    std::vector<Message> out;
    int start;
    {
        std::lock_guard lock(mutex_);
        start = windowStart_;
    }
    std::string upper, lower;
    for (int k = 0; k < 8; ++k) {
        const auto index = static_cast<std::size_t>(start + k);
        if (index < model.tracks.size()) {
            upper += cellName(model.tracks[index].name);
            lower +=
                cellName(std::to_string(static_cast<int>(std::lround(model.tracks[index].volume))) + "dB");
        } else {
            upper += std::string(7, ' ');
            lower += std::string(7, ' ');
        }
    }
    out.push_back(lcd(0, upper));
    if (upperOnly)
        return out;
    out.push_back(lcd(56, lower));
    if (rowsOnly)
        return out;
    std::lock_guard lock(mutex_);
    for (int k = 0; k < 8; ++k) {
        const auto index = static_cast<std::size_t>(start + k);
        if (index >= model.tracks.size())
            continue;
        const auto& track = model.tracks[index];
        auto fader = faderPositions_.find(track.id);
        // A position the surface has sent is returned exactly; the volume is converted only for a
        // track whose fader it has not moved.
        const int value = fader != faderPositions_.end() ? fader->second : faderFromDecibels(track.volume);
        out.push_back({static_cast<std::uint8_t>(0xE0 + k), static_cast<std::uint8_t>(value & 0x7F),
                       static_cast<std::uint8_t>((value >> 7) & 0x7F)});
        auto pan = panPositions_.find(track.id);
        out.push_back({0xB0, static_cast<std::uint8_t>(0x30 + k),
                       ringValue(pan != panPositions_.end() ? pan->second : track.pan)});
        out.push_back(
            {0x90, static_cast<std::uint8_t>(0x08 + k), static_cast<std::uint8_t>(track.solo ? 0x7F : 0)});
        out.push_back(
            {0x90, static_cast<std::uint8_t>(0x10 + k), static_cast<std::uint8_t>(track.mute ? 0x7F : 0)});
        out.push_back(
            {0x90, static_cast<std::uint8_t>(0x00 + k), static_cast<std::uint8_t>(track.arm ? 0x7F : 0)});
        out.push_back({0x90, static_cast<std::uint8_t>(0x18 + k),
                       static_cast<std::uint8_t>(track.selected ? 0x7F : 0)});
    }
    out.push_back({0xE8, static_cast<std::uint8_t>(masterPosition_ & 0x7F),
                   static_cast<std::uint8_t>((masterPosition_ >> 7) & 0x7F)});
    return out;
}

// Acts on one message and returns the reply; an empty result means no answer. A strip becomes a
// track by adding the window's start, so strip 2 with the window at 8 is the track at index 10.
std::vector<Message> MackiePeer::handle(const Message& m) {
    if (m.size() == 7 && std::equal(header, header + 5, m.begin()) && m[5] == 0x00)
        return dump(false, false);
    if (m.size() < 3)
        return {};
    const std::uint8_t kind = m[0] & 0xF0;
    int start;
    {
        std::lock_guard lock(mutex_);
        start = windowStart_;
    }
    const auto model = logic_->snapshot();
    const int count = static_cast<int>(model.tracks.size());
    if (kind == 0xE0) {
        const int strip = m[0] & 0x0F;
        // The low seven bits come first: E2 3B 78 is strip 2 at 59 + 120 * 128 = 15419.
        const int value = m[1] | (m[2] << 7);
        // Strip 8 is the master fader. It changes no track, so its position is only kept here, for
        // masterLevel and later dumps.
        if (strip == 8) {
            std::lock_guard lock(mutex_);
            masterPosition_ = value;
            return {m};
        }
        const int index = start + strip;
        if (strip > 7 || index >= count)
            return {};
        // The id is carried into mutate rather than the index, because the tracks may have changed
        // since the snapshot.
        const auto id = model.tracks[static_cast<std::size_t>(index)].id;
        {
            std::lock_guard lock(mutex_);
            faderPositions_[id] = value;
        }
        logic_->mutate([&](Model& model) {
            for (auto& t : model.tracks)
                if (t.id == id)
                    t.volume = decibelsFromFader(value);
        });
        return {m};
    }
    if (kind == 0xB0 && m[1] >= 0x10 && m[1] <= 0x17) {
        const int strip = m[1] - 0x10;
        const int index = start + strip;
        if (index >= count)
            return {};
        const auto& track = model.tracks[static_cast<std::size_t>(index)];
        const int ticks = m[2] & 0x3F;
        // Bit 0x40 means a turn to the left and the low six bits count ticks, fifteen of which
        // make 64 pan units. 0x43 is three ticks left, -12.8: from the centre the track gets -13
        // and the ring shows 5.
        const double step = (m[2] & 0x40 ? -1.0 : 1.0) * ticks * 64.0 / 15.0;
        double pan;
        {
            std::lock_guard lock(mutex_);
            auto it = panPositions_.find(track.id);
            pan = std::clamp((it != panPositions_.end() ? it->second : track.pan) + step, -64.0, 63.0);
            // Kept unrounded so that small turns add up: rounding after each one would make
            // fifteen single ticks to the right stop at 60 instead of reaching the limit of 63.
            panPositions_[track.id] = pan;
        }
        const auto id = track.id;
        logic_->mutate([&](Model& model) {
            for (auto& t : model.tracks)
                if (t.id == id)
                    t.pan = static_cast<int>(std::lround(pan));
        });
        return {{0xB0, static_cast<std::uint8_t>(0x30 + strip), ringValue(pan)}};
    }
    if (kind != 0x90 || m[2] == 0)
        return {}; // releases do nothing
    const std::uint8_t note = m[1];
    if (note == 0x2E || note == 0x2F) {
        // Keeps the last window full. With 20 tracks Bank Right goes 0, 8, 12 and stays there, and
        // Bank Left goes from 12 to 4 and then 0. With eight tracks or fewer the last start is 0.
        const int lastStart = std::max(0, count - 8);
        const int target = note == 0x2F ? std::min(start + 8, lastStart) : std::max(start - 8, 0);
        bool silent;
        {
            std::lock_guard lock(mutex_);
            windowStart_ = target;
            silent = bankRedrawSilent_;
        }
        if (silent)
            return {};
        // At either end the row is redrawn unchanged; a move redraws everything.
        return target == start ? dump(true, true) : dump(false, false);
    }
    if (note <= 0x1F) {
        // The low three bits give the strip and the next two the button row: note 0x13 is strip 3,
        // row 2, so mute.
        const int strip = note & 0x07;
        const int index = start + strip;
        if (index >= count)
            return {};
        const auto id = model.tracks[static_cast<std::size_t>(index)].id;
        const int group = note >> 3; // 0 rec, 1 solo, 2 mute, 3 select
        bool lit = false;
        logic_->mutate([&](Model& model) {
            for (auto& t : model.tracks) {
                // Runs before the id test because every other track has to lose its selection.
                if (group == 3)
                    t.selected = t.id == id;
                if (t.id != id)
                    continue;
                if (group == 0)
                    lit = t.arm = !t.arm;
                if (group == 1)
                    lit = t.solo = !t.solo;
                if (group == 2)
                    lit = t.mute = !t.mute;
                if (group == 3)
                    lit = true;
            }
        });
        std::vector<Message> out;
        // Selecting one track deselects the rest, so the other seven select LEDs are put out
        // explicitly.
        if (group == 3)
            for (int k = 0; k < 8; ++k)
                if (k != strip)
                    out.push_back({0x90, static_cast<std::uint8_t>(0x18 + k), 0x00});
        out.push_back({0x90, note, static_cast<std::uint8_t>(lit ? 0x7F : 0x00)});
        return out;
    }
    static const std::map<std::uint8_t, std::string> automation{
        {0x4A, "Read"}, {0x4B, "Write"}, {0x4C, "Trim"}, {0x4D, "Touch"}, {0x4E, "Latch"}};
    if (auto it = automation.find(note); it != automation.end()) {
        logic_->mutate([&](Model& model) {
            for (auto& t : model.tracks)
                if (t.selected)
                    t.automation = it->second;
        });
        std::optional<Dialog> alert;
        {
            std::lock_guard lock(mutex_);
            alert = automationAlert_;
        }
        // The mode is already set when the dialog appears, and the button still lights.
        // automationAlert_ was only copied, so the next press raises the dialog again.
        if (alert)
            logic_->showDialog(*alert);
        return {{0x90, note, 0x7F}};
    }
    switch (note) {
    case 0x5E:
        logic_->transportCommand("play");
        break;
    case 0x5D:
        logic_->transportCommand("stop");
        break;
    case 0x5F:
        logic_->transportCommand("record");
        break;
    case 0x56:
        logic_->mutate([](Model& model) { model.transport.cycle = !model.transport.cycle; });
        break;
    default:
        return {};
    }
    return {{0x90, note, 0x7F}};
}

void MackiePeer::deliver(std::vector<Message> messages) {
    if (messages.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        // Silence is tested first, so silenced replies do not use up the drop count.
        if (silent_)
            return;
        // The count is spent on single messages: a count of 2 takes the first two of a
        // three-message reply and lets the third through.
        while (dropCount_ > 0 && !messages.empty()) {
            messages.erase(messages.begin());
            --dropCount_;
        }
        if (messages.empty())
            return;
        if (delay_ > 0) {
            pending_.push_back({now() + delay_, std::move(messages)});
            return;
        }
    }
    sendNow(messages);
}

void MackiePeer::pump() {
    std::vector<Reply> due;
    {
        std::lock_guard lock(mutex_);
        const double t = now();
        // Stops at the first reply that is not due, so queued replies never overtake one another.
        while (!pending_.empty() && pending_.front().due <= t) {
            due.push_back(std::move(pending_.front()));
            pending_.pop_front();
        }
    }
    for (const auto& reply : due)
        sendNow(reply.messages);
}

void MackiePeer::sendNow(const std::vector<Message>& messages) {
    platform::MIDIPortRef output;
    {
        std::lock_guard lock(mutex_);
        output = output_;
    }
    if (!output)
        return;
    for (std::size_t i = 0; i < midi_->numberOfDestinations(); ++i) {
        auto destination = midi_->destination(i);
        auto name = midi_->stringProperty(destination, platform::midiproperty::name);
        if (!name || *name != portName)
            continue;
        for (const auto& message : messages) {
            // Each message travels as a packet of its own in a send of its own, whereas burst puts
            // many into one list.
            platform::MIDIPacket packet{0, message};
            midi_->send(output, destination, std::span<const platform::MIDIPacket>(&packet, 1));
        }
    }
}

// Sends past deliver, so silence, drops and delay have no effect. burst(2, 10) makes two packets
// of 30 bytes, each with rings 0 to 7 and then 0 and 1 again, all at the centre position.
void MackiePeer::burst(std::size_t packets, std::size_t perPacket) {
    std::vector<platform::MIDIPacket> list;
    for (std::size_t p = 0; p < packets; ++p) {
        platform::MIDIPacket packet;
        for (std::size_t k = 0; k < perPacket; ++k) {
            packet.data.push_back(0xB0);
            packet.data.push_back(static_cast<std::uint8_t>(0x30 + (k % 8)));
            packet.data.push_back(0x16);
        }
        list.push_back(std::move(packet));
    }
    platform::MIDIPortRef output;
    {
        std::lock_guard lock(mutex_);
        output = output_;
    }
    for (std::size_t i = 0; i < midi_->numberOfDestinations(); ++i) {
        auto destination = midi_->destination(i);
        auto name = midi_->stringProperty(destination, platform::midiproperty::name);
        if (name && *name == portName)
            midi_->send(output, destination, list);
    }
}

void MackiePeer::sendFeedback(std::vector<std::uint8_t> bytes) {
    sendNow({std::move(bytes)});
}

} // namespace corvane::simlogic
