#pragma once

// Which write-and-restore recipe exercises an operation, with the value it is handed, and which
// comparison rule judges its observations: fixed tables keyed by operation, written as data rows
// and built once on first use (safe from any thread), never changed afterwards.

#include "Corvane/Core/Registry/OperationID.hpp"

#include <initializer_list>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

namespace corvane {

/// The value of a table that only answers membership.
struct QualificationTableMember {
    friend bool operator==(QualificationTableMember, QualificationTableMember) = default;
};

/// A set (Value = QualificationTableMember) or a map from an operation to a value.
template <class Value> class QualificationOperationTable {
  public:
    using Row = std::pair<std::string_view, Value>;
    /// Rows name operations by their raw value; a row naming no operation is a table fault and
    /// stops the process at first use, so a misspelling cannot silently drop a row.
    QualificationOperationTable(std::initializer_list<Row> rows);

    bool contains(OperationID id) const { return rows_.contains(id); }
    std::optional<Value> value(OperationID id) const {
        auto it = rows_.find(id);
        if (it == rows_.end()) return std::nullopt;
        return it->second;
    }
    const std::map<OperationID, Value>& rows() const { return rows_; }

  private:
    std::map<OperationID, Value> rows_;
};

using QualificationOperationSet = QualificationOperationTable<QualificationTableMember>;

} // namespace corvane
