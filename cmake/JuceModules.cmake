# JUCE's modules, compiled once into one static library that the application
# and its GUI tests both link. Linking the juce:: module targets straight
# into each executable would compile every module again for each of them.
add_library(updater_juce STATIC)
target_link_libraries(updater_juce
  PRIVATE juce::juce_core juce::juce_events juce::juce_graphics juce::juce_gui_basics
  PUBLIC juce::juce_recommended_config_flags)
# The module options; users of the library see them through the copy below.
target_compile_definitions(updater_juce PRIVATE
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_USE_CURL=0
  JUCE_WEB_BROWSER=0)
# The modules' include folders and definitions, which their targets give
# only to what links them directly.
target_include_directories(updater_juce INTERFACE $<TARGET_PROPERTY:updater_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(updater_juce INTERFACE $<TARGET_PROPERTY:updater_juce,COMPILE_DEFINITIONS>)
# Debian's JUCE decodes images with the system's libraries.
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
target_link_libraries(updater_juce PUBLIC JPEG::JPEG PNG::PNG)
if(NOT WIN32)
  find_package(X11 REQUIRED)
  target_link_libraries(updater_juce PUBLIC X11::X11)
endif()
