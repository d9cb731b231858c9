// What the compiler may call in an image without a C runtime: block copies and fills for large
// aggregates, and the handler for a call through a pure virtual slot.
#include <stddef.h>
#include <stdint.h>

extern "C" {

// The string instructions keep these from being turned back into calls to themselves.
void* memcpy(void* Destination, const void* Source, size_t Count) {
    void* d = Destination;
    __asm__ __volatile__("rep movsb" : "+D"(d), "+S"(Source), "+c"(Count) : : "memory");
    return Destination;
}

void* memset(void* Destination, int Value, size_t Count) {
    void* d = Destination;
    __asm__ __volatile__("rep stosb" : "+D"(d), "+c"(Count) : "a"(Value) : "memory");
    return Destination;
}

void* memmove(void* Destination, const void* Source, size_t Count) {
    auto* d = static_cast<volatile uint8_t*>(Destination);
    auto* s = static_cast<const volatile uint8_t*>(Source);
    if (d < s) {
        for (size_t i = 0; i < Count; ++i) {
            d[i] = s[i];
        }
    } else {
        for (size_t i = Count; i != 0; --i) {
            d[i - 1] = s[i - 1];
        }
    }
    return Destination;
}

int memcmp(const void* Left, const void* Right, size_t Count) {
    auto* a = static_cast<const uint8_t*>(Left);
    auto* b = static_cast<const uint8_t*>(Right);
    for (size_t i = 0; i < Count; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

// A pure virtual slot is only reached through a half-built object, which never exists here.
// Trap, so that the firmware's exception handler reports where, rather than run on.
void _purecall() {
    __builtin_trap();
}

} // extern "C"

// The stack probe that the compiler calls before it opens a frame larger than a page: RAX holds
// the frame size; every page between the caller's stack pointer and the new frame's bottom is
// touched in order, so that a guard page is met before anything below it. Only R10, R11 and the
// flags may change, and RSP is left as it is.
__asm__(".text\n"
        ".globl __chkstk\n"
        "__chkstk:\n"
        "    movq %rsp, %r10\n"
        "    addq $8, %r10\n" // the caller's stack pointer, above the return address
        "    movq %rax, %r11\n"
        "1:  cmpq $0x1000, %r11\n"
        "    jb 2f\n"
        "    subq $0x1000, %r10\n"
        "    testq %r10, (%r10)\n"
        "    subq $0x1000, %r11\n"
        "    jmp 1b\n"
        "2:  subq %r11, %r10\n"
        "    testq %r10, (%r10)\n"
        "    ret\n");
