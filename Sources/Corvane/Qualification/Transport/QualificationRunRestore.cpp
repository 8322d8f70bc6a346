// What a run that writes gives back at its end. Each cycle puts back what it wrote, but some leave
// side effects no cycle owns: a rename that selects its track, the playhead where a motion cycle
// stopped it, a Play that landed after its cycle gave up. The run reads the transport and the
// selection before its first write and, after its last, puts back what moved, each write proven by
// a read.

#include "Corvane/Qualification/Transport/QualificationJudgementReading.hpp"
#include "Corvane/Qualification/Transport/QualificationRecipeSupport.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

namespace corvane {

using json = nlohmann::json;
namespace Reading = QualificationJudgementReading;

namespace run_restore {

const std::string kTracks = "logic://tracks";
const std::string kTransport = "logic://transport/state";

struct TransportReading {
    std::optional<bool> playing;
    std::optional<std::string> position;
};

TransportReading transportOf(const std::string& text) {
    TransportReading reading;
    auto root = Reading::parseObject(text);
    if (!root) return reading;
    if (auto state = QualificationTransport::dataState(*root)) {
        reading.playing = Reading::boolean(*state, "isPlaying");
        reading.position = Reading::text(*state, "position");
    }
    return reading;
}

struct SelectionReading {
    std::vector<std::int64_t> selected;
    std::vector<std::optional<std::string>> refs;
};

std::optional<SelectionReading> selectionOf(const std::string& text) {
    auto root = Reading::parseObject(text);
    const json* rows = root ? Reading::array(*root, "data") : nullptr;
    if (!rows || !Reading::allObjects(*rows)) return std::nullopt;
    SelectionReading reading;
    for (std::size_t i = 0; i < rows->size(); ++i) {
        if (Reading::boolean((*rows)[i], "isSelected") == true) reading.selected.push_back(std::int64_t(i));
        reading.refs.push_back(Reading::text((*rows)[i], "track_ref"));
    }
    return reading;
}

} // namespace run_restore

QualificationTransport::FoundState QualificationTransport::readFoundState(QualificationSubprocessSession& session) const {
    using namespace run_restore;
    FoundState found;
    if (auto text = readRefreshed(session, session.firstUnwrittenID(700000), kTransport, "run_restore.found_state")) {
        auto transport = transportOf(*text);
        found.playing = transport.playing;
        found.position = transport.position;
    }
    if (auto text = readRefreshed(session, session.firstUnwrittenID(700002), kTracks, "run_restore.found_state"))
        if (auto selection = selectionOf(*text); selection && selection->selected.size() == 1) {
            const auto row = selection->selected.front();
            if (auto ref = selection->refs[std::size_t(row)]; ref && !ref->empty()) {
                found.selectedRow = row;
                found.selectedRef = *ref;
            }
        }
    return found;
}

std::optional<std::string> QualificationTransport::giveBackFoundState(QualificationSubprocessSession& session,
                                                                      const FoundState& found) const {
    using namespace run_restore;
    std::int64_t id = 700100;
    auto read = [&](const std::string& uri, const std::string& label) {
        id = session.firstUnwrittenID(id);
        auto text = readRefreshed(session, id, uri, label);
        id += 2;
        return text;
    };
    // The answer is not judged: only the read that follows decides.
    auto write = [&](const std::string& tool, const std::string& command, const json& params, const std::string& label) {
        id = session.firstUnwrittenID(id);
        if (auto sent = callTool(id++, tool, command, params, label, std::nullopt, session)) (void)textContent(label, sent->content);
    };

    if (found.playing == false) {
        auto now = read(kTransport, "run_restore.readback");
        if (!now) return "run_restore.readback: " + now.error().description();
        auto current = transportOf(*now);
        if (current.playing != false) {
            write("logic_transport", "stop", json::object(), "run_restore.stop");
            auto stopped = read(kTransport, "run_restore.stop_readback");
            if (stopped) current = transportOf(*stopped);
            if (current.playing != false)
                return std::string("run_restore.stop_readback: the transport this run started still plays after stop");
        }
        if (found.position) {
            if (current.position != found.position) {
                write("logic_transport", "goto_position", json{{"position", *found.position}}, "run_restore.position");
                auto back = read(kTransport, "run_restore.position_readback");
                const auto position = back ? transportOf(*back).position : std::nullopt;
                if (position != found.position)
                    return "run_restore.position_readback: the playhead is at " + position.value_or("an unread position") +
                           ", expected " + *found.position + " where the run found it";
            }
        }
    }

    if (found.selectedRow && found.selectedRef) {
        const auto row = *found.selectedRow;
        const std::string rowText = std::to_string(row);
        auto now = read(kTracks, "run_restore.readback");
        auto selection = now ? selectionOf(*now) : std::nullopt;
        if (!selection) return std::string("run_restore.readback: logic://tracks did not report its rows");
        if (selection->selected != std::vector<std::int64_t>{row}) {
            // Only the row that still carries the found track's reference is selected by its index.
            if (std::size_t(row) >= selection->refs.size() || selection->refs[std::size_t(row)] != found.selectedRef)
                return "run_restore.readback: track " + rowText + " no longer carries its reference; selection withheld";
            write("logic_tracks", "select", json{{"index", row}}, "run_restore.selection");
            auto back = read(kTracks, "run_restore.selection_readback");
            auto restored = back ? selectionOf(*back) : std::nullopt;
            if (!restored || restored->selected != std::vector<std::int64_t>{row})
                return "run_restore.selection_readback: track " + rowText + " did not regain the selection the run found";
        }
    }
    return std::nullopt;
}

} // namespace corvane
