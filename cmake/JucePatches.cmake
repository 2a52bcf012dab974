# The framework is never compiled where it is installed or unpacked: the build folder holds
# a copy with the patches of patches/juce/ and patches/juce-<major version>/ applied, in that
# order (faults of the framework's own wrappers that hostile hosts and damaged projects
# reach; each patch says why in its first line). A stamp beside the copy names the source
# and every patch, so the copy is made again when either changes; a patch that does not
# apply stops the configure.
#
# Also a script that applies the patches to the files they touch in a framework release
# archive, in a scratch folder (the patches build on each other, so a plain dry run of each
# on the untouched files would not do):
#   cmake -DJUCE_ARCHIVE=<juce-x.y.z.tar.gz> -DSCRATCH=<folder> -P cmake/JucePatches.cmake

get_filename_component(TOLVANE_JUCE_PATCHES_ROOT "${CMAKE_CURRENT_LIST_DIR}/../patches" ABSOLUTE)

# The framework's major version, from juce_core's module header.
function(tolvane_juce_major_version modules_dir out)
    file(STRINGS "${modules_dir}/juce_core/juce_core.h" version_line REGEX "^[ \t]*version:")
    if(NOT version_line MATCHES "version:[ \t]*([0-9]+)\\.")
        message(FATAL_ERROR "No framework version in ${modules_dir}/juce_core/juce_core.h")
    endif()
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# The patches for every version (patches/juce/), then those for this major version, each
# folder in the order of the names.
function(tolvane_juce_patches major out)
    set(all "")
    foreach(folder juce juce-${major})
        file(GLOB patches "${TOLVANE_JUCE_PATCHES_ROOT}/${folder}/*.patch")
        list(SORT patches)
        list(APPEND all ${patches})
    endforeach()
    set(${out} ${all} PARENT_SCOPE)
endfunction()

# Applies every patch of the version to a modules folder.
function(tolvane_apply_juce_patches modules_dir major)
    find_program(TOLVANE_PATCH_PROGRAM patch REQUIRED)
    tolvane_juce_patches(${major} patches)
    foreach(patch IN LISTS patches)
        execute_process(
            COMMAND "${TOLVANE_PATCH_PROGRAM}" -p1 --forward --batch -d "${modules_dir}" -i "${patch}"
            RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(failed)
            message(FATAL_ERROR "The framework patch ${patch} does not apply to ${modules_dir}:\n${output}")
        endif()
    endforeach()
endfunction()

# Copies <source>/<item>... into <destination> and patches <destination>/<modules>, unless the
# stamp says that this source and these patches made it already. Sets <out_major>.
function(tolvane_patched_juce_copy source destination modules out_major)
    cmake_parse_arguments(PARSE_ARGV 4 copy "" "" "ITEMS")
    tolvane_juce_major_version("${source}/${modules}" major)
    tolvane_juce_patches(${major} patches)
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${TOLVANE_JUCE_PATCHES_ROOT}/juce" "${TOLVANE_JUCE_PATCHES_ROOT}/juce-${major}" ${patches})

    file(TIMESTAMP "${source}/${modules}/juce_core/juce_core.h" source_time "%s" UTC)
    set(stamp_text "source ${source} ${source_time}\n")
    foreach(patch IN LISTS patches)
        file(SHA256 "${patch}" hash)
        file(RELATIVE_PATH name "${TOLVANE_JUCE_PATCHES_ROOT}" "${patch}")
        string(APPEND stamp_text "patch ${name} ${hash}\n")
    endforeach()

    set(stamp "${destination}/.tolvane-patched")
    set(previous "")
    if(EXISTS "${stamp}")
        file(READ "${stamp}" previous)
    endif()
    if(NOT previous STREQUAL stamp_text)
        message(STATUS "Copying the framework from ${source} and patching it (patches/juce, patches/juce-${major})")
        file(REMOVE_RECURSE "${destination}")
        file(MAKE_DIRECTORY "${destination}")
        foreach(item IN LISTS copy_ITEMS)
            get_filename_component(parent "${destination}/${item}" DIRECTORY)
            file(COPY "${source}/${item}" DESTINATION "${parent}")
        endforeach()
        tolvane_apply_juce_patches("${destination}/${modules}" ${major})
        file(WRITE "${stamp}" "${stamp_text}")
    endif()
    set(${out_major} ${major} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    get_filename_component(top "${JUCE_ARCHIVE}" NAME)
    string(REGEX REPLACE "^juce-(.*)\\.tar\\.gz$" "JUCE-\\1" top "${top}")
    string(REGEX MATCH "^JUCE-([0-9]+)\\." unused "${top}")
    set(major ${CMAKE_MATCH_1})

    # Only the files the patches touch are taken out of the archive.
    tolvane_juce_patches(${major} patches)
    set(touched "")
    foreach(patch IN LISTS patches)
        file(STRINGS "${patch}" targets REGEX "^\\+\\+\\+ b/")
        foreach(target IN LISTS targets)
            string(REGEX REPLACE "^\\+\\+\\+ b/([^\t\r]*).*" "${top}/modules/\\1" target "${target}")
            list(APPEND touched "${target}")
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES touched)

    file(REMOVE_RECURSE "${SCRATCH}")
    file(ARCHIVE_EXTRACT INPUT "${JUCE_ARCHIVE}" DESTINATION "${SCRATCH}" PATTERNS ${touched})
    tolvane_apply_juce_patches("${SCRATCH}/${top}/modules" ${major})
    file(REMOVE_RECURSE "${SCRATCH}")
    list(LENGTH patches count)
    message(STATUS "The ${count} framework patches for JUCE ${major} apply to ${JUCE_ARCHIVE}")
endif()
