# Helpers that keep each folder of the three libraries its own small static library,
# so a folder's tests build and link only what that folder needs.
#
# Every module folder holds a CMakeLists.txt that declares its module with one of these calls;
# folders are named relative to that CMakeLists.txt. Every .cpp, .c and .qml file under app/,
# engine/ and platform/ must belong to a target: vezl_check_ownership() fails the configuration
# on a stray file, so a source dropped into a folder nobody builds is caught at once.

include(GoogleTest)

# Sources of the listed folders (relative to the current CMakeLists.txt), not recursive.
# EXCLUDE drops files whose path matches a regular expression.
function(vezl_collect_sources out)
    cmake_parse_arguments(C "" "EXCLUDE" "DIRS;PATTERNS" ${ARGN})
    if(NOT C_DIRS)
        set(C_DIRS .)
    endif()
    if(NOT C_PATTERNS)
        set(C_PATTERNS *.cpp *.c *.h)
    endif()
    set(found)
    foreach(dir ${C_DIRS})
        cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE base)
        string(REGEX REPLACE "/$" "" base "${base}")
        foreach(p ${C_PATTERNS})
            file(GLOB s CONFIGURE_DEPENDS ${base}/${p})
            list(APPEND found ${s})
        endforeach()
    endforeach()
    if(C_EXCLUDE)
        list(FILTER found EXCLUDE REGEX "${C_EXCLUDE}")
    endif()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

function(vezl_claim_sources)
    set_property(GLOBAL APPEND PROPERTY VEZL_OWNED_SOURCES ${ARGN})
endfunction()

# Precompiled headers shared by every module and test: the heavy outside headers most files
# include. One header per kind, so a module that never includes FFmpeg pays nothing for it.
function(vezl_precompile target)
    if(VEZL_NO_PCH OR VEZL_FUZZ)
        return()
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        return()
    endif()
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/Common.h)
endfunction()

# vezl_module(<target> [DIRS <dir>...] [DEPS <target>...] [EXCLUDE <regex>])
# A static library over the folders' sources; an interface library while they hold no code.
function(vezl_module target)
    cmake_parse_arguments(M "" "EXCLUDE" "DIRS;DEPS" ${ARGN})
    vezl_collect_sources(all DIRS ${M_DIRS} EXCLUDE "${M_EXCLUDE}")
    set(srcs ${all})
    list(FILTER srcs INCLUDE REGEX "\\.(cpp|c)$")
    vezl_claim_sources(${srcs})
    if(srcs)
        add_library(${target} STATIC ${all})
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} PUBLIC ${M_DEPS})
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
        vezl_precompile(${target})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} INTERFACE ${M_DEPS})
    endif()
endfunction()

# vezl_qml_module(<target> URI <uri> [DEPS <target>...] [EXCLUDE <regex>])
# A screen group or shared UI folder: its QML files and C++ models (registered with QML_ELEMENT)
# as one QML module whose URI is <uri>. A folder with neither defines nothing yet.
function(vezl_qml_module target)
    cmake_parse_arguments(Q "" "URI;EXCLUDE" "DEPS" ${ARGN})
    vezl_collect_sources(cpp EXCLUDE "${Q_EXCLUDE}")
    vezl_collect_sources(qml PATTERNS *.qml *.js EXCLUDE "${Q_EXCLUDE}")
    set(code ${cpp})
    list(FILTER code INCLUDE REGEX "\\.(cpp|c)$")
    vezl_claim_sources(${code} ${qml})
    if(VEZL_FUZZ)
        # The fuzz build needs no screens, only the C++ that a fuzz target may link.
        if(code)
            add_library(${target} STATIC ${cpp})
            target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
            target_link_libraries(${target} PUBLIC ${Q_DEPS})
        endif()
        return()
    endif()
    if(NOT code AND NOT qml)
        return()
    endif()
    string(REPLACE "." "/" uri_path ${Q_URI})
    string(REPLACE "." "_" plugin_class ${Q_URI})
    set(qml_rel)
    foreach(f ${qml})
        file(RELATIVE_PATH r ${CMAKE_CURRENT_SOURCE_DIR} ${f})
        list(APPEND qml_rel ${r})
    endforeach()
    qt_add_library(${target} STATIC)
    qt_add_qml_module(${target}
        URI ${Q_URI}
        VERSION 1.0
        RESOURCE_PREFIX /qt/qml
        OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/${uri_path}
        QML_FILES ${qml_rel}
        SOURCES ${cpp})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${Q_DEPS} Qt6::Quick Qt6::Qml)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    vezl_precompile(${target})
    set_property(GLOBAL APPEND PROPERTY VEZL_QML_PLUGINS ${target}plugin)
    set_property(GLOBAL APPEND PROPERTY VEZL_QML_PLUGIN_CLASSES ${plugin_class}Plugin)
endfunction()

# After every module is declared: the target vezl_qml_modules links every QML module's plugin,
# and the generated header VezlQmlPlugins.h imports them all (for the program and QML tests).
function(vezl_finish_qml_modules)
    if(VEZL_FUZZ)
        return()
    endif()
    get_property(plugins GLOBAL PROPERTY VEZL_QML_PLUGINS)
    get_property(classes GLOBAL PROPERTY VEZL_QML_PLUGIN_CLASSES)
    set(body "#pragma once\n// Generated by CMake: imports every static QML module of the application.\n#include <QtQml/qqmlextensionplugin.h>\n")
    foreach(c ${classes})
        string(APPEND body "Q_IMPORT_QML_PLUGIN(${c})\n")
    endforeach()
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/VezlQmlPlugins.h CONTENT "${body}")
    add_library(vezl_qml_modules INTERFACE)
    target_include_directories(vezl_qml_modules INTERFACE ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(vezl_qml_modules INTERFACE ${plugins})
endfunction()

# Fails the configuration when a source or QML file under the three libraries belongs to no target.
function(vezl_check_ownership)
    if(VEZL_FUZZ)
        return()
    endif()
    get_property(owned GLOBAL PROPERTY VEZL_OWNED_SOURCES)
    set(stray)
    foreach(top app engine platform)
        file(GLOB_RECURSE files CONFIGURE_DEPENDS
            ${PROJECT_SOURCE_DIR}/${top}/*.cpp ${PROJECT_SOURCE_DIR}/${top}/*.c ${PROJECT_SOURCE_DIR}/${top}/*.qml)
        foreach(f ${files})
            if(NOT f IN_LIST owned)
                file(RELATIVE_PATH r ${PROJECT_SOURCE_DIR} ${f})
                list(APPEND stray ${r})
            endif()
        endforeach()
    endforeach()
    if(stray)
        list(JOIN stray "\n  " text)
        message(FATAL_ERROR "These files belong to no target; declare their folder's module "
                            "(see cmake/Vezl.cmake):\n  ${text}")
    endif()
endfunction()

# vezl_test(<name> [DIRS <dir>...] DEPS <target>... [LABELS <label>...] [TIMEOUT <s>] [GUI])
# One GoogleTest executable over the folders' sources; every test case becomes a CTest test.
# GUI tests get a QGuiApplication on the offscreen platform, the others a QCoreApplication.
function(vezl_test name)
    if(VEZL_FUZZ)
        return()
    endif()
    cmake_parse_arguments(T "GUI" "TIMEOUT" "DIRS;DEPS;LABELS" ${ARGN})
    vezl_collect_sources(all DIRS ${T_DIRS})
    set(srcs ${all})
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
    add_executable(${name} ${all})
    if(T_GUI)
        target_link_libraries(${name} PRIVATE vezl_test_main_gui)
    else()
        target_link_libraries(${name} PRIVATE vezl_test_main)
    endif()
    target_link_libraries(${name} PRIVATE ${T_DEPS})
    vezl_precompile(${name})
    if(NOT VEZL_NO_PCH)
        target_precompile_headers(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/Test.h)
    endif()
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
