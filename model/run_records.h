// The records the models keep of a run's calls (lookups, variable reads, section reads), which
// the tools read after the run for their warnings and explanations.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace model {

// A start-up makes a few dozen calls of each kind, so a list of records starts with room for
// that many: grown from one, it would move every record several times over.
constexpr size_t RUN_RECORDS = 64;

// The new record, made in place from args.
template <typename Record, typename... Args>
Record& AddRecord(std::vector<Record>& records, Args&&... args) {
    if (records.capacity() == 0) {
        records.reserve(RUN_RECORDS);
    }
    return records.emplace_back(std::forward<Args>(args)...);
}

} // namespace model
