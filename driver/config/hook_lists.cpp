/*
 * Binds each "Setup" conversion to its record through a constant list and runs a list's hooks in
 * slot order over one record, so a later hook can overwrite an earlier one's result.
 */
#include "driver/config/hook_lists.h"

#include "driver/core/efi_guids.h"

// Constant-initialised: no constructor runs at load; the entry points are fixed up by relocation.
constinit const ConfigHookList SystemConfigHookList = {
    SETUP_VARIABLE_GUID, {ConvertSetupToSystemConfig, nullptr, nullptr}};
// The clearing hook comes second so that byte 0x7A ends as 0 whatever the conversion stored there.
constinit const ConfigHookList NorthConfigHookList = {
    SETUP_VARIABLE_GUID, {ConvertSetupToNorthConfig, ZeroNorthConfigByte7A, nullptr}};
constinit const ConfigHookList ChipsetConfigHookList = {
    SETUP_VARIABLE_GUID, {ConvertSetupToChipsetConfig, nullptr, nullptr}};

void RunConfigHooks(const ConfigHookList& List, EFI_RUNTIME_SERVICES* RuntimeServices,
                    UINT8* Record, const UINT8* Source) {
    // The capacity test comes first, so a full list never reads Hooks[3].
    for (UINTN i = 0; i < CONFIG_HOOK_LIST_CAPACITY && List.Hooks[i] != nullptr; ++i) {
        List.Hooks[i](RuntimeServices, Record, Source, 0);
    }
}
