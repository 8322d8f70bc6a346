// What a run that writes gives back at its end. Each cycle puts back what it wrote, but some leave
// side effects no cycle owns: a rename that selects its track, the playhead where a motion cycle
// stopped it, a Play that landed after its cycle gave up or after the child answered at its
// deadline. The run reads the transport and the selection before its first write and, after its
// last, puts back what moved, each write proven by a read taken once every earlier write has ended;
// what it cannot put back (a selection of none or several tracks) it names.

#include "Corvane/Qualification/Transport/QualificationJudgementReading.hpp"
#include "Corvane/Qualification/Transport/QualificationRecipeSupport.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

#include <algorithm>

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

/// The selected rows with the references they carry; none when a selected row carries none.
std::optional<std::vector<QualificationTransport::FoundState::SelectedRow>> selectedRows(const SelectionReading& reading) {
    std::vector<QualificationTransport::FoundState::SelectedRow> rows;
    for (const auto row : reading.selected) {
        const auto& ref = reading.refs[std::size_t(row)];
        if (!ref || ref->empty()) return std::nullopt;
        rows.push_back({row, *ref});
    }
    return rows;
}

std::string describedRows(const std::vector<std::int64_t>& rows) {
    if (rows.empty()) return "no track";
    std::string text = rows.size() == 1 ? "track " : "tracks ";
    for (std::size_t i = 0; i < rows.size(); ++i)
        text += (i == 0 ? "" : i + 1 == rows.size() ? " and " : ", ") + std::to_string(rows[i]);
    return text;
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

/// True for the child's refusal of a write while an earlier one still holds its mutation gate: nothing
/// was written, and the earlier write has not ended.
bool refusedWhileBusy(const std::string& text) {
    auto root = Reading::parseObject(text);
    return root && Reading::text(*root, "error") == std::optional<std::string>("mutating_operation_in_progress");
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
        if (auto selection = selectionOf(*text)) found.selection = selectedRows(*selection);
    return found;
}

std::vector<std::string> QualificationTransport::stillRunningRequests(const QualificationSubprocessSession& session) {
    // A mutating call the child answered at its own deadline: its answer says the work was not stopped.
    std::vector<std::string> running;
    for (const auto& frame : session.framesTranscript()) {
        if (frame.direction != QualificationWireFrame::Direction::response) continue;
        auto root = Reading::parseObject(frame.payload);
        const json* result = root ? Reading::object(*root, "result") : nullptr;
        const json* content = result ? Reading::array(*result, "content") : nullptr;
        if (!content) continue;
        for (const auto& item : *content) {
            if (!item.is_object() || Reading::text(item, "type") != std::optional<std::string>("text")) continue;
            auto text = Reading::text(item, "text");
            auto answer = text ? Reading::parseObject(*text) : std::nullopt;
            if (answer && Reading::text(*answer, "error") == std::optional<std::string>("operation_timeout") &&
                Reading::boolean(*answer, "underlying_operation_stopped") == false) {
                const auto id = Reading::number(*root, "id");
                running.push_back(frame.operationID + " (request " + (id ? std::to_string(std::int64_t(*id)) : "?") +
                                  ", still running after its deadline answer)");
            }
            break;
        }
    }
    return running;
}

std::optional<std::string> QualificationTransport::giveBackFoundState(QualificationSubprocessSession& session,
                                                                      const FoundState& found,
                                                                      const std::vector<std::string>& unanswered) const {
    using namespace run_restore;
    using Clock = QualificationSubprocessSession::Clock;
    std::int64_t id = 700100;
    auto read = [&](const std::string& uri, const std::string& label) {
        id = session.firstUnwrittenID(id);
        auto text = readRefreshed(session, id, uri, label);
        id += 2;
        return text;
    };
    // Writes the run gave up on, or the child answered at its deadline while they still ran, may land
    // after any reading: until the child takes a write again (the earlier one has ended), no reading is
    // the last word.
    std::vector<std::string> pending = unanswered;
    for (auto& running : stillRunningRequests(session)) pending.push_back(std::move(running));
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(lateAnswerWait));
    // The answer is not judged: only the read that follows decides. A write the child refused because an
    // earlier one still runs was not made and goes again; false when the wait ran out first.
    auto write = [&](const std::string& tool, const std::string& command, const json& params, const std::string& label) {
        for (;;) {
            id = session.firstUnwrittenID(id);
            auto sent = callTool(id++, tool, command, params, label, std::nullopt, session);
            auto text = sent ? textContent(label, sent->content) : Result<std::string>(std::unexpected(sent.error()));
            if (!text || !refusedWhileBusy(*text)) return true;
            if (Clock::now() >= deadline) return false;
            pause(std::chrono::milliseconds(250));
        }
    };
    auto stillPending = [&](const std::string& label, const std::string& what) {
        return label + ": " + joined(pending) + " may still land, and the child took no write before the wait ran out; " + what;
    };

    if (found.playing == false) {
        // The stop that the child takes comes after every earlier write, a late Play included.
        if (!pending.empty() && !write("logic_transport", "stop", json::object(), "run_restore.stop"))
            return stillPending("run_restore.stop", "the transport cannot be proven stopped");
        auto now = read(kTransport, "run_restore.readback");
        if (!now) return "run_restore.readback: " + now.error().description();
        auto current = transportOf(*now);
        if (current.playing != false) {
            if (!write("logic_transport", "stop", json::object(), "run_restore.stop"))
                return stillPending("run_restore.stop", "the transport cannot be proven stopped");
            auto stopped = read(kTransport, "run_restore.stop_readback");
            if (stopped) current = transportOf(*stopped);
            if (current.playing != false)
                return std::string("run_restore.stop_readback: the transport this run started still plays after stop");
        }
        if (found.position) {
            if (current.position != found.position) {
                if (!write("logic_transport", "goto_position", json{{"position", *found.position}}, "run_restore.position"))
                    return stillPending("run_restore.position", "the playhead cannot be put back");
                auto back = read(kTransport, "run_restore.position_readback");
                const auto position = back ? transportOf(*back).position : std::nullopt;
                if (position != found.position)
                    return "run_restore.position_readback: the playhead is at " + position.value_or("an unread position") +
                           ", expected " + *found.position + " where the run found it";
            }
        }
    }

    if (found.selection) {
        const auto& rows = *found.selection;
        std::vector<std::int64_t> foundRows;
        for (const auto& row : rows) foundRows.push_back(row.row);
        auto now = read(kTracks, "run_restore.readback");
        auto selection = now ? selectionOf(*now) : std::nullopt;
        if (!selection) return std::string("run_restore.readback: logic://tracks did not report its rows");
        auto carries = [&](const FoundState::SelectedRow& row) {
            return std::size_t(row.row) < selection->refs.size() && selection->refs[std::size_t(row.row)] == row.ref;
        };
        // The rows, not their references: a reference the child issues again for the same track may differ.
        const bool same = selection->selected == foundRows;
        if (!same && rows.size() != 1)
            // A select makes one row the selection: none, or several, cannot be made that way.
            return "run_restore.selection: the run found " + describedRows(foundRows) + " selected and leaves " +
                   describedRows(selection->selected) + " selected; one track at a time cannot give that selection back";
        if (!same) {
            const auto& found1 = rows.front();
            const std::string rowText = std::to_string(found1.row);
            // Only the row that still carries the found track's reference is selected by its index.
            if (!carries(found1))
                return "run_restore.readback: track " + rowText + " no longer carries its reference; selection withheld";
            if (!write("logic_tracks", "select", json{{"index", found1.row}}, "run_restore.selection"))
                return stillPending("run_restore.selection", "the selection cannot be given back");
            auto back = read(kTracks, "run_restore.selection_readback");
            auto restored = back ? selectionOf(*back) : std::nullopt;
            if (!restored || restored->selected != std::vector<std::int64_t>{found1.row})
                return "run_restore.selection_readback: track " + rowText + " did not regain the selection the run found";
        }
    }
    return std::nullopt;
}

} // namespace corvane
