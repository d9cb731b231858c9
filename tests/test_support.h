// A small rig for driver tests: a trace, the two models, and the module state attached to them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/driver_rig.h"
#include "model/hob_builder.h"

namespace testing_support {

struct Rig : model::DriverRig {
    // Every pool buffer the driver takes it gives back, and it frees only what it took. A test
    // that holds a buffer on purpose (one an operation hands to its caller) frees it itself;
    // pages (the NVS area, the reservation) are not pool and are kept by design.
    ~Rig() {
        for (const std::string& fault : firmware.PoolFaults()) {
            ADD_FAILURE() << "pool fault: " << fault;
        }
        if (!firmware.OutstandingPool().empty()) {
            ADD_FAILURE() << "pool buffers never freed:\n" << firmware.OutstandingPoolText();
        }
    }
};

inline std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) {
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

} // namespace testing_support
