# Warnings for our own targets only; system headers (Qt, QCoro, nlohmann) stay quiet.
option(NOLU_WERROR "Treat warnings in our own code as errors" ON)
option(NOLU_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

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
  if(NOLU_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(NOLU_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()
