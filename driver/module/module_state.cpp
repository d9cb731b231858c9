#include "driver/module/module_state.h"

#include "driver/core/bytes.h"

namespace {
// Zero-initialised by the loader: a trivial type, so no constructor runs at load.
ModuleState g_module;
} // namespace

ModuleState& Module() {
    return g_module;
}

void ResetModuleState() {
    SetBytes(&g_module, 0, sizeof(g_module));
    ResetConfigState(g_module.Config);
    ResetChipsetCache(g_module.Chipset);
    ResetAcpiState(g_module.Acpi);
}

DriverState& Driver() {
    return g_module.Driver;
}
ConfigState& Config() {
    return g_module.Config;
}
ChipsetCache& ChipsetCaches() {
    return g_module.Chipset;
}
AcpiState& Acpi() {
    return g_module.Acpi;
}
