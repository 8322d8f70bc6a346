#include "Corvane/Accessibility/MemoizedReads.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace corvane::AXHelpers {

namespace {

constexpr std::string_view kChildren = "AXChildren";

// What nearly every reader asks of an element: the census's batch.
const std::vector<std::string>& commonAttributes() {
    static const std::vector<std::string> names{"AXRole", "AXIdentifier", "AXDescription", "AXTitle", "AXChildren"};
    return names;
}
bool isCommon(std::string_view a) {
    const auto& names = commonAttributes();
    return std::find(names.begin(), names.end(), a) != names.end();
}
// What a look over controls asks of a control besides the common attributes: the control attributes
// and its frame.
const std::vector<std::string>& wideAttributes() {
    static const std::vector<std::string> names = [] {
        auto all = controlAttributes();
        all.insert(all.end(), {"AXPosition", "AXSize"});
        return all;
    }();
    return names;
}
bool isControl(std::string_view a) {
    const auto& names = wideAttributes();
    return std::find(names.begin(), names.end(), a) != names.end();
}

struct ElementHash {
    std::size_t operator()(const AXElement& e) const { return e.hash(); }
};

// One answer the look holds.
template <class T> struct Held {
    T value;
};

// What the look read of one element.
struct Seen {
    std::map<std::string, Held<ValueResult>, std::less<>> results;          // status-carrying reads
    std::map<std::string, Held<std::optional<AXValue>>, std::less<>> plain; // plain reads without one
    std::optional<Held<std::vector<AXElement>>> plainChildren;
    std::optional<Held<Result<std::vector<AXElement>>>> childrenResult;
};

std::optional<AXValue> plainOf(const ValueResult& r) {
    if (!r || !*r) return std::nullopt;
    return **r;
}

// A batch entry as a single read would have answered it; none for a null (the batch could not say).
std::optional<ValueResult> resultOfEntry(const AXValue& v) {
    if (v.isNull()) return std::nullopt;
    if (v.isError()) {
        auto code = v.error();
        if (!code || platform::rawValue(*code) == 0) return std::nullopt;
        return ValueResult(std::unexpected(AXStatusError::status(platform::rawValue(*code))));
    }
    return ValueResult(std::optional<AXValue>(v));
}

// The batch entry for a single read's answer; none when it has no batch form.
std::optional<AXValue> entryOf(const ValueResult& r) {
    if (r) return *r ? **r : AXValue();
    if (r.error().source != AXStatusError::Source::axStatus) return std::nullopt;
    return AXValue(platform::AXErrorValue{static_cast<platform::AXError>(r.error().raw)});
}

// The look's answer, unless the caller asks for a fresh read.
thread_local int freshReads = 0;
template <class T> const T* serve(const Held<T>& held) { return freshReads > 0 ? nullptr : &held.value; }

} // namespace

struct MemoizedReads::State {
    std::mutex lock;
    bool active = true;
    bool wide = false;
    std::unordered_map<AXElement, Seen, ElementHash> seen;
};

namespace {

// A children reader answered from the look: what the element's `slot` holds, else the interface's
// answer, which the look then holds.
template <class Answer>
std::function<Answer(const AXElement&)> heldChildrenReader(const std::shared_ptr<MemoizedReads::State>& state,
                                                           std::function<Answer(const AXElement&)> read,
                                                           std::optional<Held<Answer>> Seen::*slot) {
    return [state, read = std::move(read), slot](const AXElement& e) -> Answer {
        {
            std::lock_guard<std::mutex> lock(state->lock);
            if (!state->active) return read(e);
            if (auto s = state->seen.find(e); s != state->seen.end() && s->second.*slot)
                if (const auto* answer = serve(*(s->second.*slot))) return *answer;
        }
        auto answer = read(e);
        std::lock_guard<std::mutex> lock(state->lock);
        if (state->active) state->seen[e].*slot = Held<Answer>{answer};
        return answer;
    };
}

} // namespace

const std::vector<std::string>& controlAttributes() {
    static const std::vector<std::string> names{"AXSubrole", "AXRoleDescription", "AXValue", "AXMinValue",
                                                "AXMaxValue", "AXParent"};
    return names;
}

FreshReads::FreshReads() { ++freshReads; }
FreshReads::~FreshReads() { --freshReads; }
bool FreshReads::active() { return freshReads > 0; }

MemoizedReads::MemoizedReads(const Runtime& base, Reach reach) : state_(std::make_shared<State>()), runtime_(base) {
    state_->wide = reach == Reach::controls;
    auto state = state_;
    auto& r = runtime_;
    using Lock = std::lock_guard<std::mutex>;

    if (base.attributeValueResult) {
        r.attributeValueResult = [state, read = base.attributeValueResult,
                                  batch = base.attributeValuesResult](const AXElement& e,
                                                                      std::string_view a) -> ValueResult {
            // What to read along with `a` in one call: the common attributes at an element's first
            // touch, and in a wide look also whatever of the control attributes it has not read yet.
            std::vector<std::string> along;
            {
                Lock lock(state->lock);
                if (!state->active) return read(e, a);
                auto s = state->seen.find(e);
                if (s != state->seen.end())
                    if (auto hit = s->second.results.find(a); hit != s->second.results.end())
                        if (const auto* answer = serve(hit->second)) return *answer;
                if (freshReads == 0 && batch) {
                    const bool first = s == state->seen.end();
                    if (first && isCommon(a)) along = commonAttributes();
                    if (state->wide && (isCommon(a) || isControl(a))) {
                        if (first) along = commonAttributes();
                        for (const auto& name : wideAttributes())
                            if (!first && s->second.results.contains(name)) continue;
                            else along.push_back(name);
                        if (!first)
                            for (const auto& name : commonAttributes())
                                if (!s->second.results.contains(name)) along.push_back(name);
                    }
                }
            }
            if (!along.empty() && std::find(along.begin(), along.end(), a) != along.end()) {
                auto entries = batch(e, along);
                Lock lock(state->lock);
                if (state->active && entries && entries->size() == along.size()) {
                    auto& s = state->seen[e];
                    for (std::size_t i = 0; i < entries->size(); ++i)
                        if (auto result = resultOfEntry((*entries)[i]))
                            s.results.insert_or_assign(along[i], Held<ValueResult>{std::move(*result)});
                    if (auto hit = s.results.find(a); hit != s.results.end())
                        if (const auto* answer = serve(hit->second)) return *answer;
                }
            }
            auto answer = read(e, a);
            Lock lock(state->lock);
            if (state->active)
                state->seen[e].results.insert_or_assign(std::string(a), Held<ValueResult>{answer});
            return answer;
        };
    }
    if (base.attributeValue && base.attributeValueResult) {
        // A plain read is the status-carrying read without its status: one read serves both forms.
        r.attributeValue = [withStatus = r.attributeValueResult](const AXElement& e,
                                                                std::string_view a) -> std::optional<AXValue> {
            return plainOf(withStatus(e, a));
        };
    } else if (base.attributeValue) {
        r.attributeValue = [state, read = base.attributeValue](const AXElement& e,
                                                              std::string_view a) -> std::optional<AXValue> {
            {
                Lock lock(state->lock);
                if (!state->active) return read(e, a);
                if (auto s = state->seen.find(e); s != state->seen.end())
                    if (auto hit = s->second.plain.find(a); hit != s->second.plain.end())
                        if (const auto* answer = serve(hit->second)) return *answer;
            }
            auto answer = read(e, a);
            Lock lock(state->lock);
            if (state->active)
                state->seen[e].plain.insert_or_assign(std::string(a),
                                                      Held<std::optional<AXValue>>{answer});
            return answer;
        };
    }
    if (base.children && base.attributeValueResult) {
        // The plain children reader answers the list of elements AXChildren holds, and none for
        // anything else.
        r.children = [withStatus = r.attributeValueResult](const AXElement& e) -> std::vector<AXElement> {
            auto v = plainOf(withStatus(e, kChildren));
            return v ? v->elementArray().value_or(std::vector<AXElement>{}) : std::vector<AXElement>{};
        };
    } else if (base.children) {
        r.children = heldChildrenReader<std::vector<AXElement>>(state, base.children, &Seen::plainChildren);
    }
    if (base.childrenResult) {
        r.childrenResult =
            heldChildrenReader<Result<std::vector<AXElement>>>(state, base.childrenResult, &Seen::childrenResult);
    }
    if (base.attributeValuesResult) {
        r.attributeValuesResult = [state, read = base.attributeValuesResult](
                                      const AXElement& e,
                                      const std::vector<std::string>& names) -> Result<std::vector<AXValue>> {
            {
                Lock lock(state->lock);
                if (!state->active) return read(e, names);
                if (auto s = state->seen.find(e); s != state->seen.end() && freshReads == 0) {
                    std::vector<AXValue> entries;
                    for (const auto& name : names) {
                        auto hit = s->second.results.find(name);
                        if (hit == s->second.results.end()) break;
                        auto entry = entryOf(hit->second.value);
                        if (!entry) break;
                        entries.push_back(std::move(*entry));
                    }
                    if (entries.size() == names.size()) return entries;
                }
            }
            // A wide look's walk batch of an element it has not seen asks for the control attributes
            // along, as its single reads do at an element's first touch: the readers that follow the
            // walk then find a control's value, range and frame in the look.
            std::vector<std::string> asked = names;
            {
                Lock lock(state->lock);
                const bool help = std::find(names.begin(), names.end(), "AXHelp") != names.end();
                if (state->active && state->wide && freshReads == 0 && !help && !state->seen.contains(e))
                    for (const auto& name : wideAttributes())
                        if (std::find(names.begin(), names.end(), name) == names.end()) asked.push_back(name);
            }
            auto answer = read(e, asked);
            Lock lock(state->lock);
            if (answer && answer->size() == asked.size()) {
                if (state->active) {
                    auto& s = state->seen[e];
                    for (std::size_t i = 0; i < asked.size(); ++i)
                        if (auto result = resultOfEntry((*answer)[i]))
                            s.results.insert_or_assign(asked[i], Held<ValueResult>{std::move(*result)});
                }
                answer->resize(names.size());
            }
            return answer;
        };
    }
    // A press or a write may change anything the look has read.
    auto forgetAll = [state] {
        Lock lock(state->lock);
        state->seen.clear();
    };
    if (base.performAction)
        r.performAction = [forgetAll, act = base.performAction](const AXElement& e, std::string_view a) {
            forgetAll();
            return act(e, a);
        };
    if (base.performActionResult)
        r.performActionResult = [forgetAll, act = base.performActionResult](const AXElement& e, std::string_view a) {
            forgetAll();
            return act(e, a);
        };
    if (base.setAttributeValue)
        r.setAttributeValue = [forgetAll, write = base.setAttributeValue](const AXElement& e, std::string_view a,
                                                                          const AXValue& v) {
            forgetAll();
            return write(e, a, v);
        };
}

MemoizedReads::~MemoizedReads() {
    std::lock_guard<std::mutex> lock(state_->lock);
    state_->active = false;
    state_->seen.clear();
}

} // namespace corvane::AXHelpers
