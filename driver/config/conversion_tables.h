// The tables of the three "Setup" conversions, for tools that tell where a record byte comes
// from. The conversions walk the same rows; these lists only name them.
#pragma once

#include "driver/config/record_tables.h"
#include "driver/core/row_list.h"

extern const RowList<CopyRow> SYSTEM_CONFIG_COPY_RUNS;

extern const RowList<ValueRow> NORTH_CONFIG_DEFAULT_RUNS;
extern const RowList<CopyRow> NORTH_CONFIG_COPY_RUNS;
extern const RowList<ArrayRow> NORTH_CONFIG_UNIT_ROWS;
extern const RowList<ValueRow> NORTH_CONFIG_AFTER_COPY_RUNS;

extern const RowList<ValueRow> CHIPSET_CONFIG_DEFAULT_RUNS;
extern const RowList<ArrayRow> CHIPSET_CONFIG_GROUP_ROWS;
extern const RowList<ValueRow> CHIPSET_CONFIG_AFTER_GROUP_DEFAULT_RUNS;
extern const RowList<ArrayRow> CHIPSET_CONFIG_ROOT_PORT_ROWS;
extern const RowList<CopyRow> CHIPSET_CONFIG_COPY_RUNS;
