#include "Corvane/Accessibility/AXReadMemo.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>

#include "Corvane/Accessibility/MemoizedReads.hpp"
#include "Platform/AX/Accessibility.hpp"

namespace corvane {

namespace {

using AXHelpers::ValueResult;

constexpr std::string_view kHelp = "AXHelp";
constexpr std::string_view kChildren = "AXChildren";

struct ElementHash {
    std::size_t operator()(const AXElement& e) const { return e.hash(); }
};

// A batch entry as the single read would have answered it; nothing where the batch cannot tell
// (a null is either no value or a stored null, which the single read tells apart).
std::optional<ValueResult> fromBatch(const AXValue& value) {
    if (value.isNull()) return std::nullopt;
    if (value.isError()) {
        const auto code = value.error();
        if (!code || platform::rawValue(*code) == 0) return std::nullopt;
        return ValueResult(std::unexpected(AXHelpers::AXStatusError::status(platform::rawValue(*code))));
    }
    return ValueResult(std::optional<AXValue>(value));
}

} // namespace

const std::vector<std::string>& AXReadMemo::batchedAttributes() {
    // What the structural walks read of every element they visit, in their order. Nothing else is
    // fetched ahead: an attribute outside these is read only when a reader asks for it, as before.
    static const std::vector<std::string> names{"AXRole", "AXIdentifier", "AXDescription", "AXTitle", "AXChildren"};
    return names;
}

struct AXReadMemo::State {
    AXHelpers::Runtime base;
    std::mutex lock;
    bool active = true;
    std::unordered_map<AXElement, std::map<std::string, ValueResult, std::less<>>, ElementHash> read;
    // Elements whose batch was read: a later attribute of theirs costs one single read, not a batch.
    std::unordered_map<AXElement, bool, ElementHash> batched;
    // Elements whose control attributes were asked in one call, so that one they did not answer is
    // then read singly, once.
    std::unordered_map<AXElement, bool, ElementHash> controlsBatched;

    bool isActive() {
        std::lock_guard guard(lock);
        return active;
    }
    std::optional<ValueResult> remembered(const AXElement& e, std::string_view attribute) {
        std::lock_guard guard(lock);
        if (!active) return std::nullopt;
        auto it = read.find(e);
        if (it == read.end()) return std::nullopt;
        auto found = it->second.find(attribute);
        if (found == it->second.end()) return std::nullopt;
        return found->second;
    }
    void remember(const AXElement& e, std::string_view attribute, const ValueResult& r) {
        std::lock_guard guard(lock);
        if (active) read[e].insert_or_assign(std::string(attribute), r);
    }
    void forget() {
        std::lock_guard guard(lock);
        read.clear();
        batched.clear();
        controlsBatched.clear();
    }
    bool wasBatched(const AXElement& e) {
        std::lock_guard guard(lock);
        return batched.contains(e);
    }
    // Marks the element's control batch as asked; false when it was asked before.
    bool claimControlsBatch(const AXElement& e) {
        std::lock_guard guard(lock);
        return active && controlsBatched.emplace(e, true).second;
    }

    ValueResult single(const AXElement& e, std::string_view attribute) {
        ValueResult r = base.attributeValueResult ? base.attributeValueResult(e, attribute)
                        : base.attributeValue     ? ValueResult(base.attributeValue(e, attribute))
                                                  : ValueResult(std::optional<AXValue>{});
        remember(e, attribute, r);
        return r;
    }

    // One call for `names`, every readable entry kept (an element's walk batch marked as read).
    std::optional<std::vector<AXValue>> batch(const AXElement& e, const std::vector<std::string>& names, bool walk) {
        auto values = base.attributeValuesResult(e, names);
        if (!values || values->size() != names.size()) return std::nullopt;
        std::lock_guard guard(lock);
        if (!active) return std::move(*values);
        if (walk) batched[e] = true;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (auto r = fromBatch((*values)[i])) read[e].insert_or_assign(names[i], *r);
        return std::move(*values);
    }

    ValueResult attribute(const AXElement& e, std::string_view attribute) {
        if (attribute == kHelp) {
            if (base.attributeValueResult) return base.attributeValueResult(e, attribute);
            return ValueResult(base.attributeValue ? base.attributeValue(e, attribute) : std::nullopt);
        }
        // A read a proof makes again to see a value hold reaches the application.
        if (!isActive() || AXHelpers::FreshReads::active()) return single(e, attribute);
        if (auto r = remembered(e, attribute)) return *r;
        const auto& walked = batchedAttributes();
        if (base.attributeValuesResult && !wasBatched(e) &&
            std::find(walked.begin(), walked.end(), attribute) != walked.end() && batch(e, walked, true))
            if (auto r = remembered(e, attribute)) return *r;
        const auto& controls = AXHelpers::controlAttributes();
        if (base.attributeValuesResult && std::find(controls.begin(), controls.end(), attribute) != controls.end() &&
            claimControlsBatch(e) && batch(e, controls, false))
            if (auto r = remembered(e, attribute)) return *r;
        return single(e, attribute);
    }
};

AXReadMemo::AXReadMemo(const AXHelpers::Runtime& base) : state_(std::make_shared<State>()) {
    state_->base = base;
    auto s = state_;
    ax_ = base;
    ax_.attributeValueResult = [s](const AXElement& e, std::string_view a) { return s->attribute(e, a); };
    ax_.attributeValue = [s](const AXElement& e, std::string_view a) -> std::optional<AXValue> {
        if (!s->isActive()) return s->base.attributeValue ? s->base.attributeValue(e, a) : std::nullopt;
        auto r = s->attribute(e, a);
        if (!r) return std::nullopt;
        return *r;
    };
    ax_.children = [s](const AXElement& e) -> std::vector<AXElement> {
        if (!s->isActive()) return s->base.children ? s->base.children(e) : std::vector<AXElement>{};
        auto r = s->attribute(e, kChildren);
        if (!r || !*r) return {};
        return (**r).elementArray().value_or(std::vector<AXElement>{});
    };
    if (base.childCount)
        ax_.childCount = [s](const AXElement& e) -> std::optional<std::int64_t> {
            if (auto r = AXHelpers::FreshReads::active() ? std::nullopt : s->remembered(e, kChildren); r && *r && **r)
                if (auto list = (***r).elementArray()) return static_cast<std::int64_t>(list->size());
            return s->base.childCount(e);
        };
    if (base.attributeValuesResult)
        ax_.attributeValuesResult = [s](const AXElement& e, const std::vector<std::string>& names)
            -> AXHelpers::Result<std::vector<AXValue>> {
            const bool help = std::find(names.begin(), names.end(), kHelp) != names.end();
            if (help || !s->isActive() || AXHelpers::FreshReads::active()) return s->base.attributeValuesResult(e, names);
            // Answered from memory only when every name was read to a value before.
            std::vector<AXValue> known;
            for (const auto& n : names) {
                auto r = s->remembered(e, n);
                if (!r || !*r || !**r) break;
                known.push_back(***r);
            }
            if (known.size() == names.size()) return known;
            if (auto values = s->batch(e, names, false)) return *values;
            return s->base.attributeValuesResult(e, names);
        };
    // What changes the interface makes everything read before it stale.
    if (base.performAction)
        ax_.performAction = [s](const AXElement& e, std::string_view a) {
            s->forget();
            return s->base.performAction(e, a);
        };
    if (base.performActionResult)
        ax_.performActionResult = [s](const AXElement& e, std::string_view a) {
            s->forget();
            return s->base.performActionResult(e, a);
        };
    if (base.setAttributeValue)
        ax_.setAttributeValue = [s](const AXElement& e, std::string_view a, const AXValue& v) {
            s->forget();
            return s->base.setAttributeValue(e, a, v);
        };
}

AXReadMemo::AXReadMemo(const AXLogicProElements::Runtime& base) : AXReadMemo(base.ax) {
    logic_ = base;
    logic_.ax = ax_;
}

AXReadMemo::~AXReadMemo() {
    std::lock_guard guard(state_->lock);
    state_->active = false;
    state_->read.clear();
    state_->batched.clear();
}

} // namespace corvane
