# Warnings for our own targets only; system headers (Qt, QCoro, nlohmann) stay quiet.
option(NOLU_WERROR "Treat warnings in our own code as errors" ON)
option(NOLU_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

function(nolu_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-unused-parameter)
  if(NOLU_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(NOLU_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()
