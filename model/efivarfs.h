// Linux efivarfs (/sys/firmware/efi/efivars): one file per variable, named "<Name>-<GUID>",
// holding the variable's attributes (u32, little-endian) and then its data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/core/efi_types.h"

namespace model {

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", either case; nullopt for anything else.
std::optional<EFI_GUID> GuidOfText(const std::string& text);

struct EfivarfsName {
    std::string name;
    EFI_GUID guid{};
};

// The variable a file name stands for: a non-empty ASCII name, a dash and a GUID (the name may
// hold dashes itself). nullopt when the name is not of that form.
std::optional<EfivarfsName> ParseEfivarfsFileName(const std::string& fileName);

inline constexpr size_t EFIVARFS_ATTRIBUTES_SIZE = 4;

} // namespace model
