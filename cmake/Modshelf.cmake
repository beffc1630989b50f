# modshelf_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS x])
# One GoogleTest executable; its cases are registered with CTest one by one.
include(GoogleTest)
function(modshelf_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    # `if (c) EXPECT_EQ(...);` is safe: GoogleTest's macros guard their own else.
    target_compile_options(${name} PRIVATE -Wno-dangling-else)
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
        PROPERTIES ENVIRONMENT "MESA_SHADER_CACHE_DISABLE=true;SDL_VIDEODRIVER=offscreen;MODSHELF_SOURCE_DIR=${PROJECT_SOURCE_DIR};MODSHELF_BINARY_DIR=${PROJECT_BINARY_DIR}" LABELS "${T_LABELS}"
        DISCOVERY_TIMEOUT 60)
endfunction()
