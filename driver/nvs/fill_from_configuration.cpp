#include "driver/nvs/global_nvs_area.h"

void FillNvsFromConfiguration(UINT8*, const UINT8*, const UINT8*, const UINT8*, const UINT8*,
                              const UINT8*) {}
