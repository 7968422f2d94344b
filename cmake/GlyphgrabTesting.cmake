# SPDX-License-Identifier: MIT
# glyphgrab_gtest(<name> SOURCES ... LIBS ...): a GoogleTest executable whose cases CTest lists one by one.
function(glyphgrab_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} glyphgrab_build GTest::gtest GTest::gtest_main)
  # Prefixed with the executable, so `ctest -R <name>` picks one suite.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}."
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
endfunction()

# glyphgrab_qtest(<name> SOURCES ... LIBS ...): a Qt Test executable run offscreen as one CTest test.
function(glyphgrab_qtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} glyphgrab_build Qt6::Test)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
