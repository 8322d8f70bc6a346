/*
 * Exports one track of the open project as MIDI and hands back the parsed document, writing it to
 * a new file too when a destination is given. One observation of the session is bound to a single
 * track, and what the project looks like later is compared with that observation or with the copy
 * that holds a temporary name. When the track's name is shared, the track is renamed under a lease
 * before the export panel runs, and once the lease is held its restoration is attempted before any
 * result or failure is returned. The exported bytes go through a temporary file, are reduced to
 * the one track by name, and reach the destination only after the final checks have passed.
 */
#include "Corvane/Export/MIDI/MIDITrackFileExport.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"

namespace corvane {

// Only the two unconfirmed rename cases append detail, so text stored in detail for another kind
// does not show up here.
std::string MIDITrackFileExport::Failure::description() const {
    switch (kind) {
    case Case::ambiguousTarget:
        return "Several tracks carry the target track's name";
    case Case::temporaryRenameUnavailable:
        // The verified rename renames only the track that is selected alone, so a client learns the cure.
        return "A temporary track rename is not available for this target: the rename is made only on the one "
               "selected track. Select the target track alone, then retry";
    case Case::temporaryRenamePreparationUnconfirmed:
        return "The temporary track rename could not be confirmed: " + detail;
    case Case::temporaryRenameRestorationUnconfirmed:
        return "The restoration of the temporary track rename could not be confirmed: " + detail;
    case Case::invalidDestination:
        return "The export destination is not a usable absolute .mid path";
    case Case::destinationExists:
        return "The export destination already exists";
    case Case::unboundProject:
        return "The project reference is not bound to the open project";
    case Case::incompleteTrackPopulation:
        // The export navigates nothing, so what it cannot see stays unread until the user shows it.
        return "The track list could not be read completely: hidden tracks or closed track stacks kept it from "
               "being read in full. Show the hidden tracks and open the track stacks, then retry";
    case Case::staleTarget:
        return "The track reference no longer resolves to the same track";
    case Case::exportCancelled:
        return "The export was cancelled";
    case Case::unreadableArtifact:
        return "The exported MIDI file could not be read";
    }
    return "MIDI export failed";
}

// The visitor has one overload per alternative of Error, so a new alternative does not compile
// until it is given a text here.
std::string MIDITrackFileExport::describe(const Error& error) {
    struct Describe {
        std::string operator()(const Failure& f) const { return f.description(); }
        std::string operator()(const TaskCancelled&) const { return "The request was cancelled"; }
        std::string operator()(const SMFReader::ReaderError& e) const { return e.description(); }
        std::string operator()(const SMFReader::TrackExtractionError& e) const { return e.description(); }
        std::string operator()(const MIDITrackExportPanel::Failure& e) const { return e.text; }
        std::string operator()(const OtherFailure& e) const { return e.description; }
    };
    return std::visit(Describe{}, error);
}

namespace MIDITrackFileExport {

namespace {

namespace fs = std::filesystem;
using F = Failure::Case;

// The unexpected value converts to whichever expected type the calling function returns, so one
// helper serves functions with different results.
std::unexpected<Failure> fail(F kind) {
    return std::unexpected(Failure::of(kind));
}

// These identifiers end up inside the primaryFailure text by way of primaryText, unlike the
// sentences of description, which are meant for reading.
std::string_view caseName(F kind) {
    switch (kind) {
    case F::ambiguousTarget:
        return "ambiguousTarget";
    case F::temporaryRenameUnavailable:
        return "temporaryRenameUnavailable";
    case F::temporaryRenamePreparationUnconfirmed:
        return "temporaryRenamePreparationUnconfirmed";
    case F::temporaryRenameRestorationUnconfirmed:
        return "temporaryRenameRestorationUnconfirmed";
    case F::invalidDestination:
        return "invalidDestination";
    case F::destinationExists:
        return "destinationExists";
    case F::unboundProject:
        return "unboundProject";
    case F::incompleteTrackPopulation:
        return "incompleteTrackPopulation";
    case F::staleTarget:
        return "staleTarget";
    case F::exportCancelled:
        return "exportCancelled";
    case F::unreadableArtifact:
        return "unreadableArtifact";
    }
    return "staleTarget";
}

// The text a restoration reports of the failure that ended the export: its case and payload.
std::string primaryText(const Error& error) {
    struct Text {
        std::string operator()(const Failure& f) const {
            std::string text(caseName(f.kind));
            // Indices take precedence over detail, and a failure with neither gives the bare case
            // name. An ambiguousTarget with indices 2 and 5 becomes "ambiguousTarget(2, 5)".
            if (!f.collidingTrackIndices.empty()) {
                text += "(";
                for (std::size_t i = 0; i < f.collidingTrackIndices.size(); ++i)
                    text += (i ? ", " : "") + std::to_string(f.collidingTrackIndices[i]);
                text += ")";
            } else if (!f.detail.empty()) {
                text += "(" + f.detail + ")";
            }
            return text;
        }
        std::string operator()(const TaskCancelled&) const { return "cancelled"; }
        std::string operator()(const SMFReader::ReaderError& e) const { return e.description(); }
        std::string operator()(const SMFReader::TrackExtractionError& e) const { return e.description(); }
        std::string operator()(const MIDITrackExportPanel::Failure& e) const {
            return "unavailable(" + e.text + ")";
        }
        std::string operator()(const OtherFailure& e) const { return e.description; }
    };
    return std::visit(Text{}, error);
}

// Names match only byte for byte: "Bass" and "bass" differ, and so do two Unicode spellings of the
// same accented letter.
bool byteEqual(const std::string& a, const std::string& b) {
    return a == b;
}

} // namespace

// The result describes the path only at the moment of the check. The export runs in between, so
// writeNewFile decides again, with an exclusive create, whether the path is still free.
std::expected<fs::path, Failure> validatedDestination(const std::string& path) {
    // The system calls stop at the first NUL, so a path containing one would be checked and
    // created under a shorter name than the one given.
    if (!path.starts_with("/") || path.find('\0') != std::string::npos)
        return fail(F::invalidDestination);
    const fs::path url(path);
    std::string extension = url.extension().string();
    // Folding the case lets "/tmp/Take.MID" through. A bare "/tmp/.mid" is refused, because
    // std::filesystem reads a leading dot as part of the stem and reports no extension.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".mid")
        return fail(F::invalidDestination);
    struct stat parent {};
    // stat follows links, so a parent that is a link to a directory is accepted. A missing parent
    // is refused and not created.
    if (::stat(url.parent_path().c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode))
        return fail(F::invalidDestination);
    // Anything at the path, a dangling link included, is in the way; only "no such item" is new.
    struct stat item {};
    if (::lstat(path.c_str(), &item) == 0)
        return fail(F::destinationExists);
    if (errno != ENOENT)
        return fail(F::invalidDestination);
    return url;
}

// Works on the observation alone and asks nothing of the live session, so callers pair it with
// isCurrent. It is run on the first observation, the renamed one, the one after the panel and the
// restored one, which holds them all to the same rules.
std::expected<BoundTarget, Failure> bindTarget(const Observation& observation,
                                               const std::string& projectReference,
                                               const std::string& targetReference) {
    if (projectReference.empty() || observation.projectReference != projectReference ||
        !observation.projectPath || !observation.projectPath->starts_with("/") ||
        observation.projectPath->find('\0') != std::string::npos)
        return fail(F::unboundProject);
    // A track that was not read could carry the target's name, so a partial list can't show that
    // the name is unique.
    if (observation.coverage != SessionPopulationObservation::Coverage::complete)
        return fail(F::incompleteTrackPopulation);
    std::vector<std::size_t> carrying;
    for (std::size_t i = 0; i < observation.tracks.size(); ++i)
        if (observation.tracks[i].reference && *observation.tracks[i].reference == targetReference)
            carrying.push_back(i);
    // Tracks without a reference are passed over. No match means the track is gone, and two
    // matches would leave the choice open, so both end as stale.
    if (targetReference.empty() || carrying.size() != 1)
        return fail(F::staleTarget);
    // The position is the place in the tracks vector, while track.index is the number the track
    // itself reports. exportTrack needs the position to edit its copy of the observation.
    BoundTarget bound{carrying.front(), observation.tracks[carrying.front()], {}};
    if (bound.track.index < 0)
        return fail(F::staleTarget);
    std::vector<std::int64_t> indices;
    for (const auto& track : observation.tracks)
        indices.push_back(track.index);
    // Sorting puts equal indices next to each other: 0, 2, 1, 2 becomes 0, 1, 2, 2 and is refused.
    // Without distinct indices, a list of colliding tracks would not tell which tracks are meant.
    std::sort(indices.begin(), indices.end());
    if (std::adjacent_find(indices.begin(), indices.end()) != indices.end())
        return fail(F::staleTarget);
    // The track is later picked out of the exported file by its name, so a nameless track can't be
    // bound.
    if (bound.track.name.empty())
        return fail(F::staleTarget);
    // The target counts itself, so a unique name yields one index. With "Bass" at 0, "Keys" at 1
    // and "Bass" at 2, binding either "Bass" yields 0 and 2.
    for (const auto& track : observation.tracks)
        if (byteEqual(track.name, bound.track.name))
            bound.collidingIndices.push_back(track.index);
    std::sort(bound.collidingIndices.begin(), bound.collidingIndices.end());
    return bound;
}

// Draws again while a track already has the name, because the rename helps only if the new name is
// unique in the list.
std::string makeTemporaryName(const std::vector<Track>& tracks) {
    while (true) {
        std::string uuid = makeRandomUUIDString();
        std::transform(uuid.begin(), uuid.end(), uuid.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        std::string name = "CRVQX-" + uuid;
        if (std::none_of(tracks.begin(), tracks.end(),
                         [&](const Track& t) { return byteEqual(t.name, name); }))
            return name;
    }
}

std::expected<std::vector<std::uint8_t>, Failure> readArtifact(const fs::path& path) {
    // O_NONBLOCK keeps the open from hanging if the path is a FIFO, and O_NOFOLLOW makes it fail
    // if the last component is a link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(F::unreadableArtifact);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Checking the descriptor and not the path ensures that the file tested is the very one read
    // below.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return fail(F::unreadableArtifact);
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal that interrupts the read before any data arrived is no error, so the same
            // read is tried again.
            if (errno == EINTR)
                continue;
            return fail(F::unreadableArtifact);
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

// Creates the file, writes all bytes, syncs and closes, and reports success only when each step
// has succeeded. The error text names the step that failed.
std::expected<void, Error> writeNewFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    auto failure = [&](const std::string& what, int code) {
        return std::unexpected(
            Error{OtherFailure{"destination " + what + " failed: " + std::strerror(code)}});
    };
    // O_CREAT with O_EXCL makes the existence test and the creation one step, so a file that
    // appeared since validatedDestination is never overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return failure("create", errno);
    struct stat created {};
    // When the identity can't be read, abandon has nothing to compare with and leaves the path
    // alone.
    const bool known = ::fstat(fd, &created) == 0;
    // A failed write leaves no truncated file at the user's path: only the file this call created goes.
    auto abandon = [&](const std::string& what, int code) {
        struct stat now {};
        // Device and inode together identify a file, so another file that has meanwhile taken this
        // path is not removed.
        if (known && ::lstat(path.c_str(), &now) == 0 && now.st_dev == created.st_dev &&
            now.st_ino == created.st_ino)
            ::unlink(path.c_str());
        ::close(fd);
        return failure(what, code);
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // errno is copied into the argument before abandon runs, since lstat, unlink and close
            // may each change it.
            return abandon("write", errno);
        }
        // write may accept less than it was offered: if 60 of 100 bytes are taken, the next round
        // starts at offset 60 with 40 left.
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0)
        return abandon("sync", errno);
    // This goes through failure and not abandon, which would close the same descriptor a second
    // time.
    if (::close(fd) != 0)
        return failure("close", errno);
    return {};
}

namespace {

// Keeps references to the arguments of exportTrack and copies none of them, so it must not outlive
// that call.
struct Run {
    const std::string& projectReference;
    const std::string& targetReference;
    const Operations& ops;

    // A supplied callback replaces the default checkpoint entirely. The checkpoint returns a value
    // when the request is cancelled, hence has_value.
    bool cancelled() const {
        if (ops.cancelled)
            return ops.cancelled();
        return SessionPopulationObservation::checkPopulationAcquisitionCancellation().has_value();
    }
    // Both the failure and the success restoration come through here, so a supplied runRestoration
    // wraps either one.
    TemporaryRenameRestoration restore(const TemporaryRenameLease& lease) const {
        if (ops.runRestoration)
            return ops.runRestoration(lease.restore);
        return lease.restore();
    }

    // An absent residual means that the track's present name is not known. An absent primary means
    // that the export itself had succeeded and only the restoration failed.
    Failure restorationUnconfirmed(const TemporaryRenameLease& lease, std::optional<std::string> residual,
                                   std::string detail, std::optional<std::string> primary) const {
        Failure f = Failure::of(F::temporaryRenameRestorationUnconfirmed);
        f.nameBeforeRename = lease.originalName;
        f.temporaryName = lease.temporaryName;
        f.residualName = std::move(residual);
        f.detail = std::move(detail);
        f.primaryFailure = std::move(primary);
        return f;
    }

    // The failure restoration: what the run ends with once a lease was held and `primary` ended it.
    ProviderError afterFailure(const TemporaryRenameLease& lease, const Error& primary) const {
        // Cancellation is not consulted here: even when primary is a cancellation, the user's
        // track name still has to be put back.
        auto outcome = restore(lease);
        if (outcome.kind == RestorationKind::refused)
            return Error{
                restorationUnconfirmed(lease, outcome.residualName, outcome.detail, primaryText(primary))};
        // A restoration that was not refused still has to prove itself: the target must bind
        // again, carry its original name and be current.
        auto bound = bindTarget(outcome.observation, projectReference, targetReference);
        if (!bound || bound->track.name != lease.originalName || !ops.isCurrent(outcome.observation)) {
            std::optional<std::string> residual;
            if (bound)
                residual = bound->track.name;
            return Error{restorationUnconfirmed(lease, residual, "restored target was not current",
                                                primaryText(primary))};
        }
        // A failed preparation already has fields for the outcome of the cleanup, so it is
        // returned in its own form with the status raised to restored. Other failures are wrapped
        // below.
        if (const auto* f = std::get_if<Failure>(&primary);
            f && f->kind == F::temporaryRenamePreparationUnconfirmed) {
            Failure restored = *f;
            restored.residualName = lease.originalName;
            restored.cleanupStatus = TemporaryRenameCleanupStatus::restored;
            return Error{restored};
        }
        return RestoredTemporaryRenameFailure{lease.originalName, lease.temporaryName, lease.originalName,
                                              primary};
    }

    // Covers both an unsettled rename, where no lease is held, and a lease that fails its checks.
    // The status tells how far the cleanup got.
    Failure preparationUnconfirmed(const BoundTarget& bound, const std::string& temporaryName,
                                   std::optional<std::string> residual, TemporaryRenameCleanupStatus status,
                                   std::string detail) const {
        Failure f = Failure::of(F::temporaryRenamePreparationUnconfirmed);
        f.nameBeforeRename = bound.track.name;
        f.temporaryName = temporaryName;
        f.residualName = std::move(residual);
        f.cleanupStatus = status;
        f.detail = std::move(detail);
        return f;
    }
};

} // namespace

// The order matters: refusals that need no change to the project come first, then the rename, the
// panel, the reading, the restoration, and the destination file last.
std::expected<Result, ProviderError> exportTrack(const std::string& projectReference,
                                                 const std::string& targetReference,
                                                 const std::optional<std::string>& destinationPath,
                                                 bool allowTemporaryRename, const Operations& ops) {
    const Run run{projectReference, targetReference, ops};
    auto failed = [](Error e) { return std::unexpected(ProviderError{std::move(e)}); };

    std::optional<fs::path> destination;
    if (destinationPath) {
        // Checked before the session is observed, so an unusable path fails before a track is
        // renamed or the panel opened.
        auto valid = validatedDestination(*destinationPath);
        if (!valid)
            return failed(valid.error());
        destination = *valid;
    }
    auto initial = ops.observe();
    if (!initial)
        return failed(initial.error());
    auto bound = bindTarget(*initial, projectReference, targetReference);
    if (!bound)
        return failed(bound.error());
    if (!ops.isCurrent(*initial))
        return failed(Failure::of(F::staleTarget));
    if (run.cancelled())
        return failed(TaskCancelled{});

    // What the session must still look like after the panel has run. It becomes the renamed
    // observation once a lease is verified, while initial stays unchanged for the comparison after
    // the restoration.
    Observation expected = *initial;
    std::string exportName = bound->track.name;
    std::optional<TemporaryRenameLease> lease;
    if (bound->collidingIndices.size() >= 2) {
        Failure shared = Failure::of(F::ambiguousTarget);
        shared.collidingTrackIndices = bound->collidingIndices;
        if (!allowTemporaryRename)
            return failed(shared);
        // Only the kind changes, so the client still receives the colliding indices together with
        // the advice on how to proceed.
        shared.kind = F::temporaryRenameUnavailable;
        if (!ops.acquireTemporaryRename)
            return failed(shared);
        const std::string temporaryName = makeTemporaryName(initial->tracks);
        auto acquisition = ops.acquireTemporaryRename(*initial, targetReference, temporaryName);
        if (!acquisition)
            return failed(acquisition.error());
        switch (acquisition->kind) {
        // Nothing was written to the project, so there is no name to restore and the plain refusal
        // is enough.
        case TemporaryRenameAcquisition::Kind::refusedBeforeWrite:
            return failed(shared);
        // The rename may have taken effect, yet no lease is used here, so the name last seen and
        // the cleanup status are passed on to the client.
        case TemporaryRenameAcquisition::Kind::unsettled:
            return failed(run.preparationUnconfirmed(*bound, temporaryName, acquisition->residualName,
                                                     acquisition->cleanupStatus, acquisition->detail));
        case TemporaryRenameAcquisition::Kind::acquired:
            break;
        }
        if (!acquisition->lease)
            return failed(Failure::of(F::staleTarget));
        lease = std::move(acquisition->lease);
        Observation renamed = *initial;
        // The one permitted difference. If anything else in the lease's observation departs from
        // initial, the comparison below refuses it.
        renamed.tracks[bound->position].name = temporaryName;
        // The lease is held from here on, so a refusal restores the name first. The unconfirmed
        // status given here is replaced by afterFailure when the restoration succeeds.
        auto refuse = [&](const std::string& detail) {
            return std::unexpected(run.afterFailure(
                *lease, run.preparationUnconfirmed(*bound, temporaryName, lease->temporaryName,
                                                   TemporaryRenameCleanupStatus::unconfirmed, detail)));
        };
        if (lease->originalName != bound->track.name || lease->temporaryName != temporaryName ||
            !(lease->observation == renamed))
            return refuse("temporary rename observation mismatch");
        auto rebound = bindTarget(lease->observation, projectReference, targetReference);
        if (!rebound)
            return std::unexpected(run.afterFailure(*lease, rebound.error()));
        // The target must have kept its place and index, and the only track with the temporary
        // name must be the target itself, so the collision is gone.
        if (rebound->position != bound->position || rebound->track.index != bound->track.index ||
            rebound->track.name != temporaryName ||
            rebound->collidingIndices != std::vector{bound->track.index})
            return refuse("temporary rename was not current");
        if (!ops.isCurrent(lease->observation))
            return refuse("temporary rename was not current");
        expected = lease->observation;
        exportName = temporaryName;
    }
    // The exit for failures while a lease may be held. The plain failed is used only where there
    // is no lease or its restoration has already been attempted.
    auto endWith = [&](Error error) -> std::unexpected<ProviderError> {
        if (lease)
            return std::unexpected(run.afterFailure(*lease, error));
        return std::unexpected(ProviderError{std::move(error)});
    };

    auto made = ops.makeTemporaryFile ? ops.makeTemporaryFile()
                                      : ExportTemporaryFiles::makeTemporaryMIDIFileInPrivateDirectory();
    // The rename may already be in place, so even this early failure leaves through endWith.
    if (!made)
        return endWith(OtherFailure{"temporary export file: " + made.error().message()});
    const auto file = *made;
    // Every path from here removes the temporary file (and its directory) before the run ends.
    struct Removal {
        const ExportTemporaryFiles::TemporaryExportFile* file;
        // Clearing the pointer makes a second call do nothing, so the destructor is harmless after
        // an explicit removal.
        void now() {
            if (file)
                ExportTemporaryFiles::remove(*file);
            file = nullptr;
        }
        ~Removal() { now(); }
    } removal{&file};

    // Called on the spot, so that each failure inside comes out at one place, where the file is
    // removed and the name restored.
    auto extracted =
        [&]() -> std::expected<std::pair<SMFReader::Document, std::vector<std::uint8_t>>, Error> {
        if (!expected.projectPath)
            return std::unexpected(Error{Failure::of(F::unboundProject)});
        if (auto exported = ops.exportPanel(file, *expected.projectPath); !exported)
            return std::unexpected(exported.error());
        if (run.cancelled())
            return std::unexpected(Error{TaskCancelled{}});
        // A closed panel does not show that the project stayed the same, so the state is proven
        // again before the file is read.
        if (!ops.isCurrent(expected))
            return std::unexpected(Error{Failure::of(F::staleTarget)});
        auto after = ops.observe();
        if (!after)
            return std::unexpected(after.error());
        if (auto again = bindTarget(*after, projectReference, targetReference); !again)
            return std::unexpected(Error{again.error()});
        // Compares the whole observation and not just the target: a change to another track during
        // the export also makes the result stale.
        if (!(*after == expected))
            return std::unexpected(Error{Failure::of(F::staleTarget)});
        // The second observation takes time of its own, so both are asked again once it has been
        // compared.
        if (!ops.isCurrent(expected) || !ops.isCurrent(*after))
            return std::unexpected(Error{Failure::of(F::staleTarget)});
        if (run.cancelled())
            return std::unexpected(Error{TaskCancelled{}});
        auto bytes = readArtifact(file.fileURL);
        if (!bytes)
            return std::unexpected(Error{bytes.error()});
        // The lookup goes by name, which works because exportName belongs to one track by now: its
        // own name if unique, otherwise the temporary one.
        auto single = SMFReader::extractTrack(exportName, *bytes);
        if (!single) {
            if (const auto* reader = std::get_if<SMFReader::ReaderError>(&single.error()))
                return std::unexpected(Error{*reader});
            return std::unexpected(Error{std::get<SMFReader::TrackExtractionError>(single.error())});
        }
        // Parses the reduced bytes and not the full export, so the returned document and the file
        // at the destination describe the same single track.
        auto document = SMFReader::parse(*single);
        if (!document)
            return std::unexpected(Error{document.error()});
        return std::pair{std::move(*document), std::move(*single)};
    }();
    if (!extracted) {
        // Removes the file before the restoration begins. Left to the destructor, it would stay on
        // disk until the restoration had finished.
        removal.now();
        return endWith(extracted.error());
    }
    auto& [document, single] = *extracted;

    if (!lease) {
        // The last chance to cancel before something appears at the user's path.
        if (run.cancelled())
            return failed(TaskCancelled{});
        if (destination)
            if (auto written = writeNewFile(*destination, single); !written)
                return failed(written.error());
        return Result{std::move(document), std::nullopt};
    }

    // The success restoration.
    auto outcome = run.restore(*lease);
    // The destination is still untouched here, so a failed restoration leaves no exported file
    // there. There is no primary failure to report, because the extraction succeeded.
    if (outcome.kind == RestorationKind::refused)
        return failed(run.restorationUnconfirmed(*lease, outcome.residualName, outcome.detail, std::nullopt));
    auto restored = bindTarget(outcome.observation, projectReference, targetReference);
    // Without a bound track its present name is unknown, so no residual is given. The next check
    // has a bound track and reports the name it read.
    if (!restored)
        return failed(run.restorationUnconfirmed(*lease, std::nullopt, "restored target was not current",
                                                 std::nullopt));
    if (restored->track.name != lease->originalName || !ops.isCurrent(outcome.observation))
        return failed(run.restorationUnconfirmed(*lease, restored->track.name,
                                                 "restored target was not current", std::nullopt));
    // For failures after a confirmed restoration: the client learns that the name is back as well
    // as why the export still ended.
    auto restoredFailure = [&](Error primary) {
        return std::unexpected(ProviderError{RestoredTemporaryRenameFailure{
            lease->originalName, lease->temporaryName, lease->originalName, primary}});
    };
    // The name being back is not enough: the whole session must equal the observation made before
    // the rename, so a track added meanwhile ends the export as stale.
    if (!(outcome.observation == *initial))
        return restoredFailure(Failure::of(F::staleTarget));
    if (run.cancelled())
        return restoredFailure(TaskCancelled{});
    // Written after the restoration, so a write that fails here leaves the project with its
    // original name.
    if (destination)
        if (auto written = writeNewFile(*destination, single); !written)
            return restoredFailure(written.error());
    return Result{std::move(document),
                  TemporaryRenameReport{lease->originalName, lease->temporaryName, "restored"}};
}

} // namespace MIDITrackFileExport

} // namespace corvane
