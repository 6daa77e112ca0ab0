# Rules for 16-bit MS-DOS objects and flat .COM programs. Custom commands, not CMake targets,
# compile and link them, so that no host flag (build type, sanitizers, PIE) reaches DOS code.

find_program(KESTREL_DOS_CXX NAMES g++ REQUIRED)
find_program(KESTREL_DOS_LD NAMES ld.bfd ld REQUIRED)
find_program(KESTREL_DOS_AR NAMES ar REQUIRED)

# The one flag set for DOS code, C++ and .S alike.
set(KESTREL_DOS_CXXFLAGS
  -m16                             # 32-bit code with prefixes, run in a 16-bit segment
  -march=i386                      # the processor we promise; nothing later gets emitted
  -std=c++17
  -ffreestanding                   # no hosted library behind it
  -fno-pic                         # Debian's default is PIE; a .COM has no GOT
  -fno-exceptions
  -fno-rtti
  -fno-asynchronous-unwind-tables  # no .eh_frame in the image
  -fno-threadsafe-statics          # local statics would call __cxa_guard_*
  -fno-stack-protector             # no canary, no __stack_chk_fail
  -mno-mmx -mno-sse                # registers a 386 lacks
  -mpreferred-stack-boundary=2     # 4-byte stack alignment: no padding around calls
  -fomit-frame-pointer             # -m16 keeps EBP frames otherwise: 450 bytes of them
  -Os
  ${KESTREL_HOST_WARNINGS})

# No libgcc: its 64-bit helpers are 32-bit code and hang in a 16-bit segment, so the linker lists
# what the layer must provide. The ELF twin's one load segment is rwx by nature.
set(KESTREL_DOS_LDFLAGS -m elf_i386 -nostdlib --no-warn-rwx-segments)
if(KESTREL_WERROR)
  list(APPEND KESTREL_DOS_LDFLAGS --fatal-warnings)
endif()

# kestrel_dos_object(<out-var> <source>... [INCLUDES <dir>...] [DEFINES <def>...])
# Compiles each .cpp or .S source for DOS; <out-var> gets the object paths.
function(kestrel_dos_object out_var)
  cmake_parse_arguments(D "" "" "INCLUDES;DEFINES" ${ARGN})
  set(include_flags "")
  foreach(dir IN LISTS D_INCLUDES)
    get_filename_component(dir "${dir}" ABSOLUTE)
    list(APPEND include_flags "-I${dir}")
  endforeach()
  list(TRANSFORM D_DEFINES PREPEND "-D" OUTPUT_VARIABLE define_flags)
  set(objects "")
  foreach(src IN LISTS D_UNPARSED_ARGUMENTS)
    get_filename_component(abs "${src}" ABSOLUTE)
    if(abs MATCHES "\\.S$")
      set(language assembler-with-cpp)
    else()
      set(language c++)
    endif()
    file(RELATIVE_PATH rel "${CMAKE_CURRENT_SOURCE_DIR}" "${abs}")
    set(obj "${CMAKE_CURRENT_BINARY_DIR}/dos-obj/${rel}.o")
    get_filename_component(obj_dir "${obj}" DIRECTORY)
    file(MAKE_DIRECTORY "${obj_dir}")
    add_custom_command(
      OUTPUT "${obj}"
      COMMAND "${KESTREL_DOS_CXX}" ${KESTREL_DOS_CXXFLAGS} ${include_flags} ${define_flags}
              -MD -MT "${obj}" -MF "${obj}.d" -x ${language} -c "${abs}" -o "${obj}"
      DEPENDS "${abs}"
      DEPFILE "${obj}.d"
      COMMENT "Compiling ${rel} for DOS"
      VERBATIM)
    list(APPEND objects "${obj}")
  endforeach()
  set(${out_var} ${objects} PARENT_SCOPE)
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

# kestrel_dos_com(<name> OUTPUT <FILE.COM> SCRIPT <script> OBJECTS <object>...)
# Links a flat .COM at origin 100h and its ELF twin FILE.elf (same layout, with symbols, for
# disassembly). <name> is a target in ALL; its properties KESTREL_COM_FILE and KESTREL_ELF_FILE
# hold the two paths.
function(kestrel_dos_com name)
  cmake_parse_arguments(C "" "OUTPUT;SCRIPT" "OBJECTS" ${ARGN})
  get_filename_component(com "${C_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(script "${C_SCRIPT}" ABSOLUTE)
  get_filename_component(com_dir "${com}" DIRECTORY)
  get_filename_component(stem "${com}" NAME_WLE)
  set(elf "${com_dir}/${stem}.elf")
  # --oformat on the command line wins over the script's OUTPUT_FORMAT.
  set(link "${KESTREL_DOS_LD}" ${KESTREL_DOS_LDFLAGS} -T "${script}")
  add_custom_command(
    OUTPUT "${com}" "${elf}"
    COMMAND ${link} --oformat binary -o "${com}" ${C_OBJECTS}
    COMMAND ${link} --oformat elf32-i386 -o "${elf}" ${C_OBJECTS}
    DEPENDS "${script}" ${C_OBJECTS}
    COMMENT "Linking ${stem}.COM"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${com}" "${elf}")
  set_target_properties(${name} PROPERTIES KESTREL_COM_FILE "${com}" KESTREL_ELF_FILE "${elf}")
endfunction()
