// The Mixer viewport record, its exact comparisons, the frame reader and the two menu readers the
// Scroll To restoration uses to stay inside menus it opened itself.

#include "Corvane/Accessibility/Association/SelectionAssociationMixerViewport.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane {

// The control's `value` is left out, so two readings taken before and after a scroll still count
// as the same geometry as long as the elements and frames are identical. samePosition adds the
// value when the thumb must not have moved either.
bool HeldMixerViewportPosition::hasSameGeometry(const HeldMixerViewportPosition& other) const {
    return control == other.control && owner == other.owner && windowFrame == other.windowFrame &&
           mixerFrame == other.mixerFrame && ownerFrame == other.ownerFrame && controlFrame == other.controlFrame;
}

// Strip frames are compared in order and without tolerance, so a shift of a fraction of a point on
// one strip already makes the viewports differ.
bool HeldMixerViewportGeometry::hasSameViewport(const HeldMixerViewportGeometry& other) const {
    using namespace SelectionAssociationMixerViewport;
    return sameFrames(frames, other.frames) && samePosition(horizontal, other.horizontal) &&
           samePosition(vertical, other.vertical);
}

// Nothing comes back unless both reads succeed and the frame is usable, so callers can do
// arithmetic on the result without checking it again.
std::optional<AXRect> AccessibilityChannel::readElementFrame(const AXElement& element, const AXHelpers::Runtime& ax) {
    auto position = AXHelpers::readPosition(element, ax);
    if (!position) return std::nullopt;
    auto size = AXHelpers::readSize(element, ax);
    if (!size) return std::nullopt;
    // A NaN coordinate would never equal itself, which would make the exact frame comparisons
    // below fail even for an unmoved element.
    if (!std::isfinite(position->x) || !std::isfinite(position->y) || !std::isfinite(size->width) ||
        !std::isfinite(size->height))
        return std::nullopt;
    if (!(size->width > 0) || !(size->height > 0)) return std::nullopt;
    return AXRect{*position, *size};
}

// The size must be unchanged and the origin must move by exactly the given amounts. For example,
// (100, 50) to (80, 50) passes with dx -20 and dy 0, while dx -19.5 fails.
bool AccessibilityChannel::isRigidShift(const AXRect& first, const AXRect& second, double dx, double dy) {
    return first.size == second.size && second.origin.x - first.origin.x == dx &&
           second.origin.y - first.origin.y == dy;
}

// The candidate takes its coordinate on the chosen axis from `first`, and its other coordinate and
// its size from `second`. With horizontal set, first at (10, 200) and second at (90, 240), only a
// candidate at (10, 240) with second's size passes. The size of `first` plays no part.
bool AccessibilityChannel::isAxisAligned(bool horizontal, const AXRect& first, const AXRect& second,
                                         const AXRect& candidate) {
    if (!(candidate.size == second.size)) return false;
    if (horizontal) return candidate.origin.x == first.origin.x && candidate.origin.y == second.origin.y;
    return candidate.origin.y == first.origin.y && candidate.origin.x == second.origin.x;
}

namespace SelectionAssociationMixerViewport {

namespace {

void refuse(const std::string& line) { Log::info(line, "ax"); }

bool titleMatches(const std::optional<std::string>& text, const AXLocalePolicy::LabelSet& label) {
    return label.matches(text, AXLocalePolicy::MatchMode::exact);
}

// Shortest text that reads back as the same double, so two frames that differ at all also differ
// in the log. 12 prints as "12.0" and 0.5 stays "0.5".
std::string shortestNumber(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return "nan";
    std::string text(buffer, end);
    // Integral values print with one digit after the point; exponent forms and non-finite values
    // stay as the shortest form writes them.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

} // namespace

bool samePosition(const std::optional<HeldMixerViewportPosition>& a, const std::optional<HeldMixerViewportPosition>& b) {
    // An axis without a reading on both sides counts as equal; a reading on one side only is a
    // difference.
    if (!a || !b) return !a && !b;
    return a->hasSameGeometry(*b) && a->value == b->value;
}

bool sameFrames(const std::vector<AXRect>& a, const std::vector<AXRect>& b) {
    // The size test has to come first: this form of std::equal walks `b` for the length of `a` and
    // would run past a shorter `b`.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::string describeRect(const AXRect& rect) {
    return "(" + shortestNumber(rect.origin.x) + ", " + shortestNumber(rect.origin.y) + ", " +
           shortestNumber(rect.size.width) + ", " + shortestNumber(rect.size.height) + ")";
}

// Lists the changed frames by index, as in "1:(0.0, 0.0, 80.0, 400.0)->(10.0, 0.0, 80.0, 400.0)",
// joined by semicolons. Only indexes present in both lists are compared, so an empty result does
// not prove equal lists when their sizes differ.
std::string describeFrameDifferences(const std::vector<AXRect>& captured, const std::vector<AXRect>& current) {
    std::string out;
    for (std::size_t i = 0; i < std::min(captured.size(), current.size()); ++i) {
        if (captured[i] == current[i]) continue;
        if (!out.empty()) out += ";";
        out += std::to_string(i) + ":" + describeRect(captured[i]) + "->" + describeRect(current[i]);
    }
    return out;
}

// Answers only when exactly one direct child carries the label as title or description. The scan
// runs to the end even after a match, because a later duplicate or unprovable child must void the
// answer.
std::optional<AXElement> findMenuItem(const AXElement& menu, const AXLocalePolicy::LabelSet& label,
                                      const AXHelpers::Runtime& ax) {
    auto children = AXHelpers::readChildrenResult(menu, ax);
    if (!children) return std::nullopt;
    std::optional<AXElement> found;
    int matches = 0;
    for (const auto& child : *children) {
        auto role = AXHelpers::readStringAttribute(child, "AXRole", ax);
        if (!role || *role != "AXMenuItem") return std::nullopt;
        auto parent = AXHelpers::readElementAttribute(child, "AXParent", ax);
        // A child that does not name this menu as its parent voids the whole lookup, not just that
        // item.
        if (!parent || !(*parent == menu)) return std::nullopt;
        bool titleFailed = false;
        auto title = AXHelpers::readStringAttributeResult(child, "AXTitle", ax);
        if (title && titleMatches(*title, label)) {
            found = child;
            ++matches;
            continue;
        }
        // An absent title is normal and simply falls through to the description. A failed read is
        // remembered, since the description may still identify the item.
        if (!title && !title.error().isNothingThere()) titleFailed = true;
        auto description = AXHelpers::readStringAttributeResult(child, "AXDescription", ax);
        if (!description && !description.error().isNothingThere()) return std::nullopt;
        if (description && titleMatches(*description, label)) {
            found = child;
            ++matches;
            continue;
        }
        // This item might be the wanted one or a second match, so uniqueness can no longer be
        // proven.
        if (titleFailed) return std::nullopt;
    }
    if (matches != 1) return std::nullopt;
    return found;
}

// An empty list means the container has no open menu; nothing means ownership could not be proven.
// A single menu with a foreign parent rejects the whole set, with one log line giving the reason.
std::optional<std::vector<AXElement>> readOwnedMixerMenus(const AXElement& container, const AXElement& app,
                                                          const AXElement& viewButton,
                                                          const std::vector<AXElement>& viewPath,
                                                          const AXElement& mixerParent, const AXHelpers::Runtime& ax) {
    auto children = AXHelpers::readChildrenResult(container, ax);
    if (!children) {
        refuse("Owned Mixer menu children unreadable");
        return std::nullopt;
    }
    std::vector<AXElement> menus;
    for (const auto& child : *children) {
        auto role = AXHelpers::readStringAttribute(child, "AXRole", ax);
        // A child with an unknown role could be a menu, so it is not skipped like children of
        // other known roles.
        if (!role) {
            refuse("Owned Mixer menu child role unreadable");
            return std::nullopt;
        }
        if (*role != "AXMenu") continue;
        auto parent = AXHelpers::readElementAttributeResult(child, "AXParent", ax);
        if (!parent) {
            refuse("Owned Mixer menu parent failed AX:" + parent.error().code());
            return std::nullopt;
        }
        if (!*parent) {
            refuse("Owned Mixer menu parent absent");
            return std::nullopt;
        }
        const AXElement& owner = **parent;
        // Logic Pro may hang the View button's menu on the button's grandparent group.
        bool accepted = owner == container;
        // The exception holds only when the container is the View button itself and the path
        // reaches beyond index 2; the size test also keeps that index in range. The owner must
        // still answer as an AXGroup.
        if (!accepted && container == viewButton && viewPath.size() >= 4 && owner == viewPath[2]) {
            auto ownerRole = AXHelpers::readStringAttribute(owner, "AXRole", ax);
            accepted = ownerRole && *ownerRole == "AXGroup";
        }
        // The reads here only feed the log line. The depth is the owner's index in viewPath, or -1
        // when it is not on that path.
        if (!accepted) {
            auto ownerRole = AXHelpers::readStringAttribute(owner, "AXRole", ax);
            auto depth = std::find(viewPath.begin(), viewPath.end(), owner);
            const long position = depth == viewPath.end() ? -1 : static_cast<long>(depth - viewPath.begin());
            refuse("Owned Mixer menu parent differs: role=" + ownerRole.value_or("unread") +
                   ", original_app=" + (owner == app ? "true" : "false") +
                   ", mixer_parent=" + (owner == mixerParent ? "true" : "false") +
                   ", view_ancestor_depth=" + std::to_string(position));
            return std::nullopt;
        }
        menus.push_back(child);
    }
    return menus;
}

} // namespace SelectionAssociationMixerViewport

} // namespace corvane
