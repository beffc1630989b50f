# Layers the build enforces (docs/READING.md, "Layers").
#
# Headers are included by their path from the project root ("engine/core/Object.h"), but no
# library sees the whole root: each one publishes only its own folders, through a tree of
# symbolic links in the build folder (build/<preset>/layers/<target>/engine/core -> engine/core),
# and compiles with the include folders of what it links and nothing else. Every project header
# also has a stand-in in build/<preset>/layer-guard, searched last (-idirafter): a library that
# includes a header of a layer it may not use reaches the stand-in, whose #error names the header.
# Tests, benchmarks and fuzz targets see the project root and may include anything.

set(MODSHELF_LAYER_GUARD ${PROJECT_BINARY_DIR}/layer-guard)
file(GLOB_RECURSE _modshelf_headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/engine/*.h ${PROJECT_SOURCE_DIR}/sdk/*.h ${PROJECT_SOURCE_DIR}/app/*.h
    ${PROJECT_SOURCE_DIR}/tools/*.h)
foreach(_header ${_modshelf_headers})
    set(_guard ${MODSHELF_LAYER_GUARD}/${_header})
    if(NOT EXISTS ${_guard})
        file(WRITE ${_guard}
            "#error \"layer violation: \\\"${_header}\\\" belongs to a layer this library may not use (see docs/READING.md, Layers)\"\n")
    endif()
endforeach()

# modshelf_expose(target path...): `target` publishes the headers of the given source folders or
# files (relative to the project root) and nothing else, and fails on a header of another layer.
function(modshelf_expose target)
    set(_root ${PROJECT_BINARY_DIR}/layers/${target})
    foreach(_dir ${ARGN})
        set(_link ${_root}/${_dir})
        if(NOT IS_SYMLINK ${_link})
            get_filename_component(_parent ${_link} DIRECTORY)
            file(MAKE_DIRECTORY ${_parent})
            file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${_dir} ${_link} SYMBOLIC)
        endif()
    endforeach()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${_root}>)
    target_compile_options(${target} PRIVATE -idirafter ${MODSHELF_LAYER_GUARD})
endfunction()
