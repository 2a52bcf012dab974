# The CLAP: the open-source CLAP extension for JUCE (clap-juce-extensions, with the CLAP
# headers and helpers it takes; all MIT-licensed) wraps the same processor as the other
# formats. Its archive sits beside the checkout and is extracted into the build folder, once
# its SHA-256 is the one the patches in patches/clap-juce-extensions were made for; they are
# applied right after, and the extraction is made again whenever the archive or a patch
# changes. Without the archive there is no CLAP, and configuring says so in one line. The
# sanitizer build makes it too, for the tests' own host to drive it as hostile hosts do.
if(NOT TOLVANE_PLUGIN AND NOT TOLVANE_SANITIZED_BUNDLES)
    return()
endif()

# tolvane_apply_patches(DIR PATCH_DIR): applies every PATCH_DIR/*.patch, in the order of their
# names, to the freshly extracted tree DIR (paths as in `git diff`, a/ and b/ stripped). Each
# begins with a line giving its reason, which patch passes over. A patch that does not apply
# exactly (no fuzz) stops configuring: the tree is then not the one the patch was made for.
function(tolvane_apply_patches dir patch_dir)
    find_program(TOLVANE_PATCH_PROGRAM patch REQUIRED)
    file(GLOB patches LIST_DIRECTORIES false "${patch_dir}/*.patch")
    list(SORT patches)

    foreach(patch_file IN LISTS patches)
        execute_process(
            COMMAND "${TOLVANE_PATCH_PROGRAM}" --batch --forward --fuzz=0 --strip=1 --no-backup-if-mismatch --reject-file=-
                    --directory "${dir}" --input "${patch_file}"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)

        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${patch_file} does not apply to ${dir}:\n${output}")
        endif()
    endforeach()
endfunction()

get_filename_component(default_archive
    "${PROJECT_SOURCE_DIR}/../shared/clap/clap-juce-extensions-51a9359.tar.gz" ABSOLUTE)
set(TOLVANE_CLAP_ARCHIVE "${default_archive}" CACHE FILEPATH
    "The CLAP extension's archive (a clap-juce-extensions folder with clap-libs/clap and clap-libs/clap-helpers); empty or missing builds no CLAP")
set(TOLVANE_CLAP_SOURCE_DIR "" CACHE PATH
    "Instead of the archive, an unpacked clap-juce-extensions folder with clap-libs/clap and clap-libs/clap-helpers in place (the CI assembles one from the three projects' own archives)")

if(TOLVANE_CLAP_SOURCE_DIR)
    # Whoever assembled the tree checked what it holds (.github/fetch-third-party checks each
    # part's content against the archive this file pins); the patches below, which must apply
    # exactly, check it once more.
    if(NOT EXISTS "${TOLVANE_CLAP_SOURCE_DIR}/CMakeLists.txt"
       OR NOT EXISTS "${TOLVANE_CLAP_SOURCE_DIR}/clap-libs/clap/include/clap/clap.h"
       OR NOT EXISTS "${TOLVANE_CLAP_SOURCE_DIR}/clap-libs/clap-helpers/CMakeLists.txt")
        message(FATAL_ERROR "${TOLVANE_CLAP_SOURCE_DIR} (TOLVANE_CLAP_SOURCE_DIR) is no clap-juce-extensions "
            "folder with clap-libs/clap and clap-libs/clap-helpers in place")
    endif()
    set(clap_source_id "folder ${TOLVANE_CLAP_SOURCE_DIR}")
else()
    if(NOT EXISTS "${TOLVANE_CLAP_ARCHIVE}")
        message(NOTICE "CLAP skipped: no extension archive at '${TOLVANE_CLAP_ARCHIVE}' (TOLVANE_CLAP_ARCHIVE)")
        return()
    endif()

    # clap-juce-extensions at commit 51a9359, with the CLAP headers 1.2.7 and the helpers at a61bcdf.
    set(clap_archive_sha256 3c4e88ca2eb83f75604655a207ea0079b7467f1c0474f5317780f9e3c6d5dae4)
    file(SHA256 "${TOLVANE_CLAP_ARCHIVE}" archive_sha256)

    if(NOT archive_sha256 STREQUAL clap_archive_sha256)
        message(FATAL_ERROR "${TOLVANE_CLAP_ARCHIVE} is not the CLAP extension's archive that the patches in "
            "patches/clap-juce-extensions were made for: its SHA-256 is ${archive_sha256}, expected "
            "${clap_archive_sha256} (clap-juce-extensions 51a9359). Point TOLVANE_CLAP_ARCHIVE at that "
            "archive, or set it empty to build no CLAP.")
    endif()
    set(clap_source_id "${archive_sha256}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TOLVANE_CLAP_ARCHIVE}")
endif()

# A changed archive or patch (one added or removed too) is extracted and applied again at the
# next build, not only at the next configure.
set(clap_patch_dir "${PROJECT_SOURCE_DIR}/patches/clap-juce-extensions")
file(GLOB clap_patches CONFIGURE_DEPENDS LIST_DIRECTORIES false "${clap_patch_dir}/*.patch")
list(SORT clap_patches)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${clap_patches})

# The stamp names what the extracted tree was made from: the archive's hash (or the folder)
# and each patch's.
set(clap_extracted_from "${clap_source_id}\n")

foreach(patch_file IN LISTS clap_patches)
    file(SHA256 "${patch_file}" patch_sha256)
    get_filename_component(patch_name "${patch_file}" NAME)
    string(APPEND clap_extracted_from "${patch_sha256} ${patch_name}\n")
endforeach()

set(clap_extension_dir "${CMAKE_BINARY_DIR}/clap-juce-extensions")
set(clap_extracted_stamp "${CMAKE_BINARY_DIR}/.clap-extracted")
set(clap_stamped_from "")

if(EXISTS "${clap_extracted_stamp}")
    file(READ "${clap_extracted_stamp}" clap_stamped_from)
endif()

if(NOT clap_stamped_from STREQUAL clap_extracted_from OR NOT EXISTS "${clap_extension_dir}")
    # Gone first: a configure stopped half-way leaves no stamp to trust.
    file(REMOVE "${clap_extracted_stamp}")
    file(REMOVE_RECURSE "${clap_extension_dir}")
    if(TOLVANE_CLAP_SOURCE_DIR)
        file(COPY "${TOLVANE_CLAP_SOURCE_DIR}/" DESTINATION "${clap_extension_dir}")
    else()
        file(ARCHIVE_EXTRACT INPUT "${TOLVANE_CLAP_ARCHIVE}" DESTINATION "${CMAKE_BINARY_DIR}")
    endif()

    # Dated now: with the archive's dates, a file that a removed patch had changed would be
    # older than its object file, and would not be compiled again.
    file(GLOB_RECURSE extracted_files "${clap_extension_dir}/*")
    file(TOUCH_NOCREATE ${extracted_files})

    if(NOT EXISTS "${clap_extension_dir}/CMakeLists.txt")
        message(FATAL_ERROR "${TOLVANE_CLAP_ARCHIVE} holds no clap-juce-extensions folder")
    endif()

    tolvane_apply_patches("${clap_extension_dir}" "${clap_patch_dir}")
    file(WRITE "${clap_extracted_stamp}" "${clap_extracted_from}")
endif()

# Excluded from `all` and from `cmake --install`: only the CLAP target below is built,
# and neither the headers nor the helpers are installed.
add_subdirectory("${clap_extension_dir}" "${CMAKE_BINARY_DIR}/clap" EXCLUDE_FROM_ALL)

# The extension ties each parameter to a CLAP id made from its identifier, as the VST3
# wrapper does. Hosts see every parameter on a 0 to 1 scale (the extension's default,
# named here because it is a choice): CLAP has no skew, so the plug-in's own ranges would
# give the five skewed parameters host lanes and generic sliders that move differently
# from the knobs. The values' texts are the plug-in's own. The CLAP's only audio ports
# are the buses' default stereo layout, so it names no mono feature.
clap_juce_extensions_plugin(TARGET Tolvane
    CLAP_ID "audio.tolvane.tolvane"
    CLAP_FEATURES audio-effect reverb delay stereo
    CLAP_USE_JUCE_PARAMETER_RANGES OFF)

# Built with the other formats, by scripts/run and scripts/package too.
add_dependencies(Tolvane_All Tolvane_CLAP)
tolvane_export_entry_points(Tolvane_CLAP CLAP)

# Sanitized, it leaves the sanitizers' runtime to the program that loads it, as the other
# sanitized bundles do (cmake/Plugin.cmake).
if(TOLVANE_SANITIZE)
    target_link_options(Tolvane_CLAP PRIVATE LINKER:-z,undefs)
endif()

# For the test host, which needs the CLAP's C headers only.
set(TOLVANE_CLAP_INCLUDE_DIR "${clap_extension_dir}/clap-libs/clap/include")
