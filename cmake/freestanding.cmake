# Compiles every driver source with clang for x86_64-unknown-windows as a freestanding
# translation unit. -nostdinc plus the compiler's own resource headers leaves <stdint.h>,
# <stddef.h> and the intrinsic headers as the only includes that resolve.
find_program(CLANGXX NAMES clang++ clang++-14 REQUIRED)
execute_process(COMMAND ${CLANGXX} -print-resource-dir
                OUTPUT_VARIABLE CLANG_RESOURCE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)

set(FREESTANDING_FLAGS
    --target=x86_64-unknown-windows -std=c++20 -ffreestanding -fno-exceptions -fno-rtti
    -nostdinc++ -nostdinc -isystem ${CLANG_RESOURCE_DIR}/include
    -Wno-unused-command-line-argument -mno-red-zone -fno-stack-protector -fno-threadsafe-statics
    -O2 -Wall -Wextra -Werror -I${CMAKE_SOURCE_DIR})

set(FREESTANDING_OBJECTS "")
foreach(source ${DRIVER_SOURCES})
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
  string(REPLACE "/" "_" flat ${relative})
  set(object ${CMAKE_BINARY_DIR}/freestanding/${flat}.obj)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/freestanding
    COMMAND ${CLANGXX} ${FREESTANDING_FLAGS} -c ${source} -o ${object}
    DEPENDS ${source}
    IMPLICIT_DEPENDS CXX ${source}
    COMMENT "freestanding ${relative}"
    VERBATIM)
  list(APPEND FREESTANDING_OBJECTS ${object})
endforeach()
add_custom_target(driver_freestanding ALL DEPENDS ${FREESTANDING_OBJECTS})
set(FREESTANDING_OBJECTS ${FREESTANDING_OBJECTS} CACHE INTERNAL "")
set(FREESTANDING_FLAGS "${FREESTANDING_FLAGS}" CACHE INTERNAL "")
