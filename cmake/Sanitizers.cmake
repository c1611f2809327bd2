# Instruments the library and its tests when UPDATER_SANITIZE names sanitizers.
function(updater_sanitize target)
  if(UPDATER_SANITIZE)
    target_compile_options(${target} PRIVATE
      -fsanitize=${UPDATER_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all
      # GCC's flow analysis gives false maybe-uninitialized warnings on
      # instrumented standard-library code (std::regex, std::function).
      $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
    target_link_options(${target} PRIVATE -fsanitize=${UPDATER_SANITIZE})
  endif()
endfunction()
