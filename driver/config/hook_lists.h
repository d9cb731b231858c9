// Hook lists: how one "Setup" image is turned into one configuration record.
#pragma once

#include "driver/core/efi_types.h"

// A conversion step. Arguments: the runtime services table (unused by the driver's own hooks),
// the record to fill, the list's read-only "Setup" image or null when its read failed, and a
// reserved value that is always 0. A hook writes only inside its record.
typedef void (*ConfigHook)(EFI_RUNTIME_SERVICES* RuntimeServices, UINT8* Record,
                           const UINT8* Source, UINTN Reserved);

// The longest list has two hooks; one more slot holds the null entry that ends every list.
constexpr UINTN CONFIG_HOOK_LIST_CAPACITY = 3;

// Constant data: the vendor GUID the variable is read under, immediately followed by the 8-byte
// hook entry points, ended by a null entry.
struct ConfigHookList {
    EFI_GUID VendorGuid;
    ConfigHook Hooks[CONFIG_HOOK_LIST_CAPACITY];
};
static_assert(offsetof(ConfigHookList, Hooks) == 16 && sizeof(ConfigHook) == 8);

extern const ConfigHookList SystemConfigHookList;
extern const ConfigHookList NorthConfigHookList;
extern const ConfigHookList ChipsetConfigHookList;

// Calls the hooks of the list in order, each with (RuntimeServices, Record, Source, 0), up to the
// null entry. The walk never goes past the list's last slot, terminator or not.
void RunConfigHooks(const ConfigHookList& List, EFI_RUNTIME_SERVICES* RuntimeServices,
                    UINT8* Record, const UINT8* Source);

void ConvertSetupToSystemConfig(EFI_RUNTIME_SERVICES* RuntimeServices, UINT8* Record,
                                const UINT8* Source, UINTN Reserved);
void ConvertSetupToNorthConfig(EFI_RUNTIME_SERVICES* RuntimeServices, UINT8* Record,
                               const UINT8* Source, UINTN Reserved);
void ZeroNorthConfigByte7A(EFI_RUNTIME_SERVICES* RuntimeServices, UINT8* Record,
                           const UINT8* Source, UINTN Reserved);
void ConvertSetupToChipsetConfig(EFI_RUNTIME_SERVICES* RuntimeServices, UINT8* Record,
                                 const UINT8* Source, UINTN Reserved);
