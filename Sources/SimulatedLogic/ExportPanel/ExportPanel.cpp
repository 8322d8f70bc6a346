/*
 * Simulates the audio export panel from its menu leaf to the files it writes. The state lives in
 * model.exportPanel: the menu action opens the panel, selection writes set its columns and folder,
 * and the buttons close it, with Export writing tones first. Rendering draws that state anew from
 * the real folders, and later actions are matched to it by the keys used there. Reads of the
 * window list also drive it, since they count down a late panel and the progress window. Faults
 * from the scene bend single steps along this path.
 */
#include "SimulatedLogic/ExportPanel/ExportPanel.hpp"

#include "Platform/Files/Volumes.hpp"
#include "SimulatedLogic/MIDIExportPanel/MIDIExportPanel.hpp"
#include "SimulatedLogic/SceneMembers.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

// File > Export > All Tracks as Audio Files…: the leaf opens the panel on AXPick only. The panel is a
// dialog with six pop-ups (the titled one shows the chosen folder's name, one shows "One File per
// Track"), a sidebar outline with one row per volume (AXSelectedRows settable), a column browser
// (AXList columns of AXGroup cells, each holding an AXTextField with the item's AXURL, listed from
// the real folder without hidden names; a settable AXSelectedChildren opens the next column), and
// Export and Cancel, whose AXValue answers "no value". Export writes one short tone per populated
// track into the chosen folder, closes the panel and shows a window titled "Logic Pro" for a number
// of window-list reads; Cancel closes the panel.

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;

namespace {

// The second panel's key begins with the first one's, so a single startsWith test on kExportPanel
// covers both. The progress window's key doesn't begin with it and has to be tested by itself.
const std::string kExportPanel = "exportpanel";
const std::string kExportPanelSecond = "exportpanel2";
const std::string kExportProgress = "exportprogress";
// The leaf is keyed by its English title in every language; only the shown text is translated.
const std::string kExportLeaf = "Export/menu/All Tracks as Audio Files\u2026";

// Per language: Export, the leaf, One File per Track, Cancel.
const std::map<std::string, std::array<const char*, 4>, std::less<>>& exportPanelLabels() {
    // The position in a row ties a translation to its English word, so each row must keep the
    // order of the "en" row.
    static const std::map<std::string, std::array<const char*, 4>, std::less<>> labels = {
        {"en", {"Export", "All Tracks as Audio Files\u2026", "One File per Track", "Cancel"}},
        {"ko", {"내보내기", "모든 트랙을 오디오 파일로\u2026", "트랙당 하나의 파일", "취소"}},
        {"ja", {"書き出す", "すべてのトラックをオーディオファイルとして\u2026", "トラックごとに1ファイル", "キャンセル"}},
        {"de", {"Exportieren", "Alle Spuren als Audiodateien \u2026", "Eine Datei pro Spur", "Abbrechen"}},
        {"es", {"Exportar", "Todas las pistas como archivos de audio\u2026", "Un archivo por pista", "Cancelar"}},
        {"fr", {"Exporter", "Toutes les pistes en fichiers audio\u2026", "Un fichier par piste", "Annuler"}},
        {"it", {"Esporta", "Tutte le tracce come file audio\u2026", "Un file per traccia", "Annulla"}},
        {"pt", {"Exportar", "Todas as Pistas como Arquivos de \u00c1udio\u2026", "Um Arquivo por Pista", "Cancelar"}},
        {"zh_CN", {"导出", "所有轨道为音频文件\u2026", "每个轨道一个文件", "取消"}},
        {"zh_TW", {"輸出", "所有音軌為音訊檔案\u22ef", "每個音軌一個檔案", "取消"}},
        // A language no label set of the server holds.
        {"cs", {"Exportovat", "V\u0161echny stopy jako zvukov\u00e9 soubory\u2026", "Jeden soubor na stopu", "Zru\u0161it"}},
    };
    return labels;
}

// Works byte by byte, so a space becomes %20 and an "é" in UTF-8 becomes %C3%A9; slashes stay. The
// unsigned char matters: with a signed one, bytes above 127 would give isalnum and the hex table
// negative values.
std::string exportPanelFileURL(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> exportPanelPathOfURL(const std::string& url) {
    const std::string scheme = "file://";
    if (!url.starts_with(scheme)) return std::nullopt;
    std::string path;
    for (std::size_t i = scheme.size(); i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size()) {
            path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
        } else {
            path += url[i];
        }
    }
    return path;
}

// Collects the volumes of the system root, the project's folder, the temporary folder, the home
// folder and the scene's extra paths, each volume once. The order matters: a sidebar row is known
// only by its index, and exportPanelWriteValue builds this list again to turn the index back into
// a volume.
std::vector<platform::Volume> exportPanelVolumes(const Model& m) {
    std::vector<std::string> paths = {"/"};
    if (!m.project.path.empty()) paths.push_back(std::filesystem::path(m.project.path).parent_path().string());
    std::error_code error;
    paths.push_back(std::filesystem::temp_directory_path(error).string());
    if (const char* home = std::getenv("HOME")) paths.emplace_back(home);
    for (const auto& path : m.exportPanel.volumePaths) paths.push_back(path);
    std::vector<platform::Volume> volumes;
    for (const auto& path : paths) {
        const auto volume = platform::volumeOfPath(path);
        if (volume && std::ranges::find(volumes, *volume) == volumes.end()) volumes.push_back(*volume);
    }
    return volumes;
}

// The names the browser shows of a folder: sorted, without hidden names.
std::vector<std::string> exportPanelListing(const Model& m, const std::string& directory) {
    std::vector<std::string> paths;
    std::error_code error;
    // With the error code a folder that can't be opened gives an empty listing instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".")) continue;
        if (std::ranges::find(m.exportPanel.faults.hiddenNames, name) != m.exportPanel.faults.hiddenNames.end()) continue;
        paths.push_back(entry.path().string());
    }
    // Directory iteration has no fixed order. Sorting goes by bytes, so "Zoo" comes before
    // "apple".
    std::ranges::sort(paths);
    return paths;
}

std::string exportPanelShownName(const std::string& folder) {
    if (folder.empty()) return {};
    // The root has no file name of its own, so the volume's name stands in; "/Users/me/Music"
    // simply shows "Music".
    if (folder == "/") return platform::volumeDisplayName("/");
    return std::filesystem::path(folder).filename().string();
}

// Draws a complete panel under the given key, so calling it with two keys gives two panels showing
// the same shared state.
void renderOneExportPanel(ViewBuilder& b, const Model& m, const std::string& key, double x, double y) {
    const auto& p = m.exportPanel;
    // The unmeasuredLabels fault changes the language of the Export and Cancel buttons only; the
    // pop-ups keep the interface's own.
    const std::string language = p.faults.unmeasuredLabels ? "cs" : b.ctx.language;
    NodeSpec& w = b.add(key, "AXWindow", rect(x, y, 760, 480));
    w.attributes["AXTitle"] = AXValue(std::string("Open"));
    w.attributes["AXSubrole"] = AXValue("AXDialog");
    w.attributes["AXModal"] = AXValue(true);
    b.child("app", key);
    // The first two values follow the chosen folder and the language; the other four are fixed
    // text that nothing here changes.
    const std::array<std::string, 6> popUpValues = {exportPanelShownName(p.folder), exportPanelLabel("One File per Track", b.ctx.language),
                                                    "Wave", "24-bit", "48 kHz", "Interleaved"};
    for (std::size_t i = 0; i < popUpValues.size(); ++i) {
        const std::string pk = key + "/popup/" + std::to_string(i);
        // The sixth pop-up starts at y + 170 and is 24 high, so the row of pop-ups ends at y +
        // 194, just above the sidebar and browser at y + 200.
        NodeSpec& n = b.add(pk, "AXPopUpButton", rect(x + 20, y + 20 + 30.0 * static_cast<double>(i), 300, 24));
        n.attributes["AXValue"] = AXValue(popUpValues[i]);
        if (i == 0) n.attributes["AXTitle"] = AXValue(b.L("Where"));
        n.actions = {"AXPress"};
        b.child(key, pk);
    }
    const std::string sidebar = key + "/sidebar";
    b.add(sidebar, "AXScrollArea", rect(x + 20, y + 200, 160, 220));
    b.child(key, sidebar);
    NodeSpec& outline = b.add(sidebar + "/outline", "AXOutline", rect(x + 20, y + 200, 160, 220));
    outline.settable = {"AXSelectedRows"};
    b.child(sidebar, sidebar + "/outline");
    const auto volumes = exportPanelVolumes(m);
    std::vector<std::string> selectedRows;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const std::string row = sidebar + "/outline/row/" + std::to_string(i);
        b.add(row, "AXRow", rect(x + 20, y + 200 + 20.0 * static_cast<double>(i), 160, 20));
        b.child(sidebar + "/outline", row);
        b.add(row + "/cell", "AXCell");
        b.child(row, row + "/cell");
        NodeSpec& text = b.add(row + "/cell/text", "AXStaticText");
        text.attributes["AXValue"] = AXValue(volumes[i].name);
        b.child(row + "/cell", row + "/cell/text");
        // The selected volume is the one whose root fills the first column. Right after the panel
        // opens there are no columns, so no row is selected.
        if (!p.columns.empty() && p.columns.front() == volumes[i].root) selectedRows.push_back(row);
    }
    b.node(sidebar + "/outline").elementListRefs["AXSelectedRows"] = selectedRows;
    const std::string browser = key + "/browser";
    b.add(browser, "AXBrowser", rect(x + 190, y + 200, 550, 220));
    b.child(key, browser);
    for (std::size_t c = 0; c < p.columns.size(); ++c) {
        const std::string column = browser + "/column/" + std::to_string(c);
        NodeSpec& list = b.add(column, "AXList", rect(x + 190 + 180.0 * static_cast<double>(c), y + 200, 180, 220));
        list.settable = {"AXSelectedChildren"};
        b.child(browser, column);
        std::vector<std::string> selected;
        // The folder is read again at each render, so the browser follows changes on disk.
        const auto listing = exportPanelListing(m, p.columns[c]);
        for (std::size_t i = 0; i < listing.size(); ++i) {
            // A cell is keyed by the item it shows, so it keeps its identity while the folder gains or
            // loses other items (a shared folder such as the temporary one changes all the time).
            const std::string cell = column + "/cell/" + std::filesystem::path(listing[i]).filename().string();
            b.add(cell, "AXGroup");
            b.child(column, cell);
            NodeSpec& field = b.add(cell + "/field", "AXTextField");
            field.attributes["AXValue"] = AXValue(std::filesystem::path(listing[i]).filename().string());
            field.attributes["AXURL"] = AXValue(platform::AXURL{exportPanelFileURL(listing[i])});
            b.child(cell, cell + "/field");
            // An item is selected when the next column shows it. This compares whole path strings,
            // which works because exportPanelWriteValue stores the path decoded from the cell's
            // own URL. The last column has no successor and so no selection.
            if (c + 1 < p.columns.size() && p.columns[c + 1] == listing[i]) selected.push_back(cell);
        }
        b.node(column).elementListRefs["AXSelectedChildren"] = selected;
    }
    for (const auto& [part, english, bx] : {std::tuple<std::string, const char*, double>{"/cancel", "Cancel", 560.0},
                                            std::tuple<std::string, const char*, double>{"/export", "Export", 660.0}}) {
        NodeSpec& button = b.add(key + part, "AXButton", rect(x + bx, y + 440, 90, 28));
        button.attributes["AXTitle"] = AXValue(exportPanelLabel(english, language));
        // No value is set here; exportPanelValue answers the read with an error instead.
        button.dynamic = {"AXValue"};
        button.actions = {"AXPress"};
        b.child(key, key + part);
    }
}

// Half a second of a 440 Hz tone, 16-bit mono at 44.1 kHz.
bool writeExportPanelTone(const std::string& path) {
    constexpr std::uint32_t rate = 44100;
    constexpr std::uint32_t frames = rate / 2;
    std::ofstream out(path, std::ios::binary);
    if (!out) return false;
    // Numbers are written in the machine's own byte order, which has to be little-endian for a
    // valid WAV file.
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size counts everything after its first 8 bytes: 36 bytes of header and 22050 frames
    // of 2 bytes make 44136.
    u32(36 + frames * 2);
    out.write("WAVEfmt ", 8);
    // The format chunk is 16 bytes long: PCM, one channel, the sample rate, 88200 bytes per
    // second, 2 bytes per frame and 16 bits per sample.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // Half the full scale leaves a peak of about 16383, well inside 16 bits. The factor i /
        // rate is worked out in floating point because the product before it already is a double.
        const double sample = 0.5 * std::sin(2.0 * 3.141592653589793 * 440.0 * i / rate);
        // The value goes through the signed type first, so that negative samples keep their two's
        // complement bits when written as unsigned.
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(sample * 32767)));
    }
    return static_cast<bool>(out);
}

}  // namespace

// Finds the English word's position in the "en" row and returns the same position of the wanted
// language: "Cancel" is fourth, which in "de" is "Abbrechen". An unknown language or word comes
// back as the English text, so the result is never empty for a word that isn't.
std::string exportPanelLabel(std::string_view english, std::string_view language) {
    const auto& labels = exportPanelLabels();
    const auto& en = labels.at("en");
    const auto forms = labels.find(language);
    if (forms == labels.end()) return std::string(english);
    for (std::size_t i = 0; i < en.size(); ++i) {
        if (english == en[i]) return forms->second[i];
    }
    return std::string(english);
}

// The titles stay English since they form the keys that exportPanelMenuAction compares; shown
// carries the visible text. Without an open project the item and this leaf are disabled.
MenuEntry exportPanelMenuEntry(const ViewBuilder& b, const Model& m) {
    const bool open = m.project.open;
    const auto& f = m.exportPanel.faults;
    MenuEntry leaf{"All Tracks as Audio Files\u2026", open && f.leaf != "disabled"};
    leaf.shown = exportPanelLabel(leaf.title, b.ctx.language);
    MenuEntry item{"Export", open, false, {}, {leaf, midiExportPanelMenuLeaf(m)}};
    // A label from the scene wins over the translation.
    item.shown = f.exportItemLabel.empty() ? exportPanelLabel("Export", b.ctx.language) : f.exportItemLabel;
    return item;
}

// The "noEnabled" fault leaves the leaf without an AXEnabled attribute at all, which differs from
// reading false. It can only take effect once the menu's nodes exist, hence the look into the
// index.
void decorateExportPanelMenu(ViewBuilder& b, const Model& m) {
    if (m.exportPanel.faults.leaf != "noEnabled") return;
    const std::string key = "menubar/File/menu/" + kExportLeaf;
    if (b.index.contains(key)) b.node(key).attributes.erase("AXEnabled");
}

// True while a read of the window list can still change what is listed, or while the progress
// window is up.
bool exportPanelWindowsLive(const Model& m) {
    const auto& p = m.exportPanel;
    return (p.open && p.readsUntilListed > 0) || p.progressShown;
}

void renderExportPanel(ViewBuilder& b, const Model& m, std::vector<std::string>& windows,
                       std::optional<std::string>& focusedWindow) {
    const auto& p = m.exportPanel;
    // With no project open nothing is drawn, though the panel's state stays in the model.
    if (!m.project.open) return;
    if (p.open) {
        renderOneExportPanel(b, m, kExportPanel, 340, 160);
        windows.push_back(kExportPanel);
        focusedWindow = kExportPanel;
        // The second panel lies 20 points further right and down; the focus stays with the first.
        if (p.faults.panel == "two") {
            renderOneExportPanel(b, m, kExportPanelSecond, 360, 180);
            windows.push_back(kExportPanelSecond);
        }
    }
    if (p.progressShown) {
        NodeSpec& w = b.add(kExportProgress, "AXWindow", rect(520, 360, 400, 120));
        // The title holds a no-break space, so comparing it with "Logic Pro" typed with a plain
        // space fails.
        w.attributes["AXTitle"] = AXValue(std::string("Logic\u00a0Pro"));
        w.attributes["AXSubrole"] = AXValue("AXFloatingWindow");
        b.child("app", kExportProgress);
        windows.push_back(kExportProgress);
    }
}

// --- Behaviour -------------------------------------------------------------------------------

std::optional<AXError> SimulatedLogicPro::Impl::exportPanelMenuAction(const std::string& item, const std::string& action) {
    // Nothing returned means the action isn't handled here; an error or success ends the search
    // for a handler.
    if (action == "AXCancel") return std::nullopt;
    // The Export item holds a submenu: pressing it opens that, it closes nothing.
    if (item == "File/menu/Export") return AXError::success;
    if (item != "File/menu/" + kExportLeaf) return std::nullopt;
    closeMenus();
    // Only AXPick opens the panel: a press on the leaf changes nothing.
    if (action != "AXPick") return AXError::success;
    auto& p = model.exportPanel;
    // A panel that never opens, or is open already, still answers success, so the status alone
    // doesn't tell whether a panel came up.
    if (p.faults.panel == "never" || p.open) return AXError::success;
    p.open = true;
    // For a late panel this many reads of the window list leave it out. A negative number from the
    // scene counts as 0.
    p.readsUntilListed = p.faults.panel == "late" ? std::max(0, p.faults.lateReads) : 0;
    // The browser starts empty each time, but the folder of the last use is kept. Only an empty
    // folder is filled in, with the one the project lies in: "/Music/Song.logicx" gives "/Music".
    // A project that was never saved leaves it empty, and Export then writes no files.
    p.columns.clear();
    if (p.folder.empty() && !model.project.path.empty()) {
        p.folder = std::filesystem::path(model.project.path).parent_path().string();
    }
    return AXError::success;
}

// Writes a tone for each track that has at least one region, and records in p.written the paths
// that were really written.
void SimulatedLogicPro::Impl::exportPanelWrite(const std::string& folder) {
    auto& p = model.exportPanel;
    p.written.clear();
    std::vector<std::string> populated;
    for (const auto& track : model.tracks) {
        // Regions name their track by its title, so a track counts as populated when any region
        // carries its name.
        const bool hasRegion = std::ranges::any_of(model.regions.items, [&](const Region& r) { return r.track == track.name; });
        if (hasRegion) populated.push_back(track.name);
    }
    // The test comes before the subtraction because the sizes are unsigned: 5 tracks less 2 give 3
    // files, while 2 less 3 must give 0 and not wrap round to a huge count.
    const std::size_t count = populated.size() > static_cast<std::size_t>(std::max(0, p.faults.fewerFiles))
                                  ? populated.size() - static_cast<std::size_t>(std::max(0, p.faults.fewerFiles))
                                  : 0;
    std::filesystem::path into = folder;
    // The files then land in "Bounces" below the chosen folder, while the panel's folder still
    // names the chosen one.
    if (p.faults.intoSubfolder) {
        into /= "Bounces";
        std::error_code error;
        std::filesystem::create_directories(into, error);
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = populated[i];
        // A slash in a track name would be taken for a folder, so "Gtr/Bass" is written as
        // "Gtr-Bass.wav".
        std::ranges::replace(name, '/', '-');
        const std::string path = (into / (name + ".wav")).string();
        if (writeExportPanelTone(path)) p.written.push_back(path);
    }
}

std::optional<AXError> SimulatedLogicPro::Impl::exportPanelAction(const std::string& key, const std::string& action) {
    if (!startsWith(key, kExportPanel) && key != kExportProgress) return std::nullopt;
    auto& p = model.exportPanel;
    // Applies to every key of the panels and the progress window; pressing a part other than the
    // two buttons succeeds and changes nothing.
    if (action != "AXPress") return AXError::actionUnsupported;
    // Cuts off the window's own key, so "exportpanel/export" and "exportpanel2/export" both give
    // "/export" and act on the same state. A key without a slash gives an empty part.
    const std::string part = key.substr(key.find('/') == std::string::npos ? key.size() : key.find('/'));
    if (part == "/cancel") {
        if (!p.faults.cancelIgnored) p.open = false;
    } else if (part == "/export") {
        // The ignored press reports success, yet nothing is written and the panel stays open.
        if (p.faults.exportIgnored) return AXError::success;
        // The files are written before the panel closes and the progress window appears, so they
        // are complete by the time that window can be seen.
        if (!p.folder.empty()) exportPanelWrite(p.folder);
        p.open = false;
        if (p.faults.progress != "never_shows") {
            p.progressShown = true;
            // At least one read lists the window, even if the state holds a smaller number.
            p.progressReadsLeft = std::max(1, p.progressReads);
        }
    }
    return AXError::success;
}

std::optional<AXError> SimulatedLogicPro::Impl::exportPanelWriteValue(const std::string& key, const std::string& attribute,
                                                                      const AXValue& value) {
    if (!startsWith(key, kExportPanel)) return std::nullopt;
    auto& p = model.exportPanel;
    const auto selected = value.elementArray();
    // A selection has to be exactly one element; an empty array or several are refused.
    if (!selected || selected->size() != 1) return AXError::illegalArgument;
    // The value carries elements, not keys, so the serial leads back to the key under which the
    // element was rendered. An element that isn't known any more is refused.
    const auto chosen = keysBySerial.find(selected->front().serial());
    if (chosen == keysBySerial.end()) return AXError::illegalArgument;
    const std::string& chosenKey = chosen->second;
    const std::size_t slash = key.find('/');
    const std::string part = slash == std::string::npos ? std::string() : key.substr(slash);
    if (attribute == "AXSelectedRows" && part == "/sidebar/outline") {
        const std::string prefix = key + "/row/";
        // Only a row itself can be selected: "…/row/2" passes, while "…/row/2/cell" has a further
        // slash and is refused. The same test below works for cells because a file name can't
        // contain a slash.
        if (!startsWith(chosenKey, prefix) || chosenKey.find('/', prefix.size()) != std::string::npos) {
            return AXError::illegalArgument;
        }
        // The fault comes after the checks on the element, so a wrong one is still refused and
        // only a proper choice is silently dropped.
        if (p.faults.selectionIgnored) return AXError::success;
        const auto volumes = exportPanelVolumes(model);
        const std::size_t row = std::stoul(chosenKey.substr(prefix.size()));
        if (row >= volumes.size()) return AXError::illegalArgument;
        // Choosing a volume throws away every open column and starts again with its root, which
        // also becomes the export folder.
        p.columns = {volumes[row].root};
        p.folder = volumes[row].root;
        return AXError::success;
    }
    if (attribute == "AXSelectedChildren" && startsWith(part, "/browser/column/")) {
        const std::string prefix = key + "/cell/";
        if (!startsWith(chosenKey, prefix) || chosenKey.find('/', prefix.size()) != std::string::npos) {
            return AXError::illegalArgument;
        }
        if (p.faults.selectionIgnored) return AXError::success;
        // The number after the prefix is the column in which the choice was made;
        // "/browser/column/1" is the second.
        const std::size_t column = std::stoul(part.substr(std::string("/browser/column/").size()));
        if (column >= p.columns.size()) return AXError::illegalArgument;
        // The cell names the item it showed when rendered: the folder may have changed since.
        const NodeSpec* field = renderedNode(chosenKey + "/field");
        // A cell without a rendered field or URL gives no path, and the selection is refused
        // instead of guessing from the cell's name.
        const auto url = field && field->attributes.contains("AXURL") ? field->attributes.at("AXURL").url() : std::nullopt;
        const auto path = url ? exportPanelPathOfURL(url->text) : std::nullopt;
        if (!path) return AXError::illegalArgument;
        std::error_code error;
        // Picking a file, or a folder that has since vanished, succeeds but leaves columns and
        // folder alone.
        if (!std::filesystem::is_directory(*path, error)) return AXError::success;
        // Columns to the right of the choice belong to the old path and go first. With "/",
        // "/Users" and "/Users/me" open, choosing "/Applications" in column 0 leaves "/" and
        // "/Applications".
        p.columns.resize(column + 1);
        p.columns.push_back(*path);
        p.folder = *path;
        return AXError::success;
    }
    return AXError::attributeUnsupported;
}

std::optional<std::expected<AXValue, AXError>> SimulatedLogicPro::Impl::exportPanelValue(const std::string& key,
                                                                                         const std::string& attribute) {
    // Other attributes and other windows are left to the caller's further handlers.
    if (!startsWith(key, kExportPanel) || attribute != "AXValue") return std::nullopt;
    // With this fault the Cancel button's read fails outright, whereas normally the answer is that
    // there is no value.
    if (key.ends_with("/cancel") && model.exportPanel.faults.buttonReadFails) return std::unexpected(AXError::cannotComplete);
    return std::unexpected(AXError::noValue);
}

// One read of the application's window list: a late panel and the progress window count it.
std::set<std::string> SimulatedLogicPro::Impl::exportPanelWindowListRead() {
    auto& p = model.exportPanel;
    std::set<std::string> unlisted;
    // With 2 reads left, the first two reads leave the panel out and the third lists it. Both keys
    // are withheld, whether or not a second panel exists.
    if (p.open && p.readsUntilListed > 0) {
        --p.readsUntilListed;
        unlisted.insert({kExportPanel, kExportPanelSecond});
    }
    if (p.progressShown && p.faults.progress != "never_ends") {
        // The check comes before the countdown, so a count of 2 lists the window on two reads and
        // drops it on the third. With "never_ends" the count doesn't move.
        if (p.progressReadsLeft <= 0) p.progressShown = false;
        else --p.progressReadsLeft;
    }
    // A finished progress window stays rendered until the next render, but is no longer listed.
    if (!p.progressShown) unlisted.insert(kExportProgress);
    return unlisted;
}

// --- Scene member ----------------------------------------------------------------------------

std::optional<std::string> readExportPanelScene(const nlohmann::ordered_json& o, Model& m) {
    using scene::onlyMembers;
    using scene::readAs;
    const std::string w = "exportPanel";
    // An unknown member is an error, so a misspelt fault can't pass unnoticed as a default.
    if (auto e = onlyMembers(o, w, {"open", "folder", "progressReads", "volumePaths", "faults"})) return e;
    // Everything is read into a fresh state and moved into the model at the very end, so an error
    // text means that the model is unchanged. Members left out keep their defaults.
    ExportPanelState p;
    if (auto e = readAs(o, w, "open", p.open)) return e;
    if (auto e = readAs(o, w, "folder", p.folder)) return e;
    if (auto e = readAs(o, w, "progressReads", p.progressReads)) return e;
    if (auto e = readAs(o, w, "volumePaths", p.volumePaths)) return e;
    if (p.progressReads < 1) return w + ".progressReads: must be at least 1";
    if (o.contains("faults")) {
        const auto& f = o["faults"];
        const std::string fw = w + ".faults";
        if (auto e = onlyMembers(f, fw, {"panel", "lateReads", "unmeasuredLabels", "leaf", "exportItemLabel",
                                         "buttonReadFails", "progress", "exportIgnored", "intoSubfolder", "fewerFiles",
                                         "selectionIgnored", "cancelIgnored", "hiddenNames"})) {
            return e;
        }
        auto& faults = p.faults;
        if (auto e = readAs(f, fw, "panel", faults.panel)) return e;
        if (faults.panel != "normal" && faults.panel != "late" && faults.panel != "never" && faults.panel != "two") {
            return fw + ".panel: unknown word \"" + faults.panel + "\" (allowed: normal, late, never, two)";
        }
        // No range is checked here; exportPanelMenuAction treats a negative count as 0 when it
        // opens the panel.
        if (auto e = readAs(f, fw, "lateReads", faults.lateReads)) return e;
        if (auto e = readAs(f, fw, "unmeasuredLabels", faults.unmeasuredLabels)) return e;
        if (auto e = readAs(f, fw, "leaf", faults.leaf)) return e;
        if (faults.leaf != "enabled" && faults.leaf != "disabled" && faults.leaf != "noEnabled") {
            return fw + ".leaf: unknown word \"" + faults.leaf + "\" (allowed: enabled, disabled, noEnabled)";
        }
        if (auto e = readAs(f, fw, "exportItemLabel", faults.exportItemLabel)) return e;
        if (auto e = readAs(f, fw, "buttonReadFails", faults.buttonReadFails)) return e;
        if (auto e = readAs(f, fw, "progress", faults.progress)) return e;
        if (faults.progress != "normal" && faults.progress != "never_ends" && faults.progress != "never_shows") {
            return fw + ".progress: unknown word \"" + faults.progress + "\" (allowed: normal, never_ends, never_shows)";
        }
        if (auto e = readAs(f, fw, "exportIgnored", faults.exportIgnored)) return e;
        if (auto e = readAs(f, fw, "intoSubfolder", faults.intoSubfolder)) return e;
        if (auto e = readAs(f, fw, "fewerFiles", faults.fewerFiles)) return e;
        if (faults.fewerFiles < 0) return fw + ".fewerFiles: must not be negative";
        if (auto e = readAs(f, fw, "selectionIgnored", faults.selectionIgnored)) return e;
        if (auto e = readAs(f, fw, "cancelIgnored", faults.cancelIgnored)) return e;
        if (auto e = readAs(f, fw, "hiddenNames", faults.hiddenNames)) return e;
    }
    m.exportPanel = std::move(p);
    return std::nullopt;
}

// Writes the form that readExportPanelScene accepts. Columns, the files written and a running
// progress window aren't part of it, so they don't survive a dump and reload.
nlohmann::ordered_json dumpExportPanelScene(const Model& m) {
    const auto& p = m.exportPanel;
    nlohmann::ordered_json o;
    o["open"] = p.open;
    o["folder"] = p.folder;
    o["progressReads"] = p.progressReads;
    if (!p.volumePaths.empty()) o["volumePaths"] = p.volumePaths;
    // A fault is written only where it differs from a default-built set, and the whole member is
    // left out when none does; the reader fills the gaps with the same defaults.
    const ExportPanelFaults plain;
    nlohmann::ordered_json f = nlohmann::ordered_json::object();
    const auto& faults = p.faults;
    if (faults.panel != plain.panel) f["panel"] = faults.panel;
    if (faults.lateReads != plain.lateReads) f["lateReads"] = faults.lateReads;
    if (faults.unmeasuredLabels) f["unmeasuredLabels"] = true;
    if (faults.leaf != plain.leaf) f["leaf"] = faults.leaf;
    if (!faults.exportItemLabel.empty()) f["exportItemLabel"] = faults.exportItemLabel;
    if (faults.buttonReadFails) f["buttonReadFails"] = true;
    if (faults.progress != plain.progress) f["progress"] = faults.progress;
    if (faults.exportIgnored) f["exportIgnored"] = true;
    if (faults.intoSubfolder) f["intoSubfolder"] = true;
    if (faults.fewerFiles != 0) f["fewerFiles"] = faults.fewerFiles;
    if (faults.selectionIgnored) f["selectionIgnored"] = true;
    if (faults.cancelIgnored) f["cancelIgnored"] = true;
    if (!faults.hiddenNames.empty()) f["hiddenNames"] = faults.hiddenNames;
    if (!f.empty()) o["faults"] = f;
    return o;
}

}  // namespace corvane::simlogic
