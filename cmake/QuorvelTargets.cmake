# Small helpers so that each folder's CMakeLists stays a few lines long.

# True when a subsystem folder is part of this build.
function(qv_has_subsystem dir out)
    if(${dir} IN_LIST QV_SUBSYSTEMS AND EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

# qv_layer_includes(<target> <PUBLIC|PRIVATE|INTERFACE> <folder>)
# Headers are included as "folder/file.h". A target sees a folder's headers only through a link to
# that folder's targets: each folder's root is a directory in the build tree holding just that folder,
# so an include of a folder the target does not link fails to build.
function(qv_layer_includes target scope folder)
    set(root ${PROJECT_BINARY_DIR}/layers/${folder})
    if(NOT IS_SYMLINK ${root}/${folder})
        file(MAKE_DIRECTORY ${root})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
    target_include_directories(${target} ${scope} ${root})
endfunction()

# Adds the folder of each subsystem in this build that the current folder has too (tests and
# benchmarks mirror the source folders). A macro, so each folder is added as if listed in place.
macro(qv_add_subsystem_folders)
    foreach(qv_dir IN LISTS QV_SUBSYSTEMS)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${qv_dir}/CMakeLists.txt
           AND EXISTS ${PROJECT_SOURCE_DIR}/${qv_dir}/CMakeLists.txt)
            add_subdirectory(${qv_dir})
        endif()
    endforeach()
endmacro()

# qv_add_test_suite(NAME <exe> SOURCES <files...> LIBS <targets...>)
# One test executable a folder of tests; every TEST becomes a ctest case.
function(qv_add_test_suite)
    cmake_parse_arguments(QV "SERIAL" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${QV_NAME} ${QV_SOURCES})
    target_link_libraries(${QV_NAME} PRIVATE ${QV_LIBS} qv_test_support GTest::gtest GTest::gtest_main)
    # SERIAL suites drive real windows with a pointer and timed waits: nothing else runs beside them.
    set(serial FALSE)
    if(QV_SERIAL)
        set(serial TRUE)
    endif()
    # Labelled by executable, so a pass that builds only some suites runs just theirs (ctest -L).
    gtest_discover_tests(${QV_NAME} DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300 RUN_SERIAL ${serial} LABELS ${QV_NAME})
endfunction()

# qv_add_benchmark(NAME <exe> SOURCES <files...> LIBS <targets...>)
function(qv_add_benchmark)
    cmake_parse_arguments(QV "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${QV_NAME} ${QV_SOURCES})
    target_link_libraries(${QV_NAME} PRIVATE ${QV_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
