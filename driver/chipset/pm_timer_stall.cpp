// Microsecond delays on the ACPI power-management timer (ACPI 6.5, 4.8.3.3), a free-running
// 24-bit counter at 3.579545 MHz.
#include "driver/chipset/chipset_identity.h"
#include "driver/chipset/embedded_controller.h"

#include "driver/core/driver_state.h"
#include "driver/core/platform_hardware.h"

namespace {

constexpr UINT16 PM_TIMER_PORT = 0x1808;
constexpr UINT32 PM_TIMER_MASK = 0xFFFFFF;
constexpr UINT32 PM_TIMER_BITS = 24;
// Longer waits are cut to this length so that the tick arithmetic cannot overflow; it is still
// well over a thousand years.
constexpr UINT64 MAX_STALL_MICROSECONDS = ~0ull / 358;
// A counter that shows the same value this many reads in a row is not running (the timer is
// missing, broken or stopped by the platform); the wait ends rather than spinning forever. A
// running timer moves by several ticks between two port reads, so this never cuts a real wait
// short. The stop is remembered with the count it stood at: a later delay that reads the same
// count ends at once, so a caller that waits many delays in a row (the embedded controller's
// status waits, up to 0x20000 delays a flag) pays the stop test once, not once a delay. A count
// that has moved on shows the timer running again, and the delay waits in full.
constexpr UINT32 STOPPED_TIMER_READS = 0x100000;

UINT32 ReadPmTimer() {
    return Hardware().ReadPort32(PM_TIMER_PORT) & PM_TIMER_MASK;
}

} // namespace

void StallMicroseconds(UINT64 Microseconds) {
    if (Microseconds > MAX_STALL_MICROSECONDS) {
        Microseconds = MAX_STALL_MICROSECONDS;
    }
    ChipsetCache& cache = ChipsetCaches();
    UINT32 start = ReadPmTimer();
    if (cache.PmTimerStopped && start == cache.PmTimerStoppedCount) {
        return;
    }
    cache.PmTimerStopped = 0;
    UINT64 ticks = Microseconds * 358 / 100; // 3.58 ticks per microsecond
    UINT64 end = start + ticks + 1;
    UINT64 wraps = end >> PM_TIMER_BITS;
    UINT32 target = static_cast<UINT32>(end & PM_TIMER_MASK);
    UINT32 previous = start;
    UINT32 current = start;
    UINT32 unchangedReads = 0;
    for (;;) {
        if (wraps == 0 && current >= target) {
            return;
        }
        current = ReadPmTimer();
        if (current < previous) { // the counter wrapped past 0xFFFFFF
            if (wraps == 0) {
                return;
            }
            --wraps;
        }
        unchangedReads = current == previous ? unchangedReads + 1 : 0;
        if (unchangedReads >= STOPPED_TIMER_READS) {
            cache.PmTimerStopped = 1;
            cache.PmTimerStoppedCount = current;
            return;
        }
        previous = current;
    }
}
