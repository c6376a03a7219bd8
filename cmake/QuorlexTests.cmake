# quorlex_add_tests(<label> <library>...): one GoogleTest executable per
# *_test.cpp of the calling folder, linked with the given libraries (the layer
# under test and the test support it needs). Files named controller_*_test.cpp
# carry the CTest label "controller" instead of <label>. Tests that run
# quorlex-cli find it through QUORLEX_CLI_PATH, so every test waits for it.
include(GoogleTest)

function(quorlex_add_tests label)
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(test_source ${test_sources})
    get_filename_component(test_name ${test_source} NAME_WE)
    add_executable(${test_name} ${test_source})
    target_link_libraries(${test_name} PRIVATE ${ARGN} GTest::gtest_main)
    add_dependencies(${test_name} quorlex-cli)
    set(test_label ${label})
    if(test_name MATCHES "^controller_")
      set(test_label controller)
    endif()
    # Cases are named by their suites' name generators; the parameter's printed
    # value stays out of the CTest name.
    gtest_discover_tests(${test_name}
      NO_PRETTY_VALUES
      PROPERTIES LABELS "${test_label}"
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
