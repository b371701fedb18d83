# vellumine_add_test(NAME SOURCES file... LIBRARIES target... [TIMEOUT seconds])
#
# One Qt Test executable per tested class, linked against the real library
# targets. Every test knows where the source tree, the reference data of other
# projects (tests/support/ReferenceData.h), the export generator and the
# downloaded test data live, the project's version,
# and includes the helpers in tests/support.

function(vellumine_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBRARIES" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBRARIES})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support")
    target_compile_definitions(${name} PRIVATE
        VELLUMINE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VELLUMINE_REFERENCE_DATA="${VELLUMINE_REFERENCE_DATA}"
        VELLUMINE_MAKE_EXPORT="${VELLUMINE_MAKE_EXPORT}"
        VELLUMINE_TEST_DATA_DIR="${VELLUMINE_TEST_DATA_DIR}"
        VELLUMINE_BINARY_DIR="${PROJECT_BINARY_DIR}"
        VELLUMINE_VERSION="${PROJECT_VERSION}")
    add_test(NAME ${name} COMMAND ${name})
    # No test talks to a session bus. Without an address, libdbus would
    # autolaunch a bus for the X display the first time Qt's accessibility
    # bridge asks for one (the web engine asks as it starts), and under
    # xvfb-run that read can wait forever; an address nobody listens on fails
    # at once, and the bridge stays off, as on a desktop with no screen reader.
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=unix:path=${PROJECT_BINARY_DIR}/no-session-bus")
endfunction()
