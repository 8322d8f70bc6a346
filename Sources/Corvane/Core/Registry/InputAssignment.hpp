#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace corvane {

/// What a Mixer channel strip's input is set to: a bus, one or more physical inputs, or nothing.
/// Values have equality only; the text form is for evidence.
class InputAssignment {
public:
    struct Bus {
        std::int64_t number;
        friend bool operator==(const Bus&, const Bus&) = default;
    };
    struct Physical {
        std::vector<std::int64_t> inputs;
        friend bool operator==(const Physical&, const Physical&) = default;
    };
    struct NoInput {
        friend bool operator==(const NoInput&, const NoInput&) = default;
    };

    static InputAssignment bus(std::int64_t number) { return InputAssignment(Bus{number}); }
    static InputAssignment physical(std::vector<std::int64_t> inputs) { return InputAssignment(Physical{std::move(inputs)}); }
    static InputAssignment noInput() { return InputAssignment(NoInput{}); }

    const std::variant<Bus, Physical, NoInput>& value() const { return value_; }
    bool isBus() const { return std::holds_alternative<Bus>(value_); }
    bool isPhysical() const { return std::holds_alternative<Physical>(value_); }
    bool isNoInput() const { return std::holds_alternative<NoInput>(value_); }

    /// bus(3), physical([1, 2]) or noInput.
    std::string text() const;

    friend bool operator==(const InputAssignment&, const InputAssignment&) = default;

private:
    explicit InputAssignment(std::variant<Bus, Physical, NoInput> value) : value_(std::move(value)) {}
    std::variant<Bus, Physical, NoInput> value_;
};

} // namespace corvane
