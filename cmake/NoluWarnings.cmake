# Warnings for our own targets only; system headers (Qt, QCoro, nlohmann) stay quiet.
option(NOLU_WERROR "Treat warnings in our own code as errors" ON)
option(NOLU_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# Unity builds: most of a unit's compile time is spent on the same Qt, QCoro and
# JSON headers, so each target compiles its sources in batches (see
# docs/DESIGN.md, "Build time").
option(NOLU_UNITY_BUILD "Compile each target's sources in batches" ON)
set(NOLU_UNITY_BATCH_SIZE 32 CACHE STRING "Sources per unity batch")
# Debug builds keep line tables only (-g1): backtraces, test failures and
# sanitizer reports name files and lines, at a fraction of the code generation
# and object size of full debug information. ON gives locals and types to a
# debugger.
option(NOLU_FULL_DEBUG_INFO "Full debug information (-g) in Debug builds" OFF)
# Debug builds link with gold where the toolchain has it: it links the test
# executables and libraries in a third to a quarter of the default linker's
# CPU time. Release builds keep the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=gold NOLU_HAVE_GOLD_LINKER)
option(NOLU_GOLD_LINKER "Link Debug builds with gold when available" ON)

function(nolu_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-unused-parameter)
  # GCC 12 reports -Wrestrict inside libstdc++ for a string literal plus a
  # std::string once inlined by the optimiser (GCC bug 105329, fixed in 13):
  # a false positive in the library's own code, so only that compiler skips
  # it, and only in optimised builds, where it appears.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict>)
  endif()
  if(NOT NOLU_FULL_DEBUG_INFO)
    # After the configuration's -g on the command line, so it wins.
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-g1>)
  endif()
  if(NOLU_GOLD_LINKER AND NOLU_HAVE_GOLD_LINKER)
    target_link_options(${target} PRIVATE $<$<CONFIG:Debug>:-fuse-ld=gold>)
  endif()
  if(NOLU_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ${NOLU_UNITY_BUILD}
    UNITY_BUILD_BATCH_SIZE ${NOLU_UNITY_BATCH_SIZE})
  if(NOLU_UNITY_BUILD)
    # A batch includes its sources, and GCC takes an included file for a
    # header: a coroutine frame holding a type from an anonymous namespace
    # would then warn as if the header leaked it.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(NOLU_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()
