# Compiles C++ sources with clang for x86_64-unknown-windows as freestanding translation units.
# -nostdinc plus the compiler's own resource headers leaves <stdint.h>, <stddef.h> and the
# intrinsic headers as the only includes that resolve.
#
# The objects are LLVM bitcode (-flto): the image is optimised as one program when lld-link links
# it. Flash is scarce, so code is compiled for size (-Oz); the few sources whose loops a boot
# spends its time in keep -O2 (FREESTANDING_SPEED_SOURCES), and link-time optimisation honours
# each function's own level. -fwhole-program-vtables: every class of the image is in that one
# program, so a virtual call with one possible target (the firmware binding's services) becomes
# a direct call. -Wglobal-constructors: nothing in the image would run a constructor before the
# entry point, and link-time optimisation drops them without a word.
find_program(CLANGXX NAMES clang++ clang++-14 REQUIRED)
execute_process(COMMAND ${CLANGXX} -print-resource-dir
                OUTPUT_VARIABLE CLANG_RESOURCE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)

set(FREESTANDING_FLAGS
    --target=x86_64-unknown-windows -std=c++20 -ffreestanding -fno-exceptions -fno-rtti
    -nostdinc++ -nostdinc -isystem ${CLANG_RESOURCE_DIR}/include
    -Wno-unused-command-line-argument -mno-red-zone -fno-stack-protector -fno-threadsafe-statics
    -flto -fwhole-program-vtables -Wall -Wextra -Wglobal-constructors -Werror -I${CMAKE_SOURCE_DIR})
set(FREESTANDING_SIZE_LEVEL -Oz)
set(FREESTANDING_SPEED_LEVEL -O2)
# The AML rename scan: every byte of every DSDT goes through its filter loop.
set(FREESTANDING_SPEED_SOURCES driver/acpi/rename_rules.cpp)

# add_freestanding_objects(<variable> <source>...): one object per source, in freestanding/ of
# the current build folder, and their paths in <variable>. The compiler writes the headers each
# source includes into a depfile beside its object, which both Ninja and Makefiles read, so that
# editing a header rebuilds what includes it.
function(add_freestanding_objects variable)
  set(objects)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/freestanding)
  foreach(source ${ARGN})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
    string(REPLACE "/" "_" flat ${relative})
    set(object ${CMAKE_CURRENT_BINARY_DIR}/freestanding/${flat}.obj)
    set(level ${FREESTANDING_SIZE_LEVEL})
    if(relative IN_LIST FREESTANDING_SPEED_SOURCES)
      set(level ${FREESTANDING_SPEED_LEVEL})
    endif()
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CLANGXX} ${FREESTANDING_FLAGS} ${level} -MD -MF ${object}.d -c ${source}
              -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "freestanding ${relative}"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(${variable} ${objects} PARENT_SCOPE)
endfunction()
