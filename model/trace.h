// The ordered record of every call the models served, for tests to assert order and absence.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

namespace model {

class Trace {
public:
    // A trace that does not record keeps no entries, and the models format none: runs that only
    // want the driver's results (the simulator, the benchmarks) pay nothing for it.
    void SetRecording(bool recording) { recording_ = recording; }
    bool Recording() const { return recording_; }

    void Add(std::string entry) {
        if (recording_) {
            entries_.push_back(std::move(entry));
        }
    }
    // The entry is built only when it is recorded; the models pass the formatting this way.
    template <typename Format>
    requires std::invocable<Format&> &&
        std::convertible_to<std::invoke_result_t<Format&>, std::string>
    void Add(Format&& format) {
        if (recording_) {
            entries_.push_back(format());
        }
    }
    const std::vector<std::string>& Entries() const { return entries_; }
    void Clear() { entries_.clear(); }

    // Index of the first entry starting with prefix at or after from, or npos.
    size_t IndexOf(const std::string& prefix, size_t from = 0) const {
        for (size_t i = from; i < entries_.size(); ++i) {
            if (entries_[i].rfind(prefix, 0) == 0) {
                return i;
            }
        }
        return npos;
    }
    size_t Count(const std::string& prefix) const {
        size_t n = 0;
        for (const std::string& e : entries_) {
            n += e.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }
    bool Has(const std::string& prefix) const { return IndexOf(prefix) != npos; }
    // Entries starting with prefix, in order.
    std::vector<std::string> Matching(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& e : entries_) {
            if (e.rfind(prefix, 0) == 0) {
                out.push_back(e);
            }
        }
        return out;
    }

    static constexpr size_t npos = static_cast<size_t>(-1);

private:
    std::vector<std::string> entries_;
    bool recording_ = true;
};

std::string Hex(unsigned long long value);

} // namespace model
