# What no test inherits from whoever runs the suite: the display, and every MODSHELF_* variable.
# GoogleTest binaries run through build/<preset>/run-test.sh, which clears them by prefix and sets
# what every test gets; plain CTest entries clear the ones the sources name (modshelf_own_environment).
configure_file(${PROJECT_SOURCE_DIR}/tests/support/run-test.sh.in ${PROJECT_BINARY_DIR}/run-test.sh
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE @ONLY)
file(GLOB_RECURSE _modshelf_env_sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/engine/*.cpp ${PROJECT_SOURCE_DIR}/engine/*.h ${PROJECT_SOURCE_DIR}/app/*.cpp
    ${PROJECT_SOURCE_DIR}/app/*.h ${PROJECT_SOURCE_DIR}/sdk/*.cpp ${PROJECT_SOURCE_DIR}/sdk/*.h
    ${PROJECT_SOURCE_DIR}/tests/*.cpp ${PROJECT_SOURCE_DIR}/tests/*.h ${PROJECT_SOURCE_DIR}/tools/*.cpp)
set(MODSHELF_CALLER_ENVIRONMENT DISPLAY WAYLAND_DISPLAY)
foreach(_file ${_modshelf_env_sources})
    file(STRINGS ${_file} _lines REGEX "MODSHELF_[A-Z0-9_]+")
    foreach(_line ${_lines})
        string(REGEX MATCHALL "MODSHELF_[A-Z0-9_]+" _names "${_line}")
        list(APPEND MODSHELF_CALLER_ENVIRONMENT ${_names})
    endforeach()
endforeach()
list(REMOVE_DUPLICATES MODSHELF_CALLER_ENVIRONMENT)

# modshelf_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS x] [EXCLUDE filter])
# One GoogleTest executable; its cases are registered with CTest one by one. EXCLUDE names cases
# (a GoogleTest filter) that only run through CTest entries of their own, so that discovery
# does not add a second, skipped copy of them.
include(GoogleTest)
function(modshelf_add_test name)
    cmake_parse_arguments(T "" "EXCLUDE" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    # A skipped case fails (tests/support/SkipIsFailure.cpp).
    target_link_libraries(${name} PRIVATE ${T_LIBS} modshelf_skip_is_failure modshelf_test_support
        GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    # `if (c) EXPECT_EQ(...);` is safe: GoogleTest's macros guard their own else.
    target_compile_options(${name} PRIVATE -Wno-dangling-else)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/run-test.sh)
    set(_filter "")
    if(T_EXCLUDE)
        set(_filter TEST_FILTER "-${T_EXCLUDE}")
    endif()
    set(_labels "")
    if(T_LABELS)
        string(REPLACE ";" "," _joined "${T_LABELS}")
        set(_labels LABELS "${_joined}")
    endif()
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
        ${_filter}
        PROPERTIES ${_labels}
        DISCOVERY_TIMEOUT 60)
endfunction()

# modshelf_own_environment(TEST...): plain CTest entries clear the caller's variables too, all but
# the ones the entry sets itself (its ENVIRONMENT).
function(modshelf_own_environment)
    foreach(_test ${ARGN})
        get_test_property(${_test} ENVIRONMENT _environment)
        if(NOT _environment)
            set(_environment "")
        endif()
        set(_kept "")
        foreach(_entry ${_environment})
            string(REGEX REPLACE "=.*" "" _name "${_entry}")
            list(APPEND _kept ${_name})
        endforeach()
        set(_cleared "")
        foreach(_name ${MODSHELF_CALLER_ENVIRONMENT})
            if(NOT _name IN_LIST _kept)
                list(APPEND _cleared "${_name}=unset:")
            endif()
        endforeach()
        set_tests_properties(${_test} PROPERTIES ENVIRONMENT "${_environment}" ENVIRONMENT_MODIFICATION "${_cleared}")
    endforeach()
endfunction()
