# Helpers that keep each folder of the three libraries its own small static library,
# so a folder's tests build and link only what that folder needs.

include(GoogleTest)

# Sources of the listed folders (relative to the repository root), not recursive.
function(vezl_collect_sources out)
    set(found)
    foreach(dir ${ARGN})
        file(GLOB s CONFIGURE_DEPENDS
            ${PROJECT_SOURCE_DIR}/${dir}/*.cpp
            ${PROJECT_SOURCE_DIR}/${dir}/*.c
            ${PROJECT_SOURCE_DIR}/${dir}/*.h)
        list(APPEND found ${s})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# vezl_module(<target> DIRS <dir>... [DEPS <target>...])
# A static library over the folders' sources; an interface library while a folder is empty.
function(vezl_module target)
    cmake_parse_arguments(M "" "" "DIRS;DEPS" ${ARGN})
    vezl_collect_sources(srcs ${M_DIRS})
    list(FILTER srcs INCLUDE REGEX "\\.(cpp|c)$")
    if(srcs)
        vezl_collect_sources(all ${M_DIRS})
        add_library(${target} STATIC ${all})
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} PUBLIC ${M_DEPS})
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} INTERFACE ${M_DEPS})
    endif()
endfunction()

# vezl_test(<name> DIRS <dir>... DEPS <target>... [LABELS <label>...] [GUI])
# One GoogleTest executable over the folders' sources; every test case becomes a CTest test.
# GUI tests get a QGuiApplication on the offscreen platform, the others a QCoreApplication.
function(vezl_test name)
    if(VEZL_FUZZ)
        return()
    endif()
    cmake_parse_arguments(T "GUI" "TIMEOUT" "DIRS;DEPS;LABELS" ${ARGN})
    vezl_collect_sources(srcs ${T_DIRS})
    list(FILTER srcs INCLUDE REGEX "\\.(cpp|c)$")
    if(NOT srcs)
        return()
    endif()
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_executable(${name} ${srcs})
    if(T_GUI)
        target_link_libraries(${name} PRIVATE vezl_test_main_gui)
    else()
        target_link_libraries(${name} PRIVATE vezl_test_main)
    endif()
    target_link_libraries(${name} PRIVATE ${T_DEPS})
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        TEST_LIST ${name}_TESTS)
    # List-valued properties lose their separators on the way through gtest_discover_tests,
    # so they are set by a script that CTest runs after the discovered tests are defined.
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-tmp)
    set(props ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    file(WRITE ${props}
        "if(${name}_TESTS)\n"
        "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
        "    LABELS \"${T_LABELS}\" TIMEOUT ${T_TIMEOUT}\n"
        "    ENVIRONMENT \"QT_QPA_PLATFORM=offscreen;VEZL_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp\")\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()

# vezl_fuzz(<name> SOURCES <file>... DEPS <target>... [SECONDS <n>])
# In the clang fuzz build: a libFuzzer executable. In the normal build: a CTest test,
# labelled "fuzz", that runs it for a bounded time on a fresh corpus.
function(vezl_fuzz name)
    cmake_parse_arguments(F "" "SECONDS" "SOURCES;DEPS" ${ARGN})
    if(NOT F_SECONDS)
        set(F_SECONDS 20)
    endif()
    if(VEZL_FUZZ)
        add_executable(${name} ${F_SOURCES})
        set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
        target_link_libraries(${name} PRIVATE ${F_DEPS})
        target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
        add_dependencies(fuzzers ${name})
    elseif(VEZL_BUILD_TESTS AND TARGET vezl_fuzz_build)
        add_test(NAME fuzz.${name}
            COMMAND ${PROJECT_SOURCE_DIR}/tests/support/run-fuzzer.sh
                    ${VEZL_FUZZ_BINARY_DIR}/fuzzers/${name} ${F_SECONDS} ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
        set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
    endif()
endfunction()
