// Values kept by host address, in address order: what the models hold for each buffer they track.
// A lookup is a binary search and an entry costs no allocation of its own once the list has grown,
// where a tree would allocate and free a node for every buffer. The lists stay short (the buffers
// a driver holds at one time; the addresses freed and not handed out again, a few dozen in a
// start-up, since the host's allocator hands freed addresses out again), so moving entries on an
// insert costs less than a node.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace model {

template <typename Value> class AddressList {
public:
    using Entry = std::pair<const void*, Value>;

    Value* Find(const void* address) {
        auto at = At(address);
        return Holds(at, address) ? &at->second : nullptr;
    }
    // Adds the value for address, or replaces the one it has.
    void Set(const void* address, Value value) {
        auto at = At(address);
        if (Holds(at, address)) {
            at->second = std::move(value);
        } else {
            entries_.insert(at, Entry{address, std::move(value)});
        }
    }
    // False when address had no value.
    bool Erase(const void* address) {
        auto at = At(address);
        if (!Holds(at, address)) {
            return false;
        }
        entries_.erase(at);
        return true;
    }
    const std::vector<Entry>& Entries() const { return entries_; }

private:
    typename std::vector<Entry>::iterator At(const void* address) {
        return std::lower_bound(entries_.begin(), entries_.end(), address,
                                [](const Entry& entry, const void* a) {
                                    return std::less<const void*>()(entry.first, a);
                                });
    }
    bool Holds(typename std::vector<Entry>::iterator at, const void* address) const {
        return at != entries_.end() && at->first == address;
    }

    std::vector<Entry> entries_;
};

} // namespace model
