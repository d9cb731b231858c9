// The model's UEFI variable store: the board's variables, served by GetVariable with the
// two-call size protocol, and every SetVariable the driver makes, kept in call order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver/core/efi_types.h"
#include "model/trace.h"

namespace model {

struct Variable {
    std::u16string name;
    EFI_GUID guid{};
    uint32_t attributes = 7;
    std::vector<uint8_t> data;
};

class VariableStore {
public:
    explicit VariableStore(Trace& trace) : trace_(trace) {}

    // A board's variable, replacing one of the same name and GUID.
    void SetVariable(const std::string& name, const EFI_GUID& guid, std::vector<uint8_t> data,
                     uint32_t attributes = 7);
    const Variable* FindVariable(const std::string& name, const EFI_GUID& guid) const;
    // Variables written by SetVariable calls, in call order.
    const std::vector<Variable>& VariablesWritten() const { return variablesWritten_; }

    // Failure injection. getVariableStatus replaces the status of a GetVariable call once the
    // read has been served (name in UTF-8); failSetVariable makes every SetVariable fail.
    std::function<EFI_STATUS(const std::string& name, EFI_STATUS status)> getVariableStatus;
    bool failSetVariable = false;

    EFI_STATUS GetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                           UINT32* Attributes, UINTN* DataSize, void* Data);
    EFI_STATUS SetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                           UINT32 Attributes, UINTN DataSize, const void* Data);

private:
    Trace& trace_;
    std::vector<Variable> variables_;
    std::vector<Variable> variablesWritten_;
};

} // namespace model
