/*
 * Binds a control surface in Logic Pro by pressing and reading accessibility elements. drive opens
 * the Setup window, and the model it reads there decides whether to finish at once, refuse,
 * install a device or go straight to the ports. Every helper gets its access through Runtime and
 * finds the application again on each call, so no state is kept between runs. One Evidence record
 * is filled along the way and copied into the outcome. Menus exist in the element tree only once
 * opened, so each press is followed by a pause before the next search.
 */
#include "Corvane/Accessibility/Setup/ControlSurfaceSetup.hpp"

#include <algorithm>
#include <set>

// The drive of the Control Surface Setup window: open it (proving it by its title, since on some
// interface languages the "Setup…" item is spelt like the neighbouring "Settings…"), install the
// device when none is there, bind both ports, read everything back and close the window.

namespace corvane::ControlSurfaceSetup {

namespace {

using Labels = AXLocalePolicy::LabelSet;
using Mode = AXLocalePolicy::MatchMode;

// Shared by the stops drive reports as "cancelled": one during the install, one before each port,
// and one just before a port item is pressed.
constexpr std::string_view kCancelledHint =
    "The operation deadline elapsed or the mutation gate was reclaimed before both ports were bound.";

// Checked before every press of the drive (not only between steps): a request that was cancelled or
// lost the mutation gate must not go on changing Logic Pro's configuration.
bool mustStop(const Runtime& runtime) {
    // Both callbacks are optional. Without isCancelled a run counts as not cancelled, and without
    // ownsGate the gate counts as held.
    if (runtime.isCancelled && runtime.isCancelled()) return true;
    if (runtime.ownsGate && !runtime.ownsGate()) return true;
    return false;
}

// With no sleep callback the waits vanish but the steps and polls still run, so closeWindow then
// makes its ten checks back to back.
void pause(const Runtime& runtime, double seconds) {
    if (runtime.sleep) runtime.sleep(seconds);
}

// The callers in this namespace ignore the result and judge a press by reading the window again,
// because an accepted action does not prove that anything changed.
bool press(const AXElement& element, const Runtime& runtime) {
    return runtime.ax.performAction && runtime.ax.performAction(element, "AXPress");
}

std::optional<std::string> text(const AXElement& element, std::string_view attribute, const Runtime& runtime) {
    return AXHelpers::readStringAttribute(element, attribute, runtime.ax);
}

std::vector<AXElement> children(const AXElement& element, const Runtime& runtime) {
    return runtime.ax.children ? runtime.ax.children(element) : std::vector<AXElement>{};
}

// Built afresh from the current process id at each call. It yields nothing when either callback is
// unset or no process is found, and the searches then return empty results.
std::optional<AXElement> applicationElement(const Runtime& runtime) {
    if (!runtime.elements.logicProPID || !runtime.ax.axApp) return std::nullopt;
    auto pid = runtime.elements.logicProPID();
    if (!pid) return std::nullopt;
    return runtime.ax.axApp(*pid);
}

// Exact matching keeps an item with a longer or similar title from being pressed; only the labels
// in labelledControls use prefix matching.
bool titleMatches(const std::optional<std::string>& title, const Labels& labels) {
    return labels.matches(title, Mode::exact);
}

// A present value is put in quotation marks and the fallback is not, so a hint can tell a field
// reading "nothing" from one that gave no value.
std::string quoted(const std::optional<std::string>& value, std::string_view whenUnset) {
    return value ? "\"" + *value + "\"" : std::string(whenUnset);
}

// What the install reached: the device reads as installed, it does not, or the request had to stop
// before one of its presses.
enum class InstallResult { installed, notInstalled, stopped };

// Tries the menu candidates in turn until a window with the expected title appears. A window that
// is already open is returned at once, leaving setupMenuCandidates unset, which differs from a
// recorded 0 when the menu search found no item.
std::optional<AXElement> openSetupWindow(Evidence& evidence, const Runtime& runtime) {
    const Labels& windowTitle = AXLocalePolicy::controlSurfaceSetupWindowTitle();
    if (auto open = findWindow(windowTitle, runtime)) return open;
    const auto candidates = setupMenuCandidates(runtime);
    evidence.setupMenuCandidates = static_cast<std::int64_t>(candidates.size());
    for (const auto& candidate : candidates) {
        if (mustStop(runtime)) return std::nullopt;
        // Taken before the press, since a newly opened window can be recognised only by a title
        // that was not there before.
        std::set<std::string> titlesBefore;
        for (const auto& w : logicWindows(runtime))
            if (auto t = text(w, "AXTitle", runtime)) titlesBefore.insert(*t);
        press(candidate, runtime);
        pause(runtime, 0.8);
        if (auto window = findWindow(windowTitle, runtime)) return window;
        for (const auto& w : logicWindows(runtime)) {
            auto title = text(w, "AXTitle", runtime);
            // A title seen before the press, or no title at all, means the window cannot be tied
            // to this press, so it is left open.
            if (!title || titlesBefore.contains(*title)) continue;
            auto subrole = text(w, "AXSubrole", runtime);
            // An unreadable subrole compares unequal to both strings, so such a window is skipped
            // rather than closed.
            if (subrole != "AXDialog" && subrole != "AXFloatingWindow") continue;
            // A later candidate that also opens the wrong window overwrites this, so the hint
            // names the last one.
            evidence.wrongWindowOpened = *title;
            closeWindow(w, runtime);
            pause(runtime, 0.4);
            // At most one window is closed per candidate; the list being walked was read before
            // the close and is out of date after it.
            break;
        }
    }
    return std::nullopt;
}

// Returns one string per cell, joining the values of the cell's children. A cell without text
// still adds an empty string, so the index stays equal to the column number.
std::vector<std::string> cellTexts(const AXElement& row, const Runtime& runtime) {
    std::vector<std::string> texts;
    for (const auto& cell : children(row, runtime)) {
        std::string joined;
        for (const auto& part : children(cell, runtime))
            if (auto value = text(part, "AXValue", runtime)) joined += *value;
        texts.push_back(std::move(joined));
    }
    return texts;
}

// An unreadable attribute counts as not selected, which makes the target row's readback fail when
// the state is unknown.
bool readsSelected(const AXElement& element, const Runtime& runtime) {
    return AXHelpers::readBoolAttribute(element, "AXSelected", runtime.ax).value_or(false);
}

// Runs New, Install, the device list and Add, then confirms through the Setup window. Each stage
// needs the window or menu opened by the one before it, and evidence records how far it got so
// installFailureHint can choose its text.
InstallResult installMackieControl(const AXElement& setupWindow, Evidence& evidence, const Runtime& runtime) {
    if (mustStop(runtime)) return InstallResult::notInstalled;
    // Set ahead of the first press, so a failure part-way through still reports that a write was
    // attempted.
    evidence.configurationWriteAttempted = true;

    std::optional<AXElement> newButton;
    for (const auto& e : descendants(setupWindow, 4, runtime)) {
        if (text(e, "AXRole", runtime) != "AXMenuButton") continue;
        // This button is identified by its AXDescription, unlike the Add button further down,
        // which is matched by AXTitle.
        if (!titleMatches(text(e, "AXDescription", runtime), AXLocalePolicy::controlSurfaceSetupNewMenuButton()))
            continue;
        newButton = e;
        break;
    }
    if (!newButton) return InstallResult::notInstalled;
    press(*newButton, runtime);
    pause(runtime, 0.8);

    auto installItem = findOpenMenuItem(AXLocalePolicy::controlSurfaceInstallMenuItem(), runtime);
    if (!installItem) return InstallResult::notInstalled;
    if (mustStop(runtime)) return InstallResult::stopped;
    press(*installItem, runtime);
    pause(runtime, 1.2);

    auto installWindow = findWindow(AXLocalePolicy::controlSurfaceInstallWindowTitle(), runtime);
    if (!installWindow) return InstallResult::notInstalled;
    evidence.installWindowOpened = true;
    // From here on the Install window is open, so early exits go through this to close it first.
    // It leaves the Setup window alone.
    auto giveUp = [&](InstallResult result) {
        closeWindow(*installWindow, runtime);
        return result;
    };

    // All rows are kept, not just the matching ones, because the selection check below has to look
    // at the others too.
    std::vector<AXElement> rows, deviceRows;
    for (const auto& e : descendants(*installWindow, 6, runtime))
        if (text(e, "AXRole", runtime) == "AXRow") rows.push_back(e);
    for (const auto& row : rows) {
        auto cells = cellTexts(row, runtime);
        // Column 0 is the manufacturer and column 1 the model. Both must match exactly, and the
        // size test keeps short rows from being indexed out of range.
        if (cells.size() >= 2 && cells[0] == kDeviceManufacturer && cells[1] == kDeviceModel) deviceRows.push_back(row);
    }
    // Stored before the test so that installFailureHint can name the count: 0 or 2 gives the
    // row-count message, 1 goes on to the later ones.
    evidence.deviceRowMatches = static_cast<std::int64_t>(deviceRows.size());
    if (deviceRows.size() != 1) return giveUp(InstallResult::notInstalled);

    const AXElement& row = deviceRows.front();
    if (mustStop(runtime)) return giveUp(InstallResult::stopped);
    // Selection is set as an attribute rather than by a press, then read back after the pause,
    // since the call alone does not show that the row took it.
    if (runtime.ax.setAttributeValue) runtime.ax.setAttributeValue(row, "AXSelected", AXValue(true));
    pause(runtime, 0.5);
    evidence.selectionReadback = readsSelected(row, runtime);
    // Add is pressed only when the target is the sole selected row, so that no other device goes
    // in with it. One other row reading as selected is enough to give up.
    bool extraSelection = false;
    for (const auto& other : rows)
        if (!(other == row) && readsSelected(other, runtime)) extraSelection = true;
    if (!evidence.selectionReadback || extraSelection) return giveUp(InstallResult::notInstalled);

    std::optional<AXElement> addButton;
    for (const auto& e : descendants(*installWindow, 3, runtime)) {
        if (text(e, "AXRole", runtime) != "AXButton") continue;
        if (!titleMatches(text(e, "AXTitle", runtime), AXLocalePolicy::controlSurfaceInstallAddButton())) continue;
        addButton = e;
        break;
    }
    if (!addButton) return giveUp(InstallResult::notInstalled);
    if (mustStop(runtime)) return giveUp(InstallResult::stopped);
    press(*addButton, runtime);
    // Drive reads this flag to choose between the stages "confirm_install" and "install_device",
    // so it is set straight after the press.
    evidence.addPressed = true;
    pause(runtime, 1.5);

    // The proof comes from the Setup window, where the new device should appear, and not from the
    // picker. An unreadable model stays unset, compares unequal to kDeviceModel and counts as not
    // installed.
    evidence.modelAfterInstall = readLabelledValue(setupWindow, AXLocalePolicy::controlSurfaceModelLabel(), runtime);
    closeWindow(*installWindow, runtime); // it may already be gone
    return evidence.modelAfterInstall == kDeviceModel ? InstallResult::installed : InstallResult::notInstalled;
}

} // namespace

// The switch has no default, so a compiler can warn about an enumerator left out; the final return
// covers values outside the enumeration.
std::string_view rawValue(WriteSource source) {
    switch (source) {
    case WriteSource::none: return "none";
    case WriteSource::existingBindingVerify: return "existing_binding_verify";
    case WriteSource::portsBound: return "ports_bound";
    case WriteSource::deviceInstalled: return "device_installed";
    }
    return "none";
}

// Compares against rawValue instead of repeating the strings, so the two directions cannot drift
// apart. A new enumerator must be added to this list or its text will give nothing back.
std::optional<WriteSource> writeSourceFromRaw(std::string_view raw) {
    for (auto s : {WriteSource::none, WriteSource::existingBindingVerify, WriteSource::portsBound,
                   WriteSource::deviceInstalled})
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

// An empty list can mean no windows, no running application or an unreadable attribute; callers
// cannot tell these apart.
std::vector<AXElement> logicWindows(const Runtime& runtime) {
    auto app = applicationElement(runtime);
    if (!app) return {};
    return AXHelpers::readElementsAttribute(*app, "AXWindows", runtime.ax).value_or(std::vector<AXElement>{});
}

// Collects elements level by level, without the root. Depth 1 gives the children, depth 2 the
// children and then the grandchildren, and depth 0 nothing. Nearer elements come first, so
// searches that take the first match prefer the shallowest.
std::vector<AXElement> descendants(const AXElement& root, int depth, const Runtime& runtime) {
    std::vector<AXElement> all;
    std::vector<AXElement> level{root};
    for (int d = 1; d <= depth; ++d) {
        std::vector<AXElement> next;
        for (const auto& e : level)
            for (auto& c : children(e, runtime)) next.push_back(std::move(c));
        if (next.empty()) break;
        // Copied into the result before next is moved into level; the other way round there would
        // be nothing left to append.
        all.insert(all.end(), next.begin(), next.end());
        level = std::move(next);
    }
    return all;
}

// Returns the first window in the application's own order whose title matches exactly.
std::optional<AXElement> findWindow(const Labels& labels, const Runtime& runtime) {
    for (const auto& w : logicWindows(runtime))
        if (titleMatches(text(w, "AXTitle", runtime), labels)) return w;
    return std::nullopt;
}

// Walks from the menu bar to the Logic menu, its Control Surfaces entry and the Setup items
// inside. It returns every match, because two neighbouring items can share a spelling and only
// opening one shows which it is.
std::vector<AXElement> setupMenuCandidates(const Runtime& runtime) {
    auto app = applicationElement(runtime);
    if (!app) return {};
    auto menuBar = AXHelpers::readElementAttribute(*app, "AXMenuBar", runtime.ax);
    if (!menuBar) return {};
    std::optional<AXElement> logicMenu;
    for (const auto& item : children(*menuBar, runtime)) {
        if (titleMatches(text(item, "AXTitle", runtime), AXLocalePolicy::logicProMenuTitle())) {
            logicMenu = item;
            break;
        }
    }
    if (!logicMenu) return {};
    std::vector<AXElement> candidates;
    // Two levels are needed because a menu bar item holds a menu, which in turn holds the items;
    // the submenu below has the same shape.
    for (const auto& surfaces : descendants(*logicMenu, 2, runtime)) {
        if (!titleMatches(text(surfaces, "AXTitle", runtime), AXLocalePolicy::controlSurfacesMenuItem())) continue;
        for (const auto& item : descendants(surfaces, 2, runtime))
            if (titleMatches(text(item, "AXTitle", runtime), AXLocalePolicy::controlSurfaceSetupMenuItem()))
                candidates.push_back(item);
    }
    return candidates;
}

// Presses the close button found among the window's direct children and waits for the title to
// leave the window list. False means there was no such button or the title was still listed after
// the last poll.
bool closeWindow(const AXElement& window, const Runtime& runtime) {
    std::optional<AXElement> closeButton;
    for (const auto& c : children(window, runtime)) {
        if (text(c, "AXSubrole", runtime) == "AXCloseButton") {
            closeButton = c;
            break;
        }
    }
    if (!closeButton) return false;
    // Read before the press, as the element may no longer answer once its window is gone.
    const auto title = text(window, "AXTitle", runtime);
    press(*closeButton, runtime);
    // Ten polls of 0.2 seconds allow about 2 seconds for the window to go, returning as soon as
    // the title is missing.
    for (int poll = 0; poll < 10; ++poll) {
        pause(runtime, 0.2);
        bool stillThere = false;
        for (const auto& w : logicWindows(runtime))
            if (text(w, "AXTitle", runtime) == title) stillThere = true;
        if (!stillThere) return true;
    }
    return false;
}

// Finds controls by layout: where an element's first child reads as the label, its second child is
// taken as the control. Elements with fewer than two children are passed over, which also keeps
// both index accesses in range.
std::vector<AXElement> labelledControls(const AXElement& window, const Labels& labels, const Runtime& runtime) {
    std::vector<AXElement> controls;
    for (const auto& e : descendants(window, 14, runtime)) {
        auto kids = children(e, runtime);
        if (kids.size() < 2) continue;
        if (labels.matches(text(kids[0], "AXValue", runtime), Mode::prefix)) controls.push_back(kids[1]);
    }
    return controls;
}

std::optional<std::string> readLabelledValue(const AXElement& window, const Labels& labels, const Runtime& runtime) {
    auto controls = labelledControls(window, labels, runtime);
    // Two matches are treated like none, because nothing shows which control is meant.
    if (controls.size() != 1) return std::nullopt;
    return text(controls.front(), "AXValue", runtime);
}

// Filters by role before counting, so it can succeed where readLabelledValue does not: with two
// labelled controls of which one is a pop-up, that pop-up is returned.
std::optional<AXElement> labelledPopUp(const AXElement& window, const Labels& labels, const Runtime& runtime) {
    std::vector<AXElement> popUps;
    for (const auto& c : labelledControls(window, labels, runtime))
        if (text(c, "AXRole", runtime) == "AXPopUpButton") popUps.push_back(c);
    if (popUps.size() != 1) return std::nullopt;
    return popUps.front();
}

// Searches from the application element, not from a window, so the menu is found wherever it is
// attached. It needs the menu to be open already, and callers press and pause first.
std::optional<AXElement> findOpenMenuItem(const Labels& labels, const Runtime& runtime) {
    auto app = applicationElement(runtime);
    if (!app) return std::nullopt;
    for (const auto& e : descendants(*app, 10, runtime)) {
        if (text(e, "AXRole", runtime) != "AXMenu") continue;
        for (const auto& item : children(e, runtime))
            if (titleMatches(text(item, "AXTitle", runtime), labels)) return item;
    }
    return std::nullopt;
}

// The sibling title picks out the right menu. Drive passes the pop-up's current value, so a menu
// holding the wanted port but not that value is skipped. Without a sibling, any menu containing
// the item will do.
std::optional<AXElement> findMenuItem(std::string_view itemTitle, const std::optional<std::string>& siblingTitle,
                                      const Runtime& runtime) {
    auto app = applicationElement(runtime);
    if (!app) return std::nullopt;
    for (const auto& menu : descendants(*app, 10, runtime)) {
        if (text(menu, "AXRole", runtime) != "AXMenu") continue;
        auto items = children(menu, runtime);
        std::vector<std::string> titles;
        // Untitled items become empty strings instead of being dropped, so titles[i] and items[i]
        // refer to the same entry.
        for (const auto& item : items) titles.push_back(text(item, "AXTitle", runtime).value_or(""));
        if (siblingTitle && std::find(titles.begin(), titles.end(), *siblingTitle) == titles.end()) continue;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (titles[i] == itemTitle) return items[i];
    }
    return std::nullopt;
}

// Tests run in a fixed order, with the row count first. With 1 matching row and Add pressed, the
// hint quotes the model read afterwards; with 1 row and no Add press, it falls to the window test.
std::string installFailureHint(const Evidence& evidence) {
    if (evidence.deviceRowMatches && *evidence.deviceRowMatches != 1) {
        return "The Install window listed " + std::to_string(*evidence.deviceRowMatches) +
               " rows for \"Loud Technologies / Mackie\" / \"Mackie Control\"; this server acts only on exactly one.";
    }
    if (evidence.addPressed) {
        return "Add was pressed but the Setup window still reads " + quoted(evidence.modelAfterInstall, "no model") +
               " rather than \"Mackie Control\".";
    }
    if (evidence.installWindowOpened) return "The device row could not be selected, so Add was never pressed.";
    return "The New > Install… route did not open the device picker.";
}

// Empty when no wrong window was seen, so it can be joined into the hint unconditionally. The
// trailing space separates it from the sentence drive appends.
std::string wrongWindowNote(const Evidence& evidence) {
    if (!evidence.wrongWindowOpened) return {};
    return "Pressing a \"" + AXLocalePolicy::controlSurfaceSetupMenuItem().canonical + "\" item opened \"" +
           *evidence.wrongWindowOpened + "\" instead — on a Korean Logic that submenu spells both \"" +
           AXLocalePolicy::controlSurfaceSetupMenuItem().canonical + "\" and \"" +
           AXLocalePolicy::controlSurfaceSettingsMenuItem().canonical + "\" the same way. ";
}

// Without consent it returns before touching the application. Otherwise it yields
// AlreadyConfigured, Configured or a Failed naming the stage reached, each with its own copy of
// the evidence.
DriveOutcome drive(bool consent, const Runtime& runtime) {
    if (!consent) return ConsentRequired{};
    Evidence evidence;
    if (runtime.activateLogic) runtime.activateLogic();
    pause(runtime, 0.3);

    auto window = openSetupWindow(evidence, runtime);
    if (!window) {
        return Failed{"open_setup_window",
                      "Could not open Logic Pro > Control Surfaces > Setup…. " + wrongWindowNote(evidence) +
                          "Open it by hand, then choose New > Install…, add \"Mackie Control\", and set both Output "
                          "Port and Input Port to \"Corvane-MCU-Internal\".",
                      evidence};
    }
    evidence.setupWindowOpened = true;
    // This one reading chooses the route: the expected model goes to the port check, another
    // non-empty name is refused, and an unset or empty one leads to an install.
    const auto model = readLabelledValue(*window, AXLocalePolicy::controlSurfaceModelLabel(), runtime);
    evidence.outputPortBefore = readLabelledValue(*window, AXLocalePolicy::controlSurfaceOutputPortLabel(), runtime);
    evidence.inputPortBefore = readLabelledValue(*window, AXLocalePolicy::controlSurfaceInputPortLabel(), runtime);

    if (model == kDeviceModel) {
        // Both ports must already match to finish here. If just one does, the loop below runs and
        // leaves the matching port untouched.
        if (evidence.outputPortBefore == kPortName && evidence.inputPortBefore == kPortName) {
            evidence.writeSource = WriteSource::existingBindingVerify;
            evidence.setupWindowClosed = closeWindow(*window, runtime);
            return AlreadyConfigured{evidence};
        }
        evidence.writeSource = WriteSource::portsBound;
    } else if (model && !model->empty()) {
        // The other device is left exactly as it was; the window is closed and the user is told
        // how to add the surface by hand.
        evidence.setupWindowClosed = closeWindow(*window, runtime);
        return Failed{"foreign_device_installed",
                      "Logic already has the control surface \"" + *model +
                          "\" installed. This server will not replace it. Add \"Mackie Control\" yourself via New > "
                          "Install… and bind its ports to \"Corvane-MCU-Internal\".",
                      evidence};
    } else {
        switch (installMackieControl(*window, evidence, runtime)) {
        case InstallResult::stopped: return Failed{"cancelled", std::string(kCancelledHint), evidence};
        case InstallResult::notInstalled:
            return Failed{evidence.addPressed ? "confirm_install" : "install_device", installFailureHint(evidence),
                          evidence};
        case InstallResult::installed: break;
        }
        evidence.writeSource = WriteSource::deviceInstalled;
        // Read again because the first readings were made before the device existed, so they say
        // nothing about its ports.
        evidence.outputPortBefore =
            readLabelledValue(*window, AXLocalePolicy::controlSurfaceOutputPortLabel(), runtime);
        evidence.inputPortBefore = readLabelledValue(*window, AXLocalePolicy::controlSurfaceInputPortLabel(), runtime);
    }

    // Pairs a label with a pointer to the Evidence field for its result, which lets one loop
    // handle both ports.
    struct PortStep {
        const Labels& labels;
        std::optional<std::string> Evidence::*after;
    };
    // Output comes first, and a failure there returns before the input port is tried, leaving
    // inputPortAfter unset.
    const PortStep steps[] = {{AXLocalePolicy::controlSurfaceOutputPortLabel(), &Evidence::outputPortAfter},
                              {AXLocalePolicy::controlSurfaceInputPortLabel(), &Evidence::inputPortAfter}};
    for (const auto& step : steps) {
        if (mustStop(runtime)) return Failed{"cancelled", std::string(kCancelledHint), evidence};
        evidence.configurationWriteAttempted = true;
        std::optional<std::string> result;
        if (auto popUp = labelledPopUp(*window, step.labels, runtime)) {
            const auto current = text(*popUp, "AXValue", runtime);
            // A port that already reads correctly is not pressed, so repeating a run does not
            // rewrite it.
            if (current == kPortName) {
                result = current;
            } else {
                press(*popUp, runtime);
                pause(runtime, 0.7);
                // The current value is what identifies the pop-up's menu in findMenuItem; without
                // it no item is chosen, since another menu could be hit.
                if (current) {
                    if (auto item = findMenuItem(kPortName, current, runtime)) {
                        // The pop-up's menu is open; the item press is the write itself.
                        if (mustStop(runtime)) return Failed{"cancelled", std::string(kCancelledHint), evidence};
                        press(*item, runtime);
                        pause(runtime, 1.0);
                    }
                }
                // Read from the pop-up after the choice, so result is what Logic Pro shows and not
                // what was asked for.
                result = text(*popUp, "AXValue", runtime);
            }
        }
        // Stored before the check so that the Failed below carries the value too. The dot binds
        // tighter than the member-pointer operator, so this means evidence.*(step.after).
        evidence.*step.after = result;
        // Also true for an unset result, so a missing pop-up ends in the same failure as a wrong
        // value.
        if (result != kPortName) {
            evidence.setupWindowClosed = closeWindow(*window, runtime);
            return Failed{"bind_port",
                          "The \"" + step.labels.canonical + "\" popup still reads " + quoted(result, "nothing") +
                              " after choosing \"Corvane-MCU-Internal\". This server's virtual ports exist only while "
                              "it runs, so the port is offered only to a live server; bind it by hand if this repeats.",
                          evidence};
        }
    }
    // The close result is recorded but does not change the outcome; both ports have been read back
    // by now.
    evidence.setupWindowClosed = closeWindow(*window, runtime);
    return Configured{evidence};
}

} // namespace corvane::ControlSurfaceSetup
