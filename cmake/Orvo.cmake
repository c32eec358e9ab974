# Helpers every folder uses, so that adding a source or a test is one line.

set(ORVO_RESOURCES_DIR ${CMAKE_SOURCE_DIR}/Resources)
# Resources made by the build (pictures converted from system packages).
set(ORVO_GENERATED_RESOURCES_DIR ${CMAKE_BINARY_DIR}/resources)
# The shared fixtures sit beside the main clone; a worktree further down finds them upwards.
set(fixtures_guess ${CMAKE_SOURCE_DIR}/../shared/fixtures)
set(dir ${CMAKE_SOURCE_DIR})
while(dir AND NOT dir STREQUAL "/")
    get_filename_component(dir ${dir} DIRECTORY)
    if(IS_DIRECTORY ${dir}/shared/fixtures)
        set(fixtures_guess ${dir}/shared/fixtures)
        break()
    endif()
endwhile()
set(ORVO_FIXTURES_DIR ${fixtures_guess} CACHE PATH "The shared test fixtures (photos, GPS files)")

function(orvo_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
    if(ORVO_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# Each library shows only the headers of its own folders, under their path from Sources/
# ("store/DataListHandle.h"), as links in build/include/NAME: a file reaches another folder's
# headers only when its library links that folder's library, so the layering platform ->
# store -> app -> feature folders -> main is both visible in every include and enforced.
function(orvo_expose_headers name)
    set(stage ${CMAKE_BINARY_DIR}/include/${name})
    file(REMOVE_RECURSE ${stage})
    foreach(dir IN LISTS ARGN)
        file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/Sources ${dir})
        file(MAKE_DIRECTORY ${stage}/${folder})
        file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
        foreach(header IN LISTS headers)
            get_filename_component(file ${header} NAME)
            file(CREATE_LINK ${header} ${stage}/${folder}/${file} SYMBOLIC)
        endforeach()
    endforeach()
endfunction()

# orvo_check_folder_order(ROOT folder...)
# Within one library split into folders, includes run one way: a folder's files include the
# root's headers and those of the folders named before it, and the root's files include no
# folder. Configuring stops at the first include that runs the other way.
function(orvo_check_folder_order root)
    file(RELATIVE_PATH prefix ${CMAKE_SOURCE_DIR}/Sources ${root})
    set(below "")
    foreach(folder IN ITEMS "" ${ARGN})
        if(folder)
            set(dir ${root}/${folder})
        else()
            set(dir ${root})
        endif()
        file(GLOB files ${dir}/*.h ${dir}/*.cpp)
        foreach(file IN LISTS files)
            file(STRINGS ${file} lines REGEX "^#include \"${prefix}/[A-Za-z]+/")
            foreach(line IN LISTS lines)
                string(REGEX REPLACE "^#include \"${prefix}/([A-Za-z]+)/.*" "\\1" used "${line}")
                if(NOT used STREQUAL folder AND NOT used IN_LIST below)
                    message(FATAL_ERROR "${file} includes ${prefix}/${used}/, which is not below "
                        "its own folder in ${prefix}'s order (${ARGN})")
                endif()
            endforeach()
        endforeach()
        if(folder)
            list(APPEND below ${folder})
        endif()
    endforeach()
endfunction()

# orvo_library(NAME DIRS dir... [LINKS lib...])
# Every .cpp directly inside each of DIRS belongs to the library.
function(orvo_library name)
    cmake_parse_arguments(ARG "" "" "DIRS;LINKS;PRIVATE_LINKS" ${ARGN})
    set(sources "")
    foreach(dir IN LISTS ARG_DIRS)
        file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
        list(APPEND sources ${found})
    endforeach()
    list(FILTER sources INCLUDE REGEX "\\.(cpp|c)$")
    if(NOT sources)
        # A subsystem not written yet: an empty library its dependants can still name.
        add_library(${name} INTERFACE)
        orvo_expose_headers(${name} ${ARG_DIRS})
        target_include_directories(${name} INTERFACE ${CMAKE_BINARY_DIR}/include/${name})
        target_link_libraries(${name} INTERFACE ${ARG_LINKS})
        return()
    endif()
    add_library(${name} STATIC ${sources})
    orvo_expose_headers(${name} ${ARG_DIRS})
    target_include_directories(${name} PUBLIC ${CMAKE_BINARY_DIR}/include/${name})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
    orvo_warnings(${name})
endfunction()

# orvo_program(NAME SOURCES file... [LINKS lib...])
function(orvo_program name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LINKS} orvo_startup)
    orvo_warnings(${name})
    # A folder of programs run only by hand (the benchmarks) sets ORVO_NOT_INSTALLED.
    if(NOT ORVO_NOT_INSTALLED)
        install(TARGETS ${name} RUNTIME DESTINATION bin)
    endif()
endfunction()

# orvo_test(NAME SOURCES file... [LINKS lib...] [LOCALE_TOO] [TIMEOUT s] [SERIAL])
# One GoogleTest program; each of its tests becomes a ctest entry. LOCALE_TOO runs
# them a second time under a decimal-comma locale.
function(orvo_test name)
    cmake_parse_arguments(ARG "LOCALE_TOO;SERIAL" "TIMEOUT" "SOURCES;LINKS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LINKS} orvo_startup orvo_test_support GTest::gtest GTest::gtest_main GTest::gmock)
    orvo_warnings(${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(props TIMEOUT ${ARG_TIMEOUT})
    if(ARG_SERIAL)
        list(APPEND props RUN_SERIAL TRUE)
    endif()
    set(env "QT_QPA_PLATFORM=offscreen;ORVO_FIXTURES=${ORVO_FIXTURES_DIR};ORVO_BIN=${CMAKE_BINARY_DIR}/bin;ORVO_RESOURCES=${ORVO_RESOURCES_DIR}")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES ${props} ENVIRONMENT "${env}")
    if(ARG_LOCALE_TOO)
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            TEST_SUFFIX ".de_DE"
            PROPERTIES ${props} ENVIRONMENT "${env};LC_ALL=de_DE.UTF-8;LANG=de_DE.UTF-8")
    endif()
endfunction()

# orvo_fuzz(NAME SOURCES file... [INCLUDES dir...] [DEFINES def...])
# A libFuzzer target with address and undefined-behaviour checks, built from the sources it
# names (not the libraries, which carry no sanitizer). Only with -DORVO_FUZZ=ON and clang;
# run by hand.
function(orvo_fuzz name)
    if(NOT ORVO_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES;DEFINES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -g)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE Qt6::Core)
endfunction()
