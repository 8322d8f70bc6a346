/*
 * Moves the single simulated project between memory and a .logicx package, and swaps or closes it.
 * Opening and creating build a complete new Model and move it into place, carrying over what
 * belongs to the running application. Saving works on a copy and changes the live model only once
 * the files are written. Public methods lock the mutex and render after a change; the methods
 * ending in Locked expect the lock to be held already and leave rendering to the caller.
 */
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <locale>
#include <sstream>

// The project as a document: new, open, save (the package on disk) and close. AppleScript, the
// workspace and the File menu all come here.

namespace corvane::simlogic {

// What isn't copied here falls back to the Model defaults, so dialogs, menus and undo history of
// the earlier project are gone afterwards.
void SimulatedLogicPro::Impl::newProjectLocked() {
    Model fresh;
    fresh.application = model.application;
    fresh.ui.frontmost = model.ui.frontmost;
    // Numbering goes on from the old model, so an id handed out for the earlier project doesn't
    // come back for another object.
    fresh.nextId = model.nextId;
    fresh.project.name = "Untitled";
    // An empty path marks a project that was never saved: saveProject without a path refuses it,
    // and so does closeProject when asked to save changes.
    fresh.project.path.clear();
    Track t;
    t.name = "Audio 1";
    t.type = TrackType::audio;
    t.selected = true;
    fresh.tracks.push_back(t);
    fresh.assignIds();
    model = std::move(fresh);
}

// The files a Logic Pro package holds beside its project data, so a saved project passes the same
// package checks and metadata reads as one written by Logic Pro.
bool SimulatedLogicPro::Impl::writePackageFiles(const std::filesystem::path& package, const Model& saved) {
    // Directories that already exist are no error here, so saving over an earlier package works.
    std::error_code ec;
    std::filesystem::create_directories(package / "Resources", ec);
    if (ec) return false;
    std::filesystem::create_directories(package / "Alternatives" / "000", ec);
    if (ec) return false;
    auto write = [](const std::filesystem::path& file, const std::string& text) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        return static_cast<bool>(out);
    };
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<plist version=\"1.0\">\n<dict>\n";
    const std::string footer = "</dict>\n</plist>\n";
    // The defaults stand for whatever sscanf can't read: "3/8" gives 3 and 8, while an empty
    // signature stays 4/4.
    int numerator = 4, denominator = 4;
    std::sscanf(saved.project.signature.c_str(), "%d/%d", &numerator, &denominator);
    std::ostringstream tempo;
    // The classic locale keeps the decimal point a dot, as in 120.5, whatever locale the process
    // runs in.
    tempo.imbue(std::locale::classic());
    tempo << saved.project.tempo;
    // NumberOfTracks is the real track count unless the scene sets savedTrackCount, which lets the
    // metadata disagree with the tracks.
    std::string meta = header + "<key>BeatsPerMinute</key><real>" + tempo.str() + "</real>\n" +
                       "<key>LastSavedFrom</key><string>Logic Pro " + saved.application.version +
                       "</string>\n" + "<key>NumberOfTracks</key><integer>" +
                       std::to_string(saved.project.savedTrackCount.value_or(static_cast<int>(saved.tracks.size()))) +
                       "</integer>\n" +
                       "<key>SampleRate</key><integer>" + std::to_string(saved.project.sampleRate) +
                       "</integer>\n" + "<key>SongSignatureDenominator</key><integer>" +
                       std::to_string(denominator) + "</integer>\n" +
                       "<key>SongSignatureNumerator</key><integer>" + std::to_string(numerator) +
                       "</integer>\n" + footer;
    std::string info = header + "<key>LastSavedFrom</key><string>Logic Pro " + saved.application.version +
                       "</string>\n" + footer;
    // The chain stops at the first file that fails, so later ones may be absent after a false.
    return write(package / "Resources" / "ProjectInformation.plist", info) &&
           write(package / "Alternatives" / "000" / "MetaData.plist", meta) &&
           write(package / "Alternatives" / "000" / "ProjectData", "simulated project data\n");
}

// Without a requested path the project's own is used. Only absolute paths are taken, and the
// suffix is added where it is absent: "/tmp/Song" is saved as "/tmp/Song.logicx" and the project
// is then named "Song".
bool SimulatedLogicPro::Impl::saveLocked(const std::optional<std::string>& requested) {
    std::string target = requested ? *requested : model.project.path;
    if (target.empty() || target.front() != '/') return false;
    std::filesystem::path p(target);
    if (p.extension() != ".logicx") p += ".logicx";
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    if (ec) return false;
    // This comes before the copy, so that what it changes in the model reaches the saved scene as
    // well.
    settlePlayhead();
    // The new path and name go into the copy first, because the scene file has to state them while
    // a failed save must leave the live project's path, name and dirty flag as they were.
    Model copy = model;
    copy.project.path = p.string();
    copy.project.name = p.stem().string();
    {
        std::ofstream out(p / "simulated-project.json", std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << dumpScene(copy);
        if (!out) return false;
    }
    if (!writePackageFiles(p, copy)) return false;
    // Rewriting files inside an existing package doesn't touch the directory's own time, so it is
    // set by hand. A failure here is ignored, as the content is already written.
    std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now(), ec);
    model.project.path = copy.project.path;
    model.project.name = copy.project.name;
    model.project.dirty = false;
    return true;
}

// The first path read after an open with the "perturb" fault finds a different project in front;
// the flag is cleared, so the swap happens once per open. The inner block ends the lock before
// frontDocument takes it again.
std::optional<SimulatedLogicPro::DocumentInfo> SimulatedLogicPro::frontDocumentForPathRead() {
    {
        std::lock_guard lock(impl_->mutex);
        auto& m = impl_->model;
        if (m.application.running && m.project.open && m.application.perturbPending) {
            // Another project came to the front after the open.
            m.application.perturbPending = false;
            m.project.path = m.application.perturbProjectPath;
            m.project.name = std::filesystem::path(m.project.path).stem().string();
            impl_->render();
        }
    }
    return frontDocument();
}

std::optional<SimulatedLogicPro::DocumentInfo> SimulatedLogicPro::frontDocument() const {
    std::lock_guard lock(impl_->mutex);
    const auto& m = impl_->model;
    if (!m.application.running || !m.project.open) return std::nullopt;
    return DocumentInfo{m.project.path, m.project.name};
}

// The simulation holds one project at most, hence 0 or 1.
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
    // The suffix is compared in lower case, so "Song.LOGICX" opens too, but the package must be an
    // existing directory given by an absolute path.
    if (path.empty() || path.front() != '/' || ext != ".logicx" || !std::filesystem::is_directory(p, ec)) return false;
    std::optional<Model> stored;
    // The scene is read before the lock is taken, which keeps file access out of the locked part.
    // A package whose scene can't be loaded opens as a project with one track.
    if (auto loaded = loadSceneFile(p / "simulated-project.json")) stored = std::move(*loaded);
    std::lock_guard lock(impl_->mutex);
    if (!impl_->model.application.running || impl_->model.application.openFault == "refuse") return false;
    Model next;
    if (stored) {
        next = std::move(*stored);
        next.nextId = impl_->model.nextId;
        // Ids stored in the file could equal ones already in use, so they are cleared and
        // assignIds numbers them on from the current nextId.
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
    // The application's state and faults outlive the project, so the values stored in the package
    // are discarded.
    next.application = impl_->model.application;
    next.application.perturbPending = next.application.openFault == "perturb";
    next.ui.frontmost = impl_->model.ui.frontmost;
    // Symbolic links are resolved for the path only; the name below comes from the path as it was
    // asked for. If resolving fails, the path given is kept.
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
    // This case is caught ahead of saveLocked, which would return a bare false, so the caller gets
    // the exact reason.
    if (!path && impl_->model.project.path.empty())
        return std::unexpected(std::string("the front document has never been saved"));
    if (!impl_->saveLocked(path)) return std::unexpected(std::string("the project package could not be written"));
    impl_->render();
    return {};
}

// Returns false when nothing is open or a wanted save fails, and the project then stays open. With
// "ask" and unsaved changes it returns true although the project is still open, since only the
// question has been put up. Any other word, or a project without changes, closes at once.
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
    // Only the open flag is cleared; tracks and path stay in the model, and readers such as
    // frontDocument check the flag first.
    m.project.open = false;
    m.windows.markerList = false;
    impl_->stopPlaying();
    impl_->render();
    return true;
}

} // namespace corvane::simlogic
