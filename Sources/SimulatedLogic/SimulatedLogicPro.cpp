/*
 * Turns a Model into a tree of accessibility elements and feeds input back into that Model. Input
 * arrives either through handlers that render installs in the tree or through deliverEvent; both
 * take the model's lock, let the modules change the Model, and render again. Render compares the
 * fresh NodeSpecs with the elements it already holds, so a key that stays shown keeps its element.
 * Dispatch works on shownNodes, the result of the last render, so a change is visible to later
 * input only after a render. Slow waits and calls to outside listeners happen with the lock
 * released.
 */
#include "SimulatedLogic/SimulatedLogicPro.hpp"

#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

#include <algorithm>
#include <utility>
#include <chrono>
#include <thread>
#include <sstream>

// The application core: the model's root behind one lock, the render loop that keeps element
// identity per key, and the dispatch that hands each input to the module owning its key. What a
// module does lives in its own file (Transport.cpp, MainWindow.cpp, MarkerList.cpp, Menus.cpp,
// Dialogs.cpp, TextFields.cpp, KeyCommands.cpp, Documents.cpp, MIDI.cpp, FaultPlan.cpp).

namespace corvane::simlogic {

using platform::AXElement;
using platform::AXError;
using platform::AXValue;

// Converts UTF-16 to UTF-8 by first joining surrogate pairs into one code point and then choosing
// the byte count by its size. For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600, written as F0 9F 98 80.
std::string utf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            char32_t low = text[i + 1];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                // The low half has been consumed with the high one, so the loop must skip it or it
                // would be encoded a second time.
                ++i;
            }
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes carry 5 + 6 bits: 0xE9 becomes C3 (0xC0 | 3) and A9 (0x80 | 0x29).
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

// The English text is both the lookup key and the fallback, so a label without a translation still
// shows up in English rather than empty.
std::string SimulatedLogicPro::Impl::label(std::string_view english) const {
    if (language != "en" && translator) {
        if (auto t = translator(english, language)) return *t;
    }
    return std::string(english);
}

// --- Rendering ----------------------------------------------------------------------------

void SimulatedLogicPro::Impl::publishApplicationFlags() {
    auto& t = tree();
    t.setProcessRunning(owner.options_.pid, model.application.running);
    t.setTrusted(model.application.trusted);
}

// Callers hold the model's lock. The work runs in a fixed order: build the nodes, decide which are
// reachable, create missing elements, fill in every shown element, and only then remove the stale
// ones.
void SimulatedLogicPro::Impl::render() {
    auto& t = tree();
    const std::int32_t pid = owner.options_.pid;
    publishApplicationFlags();
    if (!model.application.running) {
        // With the application not running, its elements leave the tree except the application
        // element itself, which is left for process-level queries.
        for (auto& [key, e] : elements)
            if (key != "app") t.removeElement(e);
        // Every non-empty key sorts after the empty string, so this empties the map of all of
        // them, "app" included. The next render of a running application therefore asks the tree
        // for its application element again.
        elements.erase(elements.upper_bound(""), elements.end());
        keysBySerial.clear();
        shownNodes.clear();
        return;
    }
    ViewContext ctx;
    ctx.language = language;
    ctx.label = [this](std::string_view e) { return label(e); };
    ctx.playhead = playhead();
    ctx.processName = owner.options_.processName;
    std::vector<NodeSpec> nodes = renderView(model, ctx);
    // A mixed checkbox is laid over the rendered value here, because the view is built from the
    // model alone and knows nothing of this set.
    for (auto& s : nodes)
        if (mixedCheckboxes.contains(s.key)) s.attributes["AXValue"] = platform::AXValue(2);
    applyHeaderForms(nodes);

    // Only what hangs below the application, minus vanished subtrees, is shown.
    std::unordered_map<std::string, const NodeSpec*> byKey;
    // These pointers refer into nodes, so the vector must not grow or lose its contents until the
    // last use of the map.
    for (const auto& s : nodes) byKey[s.key] = &s;
    std::set<std::string> shown;
    // The walk starts at the application and follows child keys. A node that no shown parent lists
    // is left out even if the view produced it, and the check against shown keeps a key listed
    // twice from being visited twice.
    std::vector<std::string> stack{"app"};
    while (!stack.empty()) {
        std::string k = stack.back();
        stack.pop_back();
        if (vanished.contains(k) || !byKey.contains(k) || shown.contains(k)) continue;
        shown.insert(k);
        for (const auto& c : byKey[k]->children) stack.push_back(c);
    }

    // All elements are created before any attributes are set, so a node can refer to another that
    // comes later in the list.
    for (const auto& s : nodes) {
        if (!shown.contains(s.key)) continue;
        if (!elements.contains(s.key)) {
            AXElement e = s.key == "app" ? t.createApplication(pid)
                                         : t.createElement(pid, *s.attributes.at("AXRole").string());
            // Both maps are filled together: elements leads from key to element, keysBySerial
            // leads back for keyOf.
            elements[s.key] = e;
            keysBySerial[e.serial()] = s.key;
        }
    }
    // What was settable at the last render: an attribute that stops being settable loses its writer.
    std::unordered_map<std::string, const NodeSpec*> previous;
    // These point into the previous shownNodes, which is why that list is replaced only at the
    // end.
    for (const auto& p : shownNodes) previous[p.key] = &p;
    for (const auto& s : nodes) {
        if (!shown.contains(s.key)) continue;
        AXElement e = elements[s.key];
        if (auto was = previous.find(s.key); was != previous.end())
            for (const auto& attr : was->second->settable)
                if (std::find(s.settable.begin(), s.settable.end(), attr) == s.settable.end())
                    t.setWriteHandler(e, attr, nullptr);
        // Work on a copy, since the references below are resolved to elements of this render while
        // the node keeps its symbolic keys.
        auto attributes = s.attributes;
        for (const auto& [attr, ref] : s.elementRefs) {
            auto it = elements.find(ref);
            // A reference to something that is not shown becomes an empty value instead of
            // pointing at an element about to be removed. In the list case below, such entries are
            // simply dropped.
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
        // Handlers capture the key by value and look the node up when they fire, since the node
        // they were built from is replaced at the next render.
        const std::string key = s.key;
        for (const auto& a : s.actions) {
            t.setActionHandler(e, a, [this, key, a] { return owner.impl_->onAction(key, a); });
        }
        for (const auto& attr : s.settable) {
            t.setWriteHandler(e, attr, [this, key, attr](const AXValue& v) { return onWrite(key, attr, v); });
        }
        // Dynamic attributes are computed at each read, so a moving value such as the playhead
        // does not need a render to stay current.
        for (const auto& attr : s.dynamic) {
            t.setReadHandler(e, attr,
                             [this, key, attr]() -> std::expected<AXValue, AXError> { return dynamicValue(key, attr); });
        }
        std::vector<AXElement> kids;
        for (const auto& c : s.children)
            if (shown.contains(c)) kids.push_back(elements[c]);
        t.setChildren(e, kids);
    }
    // Removal comes last: by now no shown element lists or refers to a stale one. Erasing through
    // the returned iterator keeps the loop valid.
    for (auto it = elements.begin(); it != elements.end();) {
        if (!shown.contains(it->first)) {
            keysBySerial.erase(it->second.serial());
            t.removeElement(it->second);
            it = elements.erase(it);
        } else {
            ++it;
        }
    }
    // Moving the nodes out ends the use of byKey and previous, whose pointers are no longer good
    // after this.
    shownNodes.clear();
    for (auto& s : nodes)
        if (shown.contains(s.key)) shownNodes.push_back(std::move(s));
}

// Answers a read of a dynamic attribute by asking the modules in turn; the first that returns a
// value wins, and a key nobody claims is reported as an unsupported attribute.
std::expected<AXValue, AXError> SimulatedLogicPro::Impl::dynamicValue(const std::string& key,
                                                                   const std::string& attribute) {
    // A slow plug-in takes its time outside the lock: other readers are not held up.
    if (double delay = pluginSliderDelay(key, attribute); delay > 0) owner.options_.sleep(delay);
    std::lock_guard lock(mutex);
    // The application has two dynamic answers: the focused element, and the window list for
    // whatever other attribute was marked dynamic.
    if (key == "app")
        return attribute == "AXFocusedUIElement" ? selectionFollowFocusRead() : applicationWindowsValue();
    if (auto v = transportValue(key)) return *v;
    if (auto v = mixerNavigationValue(key, attribute)) return *v;
    if (auto v = mixerValue(key)) return *v;
    if (auto v = outputPopupValue(key, attribute)) return *v;
    if (auto v = pluginSliderValue(key, attribute)) return *v;
    if (auto v = headerSelectionValue(key, attribute)) return *v;
    if (auto v = tempoListValue(key)) return *v;
    if (auto v = exportPanelValue(key, attribute)) return *v;
    if (auto v = midiExportPanelValue(key, attribute)) return *v;
    return std::unexpected(AXError::attributeUnsupported);
}

// --- Dispatch -----------------------------------------------------------------------------

AXError SimulatedLogicPro::Impl::onAction(const std::string& key, const std::string& action) {
    std::function<void()> reinitialised;
    AXError status;
    // A delayed press waits outside the lock: the application keeps answering everything else.
    if (double delay = pressDelay(key, action); delay > 0) owner.options_.sleep(delay);
    {
        std::lock_guard lock(mutex);
        // Checked after the wait, because the application may have quit while the press was
        // delayed.
        if (!model.application.running) return AXError::invalidUIElement;
        // A fault ends the action before anything is applied and supplies the status to return.
        // That status can be success, so a caller may be told the press worked although the model
        // did not change.
        if (auto fault = takeActionFault(key, action)) return *fault;
        status = applyAction(key, action);
        if (action == "AXPress") handEditsAfterTouch(key);
        render();
        // The flag is cleared as it is read, so one reinitialisation gives one notice. The
        // listener is copied under the lock so that replacing it meanwhile cannot disturb the call
        // below.
        if (std::exchange(surfaceReinitialised, false)) reinitialised = surfaceListener;
    }
    // The surface's peer reads the model as it answers, so it hears of the change outside the lock.
    if (reinitialised) reinitialised();
    return status;
}

void SimulatedLogicPro::setControlSurfaceListener(std::function<void()> reinitialised) {
    std::lock_guard lock(impl_->mutex.modelOnly());
    impl_->surfaceListener = std::move(reinitialised);
}

// Follows the same order as onAction but has no delay. Write faults are looked up under "set:"
// plus the attribute name, such as "set:AXValue", which keeps them apart from action faults on the
// same key.
AXError SimulatedLogicPro::Impl::onWrite(const std::string& key, const std::string& attribute, const AXValue& value) {
    std::lock_guard lock(mutex);
    if (!model.application.running) return AXError::invalidUIElement;
    if (auto fault = takeActionFault(key, "set:" + attribute)) return *fault;
    AXError status = applyWrite(key, attribute, value);
    handEditsAfterTouch(key);
    render();
    return status;
}

// The returned pointer refers into shownNodes and is good only until the next render. Null means
// the key was not shown at the last one.
const NodeSpec* SimulatedLogicPro::Impl::renderedNode(const std::string& key) const {
    for (const auto& s : shownNodes)
        if (s.key == key) return &s;
    return nullptr;
}

AXError SimulatedLogicPro::Impl::applyAction(const std::string& key, const std::string& action) {
    const NodeSpec* s = renderedNode(key);
    if (s) {
        auto enabled = s->attributes.find("AXEnabled");
        // Only an explicit false blocks the action; a missing or non-boolean AXEnabled counts as
        // enabled. Actions other than press and pick go through even on a disabled element.
        if (enabled != s->attributes.end() && enabled->second.boolean() == false &&
            (action == "AXPress" || action == "AXPick"))
            return AXError::cannotComplete;
    }
    // Each module answers for the keys it owns; a press nobody owns changes nothing.
    for (auto handler : {&Impl::insertPopupAction, &Impl::goToPositionAction, &Impl::pluginEditorAction,
                         &Impl::pluginSliderAction, &Impl::transportAction, &Impl::zoomAction, &Impl::mainWindowAction, &Impl::menuAction,
                        &Impl::markerListAction, &Impl::dialogAction, &Impl::mixerAction, &Impl::controlSurfaceAction,
                        &Impl::keyCommandsAction, &Impl::libraryAction, &Impl::pluginPresetAction, &Impl::quantizeAction,
                        &Impl::projectPanelsAction, &Impl::exportPanelAction, &Impl::midiExportPanelAction})
        if (auto status = (this->*handler)(key, action)) return *status;
    return AXError::success;
}

AXError SimulatedLogicPro::Impl::applyWrite(const std::string& key, const std::string& attribute,
                                            const AXValue& value) {
    if (key == "app" && attribute == "AXFrontmost") {
        auto on = value.boolean();
        if (!on) return AXError::illegalArgument;
        // Writing true brings the application to the front. Writing false is accepted but changes
        // nothing; setFrontmost is the way to take it away from the front.
        if (*on) model.ui.frontmost = true;
        return AXError::success;
    }
    for (auto handler : {&Impl::pluginEditorWrite, &Impl::pluginSliderWrite, &Impl::selectionFollowWrite, &Impl::mixerNavigationWrite, &Impl::trackStackWrite, &Impl::transportWrite, &Impl::zoomWrite, &Impl::locatorWrite, &Impl::mainWindowWrite,
                         &Impl::markerListWrite, &Impl::sendLevelEditorWrite, &Impl::mixerWrite, &Impl::controlSurfaceWrite,
                         &Impl::keyCommandsWrite, &Impl::libraryWrite, &Impl::regionsWrite, &Impl::trackRenameWrite, &Impl::projectPanelsWrite, &Impl::exportPanelWriteValue, &Impl::midiExportPanelWriteValue})
        if (auto status = (this->*handler)(key, attribute, value)) {
            // The Mixer scrolls to the strip of a header selected through the rail (the selection
            // follow module does that itself when the selection lands).
            if (*status == AXError::success && key == "rail" && attribute == "AXSelectedChildren" &&
                !model.mixer.selectionFollow.enabled)
                mixerViewportFollowSelection();
            return *status;
        }
    // Unlike an unclaimed action, which reports success, an unclaimed write is an error the caller
    // can see.
    return AXError::attributeUnsupported;
}

void SimulatedLogicPro::Impl::handleKey(const platform::KeyboardEvent& k) {
    // What holds the keyboard takes the key: an open menu, the text field being edited, a modal
    // dialog; only then Logic Pro's key commands act.
    if (menuBarTakesKey(k) || midiExportPanelTakesKey(k) || displayMenuTakesKey(k) || markerMenuTakesKey(k) || renameEditorTakesKey(k) || fieldTakesKey(k) || goToPositionTakesKey(k) ||
        tempoEntryTakesKey(k) || sendLevelEditorTakesKey(k) || dialogTakesKey(k) || controlSurfaceMenuTakesKey(k) || keyCommandsTakesKey(k) ||
        mixerTakesKey(k))
        return;
    // Without an open project the menus, fields and dialogs above still get their keys, but track
    // headers and key commands do not.
    if (!model.project.open) return;
    if (trackHeaderTakesKey(k)) return;
    keyCommand(k.virtualKey, k.flags);
}

// Finds the top window under the point, then the deepest node within it, and hands that node's key
// to the modules. The caller holds the lock and renders afterwards.
void SimulatedLogicPro::Impl::handleClick(double x, double y, std::int64_t clickCount) {
    // The frontmost window first: dialogs, then the Marker List, then the main window.
    std::vector<std::string> roots;
    // Walked backwards so that the dialog added last is tried first.
    for (auto it = model.dialogs.rbegin(); it != model.dialogs.rend(); ++it)
        roots.push_back("dialog/" + std::to_string(it->id));
    roots.push_back("markerlist");
    roots.push_back("mixerwindow");
    roots.push_back("main");
    roots.push_back("menubar");
    std::function<const NodeSpec*(const NodeSpec&)> deepest = [&](const NodeSpec& n) -> const NodeSpec* {
        // Later siblings are tried first and so win where frames overlap. The search commits to
        // the first child containing the point: if nothing inside it matches, that child itself is
        // the hit.
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) {
            const NodeSpec* c = renderedNode(*it);
            if (c && c->frame && c->frame->contains(x, y)) {
                const NodeSpec* inner = deepest(*c);
                return inner ? inner : c;
            }
        }
        return nullptr;
    };
    for (const auto& r : roots) {
        const NodeSpec* root = renderedNode(r);
        if (!root || !root->frame || !root->frame->contains(x, y)) continue;
        const NodeSpec* hit = deepest(*root);
        // A point on bare window background hits the window itself.
        if (!hit) hit = root;
        if (Dialog* d = frontDialog(); d && !startsWith(hit->key, "dialog/" + std::to_string(d->id)))
            return; // a modal dialog swallows clicks elsewhere
        // Modules with click behaviour of their own, including those that look at the click count,
        // go before the generic press, which would otherwise consume the click.
        if (insertPopupClick(hit->key)) return;
        if (sendLevelEditorClick(hit->key, clickCount)) return;
        if (mixerClick(hit->key, clickCount) || tempoClick(hit->key, clickCount)) return;
        if (trackStackClick(hit->key, clickCount)) return;
        if (libraryClick(hit->key, clickCount)) return;
        if (std::find(hit->actions.begin(), hit->actions.end(), "AXPress") != hit->actions.end()) {
            // An armed press fault makes the click do nothing, as it does for a press through
            // accessibility; a click has no status to return.
            if (!takeActionFault(hit->key, "AXPress")) applyAction(hit->key, "AXPress");
        } else if (hit->attributes.at("AXRole").string() == "AXTextField") {
            // Text typed into another field is committed before focus moves, so it is not lost.
            // Clicking the field already being edited commits nothing.
            if (model.ui.focusedField && *model.ui.focusedField != hit->key) commitField();
            if (auto current = fieldText(hit->key)) focusField(hit->key, *current);
        } else {
            selectTrackOf(hit->key);
        }
        // Only the first window containing the point is considered, even when nothing in it
        // reacted, so clicks do not fall through to windows behind.
        return;
    }
}

// Needs the lock held and leaves rendering to the caller. Transport is stopped too, so a later
// launch does not come up playing or recording.
void SimulatedLogicPro::Impl::quitLocked() {
    model.application.running = false;
    model.transport.playing = false;
    model.transport.recording = false;
}

// --- SimulatedLogicPro ----------------------------------------------------------------------

SimulatedLogicPro::SimulatedLogicPro(std::shared_ptr<platform::AXElementTree> tree, Model model,
                                     SimulatedLogicOptions options)
    : impl_(std::make_unique<Impl>(*this)), options_(std::move(options)), tree_(std::move(tree)) {
    // The default clock is monotonic, so changes to the system time cannot make the playhead jump.
    // Tests can supply both clock and sleep to control time.
    if (!options_.clock) {
        options_.clock = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    }
    if (!options_.sleep)
        options_.sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
    impl_->clock = options_.clock;
    impl_->translator = options_.translator;
    // The scene's press faults hold from the start, as the harness's flags arm them.
    for (const auto& key : model.pressFaults.ignore)
        impl_->actionFaults.push_back({key, "", false, platform::AXError::success, std::nullopt});
    for (const auto& [key, seconds] : model.pressFaults.delay) impl_->delayedPresses[key] = seconds;
    {
        std::lock_guard lock(impl_->mutex);
        // Identifiers are assigned before the model is rendered, as keys such as "dialog/" plus
        // the id depend on them.
        model.assignIds();
        impl_->model = std::move(model);
        impl_->sceneLoadedAt = impl_->clock();
        impl_->language = impl_->model.application.locale.empty() ? "en" : impl_->model.application.locale;
        // The flag is cleared so that startPlaying makes the change from stopped to playing itself
        // and sets the starting point, rather than finding a transport already marked as running.
        if (impl_->model.transport.playing) {
            impl_->model.transport.playing = false;
            impl_->startPlaying();
        }
        if (!options_.deferFirstRender) {
            impl_->render();
            return;
        }
        // Process state is published at once even though the elements wait, so the tree can report
        // whether the application runs before anything is rendered.
        impl_->publishApplicationFlags();
        impl_->mutex.deferFirstRender([impl = impl_.get()] { impl->render(); });
    }
    // Outside the model's lock: the tree's hook takes the model's lock, never the other way round.
    // The first look at the view takes the lock, which renders.
    tree_->setBeforeFirstQuery([impl = impl_.get()] { std::lock_guard renderFirst(impl->mutex); });
}

SimulatedLogicPro::~SimulatedLogicPro() {
    std::shared_ptr<platform::MIDIServices> midi;
    platform::MIDIClientRef client = 0;
    // Removed before the lock is taken, in keeping with the lock order set in the constructor, and
    // so that no later query calls into a destroyed object.
    tree_->setBeforeFirstQuery(nullptr);
    {
        // A view never rendered has no elements to take away: leave it unrendered.
        std::lock_guard lock(impl_->mutex.modelOnly());
        midi = impl_->midi;
        client = impl_->midiClient;
        // Handlers in the tree point at this object: take them away with the elements.
        for (auto& [key, e] : impl_->elements) tree_->removeElement(e);
        impl_->elements.clear();
    }
    // The client is disposed of after the lock is released, using the copies made above, so the
    // MIDI service is not called while the model is locked.
    if (midi && client) midi->clientDispose(client);
}

AXElement SimulatedLogicPro::applicationElement() const { return tree_->createApplication(options_.pid); }

// Returns a copy with the playhead position worked out for this moment and the language in use
// filled in; the stored model keeps its own position text. It does not force a deferred first
// render.
Model SimulatedLogicPro::snapshot() const {
    std::lock_guard lock(impl_->mutex.modelOnly());
    impl_->applyScheduledChanges();
    Model copy = impl_->model;
    copy.transport.position = positionText(barPositionAt(impl_->currentTicks(), copy.project.signature));
    copy.application.locale = impl_->language;
    return copy;
}

std::string SimulatedLogicPro::dumpState() const { return dumpScene(snapshot()); }

// A lifecycle change the application has not made yet is made on the look that ends its wait.
void SimulatedLogicPro::Impl::applyPendingLifecycleChange() {
    auto& application = model.application;
    // Each call uses up one look. With pendingLooks at 3 the first two calls leave 2 and 1 and
    // return, and the third reaches 0 and makes the change.
    if (!application.pendingRunning || --application.pendingLooks > 0) return;
    const bool target = *application.pendingRunning;
    application.pendingRunning.reset();
    application.pendingLooks = 0;
    if (target) application.running = true;
    else quitLocked();
    render();
}

// Asks for a start or quit that takes effect after the given number of looks. A new request
// replaces one still waiting.
void SimulatedLogicPro::requestRunning(bool running, int afterLooks) {
    std::lock_guard lock(impl_->mutex);
    auto& application = impl_->model.application;
    application.pendingRunning = running;
    application.pendingLooks = afterLooks;
    if (afterLooks <= 0) {
        // Zero or a negative count means now: a single look is set and spent at once, so the
        // change goes through the same path as a delayed one.
        application.pendingLooks = 1;
        impl_->applyPendingLifecycleChange();
    }
}

// Asking is what moves a pending change along, so this query can alter the model and render. The
// change is applied first, so the look that ends the wait already reports the new state.
bool SimulatedLogicPro::running() const {
    std::lock_guard lock(impl_->mutex.modelOnly());
    impl_->applyPendingLifecycleChange();
    impl_->applyScheduledChanges();
    return impl_->model.application.running;
}

// Takes the full lock rather than the model-only one, so a deferred first render happens before
// the lookup and the elements exist.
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
    // The serial only finds the candidate; comparing the elements confirms it is the one now held
    // under that key.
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

// Replaces the whole scene. Elements whose keys also occur in the new scene are kept by the
// render, so references held outside stay usable.
void SimulatedLogicPro::load(Model model) {
    std::lock_guard lock(impl_->mutex);
    model.assignIds();
    bool playing = model.transport.playing;
    model.transport.playing = false;
    impl_->model = std::move(model);
    impl_->sceneLoadedAt = impl_->clock();
    impl_->language = impl_->model.application.locale.empty() ? "en" : impl_->model.application.locale;
    if (playing) impl_->startPlaying();
    impl_->render();
}

void SimulatedLogicPro::mutate(const std::function<void(Model&)>& change) {
    std::lock_guard lock(impl_->mutex);
    // The playhead is settled before the change runs, so the callback sees the current position
    // rather than the one where playback began.
    impl_->settlePlayhead();
    bool wasPlaying = impl_->model.transport.playing;
    change(impl_->model);
    impl_->model.assignIds();
    // A callback that switches playing on gets a proper start. Otherwise the starting ticks and
    // clock are reset from the model's position, so a position set by the callback is where
    // playback goes on from.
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
        // Recorded before the checks, so the log can also hold key releases and events that arrive
        // while the application is not running. Neither reaches handleKey.
        impl_->events.append(ReceivedEvent{d});
        if (!impl_->model.application.running || !k->keyDown) return;
        impl_->handleKey(*k);
    } else if (auto* m = std::get_if<platform::MouseEvent>(&event)) {
        std::ostringstream d;
        d << "mouse " << static_cast<int>(m->type) << " " << m->x << "," << m->y << " clicks " << m->clickCount;
        impl_->events.append(ReceivedEvent{d.str()});
        if (!impl_->model.application.running) return;
        // Clicks act on the left button going down; other mouse events are only recorded.
        if (m->type != platform::MouseEventType::leftDown) return;
        impl_->handleClick(m->x, m->y, m->clickCount);
    }
    impl_->render();
}

std::vector<ReceivedEvent> SimulatedLogicPro::receivedEvents() const {
    std::lock_guard lock(impl_->mutex.modelOnly());
    return impl_->events.snapshot();
}

void SimulatedLogicPro::setTestRecording(bool on) {
    std::lock_guard lock(impl_->mutex.modelOnly());
    impl_->events.setEnabled(on);
    impl_->dialogLog.setEnabled(on);
    impl_->midiLog.setEnabled(on);
}

void SimulatedLogicPro::setFrontmost(bool frontmost) {
    std::lock_guard lock(impl_->mutex);
    impl_->model.ui.frontmost = frontmost;
    impl_->render();
}

// An application that is not running is never frontmost, whatever the stored flag says; the flag
// itself survives a quit.
bool SimulatedLogicPro::frontmost() const {
    std::lock_guard lock(impl_->mutex.modelOnly());
    return impl_->model.application.running && impl_->model.ui.frontmost;
}

void SimulatedLogicPro::quit() {
    std::lock_guard lock(impl_->mutex);
    impl_->quitLocked();
    impl_->render();
}

// Launching a running application changes nothing. A launch after a quit renders the same model
// again, with new elements for the keys below the application.
void SimulatedLogicPro::launch() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->model.application.running) return;
    impl_->model.application.running = true;
    impl_->render();
}

} // namespace corvane::simlogic
