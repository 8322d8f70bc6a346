// Depth-bounded walks below a known element and the one-line element description.

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"

namespace corvane::AXHelpers {

namespace {

// Carries no status, so a runtime without a children function looks the same as an element without
// children.
std::vector<AXElement> plainChildren(const AXElement& e, const Runtime& runtime) {
    return runtime.children ? runtime.children(e) : std::vector<AXElement>{};
}

bool keepGoing(const ContinuePredicate& p) { return !p || p(); }

AXStatusError stopped() { return AXStatusError::status(kCannotComplete); }

void observeRole(const RoleObserver& o, const AXElement& e, const std::optional<std::string>& role) {
    if (o) o(e, role);
}
void observeChildren(const ChildrenObserver& o, const AXElement& e, const std::vector<AXElement>& c) {
    if (o) o(e, c);
}

// Filters that are not set are skipped, so an empty filter accepts every child. An attribute that
// cannot be read never equals a wanted value and counts as a mismatch. The role is reported before
// it is compared, so the observer also hears of rejected children.
bool matchesPlain(const AXElement& child, const WalkFilter& f, const Runtime& runtime, const RoleObserver& roleObserved,
                  bool observe) {
    if (f.role) {
        auto role = readStringAttribute(child, "AXRole", runtime);
        if (observe) observeRole(roleObserved, child, role);
        if (role != f.role) return false;
    }
    if (f.title && readStringAttribute(child, "AXTitle", runtime) != f.title) return false;
    if (f.identifier && readStringAttribute(child, "AXIdentifier", runtime) != f.identifier) return false;
    return true;
}

} // namespace

// Depth-first search that tests a child, then its whole subtree, then the next sibling; the start
// element itself is not tested. With children A and B, and C below A, where both B and C match,
// maxDepth 2 returns C and maxDepth 1 returns B.
std::optional<AXElement> findFirstDescendant(const AXElement& start, const WalkFilter& filter, int maxDepth,
                                             const Runtime& runtime, const RoleObserver& roleObserved,
                                             const ChildrenObserver& childrenObserved) {
    // maxDepth 1 covers the direct children only. The bound also ends the walk if elements list
    // each other as children.
    if (maxDepth < 1) return std::nullopt;
    auto children = plainChildren(start, runtime);
    observeChildren(childrenObserved, start, children);
    for (const auto& child : children) {
        if (matchesPlain(child, filter, runtime, roleObserved, true)) return child;
        if (auto found = findFirstDescendant(child, filter, maxDepth - 1, runtime, roleObserved, childrenObserved))
            return found;
    }
    return std::nullopt;
}

// Appends to results without clearing them, each match ahead of the matches below it. Children
// that do not match are still descended into, and so are those that do, so nested matches are all
// collected.
void collectDescendants(const AXElement& start, const WalkFilter& filter, int maxDepth, const Runtime& runtime,
                        std::vector<AXElement>& results) {
    if (maxDepth < 1) return;
    for (const auto& child : plainChildren(start, runtime)) {
        bool ok = true;
        // Every given filter is read, in order, for the plain collector.
        if (filter.role && readStringAttribute(child, "AXRole", runtime) != filter.role) ok = false;
        if (filter.title && readStringAttribute(child, "AXTitle", runtime) != filter.title) ok = false;
        if (filter.identifier && readStringAttribute(child, "AXIdentifier", runtime) != filter.identifier) ok = false;
        if (ok) results.push_back(child);
        collectDescendants(child, filter, maxDepth - 1, runtime, results);
    }
}

// Same order as the plain collector, but read failures and stops end the walk with an error.
// Matches appended before the failure stay in results, so a caller must not take them for a full
// answer.
Result<void> collectDescendantsWithStatus(const AXElement& start, const WalkFilter& filter, int maxDepth,
                                          const Runtime& runtime, bool strict, const ContinuePredicate& shouldContinue,
                                          const RoleObserver& roleObserved, const ChildrenObserver& childrenObserved,
                                          std::vector<AXElement>& results) {
    // At the depth limit a lenient walk simply ends. A strict walk goes on to read one more level,
    // to prove that nothing was cut off.
    if (maxDepth < 1 && !strict) return {};
    if (!keepGoing(shouldContinue)) return std::unexpected(stopped());
    std::vector<AXElement> children;
    auto read = readChildrenResult(start, runtime);
    if (read) {
        children = std::move(*read);
        // Called only when the read succeeds. An element that answers "nothing there" is treated
        // as childless without notifying the observer.
        observeChildren(childrenObserved, start, children);
    } else if (!read.error().isNothingThere()) {
        return std::unexpected(read.error());
    }
    // Only strict walks get here. With maxDepth 1, a direct child without children passes, while a
    // child that has even one fails the walk, because its subtree would go unsearched.
    if (maxDepth < 1) {
        if (children.empty()) return {};
        return std::unexpected(stopped());
    }
    // Fixes the reading order as role, title, identifier. The entries point into the caller's
    // filter, so nothing is copied.
    const std::pair<const char*, const std::optional<std::string>*> filters[] = {
        {"AXRole", &filter.role}, {"AXTitle", &filter.title}, {"AXIdentifier", &filter.identifier}};
    for (const auto& child : children) {
        if (!keepGoing(shouldContinue)) return std::unexpected(stopped());
        bool matched = true;
        for (const auto& [name, wanted] : filters) {
            if (!*wanted) continue;
            // Asked again before each attribute, since every one is a separate read of the
            // element.
            if (!keepGoing(shouldContinue)) return std::unexpected(stopped());
            const bool isRole = std::string_view(name) == "AXRole";
            auto r = readStringAttributeResult(child, name, runtime);
            std::optional<std::string> value;
            if (!r) {
                if (!r.error().isNothingThere()) {
                    // The observer is told about this child even though the walk ends here, with
                    // no role given.
                    if (isRole) observeRole(roleObserved, child, std::nullopt);
                    return std::unexpected(r.error());
                }
            } else {
                value = *r;
            }
            if (isRole) observeRole(roleObserved, child, value);
            if (!value) {
                // A strict walk cannot decide a match without the attribute, so its absence is an
                // error; a lenient walk counts it as a mismatch. The loop leaves at the first
                // mismatch, so a missing title goes unnoticed when the role already differs.
                if (strict) return std::unexpected(AXStatusError::malformedAttribute());
                matched = false;
                break;
            }
            if (*value != **wanted) {
                matched = false;
                break;
            }
        }
        if (matched) results.push_back(child);
        // Descends whether or not the child matched, with one level less to go.
        auto sub = collectDescendantsWithStatus(child, filter, maxDepth - 1, runtime, strict, shouldContinue,
                                                roleObserved, childrenObserved, results);
        if (!sub) return sub;
    }
    return {};
}

// Takes the batched path only when role is the sole filter, batching is requested and the runtime
// supports it; otherwise the per-attribute collector does the work. Either way the matches gather
// in a local list, so a failure returns the error alone and no partial matches.
Result<DescendantSearchResult> walkDescendantsBatched(const AXElement& start, const WalkFilter& filter, int maxDepth,
                                                      const Runtime& runtime, bool strict, bool batched,
                                                      const ContinuePredicate& shouldContinue,
                                                      const RoleObserver& roleObserved,
                                                      const ChildrenObserver& childrenObserved) {
    std::vector<AXElement> results;
    const bool batchedPath =
        filter.role && !filter.title && !filter.identifier && batched && static_cast<bool>(runtime.attributeValuesResult);
    if (!batchedPath) {
        auto r = collectDescendantsWithStatus(start, filter, maxDepth, runtime, strict, shouldContinue, roleObserved,
                                              childrenObserved, results);
        if (!r) return std::unexpected(r.error());
    } else {
        if (maxDepth < 1 && !strict) return DescendantSearchResult{};
        if (!keepGoing(shouldContinue)) return std::unexpected(stopped());
        std::vector<AXElement> children;
        auto read = readChildrenResult(start, runtime);
        if (read) {
            children = std::move(*read);
        } else if (!read.error().isNothingThere()) {
            return std::unexpected(read.error());
        }
        // Asked again after the read, so children that arrive during a stop reach neither the
        // observer nor the walk.
        if (!keepGoing(shouldContinue)) return std::unexpected(stopped());
        // Unlike the per-attribute collector, this path also notifies for a childless start
        // element, with an empty list.
        observeChildren(childrenObserved, start, children);
        // The children just read are the first level, so the depth is passed on undiminished.
        auto r = readChildLevelBatched(children, maxDepth, strict, runtime, shouldContinue, roleObserved, filter.role,
                                       results, childrenObserved);
        if (!r) return std::unexpected(r.error());
    }
    DescendantSearchResult out;
    out.matchCount = static_cast<int>(results.size());
    // Set for exactly one match; zero or two leave it empty. It has to be copied before results is
    // moved from below.
    if (results.size() == 1) out.uniqueMatch = results.front();
    out.matches = std::move(results);
    return out;
}

// Handles one group of siblings, fetching role and children of each in a single request, and
// finishes a sibling's subtree before moving to the next. The depth counts the levels still
// allowed, including this one.
Result<void> readChildLevelBatched(const std::vector<AXElement>& siblings, int depth, bool strict,
                                   const Runtime& runtime, const ContinuePredicate& shouldContinue,
                                   const RoleObserver& roleObserved, const std::optional<std::string>& role,
                                   std::vector<AXElement>& results, const ChildrenObserver& childrenObserved) {
    // In a walk started by walkDescendantsBatched, siblings can be present here only in strict
    // mode, where they prove that the depth limit cut something off.
    if (depth < 1) {
        if (siblings.empty()) return {};
        return std::unexpected(stopped());
    }
    // Children are left out only at the last level of a lenient walk. At depth 1 a strict walk
    // still asks for them, so that the call with depth 0 can report anything found.
    const bool wantChildren = !(depth == 1 && !strict);
    std::vector<std::string> attributes{"AXRole"};
    if (wantChildren) attributes.emplace_back("AXChildren");
    for (const auto& sibling : siblings) {
        auto entries = readAttributeValuesWhile(sibling, attributes, runtime, shouldContinue);
        std::optional<std::string> siblingRole;
        if (!entries[0]) {
            if (!entries[0].error().isNothingThere()) {
                observeRole(roleObserved, sibling, std::nullopt);
                return std::unexpected(entries[0].error());
            }
        } else if (*entries[0]) {
            siblingRole = (*entries[0])->string();
        }
        // Strict mode needs a role from every sibling, not only from matching ones. This comes
        // before the children entry is looked at, so a missing role is the error reported when
        // both are bad.
        if (strict && !siblingRole) {
            observeRole(roleObserved, sibling, std::nullopt);
            return std::unexpected(AXStatusError::malformedAttribute());
        }
        observeRole(roleObserved, sibling, siblingRole);
        std::vector<AXElement> children;
        if (wantChildren) {
            const auto& c = entries[1];
            if (!c) {
                if (!c.error().isNothingThere()) return std::unexpected(c.error());
            } else if (*c) {
                auto list = (*c)->elementArray();
                // A children value that is not a list of elements fails lenient walks too, since
                // treating it as empty would silently drop a subtree.
                if (!list) return std::unexpected(AXStatusError::malformedChildren());
                children = std::move(*list);
            }
        }
        // Keeps a sibling whose read was overtaken by a stop out of results. Its role has already
        // been reported by then.
        if (!keepGoing(shouldContinue)) return std::unexpected(stopped());
        // Without a wanted role nothing matches here, the opposite of visitDescendantsByRole,
        // where a missing role matches every child.
        if (role && siblingRole == role) results.push_back(sibling);
        if (wantChildren) observeChildren(childrenObserved, sibling, children);
        auto sub = readChildLevelBatched(children, depth - 1, strict, runtime, shouldContinue, roleObserved, role,
                                         results, childrenObserved);
        if (!sub) return sub;
    }
    return {};
}

namespace {

// The walk of collectDescendantsByRole, handing each match to `found` in the order it appends them;
// `found` answering true stops the walk there (and the walk answers true).
bool visitDescendantsByRole(const AXElement& start, const std::optional<std::string>& role, int maxDepth,
                            const Runtime& runtime, bool batched,
                            const std::optional<std::vector<AXElement>>& prefetchedChildren,
                            const RoleObserver& roleObserved, const ChildrenObserver& childrenObserved,
                            const std::function<bool(const AXElement&)>& found) {
    // False means the walk was not stopped by a match, which includes having no depth left. Read
    // failures are not reported; they only make a role or a child list empty.
    if (maxDepth < 1) return false;
    // A given list replaces the read even when it is empty, so an element already known to be
    // childless is not asked again.
    std::vector<AXElement> children = prefetchedChildren ? *prefetchedChildren : plainChildren(start, runtime);
    observeChildren(childrenObserved, start, children);
    // An unset entry makes the recursive call read the children itself, while an empty list tells
    // it there are none.
    std::vector<std::optional<std::vector<AXElement>>> prefetched(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        const auto& child = children[i];
        // With no wanted role each child counts as a match. No role is read or observed, and the
        // entry stays unset, so the next level reads its children singly.
        if (!role) {
            if (found(child)) return true;
            continue;
        }
        std::optional<std::string> childRole;
        // At depth 1 the children would go unused, so only the role is read.
        if (batched && maxDepth != 1 && runtime.attributeValuesResult) {
            const std::vector<std::string> names{"AXRole", "AXChildren"};
            std::vector<ValueResult> entries;
            auto r = runtime.attributeValuesResult(child, names);
            if (!r) {
                entries = failedReadResults(r.error(), names);
            } else if (r->size() != 2) {
                // Both entries are indexed below, so an answer of any other size has to become two
                // failures first.
                entries = failedReadResults(AXStatusError::status(kCannotComplete), names);
            } else {
                // A fresh slot and no stop check mean the merge never stops early; it is used here
                // for its re-read of null entries and its mapping of error values.
                FirstErrorSlot slot;
                entries = mergeAttributeValues(names, *r, AXStatusError::status(kCannotComplete), child, runtime, slot,
                                               {});
            }
            if (entries[0] && *entries[0]) childRole = (*entries[0])->string();
            // Children items are type-checked: a malformed array gives none.
            if (entries[1] && *entries[1]) prefetched[i] = (*entries[1])->elementArray().value_or(std::vector<AXElement>{});
            else prefetched[i] = std::vector<AXElement>{};
        } else {
            childRole = readStringAttribute(child, "AXRole", runtime);
        }
        observeRole(roleObserved, child, childRole);
        // Siblings are offered as a group before any of their subtrees. With children A and B, C
        // below A, E below C and D below B, the order is A, B, C, E, D, which is not strictly
        // breadth-first.
        if (childRole == role && found(child)) return true;
    }
    // Matches are handed over level by level, then every child is walked with its prefetched children.
    for (std::size_t i = 0; i < children.size(); ++i)
        if (visitDescendantsByRole(children[i], role, maxDepth - 1, runtime, batched, prefetched[i], roleObserved,
                                   childrenObserved, found))
            return true;
    return false;
}

} // namespace

void collectDescendantsByRole(const AXElement& start, const std::optional<std::string>& role, int maxDepth,
                              const Runtime& runtime, bool batched,
                              const std::optional<std::vector<AXElement>>& prefetchedChildren,
                              const RoleObserver& roleObserved, const ChildrenObserver& childrenObserved,
                              std::vector<AXElement>& results) {
    // The callback always answers false, so the walk covers everything within the depth.
    // prefetchedChildren, when given, stands for the children of start itself.
    visitDescendantsByRole(start, role, maxDepth, runtime, batched, prefetchedChildren, roleObserved,
                           childrenObserved, [&](const AXElement& e) {
                               results.push_back(e);
                               return false;
                           });
}

// Returns the first role match that also passes, in the sibling-group order of
// visitDescendantsByRole, so it can pick a different element than findFirstDescendant. The
// predicate must not be empty, as it is called without a test.
std::optional<AXElement> firstDescendantByRoleWhere(const AXElement& start, const std::string& role, int maxDepth,
                                                    const Runtime& runtime,
                                                    const std::function<bool(const AXElement&)>& passes) {
    std::optional<AXElement> first;
    visitDescendantsByRole(start, role, maxDepth, runtime, static_cast<bool>(runtime.attributeValuesResult),
                           std::nullopt, {}, {}, [&](const AXElement& e) {
                               if (!passes(e)) return false;
                               first = e;
                               return true;
                           });
    return first;
}

// Uses the first of the three attributes that holds more than blank text. Trimming serves only for
// that test; the text is returned with its surrounding spaces.
std::string describeElement(const AXElement& element, const Runtime& runtime) {
    for (const char* name : {"AXDescription", "AXTitle", "AXIdentifier"}) {
        auto text = readStringAttribute(element, name, runtime);
        if (text && !AXLocalePolicy::trimmed(*text).empty()) return *text;
    }
    auto role = readStringAttribute(element, "AXRole", runtime);
    // Gives, for example, "<unnamed AXButton>", or "<unnamed element>" when the role cannot be
    // read either.
    return "<unnamed " + role.value_or("element") + ">";
}

std::vector<std::string> describeElements(const std::vector<AXElement>& elements, const Runtime& runtime) {
    std::vector<std::string> out;
    out.reserve(elements.size());
    for (const auto& e : elements) out.push_back(describeElement(e, runtime));
    return out;
}

} // namespace corvane::AXHelpers
