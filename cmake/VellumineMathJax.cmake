# The copy of MathJax that the program serves to its pages through its own
# vellumine: scheme, so that formulas typeset without a network and no third
# party learns when a conversation is read. It is taken from the npm package
# VELLUMINE_MATHJAX_PACKAGE, and its es5/tex-mml-chtml.js must match the
# integrity value that the page's script element names
# (ConversationRenderer::DEFAULT_INTEGRITY). Without npm, or without a network
# and a package in npm's cache, the build goes on without a copy and the pages
# load MathJax from the CDN as the renderer's default says.
#
# Sets VELLUMINE_MATHJAX_DIR, the build tree's copy (which may be absent), and
# VELLUMINE_HAS_LOCAL_MATHJAX.

include("${CMAKE_CURRENT_LIST_DIR}/MathJaxDigest.cmake")

option(VELLUMINE_LOCAL_MATHJAX "Install a copy of MathJax from the npm registry with the program" ON)
set(VELLUMINE_MATHJAX_PACKAGE "mathjax@3.2.2")
set(VELLUMINE_MATHJAX_DIR "${PROJECT_BINARY_DIR}/mathjax")
set(VELLUMINE_MATHJAX_SCRIPT "${VELLUMINE_MATHJAX_DIR}/es5/tex-mml-chtml.js")

# The one place that names the integrity value is the renderer's header.
file(STRINGS "${PROJECT_SOURCE_DIR}/src/render/ConversationRenderer.h" integrity_lines
     REGEX "\"sha384-[A-Za-z0-9+/=]+\"")
string(REGEX MATCH "sha384-[A-Za-z0-9+/=]+" VELLUMINE_MATHJAX_INTEGRITY "${integrity_lines}")
if(NOT VELLUMINE_MATHJAX_INTEGRITY)
    message(FATAL_ERROR "No integrity value found in src/render/ConversationRenderer.h")
endif()

# What of the package's es5 build the page can ask for: the component the page
# loads, and the folders its loader takes extensions (ui/safe and ui/lazy, the
# TeX extensions it autoloads, the accessibility and speech parts of its menu)
# and the output fonts from. The package's other combined components are left out.
set(_vellumine_mathjax_parts tex-mml-chtml.js a11y input output sre ui)

function(_vellumine_fetch_mathjax)
    find_program(VELLUMINE_NPM npm)
    if(NOT VELLUMINE_NPM)
        message(WARNING "npm not found: no local MathJax; pages load it from the CDN")
        return()
    endif()
    set(work "${PROJECT_BINARY_DIR}/mathjax-fetch")
    file(REMOVE_RECURSE "${work}")
    file(MAKE_DIRECTORY "${work}")
    message(STATUS "Fetching ${VELLUMINE_MATHJAX_PACKAGE} with npm")
    execute_process(
        COMMAND "${VELLUMINE_NPM}" pack --silent --prefer-offline --fetch-retries=1
                "${VELLUMINE_MATHJAX_PACKAGE}"
        WORKING_DIRECTORY "${work}"
        RESULT_VARIABLE status
        OUTPUT_VARIABLE archive
        ERROR_VARIABLE errors
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0 OR NOT EXISTS "${work}/${archive}")
        message(WARNING "npm pack ${VELLUMINE_MATHJAX_PACKAGE} failed: no local MathJax; "
                        "pages load it from the CDN\n${errors}")
        file(REMOVE_RECURSE "${work}")
        return()
    endif()
    file(ARCHIVE_EXTRACT INPUT "${work}/${archive}" DESTINATION "${work}/unpacked")
    set(package "${work}/unpacked/package")
    vellumine_mathjax_digest_matches("${package}/es5/tex-mml-chtml.js"
                                     "${VELLUMINE_MATHJAX_INTEGRITY}" matches)
    if(NOT matches)
        message(FATAL_ERROR "es5/tex-mml-chtml.js of ${VELLUMINE_MATHJAX_PACKAGE} does not match "
                            "the integrity value ${VELLUMINE_MATHJAX_INTEGRITY}")
    endif()
    # Put together beside the final place and moved there whole, so that an
    # interrupted run leaves nothing that looks like a copy.
    set(staged "${work}/mathjax")
    file(MAKE_DIRECTORY "${staged}/es5")
    file(COPY "${package}/LICENSE" DESTINATION "${staged}")
    foreach(part IN LISTS _vellumine_mathjax_parts)
        file(COPY "${package}/es5/${part}" DESTINATION "${staged}/es5")
    endforeach()
    file(REMOVE_RECURSE "${VELLUMINE_MATHJAX_DIR}")
    file(RENAME "${staged}" "${VELLUMINE_MATHJAX_DIR}")
    file(REMOVE_RECURSE "${work}")
endfunction()

set(VELLUMINE_HAS_LOCAL_MATHJAX OFF)
if(VELLUMINE_LOCAL_MATHJAX)
    vellumine_mathjax_digest_matches("${VELLUMINE_MATHJAX_SCRIPT}" "${VELLUMINE_MATHJAX_INTEGRITY}"
                                     already_there)
    if(NOT already_there)
        _vellumine_fetch_mathjax()
    endif()
    if(EXISTS "${VELLUMINE_MATHJAX_SCRIPT}")
        set(VELLUMINE_HAS_LOCAL_MATHJAX ON)
    endif()
else()
    file(REMOVE_RECURSE "${VELLUMINE_MATHJAX_DIR}")
endif()

if(VELLUMINE_HAS_LOCAL_MATHJAX)
    # Checked again at each build, so that what is installed is what the page's
    # integrity value names.
    set(stamp "${PROJECT_BINARY_DIR}/mathjax-digest.stamp")
    add_custom_command(
        OUTPUT "${stamp}"
        COMMAND "${CMAKE_COMMAND}" "-DFILE=${VELLUMINE_MATHJAX_SCRIPT}"
                "-DINTEGRITY=${VELLUMINE_MATHJAX_INTEGRITY}" "-DSTAMP=${stamp}"
                -P "${CMAKE_CURRENT_LIST_DIR}/MathJaxDigest.cmake"
        DEPENDS "${VELLUMINE_MATHJAX_SCRIPT}" "${CMAKE_CURRENT_LIST_DIR}/MathJaxDigest.cmake"
        COMMENT "Checking the digest of MathJax's es5/tex-mml-chtml.js"
        VERBATIM)
    add_custom_target(vellumine_mathjax_digest ALL DEPENDS "${stamp}")
    install(DIRECTORY "${VELLUMINE_MATHJAX_DIR}/"
            DESTINATION "${VELLUMINE_RESOURCE_SUBDIR}/mathjax")
endif()
