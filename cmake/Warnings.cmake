# Our own code is built with every common warning as an error. Third-party
# sources (the JUCE modules, compiled in their own library) are not.
function(updater_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
