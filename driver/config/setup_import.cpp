#include "driver/config/config_records.h"

void ImportSetupConfiguration() {}
