/*
 * Keeps lists of armed faults and hand edits in the shared Impl state, which tests fill and
 * simulated actions consume. The public calls that change that state hold its mutex, and those
 * that alter what is visible render again before returning. Hand edits are bound to a track when
 * armed, then land either after touches of a key or after elapsed time, both through one sweep.
 */
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

#include <algorithm>

// The fault plan tests arm: refused or ignored actions and value writes, vanished and replaced
// elements, slow answers, the trust flag, and the user's hand edits between two of the system's
// actions. Dialogs shown as faults are in Dialogs.cpp.

namespace corvane::simlogic {

using platform::AXElement;
using platform::AXError;

// The first armed entry that matches wins, so arming order matters; an entry with an empty action
// matches any action on its key. Returning success means an ignored action, while nullopt means no
// fault applies.
std::optional<AXError> SimulatedLogicPro::Impl::takeActionFault(const std::string& key, const std::string& action) {
    for (auto it = actionFaults.begin(); it != actionFaults.end(); ++it) {
        if (it->key != key || (!it->action.empty() && it->action != action)) continue;
        AXError status = it->refuse ? it->status : AXError::success;
        // The status was copied above because this erase destroys the entry. With times 2 the
        // entry answers twice and goes on the second; without times it stays armed.
        if (it->times && --*it->times <= 0) actionFaults.erase(it);
        return status;
    }
    return std::nullopt;
}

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
    // The old serial must be dropped before the element is overwritten, since it is read from
    // there.
    impl_->keysBySerial.erase(it->second.serial());
    it->second = fresh;
    impl_->keysBySerial[fresh.serial()] = std::string(key);
    impl_->render();
    return fresh;
}

bool SimulatedLogicPro::armHandEdit(HandEdit edit) {
    std::lock_guard lock(impl_->mutex);
    for (const auto& t : impl_->model.tracks) {
        if (t.name != edit.track) continue;
        // Storing the id keeps the edit on this track even if it is renamed before the edit lands.
        impl_->handEdits.push_back({std::move(edit), t.id, 0});
        return true;
    }
    return false;
}

void SimulatedLogicPro::Impl::applyHandEdit(const HandEdit& edit, std::uint64_t trackId) {
    for (auto& t : model.tracks) {
        if (t.id != trackId) continue;
        switch (edit.kind) {
        case HandEdit::Kind::renameTrack: t.name = edit.text; break;
        case HandEdit::Kind::makeStackHeader: t.type = TrackType::stack; break;
        case HandEdit::Kind::makePlainHeader: t.type = TrackType::audio; break;
        case HandEdit::Kind::moveFader: t.volume = std::clamp(edit.volume, -96.0, 6.0); break;
        case HandEdit::Kind::setInput: setInputByHand(t.id, edit.text); break;
        case HandEdit::Kind::bypassSend:
        case HandEdit::Kind::setSendMode:
        case HandEdit::Kind::setSendLevel: editSendByHand(edit, t.id); break;
        case HandEdit::Kind::fillEmptySendSlot: fillEmptySendSlotByHand(t.id, edit.text); break;
        case HandEdit::Kind::addSendSlot: addSendSlotByHand(t.id); break;
        // Returns early so that this kind does not mark the project dirty.
        case HandEdit::Kind::popupDismissalIgnored: ignoreRoutingPopupDismissal(); return;
        }
        model.project.dirty = true;
    }
}

// Calls the predicate once per armed edit, as it may count touches. An edit that is due is removed
// even if its track no longer exists.
bool SimulatedLogicPro::Impl::landHandEdits(const std::function<bool(ArmedHandEdit&)>& due) {
    bool landed = false;
    for (auto it = handEdits.begin(); it != handEdits.end();) {
        if (!due(*it)) {
            ++it;
            continue;
        }
        applyHandEdit(it->edit, it->trackId);
        it = handEdits.erase(it);
        landed = true;
    }
    return landed;
}

bool SimulatedLogicPro::Impl::handEditsAfterTouch(const std::string& key) {
    return landHandEdits([&](ArmedHandEdit& armed) {
        // The order of the tests matters: seen rises only when the key matches, so nth 3 lands on
        // the third touch of that key.
        return !armed.edit.afterKey.empty() && armed.edit.afterKey == key && ++armed.seen >= armed.edit.nth;
    });
}

bool SimulatedLogicPro::Impl::handEditsDue(double elapsed) {
    return landHandEdits([&](ArmedHandEdit& armed) { return armed.edit.afterKey.empty() && armed.edit.at <= elapsed; });
}

// Goes straight to the tree, with no lock or render, because nothing in Impl changes.
void SimulatedLogicPro::setLatency(double seconds) { tree_->setLatency(options_.pid, seconds); }

void SimulatedLogicPro::setTrusted(bool trusted) {
    std::lock_guard lock(impl_->mutex);
    impl_->model.application.trusted = trusted;
    impl_->render();
}

} // namespace corvane::simlogic
