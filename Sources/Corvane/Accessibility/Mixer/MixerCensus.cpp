// The Mixer-area census walk: one depth-first, pre-order walk below a root, bounded by a shared
// node budget, a depth limit and cycle cuts, that records every labelled Mixer container holding
// strips (or identified "Mixer") and reports whether it saw the tree completely. Its nine
// instances differ only in the multi-attribute reader and the check made before every read.

#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"

#include <algorithm>
#include <array>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/MemoizedReads.hpp"
#include "Corvane/Accessibility/AcquisitionStops.hpp"
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"

namespace corvane::AXLogicProElements {

namespace H = AXHelpers;

namespace {

const std::vector<std::string>& batchAttributes() {
    static const std::vector<std::string> names{"AXRole", "AXIdentifier", "AXDescription", "AXTitle",
                                                "AXChildren"};
    return names;
}
// Positions in the list above. Both must keep the same order, because the values of a batch are
// picked out by these indexes alone.
enum BatchSlot { roleSlot = 0, identifierSlot, descriptionSlot, titleSlot, childrenSlot };

// A role that was not read belongs to no set, so the role tests below all answer false for it.
bool oneOf(const std::optional<std::string>& role, std::initializer_list<std::string_view> set) {
    return role && std::find(set.begin(), set.end(), std::string_view(*role)) != set.end();
}
bool isContainerRole(const std::optional<std::string>& r) {
    return oneOf(r, {"AXGroup", "AXScrollArea", "AXLayoutArea"});
}
// Narrower than the container roles: a layout area may be a labelled Mixer container but never
// gets a legacy role.
bool isLegacyRole(const std::optional<std::string>& r) {
    return oneOf(r, {"AXGroup", "AXScrollArea"});
}
bool isControlRole(const std::optional<std::string>& r) {
    return oneOf(r, {"AXRadioButton", "AXSplitter", "AXDisclosureTriangle", "AXCheckBox", "AXButton",
                     "AXSlider", "AXTextField", "AXStaticText", "AXValueIndicator"});
}
bool isSliderPartRole(const std::optional<std::string>& r) {
    return oneOf(r, {"AXValueIndicator", "AXSlider", "AXStaticText"});
}

// An error here ends the walk: it comes from the check or from the batch reader. A single
// attribute that cannot be read is no such error; in strict mode it can only mark the walk
// incomplete.
template <class T> using Checked = std::expected<T, AcquisitionError>;

// Carries one walk through the tree. It holds references to the runtime, the walk and the
// instance, which must outlive it; its only state of its own is the set of batches read ahead.
class Visitor {
  public:
    Visitor(const H::Runtime& runtime, MixerCensusWalk& walk, const MixerCensusInstance& instance)
        : rt_(runtime), w_(walk), in_(instance) {}

    // Examines one element and then its children. True ends the whole walk early, false lets it go
    // on with the next sibling, and an error abandons it. The path holds the ancestors without the
    // element itself, and the owners are those ancestors that are labelled Mixer containers.
    Checked<bool> visit(const AXElement& element, int depth, const MixerCensusContext& ctx,
                        const std::vector<AXElement>& path, const std::vector<AXElement>& owners) {
        // 1-3: the check, the depth limit, the shared budget and cycles.
        if (auto e = check())
            return std::unexpected(*e);
        if (depth >= kMixerCensusDepthLimit) {
            w_.incomplete = true;
            return false;
        }
        // Only ancestors are searched, so this cuts cycles but not an element reached through two
        // different parents. The second flag is kept for Mixer containers, where the cut may have
        // hidden strips.
        if (w_.budget <= 0 || std::find(path.begin(), path.end(), element) != path.end()) {
            if (ctx.insideMixerContainer)
                w_.mixerSubtreeCutShort = true;
            w_.incomplete = true;
            return false;
        }
        --w_.budget;
        ++w_.examined;

        // 4: one batched read of the five attributes in strict mode.
        std::optional<std::vector<H::ValueResult>> batch = takeHeld(element);
        if (!batch && batched()) {
            H::FirstErrorSlot slot;
            auto values = in_.reader(element, batchAttributes(), rt_, slot);
            if (slot)
                return std::unexpected(*slot);
            // A batch of another length cannot be matched to the slots, so it is dropped and each
            // attribute is read singly.
            if (values.size() == batchAttributes().size())
                batch = std::move(values);
        }
        // Set when the description or title could not be read although the role could. Whether
        // that matters depends on the children and is settled at step 16.
        bool labelDeferred = false;
        // Reads one text, from the batch where there is one; index -1 forces a separate read. The
        // check runs even when the value is already at hand, so a stop request is noticed between
        // attributes. Outside strict mode a failed read is merely an absent text and does not mark
        // the walk incomplete.
        auto text = [&](int batchIndex, const char* attribute, bool isRole,
                        TextOption option) -> Checked<std::optional<std::string>> {
            if (auto e = check())
                return std::unexpected(*e);
            if (!w_.strict)
                return H::readStringAttribute(element, attribute, rt_);
            H::ValueResult raw = batch && batchIndex >= 0 ? (*batch)[static_cast<std::size_t>(batchIndex)]
                                                          : H::readAttributeResult(element, attribute, rt_);
            return strictText(raw, isRole, option, labelDeferred);
        };

        // 5: role.
        auto role = text(roleSlot, "AXRole", true, TextOption::none);
        if (!role)
            return std::unexpected(role.error());
        if (w_.exposure)
            w_.exposure->observeRole(element, *role);
        // The parent's label was unreadable and it does hold a strip, so it may have been a Mixer
        // container that went unrecognised.
        if (ctx.parentLabelUnread && *role == std::optional<std::string>("AXLayoutItem"))
            w_.incomplete = true;
        // The group was judged to hold nothing but leaf controls, and labels below it are not
        // matched. A strip or container turning up there means that judgement no longer holds.
        if (ctx.insideControlCluster &&
            (*role == std::optional<std::string>("AXLayoutItem") || isContainerRole(*role)))
            w_.incomplete = true;
        const bool roleRead = role->has_value();
        // A label's failure may wait only if the role is known. With the role unknown too, the
        // element cannot be ruled out as a container, so the failure counts at once.
        const TextOption labelOption = roleRead ? TextOption::defer : TextOption::none;

        // 6 and 7: identifier, description, title.
        auto identifier = text(identifierSlot, "AXIdentifier", false, TextOption::none);
        if (!identifier)
            return std::unexpected(identifier.error());
        auto description = text(descriptionSlot, "AXDescription", false, labelOption);
        if (!description)
            return std::unexpected(description.error());
        auto title = text(titleSlot, "AXTitle", false, labelOption);
        if (!title)
            return std::unexpected(title.error());

        // 8: children.
        if (auto e = check())
            return std::unexpected(*e);
        std::optional<std::vector<AXElement>> children;
        if (batch) {
            const auto& raw = (*batch)[childrenSlot];
            if (!raw) {
                // Having no such attribute means no children and gives an empty list. Any other
                // error, or a value that is not a valid element array, leaves the children unset,
                // which means unknown.
                if (raw.error().isNothingThere())
                    children = std::vector<AXElement>{};
            } else if (auto list = H::validatedElementArray(0, *raw)) {
                children = std::move(*list);
            }
        } else {
            children = readChildren(element, rt_);
        }
        if (children && w_.exposure)
            w_.exposure->observeChildren(element, *children);

        // 9 and 10.
        const bool identifiedMixer =
            *identifier == std::optional<std::string>("Mixer") && isLegacyRole(*role);
        bool controlCluster = false;
        // The cluster test costs reads of its own and is left out once the walk is incomplete. An
        // element identified as the Mixer is never treated as a cluster, so its help text is still
        // read and its labels are still matched.
        if (w_.strict && !w_.incomplete && !identifiedMixer && depth != 12 && children) {
            auto cluster = isControlCluster(*children, depth);
            if (!cluster)
                return std::unexpected(cluster.error());
            controlCluster = *cluster;
        }

        // 11: AXHelp only where the element can matter.
        std::optional<std::string> help;
        bool helpRead = false;
        // The help text is skipped for an element known to be childless or a control cluster, as
        // neither can hold strips. If the children are unknown it is still read.
        if (!(children && (children->empty() || controlCluster) && !identifiedMixer)) {
            auto read = text(-1, "AXHelp", false, roleRead ? TextOption::ignore : TextOption::none);
            if (!read)
                return std::unexpected(read.error());
            help = *read;
            helpRead = true;
        }

        // 12 and 13: the joined text and the inspector.
        std::string joined;
        // The texts are joined so that an Inspector label is found whichever attribute carries it.
        // An element already inside the Inspector needs no test, as the flag is inherited.
        for (const auto* part : {&*identifier, &*description, &*title, &help}) {
            if (!*part)
                continue;
            if (!joined.empty())
                joined += ' ';
            joined += **part;
        }
        joined = AXLocalePolicy::lowercased(joined);
        bool inspector = ctx.insideInspector;
        if (!inspector) {
            for (const auto& form : AXLocalePolicy::inspectorAncestorLabel().allLabels()) {
                if (joined.find(AXLocalePolicy::lowercased(form)) != std::string::npos) {
                    inspector = true;
                    break;
                }
            }
        }

        // 14: labelled Mixer container and legacy role.
        bool mixerLabelled = false;
        std::optional<std::string> legacyRole;
        // Nothing inside the Inspector is recorded, because its strips are not the Mixer's. The
        // help text counts for the Inspector test above but not for the Mixer label here.
        if (!inspector && !ctx.insideControlCluster) {
            const auto& label = AXLocalePolicy::mixerContainerLabel();
            mixerLabelled = (label.matchesCollapsingWhitespace(*identifier) ||
                             label.matchesCollapsingWhitespace(*description) ||
                             label.matchesCollapsingWhitespace(*title)) &&
                            isContainerRole(*role);
            if (*identifier == std::optional<std::string>("Mixer") && isLegacyRole(*role))
                legacyRole = *role;
        }

        // 15: children read again after AXHelp, and the unreadable-children answer.
        if (helpRead && children) {
            if (auto e = check())
                return std::unexpected(*e);
            H::FreshReads fresh; // the help read may have made Logic Pro fill them in
            // The second answer replaces the first, so a failure now counts as unreadable children
            // even though the first read succeeded.
            children = readChildren(element, rt_);
            if (children && w_.exposure)
                w_.exposure->observeChildren(element, *children);
        }
        // Without children the branch ends here. The second flag is set only where the loss
        // concerns a Mixer container, either this element or one above it.
        if (!children) {
            w_.incomplete = true;
            if (!inspector && (ctx.insideMixerContainer || mixerLabelled))
                w_.mixerSubtreeCutShort = true;
            return false;
        }

        // 16.
        const bool unreadContainer = labelDeferred && !inspector && isContainerRole(*role);
        // An element identified as the Mixer matters whatever its children are, so its unread
        // label is not left for them to decide.
        if (unreadContainer && legacyRole)
            w_.incomplete = true;

        // 17: record a labelled container holding strips, or one identified "Mixer".
        if (mixerLabelled) {
            // Strips are counted among the direct children only. In a batched walk each child's
            // batch is kept, and its own visit at step 18 then takes it up.
            int strips = 0;
            std::vector<std::optional<std::string>> childRoles;
            childRoles.reserve(children->size());
            for (const auto& child : *children) {
                if (auto e = check())
                    return std::unexpected(*e);
                auto childProbe = probe(child);
                if (!childProbe)
                    return std::unexpected(childProbe.error());
                auto childRole = childProbe->role;
                if (w_.exposure)
                    w_.exposure->observeRole(child, childRole);
                if (childRole == std::optional<std::string>("AXLayoutItem"))
                    ++strips;
                childRoles.push_back(std::move(childRole));
            }
            // A labelled container with no strips of its own is not recorded unless it is
            // identified as the Mixer; the walk goes on below it, with it among the owners.
            if (strips > 0 || legacyRole) {
                // The recorded path ends with the container itself, whereas the recorded owners
                // are only those above it.
                auto recordedPath = path;
                recordedPath.push_back(element);
                w_.candidates.push_back(MixerAreaCandidate{element, strips,
                                                           static_cast<int>(children->size()), owners,
                                                           std::move(recordedPath), legacyRole});
                // Pushed together with the candidate so that both lists share their indexes;
                // within the entry, each role likewise stands at its child's position.
                w_.candidateChildren.push_back({*children, std::move(childRoles)});
                // A group identified as the Mixer is the final answer, and true passes up through
                // every level to end the walk. A scroll area with that identifier is recorded too,
                // but the search continues.
                if (legacyRole == std::optional<std::string>("AXGroup"))
                    return true;
            }
        }

        // 18: the children, in order.
        if (children->empty())
            return false;
        // The Inspector and cluster flags stay set for everything below, and being in a Mixer
        // container also carries down until an Inspector clears it. The unread label concerns only
        // the direct children, so it is set anew at each level.
        MixerCensusContext inner;
        inner.insideInspector = inspector;
        inner.insideMixerContainer = !inspector && (ctx.insideMixerContainer || mixerLabelled);
        inner.parentLabelUnread = unreadContainer;
        inner.insideControlCluster = controlCluster || ctx.insideControlCluster;
        // Path and owners are copied, so what is added for these children is not seen by this
        // element's siblings.
        auto innerPath = path;
        innerPath.push_back(element);
        auto innerOwners = owners;
        if (mixerLabelled)
            innerOwners.push_back(element);
        for (const auto& child : *children) {
            auto stop = visit(child, depth + 1, inner, innerPath, innerOwners);
            if (!stop)
                return stop;
            if (*stop)
                return true;
        }
        return false;
    }

  private:
    // What a failed read of a text other than the role means in strict mode: the walk is
    // incomplete at once, the failure is ignored, or the decision is deferred through the label
    // flag.
    enum class TextOption { none, ignore, defer };

    bool batched() const { return w_.strict && rt_.attributeValuesResult; }

    // What the cluster test and the strip count need of a child: its role and children. In a batched
    // walk they come from the child's own five-attribute batch, which is kept for the child's visit,
    // so the walk reads each element once instead of three times.
    struct Probe {
        std::optional<std::string> role;
        std::optional<std::vector<AXElement>> children;
        // Tells the two meanings of unset children apart: when true they were read and found
        // unusable, when false they were not asked for and the caller must read them.
        bool batched = false;
    };
    // Reads ahead of a child's visit. A batch already held is used again, so a strip count after a
    // cluster test does not read the same child twice.
    Checked<Probe> probe(const AXElement& child) {
        if (!batched())
            return Probe{H::readStringAttribute(child, "AXRole", rt_), std::nullopt, false};
        auto held = std::find_if(held_.begin(), held_.end(), [&](const auto& h) { return h.first == child; });
        if (held == held_.end()) {
            H::FirstErrorSlot slot;
            auto values = in_.reader(child, batchAttributes(), rt_, slot);
            if (slot)
                return std::unexpected(*slot);
            // Nothing is held in this case, so the child's visit makes its own batch read.
            if (values.size() != batchAttributes().size())
                return Probe{H::readStringAttribute(child, "AXRole", rt_), std::nullopt, false};
            held_.emplace_back(child, std::move(values));
            held = std::prev(held_.end());
        }
        const auto& values = held->second;
        Probe out;
        out.batched = true;
        // Three things must hold before the role is taken: the read succeeded, it brought a value,
        // and the value is a string.
        if (values[roleSlot] && *values[roleSlot] && (*values[roleSlot])->isString())
            out.role = (*values[roleSlot])->string();
        const auto& raw = values[childrenSlot];
        if (!raw) {
            if (raw.error().isNothingThere())
                out.children = std::vector<AXElement>{};
        } else if (auto list = H::validatedElementArray(0, *raw)) {
            out.children = std::move(*list);
        }
        return out;
    }
    // Removes the batch as it hands it over, so it serves one visit only; reaching the same
    // element by another way reads it afresh.
    std::optional<std::vector<H::ValueResult>> takeHeld(const AXElement& element) {
        auto held = std::find_if(held_.begin(), held_.end(), [&](const auto& h) { return h.first == element; });
        if (held == held_.end())
            return std::nullopt;
        auto values = std::move(held->second);
        held_.erase(held);
        return values;
    }

    std::optional<AcquisitionError> check() const { return in_.check ? in_.check() : std::nullopt; }

    // Turns a raw result into a text and notes what its absence means. A label that is simply not
    // there is normal, but an element without a role cannot be classified, so a missing role
    // leaves the walk incomplete under every option.
    std::optional<std::string> strictText(const H::ValueResult& raw, bool isRole, TextOption option,
                                          bool& labelDeferred) {
        if (raw) {
            if (*raw && (*raw)->isString())
                return (*raw)->string();
            if (*raw || isRole)
                w_.incomplete = true; // another type, or a role without a value
            return std::nullopt;
        }
        // Only an answer from the accessibility interface itself proves the attribute absent. The
        // same finding from another source is treated as a failed read below.
        if (raw.error().isNothingThere() && raw.error().source == H::AXStatusError::Source::axStatus) {
            if (isRole)
                w_.incomplete = true;
            return std::nullopt;
        }
        if (isRole)
            w_.incomplete = true;
        else if (option == TextOption::defer)
            labelDeferred = true;
        else if (option != TextOption::ignore)
            w_.incomplete = true;
        return std::nullopt;
    }

    // A group made only of leaf controls and sliders whose parts are leaves; reads up to two
    // levels below without spending the shared budget, but never more than it has left.
    Checked<bool> isControlCluster(const std::vector<AXElement>& children, int depth) {
        // A local copy is counted down, because these elements are charged to the shared budget
        // when they are visited. With 10 left, six children leave an allowance of 4, and a slider
        // with five parts then fails the test.
        int allowance = w_.budget;
        if (static_cast<int>(children.size()) > allowance)
            return false;
        allowance -= static_cast<int>(children.size());
        for (const auto& child : children) {
            if (auto e = check())
                return std::unexpected(*e);
            auto childProbe = probe(child);
            if (!childProbe)
                return std::unexpected(childProbe.error());
            auto role = childProbe->role;
            if (w_.exposure)
                w_.exposure->observeRole(child, role);
            if (!role) {
                w_.incomplete = true;
                return false;
            }
            if (!isControlRole(role))
                return false;
            if (auto e = check())
                return std::unexpected(*e);
            auto kids = childProbe->batched ? childProbe->children : readChildren(child, rt_);
            if (!kids) {
                w_.incomplete = true;
                return false;
            }
            if (w_.exposure)
                w_.exposure->observeChildren(child, *kids);
            if (kids->empty())
                continue;
            // Only a slider may have children of its own, and they lie two levels below the group.
            // A group at depth 10 still passes, as 10 + 2 is 12; at depth 11 the sum is 13 and a
            // slider with parts ends the test.
            if (*role != "AXSlider" || depth + 2 > 12 || static_cast<int>(kids->size()) > allowance)
                return false;
            allowance -= static_cast<int>(kids->size());
            for (const auto& part : *kids) {
                if (auto e = check())
                    return std::unexpected(*e);
                auto partProbe = probe(part);
                if (!partProbe)
                    return std::unexpected(partProbe.error());
                auto partRole = partProbe->role;
                if (w_.exposure)
                    w_.exposure->observeRole(part, partRole);
                if (!partRole) {
                    w_.incomplete = true;
                    return false;
                }
                if (!isSliderPartRole(partRole))
                    return false;
                if (auto e = check())
                    return std::unexpected(*e);
                auto partKids = partProbe->batched ? partProbe->children : readChildren(part, rt_);
                if (!partKids) {
                    w_.incomplete = true;
                    return false;
                }
                if (w_.exposure)
                    w_.exposure->observeChildren(part, *partKids);
                // The test reaches no deeper than this, so a part with children of its own rules
                // the cluster out.
                if (!partKids->empty())
                    return false;
            }
        }
        return true;
    }

    const H::Runtime& rt_;
    MixerCensusWalk& w_;
    const MixerCensusInstance& in_;
    std::vector<std::pair<AXElement, std::vector<H::ValueResult>>> held_; // batches read ahead of a visit
};

} // namespace

// Pairs each kind's batch reader with the check made between reads. The plain kind gets no check,
// which the walk takes as permission to go on. The stop predicate is used only by the last five
// kinds.
MixerCensusInstance MixerCensusInstance::make(Kind kind, std::function<bool()> stop) {
    using SessionPopulationObservation::checkAcquisitionCheckpoint;
    MixerCensusInstance i;
    i.kind = kind;
    switch (kind) {
    case Kind::plain:
        i.reader = H::readAttributeValues;
        break;
    case Kind::cancellable:
        i.reader = H::readAttributeValuesCancellable;
        i.check = checkMixerWalkCancellation;
        break;
    case Kind::checkingCancellation:
        i.reader = H::readAttributeValuesCheckingCancellation;
        i.check = SessionPopulationObservation::checkPopulationAcquisitionCancellation;
        break;
    case Kind::atCheckpoint:
        i.reader = H::readAttributeValuesWithCheckpoint;
        i.check = checkAcquisitionCheckpoint;
        break;
    case Kind::yielding:
    case Kind::withReader:
    case Kind::freshPopulation:
    case Kind::populationPresentation:
    case Kind::populationSurface:
        // The strip-layout reader checks the checkpoint and then the caller's predicate itself.
        i.reader = [stop](const AXElement& e, const std::vector<std::string>& names, const H::Runtime& rt,
                          H::FirstErrorSlot& slot) {
            return H::readStripLayoutAttributes(e, names, rt, slot, stop);
        };
        // Holds its own copy of the predicate, so the instance does not depend on the caller's
        // object staying alive.
        i.check = [stop] { return checkAcquisitionCheckpointThenStop(stop); };
        break;
    }
    return i;
}

// Walks from any element at a given depth and adds to the walk passed in, so budget, flags and
// candidates carry over between calls. Batches read ahead do not, as each call has its own
// visitor. After an error, whatever was recorded before it is still in the walk.
std::expected<bool, AcquisitionError>
collectMixerAreaCandidates(const AXElement& element, const H::Runtime& runtime, int depth,
                           const MixerCensusContext& context, const std::vector<AXElement>& path,
                           const std::vector<AXElement>& owners, MixerCensusWalk& walk,
                           const MixerCensusInstance& instance) {
    Visitor visitor(runtime, walk, instance);
    return visitor.visit(element, depth, context, path, owners);
}

// Starts a new walk at depth 0 with an empty context. An error discards the partial walk. The
// early-stop answer is not passed on, because ending at the identified Mixer group does not by
// itself make the walk incomplete.
std::expected<MixerCensusWalk, AcquisitionError> runMixerCensus(const AXElement& root,
                                                                const H::Runtime& runtime, bool strict,
                                                                const MixerCensusInstance& instance,
                                                                MixerExposure exposure) {
    MixerCensusWalk walk;
    walk.strict = strict;
    walk.exposure = std::move(exposure);
    auto stopped = collectMixerAreaCandidates(root, runtime, 0, {}, {}, {}, walk, instance);
    if (!stopped)
        return std::unexpected(stopped.error());
    return walk;
}

} // namespace corvane::AXLogicProElements
