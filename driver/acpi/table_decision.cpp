/*
 * Records rule inputs in a fixed array, where the first value noted for a kind and place stays
 * even if a later one differs.
 */
#include "driver/acpi/table_decision.h"

void AddDecisionInput(TableDecision* Decision, DecisionInputKind Kind, UINT16 Where, UINT64 Value) {
    for (UINTN i = 0; i < Decision->InputCount; ++i) {
        if (Decision->Inputs[i].Kind == Kind && Decision->Inputs[i].Where == Where) {
            return;
        }
    }
    if (Decision->InputCount < TABLE_DECISION_INPUTS) {
        Decision->Inputs[Decision->InputCount++] = {Kind, Where, Value};
    }
}
