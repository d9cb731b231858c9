// The variable store of a non-volatile data volume, in the UEFI authenticated-variable layout
// (and the older layout without the authentication fields): a store header, then one record per
// variable, each a header, the UCS-2 name and the data, 4-byte aligned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/firmware_image/image_reader.h"

namespace fwimage {

// The store that begins at storeAt in the volume, as a VariableStore node whose children are the
// live variables (a deleted one, or an older copy in transition, is left out). Throws ImageError.
Node ReadVariableStore(std::span<const uint8_t> volume, size_t storeAt, const Place& place);

// The volume with the variables written into its store after the ones it holds, as a firmware's
// SetVariable would add them (each replacing a live variable of the same name and GUID, whose
// record is marked deleted). The store must be in the authenticated layout; throws ImageError
// when it is not, or when the variables do not fit its free space.
std::vector<uint8_t> WithVariables(std::span<const uint8_t> volume,
                                   const std::vector<StoredVariable>& variables);

// A non-volatile data volume of length bytes (a whole number of 4 KiB blocks) holding an empty
// authenticated store.
std::vector<uint8_t> EmptyVariableVolume(size_t length);

} // namespace fwimage
