# Build rules for 16-bit MS-DOS objects and flat .COM files, kept apart from every host flag.
#
# DOS code is compiled and linked by custom commands, not by CMake targets, so nothing a host
# build adds (CMAKE_CXX_FLAGS, build-type flags, sanitizers, -fPIE, launchers) can reach it.

# The compiler must be GNU g++: -m16 and the .code16gcc prefixing are gcc's.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(_kestrel_dos_cxx_default "${CMAKE_CXX_COMPILER}")
else()
  find_program(_kestrel_dos_cxx_default NAMES g++)
endif()
set(KESTREL_DOS_CXX "${_kestrel_dos_cxx_default}" CACHE FILEPATH
    "GNU g++ used for 16-bit DOS objects")
# GNU ld (BFD): the scripts rely on its flat binary output.
find_program(KESTREL_DOS_LD NAMES ld.bfd ld REQUIRED)
find_program(KESTREL_DOS_AR NAMES ar REQUIRED)

# The one flag set for DOS code, C++ and .S sources alike.
set(KESTREL_DOS_CXXFLAGS
  -m16                             # 32-bit code, prefixed to run in a 16-bit segment
  -march=i386                      # the floor we promise: no cmov, bswap, cpuid, rdtsc
  -ffreestanding                   # no hosted library; memcpy and friends are ours
  -fno-pic                         # Debian defaults to PIE, and a .COM has no GOT to go through
  -fno-exceptions
  -fno-rtti
  -fno-asynchronous-unwind-tables  # no .eh_frame carried into the image
  -fno-threadsafe-statics          # local statics would call __cxa_guard_*, which nothing provides
  -fno-stack-protector             # no canary and no __stack_chk_fail under DOS
  -mno-mmx -mno-sse                # keep the compiler off registers a 386 lacks
  -mno-80387                       # nor a coprocessor: doubles are bits, the report's arithmetic
                                   # is integer code, and a stray double operation fails the link
  -mpreferred-stack-boundary=2     # 4-byte stack alignment: no padding around calls
  -fomit-frame-pointer             # -m16 keeps EBP frames otherwise: 450 bytes of them
  -Os
  -nostdlib                        # no crt, no libgcc: its 64-bit helpers are 32-bit code and hang
)

# Same warning rules as the host code: they are about the language, not the target.
set(KESTREL_DOS_WARNINGS ${KESTREL_HOST_WARNINGS})

# Link options. The stack and segment permission notes are ELF matters with no meaning in a .COM;
# silencing them keeps real linker warnings visible (and fatal under KESTREL_WERROR).
set(KESTREL_DOS_LDFLAGS -m elf_i386 -nostdlib -z noexecstack)
execute_process(COMMAND "${KESTREL_DOS_LD}" --help OUTPUT_VARIABLE _kestrel_ld_help ERROR_QUIET)
if(_kestrel_ld_help MATCHES "--no-warn-rwx-segments")
  list(APPEND KESTREL_DOS_LDFLAGS --no-warn-rwx-segments)
endif()
if(KESTREL_WERROR)
  list(APPEND KESTREL_DOS_LDFLAGS --fatal-warnings)
endif()

# kestrel_dos_object(<out-var> <source>... [INCLUDES <dir>...] [DEFINES <name[=value]>...]
#                    [DEPENDS <file>...])
# Compiles each C++ (.cpp/.cc/.cxx) or preprocessed assembly (.S) source into one object for
# 16-bit DOS and sets <out-var> to the list of object paths. Header dependencies come from the
# compiler's depfile.
function(kestrel_dos_object out_var)
  cmake_parse_arguments(D "" "" "INCLUDES;DEFINES;DEPENDS" ${ARGN})
  set(sources ${D_UNPARSED_ARGUMENTS})
  if(NOT sources)
    message(FATAL_ERROR "kestrel_dos_object(${out_var}): no source given")
  endif()
  set(include_flags "")
  foreach(dir IN LISTS D_INCLUDES)
    get_filename_component(dir "${dir}" ABSOLUTE)
    list(APPEND include_flags "-I${dir}")
  endforeach()
  list(TRANSFORM D_DEFINES PREPEND "-D" OUTPUT_VARIABLE define_flags)

  set(objects "")
  foreach(src IN LISTS sources)
    get_filename_component(abs "${src}" ABSOLUTE)
    get_filename_component(ext "${abs}" LAST_EXT)
    if(ext STREQUAL ".S")
      set(language assembler-with-cpp)
    elseif(ext MATCHES "^\\.(cpp|cc|cxx)$")
      set(language c++)
    else()
      message(FATAL_ERROR "kestrel_dos_object: ${src} is neither C++ nor .S")
    endif()
    # Objects mirror the source tree under dos-obj/, so equal file names in two folders never clash.
    file(RELATIVE_PATH rel "${CMAKE_CURRENT_SOURCE_DIR}" "${abs}")
    string(REPLACE "../" "__/" rel "${rel}")
    set(obj "${CMAKE_CURRENT_BINARY_DIR}/dos-obj/${rel}.o")
    get_filename_component(obj_dir "${obj}" DIRECTORY)
    file(MAKE_DIRECTORY "${obj_dir}")
    add_custom_command(
      OUTPUT "${obj}"
      COMMAND "${KESTREL_DOS_CXX}" ${KESTREL_DOS_CXXFLAGS} ${KESTREL_DOS_WARNINGS}
              ${include_flags} ${define_flags}
              -MD -MT "${obj}" -MF "${obj}.d"
              -x ${language} -c "${abs}" -o "${obj}"
      DEPENDS "${abs}" ${D_DEPENDS}
      DEPFILE "${obj}.d"
      COMMENT "Compiling ${rel} for DOS"
      VERBATIM)
    list(APPEND objects "${obj}")
  endforeach()
  set(${out_var} ${objects} PARENT_SCOPE)
endfunction()

# kestrel_dos_com(<name> OUTPUT <FILE.COM> SCRIPT <linker-script> OBJECTS <object>...
#                 [LDFLAGS <flag>...])
# Links the objects into a flat .COM at origin 100h (OUTPUT is relative to the current binary
# folder), plus an ELF twin of the same layout (FILE.elf) for disassembly with symbols and a link
# map (FILE.map). `objdump -d -m i8086 FILE.elf` decodes the twin as the CPU will run it.
# LDFLAGS go to both links, for a test build's own. <name> becomes a target in ALL; its
# properties KESTREL_COM_FILE, KESTREL_ELF_FILE and KESTREL_MAP_FILE hold the three paths.
function(kestrel_dos_com name)
  cmake_parse_arguments(C "" "OUTPUT;SCRIPT" "OBJECTS;LDFLAGS" ${ARGN})
  if(NOT C_OUTPUT OR NOT C_SCRIPT OR NOT C_OBJECTS)
    message(FATAL_ERROR "kestrel_dos_com(${name}) needs OUTPUT, SCRIPT and OBJECTS")
  endif()
  get_filename_component(com "${C_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(script "${C_SCRIPT}" ABSOLUTE)
  get_filename_component(com_dir "${com}" DIRECTORY)
  get_filename_component(stem "${com}" NAME_WLE)
  set(elf "${com_dir}/${stem}.elf")
  set(map "${com_dir}/${stem}.map")
  # Ninja makes the folders of a rule's outputs before it runs the rule; Make doesn't, and ld
  # won't write its map file into a folder that isn't there.
  file(MAKE_DIRECTORY "${com_dir}")
  # Both links use the same script and objects; --oformat on the command line wins over any
  # OUTPUT_FORMAT in the script.
  set(link "${KESTREL_DOS_LD}" ${KESTREL_DOS_LDFLAGS} ${C_LDFLAGS} -T "${script}")
  add_custom_command(
    OUTPUT "${com}" "${elf}" "${map}"
    COMMAND ${link} --oformat binary -Map "${map}" -o "${com}" ${C_OBJECTS}
    COMMAND ${link} --oformat elf32-i386 -o "${elf}" ${C_OBJECTS}
    DEPENDS "${script}" ${C_OBJECTS}
    COMMENT "Linking DOS program ${stem}.COM"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${com}" "${elf}")
  set_target_properties(${name} PROPERTIES KESTREL_COM_FILE "${com}" KESTREL_ELF_FILE "${elf}"
                        KESTREL_MAP_FILE "${map}")
endfunction()

# kestrel_dos_archive(<name> OUTPUT <lib.a> OBJECTS <object>...)
# An archive of DOS objects: listed after the objects of a link, it gives only the members
# they call for.
function(kestrel_dos_archive name)
  cmake_parse_arguments(A "" "OUTPUT" "OBJECTS" ${ARGN})
  get_filename_component(lib "${A_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  add_custom_command(
    OUTPUT "${lib}"
    COMMAND "${CMAKE_COMMAND}" -E rm -f "${lib}"
    COMMAND "${KESTREL_DOS_AR}" rcs "${lib}" ${A_OBJECTS}
    DEPENDS ${A_OBJECTS}
    COMMENT "Archiving ${name} for DOS"
    VERBATIM)
  add_custom_target(${name} DEPENDS "${lib}")
endfunction()

# The DOS tool kit (tools/dos): where its sources find dos.inc and the DOS numbers they share with
# the product's layer.
set(KESTREL_DOS_TOOL_INCLUDES "${PROJECT_SOURCE_DIR}/tools/dos" "${PROJECT_SOURCE_DIR}/platform/dos")

# kestrel_dos_tool(<name> OUTPUT <FILE.COM> SOURCES <source>...)
# A small DOS program of the tests or the benchmarks: its sources (8086 code, see tools/dos) linked
# with the kit's library by the kit's layout. <name> becomes a target in ALL, as kestrel_dos_com
# makes it.
function(kestrel_dos_tool name)
  cmake_parse_arguments(T "" "OUTPUT" "SOURCES" ${ARGN})
  kestrel_dos_object(objects ${T_SOURCES} INCLUDES ${KESTREL_DOS_TOOL_INCLUDES})
  get_target_property(doslib dos_doslib_object KESTREL_OBJECT)
  kestrel_dos_com(${name} OUTPUT ${T_OUTPUT} SCRIPT "${PROJECT_SOURCE_DIR}/tools/dos/tool.ld"
                  OBJECTS ${objects} "${doslib}")
  add_dependencies(${name} dos_doslib_object)
endfunction()
