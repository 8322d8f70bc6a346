/*
 * Builds, reads and prints the variant behind an attribute value. The typed readers probe the
 * variant and return nothing on a mismatch instead of throwing; only the boolean and numeric
 * readers convert between kinds. Printing instead switches on the kind, which is the variant's
 * index cast to the enum, so the enumerators and the variant's alternatives must stay in the same
 * order.
 */
#include "Platform/AX/AXValue.hpp"

#include <cmath>
#include <sstream>

namespace corvane::platform {

AXValue AXValue::elements(const std::vector<AXElement>& list) {
    Array items;
    items.reserve(list.size());
    for (const auto& e : list) items.emplace_back(e);
    return AXValue(std::move(items));
}

std::optional<std::string> AXValue::string() const {
    if (auto* s = std::get_if<std::string>(&v_)) return *s;
    return std::nullopt;
}

std::optional<bool> AXValue::boolean() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    if (auto* i = std::get_if<std::int64_t>(&v_)) {
        // Other integers fall through to the final nothing: 1 reads as true, 2 as no boolean at
        // all.
        if (*i == 0 || *i == 1) return *i == 1;
    }
    if (auto* d = std::get_if<double>(&v_)) {
        if (*d == 0.0 || *d == 1.0) return *d == 1.0;
    }
    return std::nullopt;
}

std::optional<double> AXValue::number() const {
    // Integers beyond 2^53 in magnitude may be rounded here; integer() returns them exactly.
    if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&v_)) return *d;
    if (auto* b = std::get_if<bool>(&v_)) return *b ? 1.0 : 0.0;
    return std::nullopt;
}

std::optional<std::int64_t> AXValue::integer() const {
    if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    if (auto* b = std::get_if<bool>(&v_)) return *b ? 1 : 0;
    if (auto* d = std::get_if<double>(&v_)) {
        // Accepts whole values only, so 3.0 gives 3 and 3.5 gives nothing. The 9.0e18 bound stays
        // below 2^63 (about 9.22e18), because casting a double outside the int64 range is
        // undefined.
        if (std::isfinite(*d) && std::floor(*d) == *d && std::fabs(*d) < 9.0e18) return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

std::optional<AXElement> AXValue::element() const {
    if (auto* e = std::get_if<AXElement>(&v_)) return *e;
    return std::nullopt;
}

// Points into this value's own storage, so the pointer must not outlive the value or be kept
// across an assignment to it. Null means another kind, not an empty array.
const AXValue::Array* AXValue::array() const { return std::get_if<Array>(&v_); }

std::optional<std::vector<AXElement>> AXValue::elementArray() const {
    auto* items = array();
    if (!items) return std::nullopt;
    std::vector<AXElement> out;
    out.reserve(items->size());
    for (const auto& item : *items) {
        auto e = item.element();
        // One item of another kind rejects the whole list rather than being skipped. An empty
        // array still gives an empty list, and a null element reference counts as an element.
        if (!e) return std::nullopt;
        out.push_back(*e);
    }
    return out;
}

std::optional<AXURL> AXValue::url() const {
    if (auto* u = std::get_if<AXURL>(&v_)) return *u;
    return std::nullopt;
}
std::optional<AXPoint> AXValue::point() const {
    if (auto* p = std::get_if<AXPoint>(&v_)) return *p;
    return std::nullopt;
}
std::optional<AXSize> AXValue::size() const {
    if (auto* s = std::get_if<AXSize>(&v_)) return *s;
    return std::nullopt;
}
std::optional<AXRect> AXValue::rect() const {
    if (auto* r = std::get_if<AXRect>(&v_)) return *r;
    return std::nullopt;
}
std::optional<AXError> AXValue::error() const {
    if (auto* e = std::get_if<AXErrorValue>(&v_)) return e->error;
    return std::nullopt;
}

std::string AXValue::describe() const {
    std::ostringstream out;
    switch (kind()) {
    case AXValueKind::null: out << "null"; break;
    case AXValueKind::string: out << '"' << std::get<std::string>(v_) << '"'; break;
    case AXValueKind::integer: out << std::get<std::int64_t>(v_); break;
    // Default stream precision keeps six significant digits, so 0.1234567 prints as 0.123457 and
    // 1.0 prints as 1, just like the integer.
    case AXValueKind::real: out << std::get<double>(v_); break;
    case AXValueKind::boolean: out << (std::get<bool>(v_) ? "true" : "false"); break;
    case AXValueKind::element: out << "<element " << std::get<AXElement>(v_).serial() << '>'; break;
    case AXValueKind::array: {
        out << '[';
        bool first = true;
        for (const auto& item : std::get<Array>(v_)) {
            if (!first) out << ", ";
            first = false;
            // Nested arrays recurse, giving text such as [1, [true, null]].
            out << item.describe();
        }
        out << ']';
        break;
    }
    case AXValueKind::url: out << "<url " << std::get<AXURL>(v_).text << '>'; break;
    case AXValueKind::point: {
        auto p = std::get<AXPoint>(v_);
        out << "<point " << p.x << ',' << p.y << '>';
        break;
    }
    case AXValueKind::size: {
        auto s = std::get<AXSize>(v_);
        out << "<size " << s.width << 'x' << s.height << '>';
        break;
    }
    case AXValueKind::rect: {
        auto r = std::get<AXRect>(v_);
        out << "<rect " << r.origin.x << ',' << r.origin.y << ' ' << r.size.width << 'x' << r.size.height << '>';
        break;
    }
    case AXValueKind::error: out << "<error " << rawValue(std::get<AXErrorValue>(v_).error) << '>'; break;
    }
    return out.str();
}

} // namespace corvane::platform
