// The write-and-restore cycle's shared frame (refreshed reads, the refusal test) and the track
// field recipe: one real write of the probe value, proved by an independent read, written back and
// proved again. A cleanup runs only where the write may have landed on the same track, and only
// while a fresh reading still shows the probe value there.

#include "Corvane/Qualification/Transport/QualificationJudgementReading.hpp"
#include "Corvane/Qualification/Transport/QualificationRecipeSupport.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

namespace corvane {

using json = nlohmann::json;
namespace Reading = QualificationJudgementReading;
using QualificationRecipeSupport::first220;
using QualificationRecipeSupport::violation;
using QualificationRecipeSupport::writeTimeout;

namespace {

// Written to whichever field is under test, and also the mark by which cleanUpTrackField
// recognises a value this cycle left behind.
const std::string& kProbeValue = QualificationRecipeSupport::probeName;

} // namespace

// A state, when present, outranks success: state "B" with success false is not a failure here.
// Text that is not a JSON object, or that carries neither key, counts as a failure, so an unclear
// answer never passes for an accepted write.
bool QualificationTransport::responseReportsFailure(std::string_view text) {
    auto payload = Reading::parseObject(text);
    if (!payload) return true;
    if (auto state = Reading::text(*payload, "state")) return *state == "C";
    if (auto success = Reading::boolean(*payload, "success")) return !*success;
    return true;
}

// Spends two request ids, id for the refresh and id + 1 for the read. Callers space their own ids
// by this, which is why a write following a read at n uses n + 2.
QualificationTransport::Result<std::string> QualificationTransport::readRefreshed(QualificationSubprocessSession& session,
                                                                                  std::int64_t id, const std::string& uri,
                                                                                  const std::string& label) const {
    // The refresh only makes the read fresher; whatever it answers, the read goes on.
    if (auto refreshed = callTool(id, "logic_system", "refresh_cache", json::object(), label + ".refresh", std::nullopt, session))
        (void)textContent(label + ".refresh", refreshed->content);
    auto contents = readResource(id + 1, uri, label, std::nullopt, session);
    if (!contents) return std::unexpected(contents.error());
    // Only the first content entry is considered, and it must carry the requested uri, so an
    // answer about another resource is not taken for this one.
    if (contents->empty() || contents->front().uri != uri || !contents->front().text)
        return std::unexpected(violation(label + ": missing readback content"));
    return *contents->front().text;
}

QualificationTransport::Result<std::string>
QualificationTransport::readRefreshedTransportState(QualificationSubprocessSession& session, std::int64_t id,
                                                    const std::string& label) const {
    return readRefreshed(session, id, "logic://transport/state", label);
}

// Returns the value and reference of one row together with the whole resource text. The recipe
// compares the first two and stores the text in its record as evidence.
QualificationTransport::Result<QualificationTransport::TrackReading>
QualificationTransport::readRefreshedTrack(QualificationSubprocessSession& session, std::int64_t id, std::int64_t index,
                                           const std::string& field, const std::string& label) const {
    auto text = readRefreshed(session, id, "logic://tracks", label);
    if (!text) return std::unexpected(text.error());
    // With exceptions turned off, the parser marks bad input as discarded, so it comes back as a
    // labelled violation like the other failures here.
    const json parsed = json::parse(*text, nullptr, false);
    if (parsed.is_discarded()) return std::unexpected(violation(label + ": logic://tracks is not JSON"));
    auto shortfall = [&] {
        return std::unexpected(violation(label + ": logic://tracks did not report " + field + " and a unique track_ref for track " +
                                         std::to_string(index)));
    };
    auto row = dataRow(parsed, index);
    if (!row) return shortfall();
    auto value = Reading::text(*row, field);
    auto ref = Reading::text(*row, "track_ref");
    if (!value || !ref || ref->empty()) return shortfall();
    // The count includes the row itself, so 1 means unique and 2 means another track shares the
    // reference. Since later writes address the track by this reference alone, a shared one could
    // reach the wrong track. Indexing a const json needs the key to exist, so this loop must stay
    // behind the dataRow check.
    std::size_t sharing = 0;
    for (const auto& other : parsed["data"]) sharing += Reading::text(other, "track_ref") == ref ? 1 : 0;
    if (sharing != 1) return shortfall();
    return TrackReading{*value, *ref, std::move(*text)};
}

// Tries up to four times and reports nothing, so the caller still returns the error that led here.
// Each attempt takes five ids: two for the preflight, one for the write, two for the readback.
// Starting at n + 905, the attempts begin at n + 905, n + 910, n + 915 and n + 920.
void QualificationTransport::cleanUpTrackField(QualificationSubprocessSession& session, std::int64_t firstID,
                                               const OperationSpec& spec, const std::string& field,
                                               const TrackReading& before) const {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::int64_t m = firstID + 5 * attempt;
        auto preflight = readRefreshedTrack(session, m, 0, field, "phase_b.cleanup_preflight");
        // Repeated before each write, because the track may have changed since the last look. If
        // the field no longer shows the probe value, writing the old value could overwrite
        // something this cycle did not put there.
        if (!preflight || preflight->trackRef != before.trackRef || preflight->value != kProbeValue) return;
        (void)callTool(m + 2, std::string(rawValue(spec.tool)), spec.command,
                       json{{"target_ref", before.trackRef}, {field, before.value}}, "phase_b.cleanup", writeTimeout(spec), session);
        auto after = readRefreshedTrack(session, m + 3, 0, field, "phase_b.cleanup_readback");
        // Another attempt follows only if the same track is readable and still lacks its old
        // value. A restored field, a lost reading or a changed reference ends the cleanup.
        if (!after || after->trackRef != before.trackRef || after->value == before.value) return;
    }
}

// The ids run in a fixed order: n and n + 1 read the starting state, n + 2 writes, n + 3 and n + 4
// read back, n + 5 restores, n + 6 and n + 7 read again. Cleanup ids start past n + 900, clear of
// these.
QualificationTransport::Result<QualificationTransport::RecipeOutcome>
QualificationTransport::runTrackFieldRecipe(QualificationSubprocessSession& session, std::int64_t n, const OperationSpec& spec,
                                            const std::string& field) const {
    const std::string operation(rawValue(spec.id));
    const std::string tool(rawValue(spec.tool));
    auto pre = readRefreshedTrack(session, n, 0, field, "phase_b.pre_state");
    if (!pre) return std::unexpected(pre.error());
    // Stopping here also means the saved value differs from the probe value, which
    // cleanUpTrackField needs in order to tell an unrestored field from a restored one.
    if (pre->value == kProbeValue)
        return std::unexpected(violation("phase_b.pre_state: the track already carries the probe value — an earlier run left it "
                                         "behind and this cycle cannot tell a move from a no-op"));

    auto written = callTool(n + 2, tool, spec.command, json{{"target_ref", pre->trackRef}, {field, kProbeValue}},
                            "phase_b.mutation", writeTimeout(spec), session);
    if (!written) return std::unexpected(written.error());
    auto mutation = textContent("phase_b.mutation", written->content);
    if (!mutation) return std::unexpected(mutation.error());
    // The answer is only a first filter. An accepted write still has to show up in the readback
    // below.
    if (responseReportsFailure(*mutation))
        return std::unexpected(violation("phase_b.mutation: " + operation + " refused the real request: " + first220(*mutation)));

    auto readback = readRefreshedTrack(session, n + 3, 0, field, "phase_b.readback");
    if (!readback) return std::unexpected(readback.error());
    // The reading at index 0 now belongs to another track, so its value says nothing about the one
    // that was written.
    if (readback->trackRef != pre->trackRef)
        return std::unexpected(violation("phase_b.readback: track identity changed; inverse and cleanup withheld"));
    // The write was accepted but has not shown up, and it may still land. The cleanup takes a
    // fresh reading and writes only if the probe value has appeared by then.
    if (readback->value != kProbeValue) {
        cleanUpTrackField(session, n + 905, spec, field, *pre);
        return std::unexpected(
            violation("phase_b.readback: " + field + " is " + readback->value + ", expected the probe value"));
    }

    auto restored = callTool(n + 5, tool, spec.command, json{{"target_ref", pre->trackRef}, {field, pre->value}},
                             "phase_b.restore", writeTimeout(spec), session);
    // A failed call and an answer without text are folded into one result, so both take the same
    // cleanup path below.
    Result<std::string> restore = restored ? textContent("phase_b.restore", restored->content)
                                           : Result<std::string>(std::unexpected(restored.error()));
    if (!restore) {
        cleanUpTrackField(session, n + 906, spec, field, *pre);
        return std::unexpected(restore.error());
    }
    // The last reading showed the probe value on this track, so a refused restore probably leaves
    // it there and the cleanup tries again.
    if (responseReportsFailure(*restore)) {
        cleanUpTrackField(session, n + 906, spec, field, *pre);
        return std::unexpected(violation("phase_b.restore: " + operation + " refused the restore: " + first220(*restore)));
    }

    auto back = readRefreshedTrack(session, n + 6, 0, field, "phase_b.restore_readback");
    if (!back) return std::unexpected(back.error());
    if (back->trackRef != pre->trackRef)
        return std::unexpected(violation("phase_b.restore_readback: track identity changed; cleanup withheld"));
    // An accepted restore is not taken as proof: the field must read exactly as it did before the
    // write.
    if (back->value != pre->value) {
        cleanUpTrackField(session, n + 908, spec, field, *pre);
        return std::unexpected(
            violation("phase_b.restore_readback: " + field + " is " + back->value + ", expected " + pre->value));
    }
    // Keeps the full texts rather than the extracted values, so the judgements can parse them
    // again on their own. This recipe makes no staging move, so the last two fields stay empty.
    QualificationMutationRestoreRecord record{operation, pre->text, *mutation, readback->text, *restore, back->text,
                                              std::nullopt, std::nullopt};
    // The second value is the next unused id of the main sequence, from which the caller can
    // continue.
    return RecipeOutcome{std::move(record), n + 8};
}

} // namespace corvane
