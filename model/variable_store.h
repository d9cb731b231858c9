// The model's UEFI variable store: the board's variables, served by GetVariable with the
// two-call size protocol, and every SetVariable the driver makes, kept in call order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
    // Variables written by SetVariable calls, in call order.
    const std::vector<Variable>& VariablesWritten() const { return variablesWritten_; }

    // Every GetVariable call, in call order: what the caller asked for and what the store held,
    // whether or not the trace records.
    struct VariableRead {
        std::string name; // UTF-8
        EFI_GUID guid{};
        size_t askedSize = 0;             // the caller's DataSize
        std::optional<size_t> storedSize; // nullopt: the store has no such variable
        EFI_STATUS status = EFI_SUCCESS;
    };
    const std::vector<VariableRead>& VariableReads() const { return reads_; }

    // Failure injection. getVariableStatus replaces the status of a GetVariable call once the
    // read has been served (name in UTF-8); failSetVariable makes every SetVariable fail.
    std::function<EFI_STATUS(const std::string& name, EFI_STATUS status)> getVariableStatus;
    bool failSetVariable = false;
    // The room the store has left for SetVariable calls, in bytes of name (with its null) and
    // data; each write takes its bytes, since a flash store appends every write. A write that does
    // not fit fails with OUT_OF_RESOURCES, as on a full store. No limit unless one is set.
    void LimitSpace(size_t bytes) { space_ = bytes; }

    EFI_STATUS GetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                           UINT32* Attributes, UINTN* DataSize, void* Data);
    EFI_STATUS SetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                           UINT32 Attributes, UINTN DataSize, const void* Data);

private:
    std::vector<Variable>::iterator Find(std::u16string_view name, const EFI_GUID& guid);
    void Add(Variable v);
    void Remove(std::vector<Variable>::iterator at);

    Trace& trace_;
    std::vector<Variable> variables_;
    // variables_ by name and GUID, so that a board of many variables is set up in linear time.
    std::unordered_map<std::u16string, size_t> indexOf_;
    std::vector<Variable> variablesWritten_;
    std::optional<size_t> space_;
    std::vector<VariableRead> reads_;
};

} // namespace model
