#pragma once
// Element references and attribute values of the Accessibility substitute.

#include "Platform/AX/AXError.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane::platform {

// The identity of one element node. Backends create one per node; a reference to the node holds
// it. Two references are equal exactly when they hold the same identity, so a node that is
// replaced (same place, new identity) is not equal to its predecessor.
struct AXElementIdentity {
    std::uint64_t serial = 0; // unique per backend instance and never reused
    std::int32_t pid = 0;     // owning process
    const void* backend = nullptr;
};

// A cheap, copyable element reference (the platform's AXUIElement) with equality and hashing.
class AXElement {
public:
    AXElement() = default;
    explicit AXElement(std::shared_ptr<const AXElementIdentity> identity) : identity_(std::move(identity)) {}

    bool isNull() const { return identity_ == nullptr; }
    explicit operator bool() const { return identity_ != nullptr; }
    const AXElementIdentity* identity() const { return identity_.get(); }
    std::uint64_t serial() const { return identity_ ? identity_->serial : 0; }
    std::int32_t pid() const { return identity_ ? identity_->pid : 0; }
    std::size_t hash() const { return std::hash<const void*>{}(identity_.get()); }

    friend bool operator==(const AXElement& a, const AXElement& b) { return a.identity_ == b.identity_; }

private:
    std::shared_ptr<const AXElementIdentity> identity_;
};

struct AXPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const AXPoint&, const AXPoint&) = default;
};
struct AXSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const AXSize&, const AXSize&) = default;
};
struct AXRect {
    AXPoint origin;
    AXSize size;
    bool contains(double x, double y) const {
        return x >= origin.x && y >= origin.y && x < origin.x + size.width && y < origin.y + size.height;
    }
    friend bool operator==(const AXRect&, const AXRect&) = default;
};
struct AXURL {
    std::string text; // absolute URL text, "file:///..."
    friend bool operator==(const AXURL&, const AXURL&) = default;
};
// The typed error value the platform places in multi-attribute answers.
struct AXErrorValue {
    AXError error = AXError::success;
    friend bool operator==(const AXErrorValue&, const AXErrorValue&) = default;
};

enum class AXValueKind { null, string, integer, real, boolean, element, array, url, point, size, rect, error };

// An attribute value: null (the platform's kCFNull / nothing), string, integer, double, boolean,
// element, array (items of any kind, so malformed arrays can be expressed), URL, or the typed point,
// size, rect and error values.
class AXValue {
public:
    using Array = std::vector<AXValue>;

    AXValue() = default;
    AXValue(std::nullptr_t) {}
    AXValue(std::string v) : v_(std::move(v)) {}
    AXValue(const char* v) : v_(std::string(v)) {}
    AXValue(std::int64_t v) : v_(v) {}
    AXValue(int v) : v_(static_cast<std::int64_t>(v)) {}
    AXValue(double v) : v_(v) {}
    AXValue(bool v) : v_(v) {}
    AXValue(AXElement v) : v_(std::move(v)) {}
    AXValue(Array v) : v_(std::move(v)) {}
    AXValue(AXURL v) : v_(std::move(v)) {}
    AXValue(AXPoint v) : v_(v) {}
    AXValue(AXSize v) : v_(v) {}
    AXValue(AXRect v) : v_(v) {}
    AXValue(AXErrorValue v) : v_(v) {}

    static AXValue elements(const std::vector<AXElement>& list);

    AXValueKind kind() const { return static_cast<AXValueKind>(v_.index()); }
    bool isNull() const { return kind() == AXValueKind::null; }

    // Strict type tests (the platform's type identifier checks).
    bool isString() const { return kind() == AXValueKind::string; }
    bool isBoolean() const { return kind() == AXValueKind::boolean; }
    bool isNumber() const { return kind() == AXValueKind::integer || kind() == AXValueKind::real; }
    bool isElement() const { return kind() == AXValueKind::element; }
    bool isArray() const { return kind() == AXValueKind::array; }
    bool isURL() const { return kind() == AXValueKind::url; }
    bool isError() const { return kind() == AXValueKind::error; }

    // Typed access. Booleans and numbers bridge as the platform bridges them: a boolean reads as
    // the number 0/1, and a number that is exactly 0 or 1 reads as a boolean.
    std::optional<std::string> string() const;
    std::optional<bool> boolean() const;
    std::optional<double> number() const;
    std::optional<std::int64_t> integer() const; // integral numbers (and booleans) only
    std::optional<AXElement> element() const;
    const Array* array() const;
    // The array when every item is an element; nothing for another value or a malformed array.
    std::optional<std::vector<AXElement>> elementArray() const;
    std::optional<AXURL> url() const;
    std::optional<AXPoint> point() const;
    std::optional<AXSize> size() const;
    std::optional<AXRect> rect() const;
    std::optional<AXError> error() const;

    // A short readable form for logs and test failures.
    std::string describe() const;

    friend bool operator==(const AXValue& a, const AXValue& b) { return a.v_ == b.v_; }

private:
    std::variant<std::monostate, std::string, std::int64_t, double, bool, AXElement, Array, AXURL, AXPoint, AXSize,
                 AXRect, AXErrorValue>
        v_;
};

} // namespace corvane::platform

template <>
struct std::hash<corvane::platform::AXElement> {
    std::size_t operator()(const corvane::platform::AXElement& e) const noexcept { return e.hash(); }
};
