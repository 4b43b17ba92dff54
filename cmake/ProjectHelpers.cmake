# Small helpers so that every test, benchmark and fuzz target is declared the same way.
include_guard(GLOBAL)

# report_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [QT])
# One GoogleTest executable; its cases are registered with ctest one by one.
function(report_add_test)
    cmake_parse_arguments(T "QT" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    target_compile_definitions(${T_NAME} PRIVATE
        REPORT_SOURCE_DIR="${PROJECT_SOURCE_DIR}" REPORT_BINARY_DIR="${PROJECT_BINARY_DIR}")
    include(GoogleTest)
    gtest_discover_tests(${T_NAME}
        DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
endfunction()

# report_add_bench(NAME name SOURCES ... LIBS ...)
function(report_add_bench)
    cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${B_NAME} ${B_SOURCES})
    target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# report_add_fuzzer(NAME name SOURCES ... LIBS ...)
function(report_add_fuzzer)
    cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
endfunction()

# report_add_subdirectories(): add every direct subfolder that has a CMakeLists.txt, sorted.
macro(report_add_subdirectories)
    file(GLOB _report_children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
    list(SORT _report_children)
    foreach(_child IN LISTS _report_children)
        get_filename_component(_dir ${_child} DIRECTORY)
        add_subdirectory(${_dir})
    endforeach()
endmacro()
