# The levels box's component, QScintilla's Qt widget, built from Debian's
# qscintilla2 source with the patches in patches/ (applied in their numbers'
# order): by the editor's own build on Linux (a static library) and by
# CMakeLists.txt here for Windows (a DLL). Only what QsciScintillaBase needs is
# built: the Scintilla core and the Qt platform layer, without the lexers and
# the QsciScintilla class with its lexer, API and printer classes, which the
# editor does not use. The lists of files still come from the library's own
# qscintilla.pro, so a source that has moved them fails here, not at the link.
#   qscintilla_library(<target> STATIC|SHARED <unpacked source>)
# sets QSCINTILLA_TREE in the caller to the patched copy the target is built
# from (its headers are under src/Qsci).

set(QSCINTILLA_PATCHES ${CMAKE_CURRENT_LIST_DIR}/patches)

# The patched copy: prepared at configure time, and prepared again only when
# the source or a patch changes. A file's copy is rewritten only when its
# content changed, so a changed patch rebuilds the files it touches and no
# others.
function(qscintilla_prepare source tree)
    find_program(QSCINTILLA_PATCH_PROGRAM patch REQUIRED)
    file(GLOB patches CONFIGURE_DEPENDS ${QSCINTILLA_PATCHES}/*.patch)
    list(SORT patches)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches})
    set(key "${source}\n")
    foreach(p ${patches})
        file(SHA256 ${p} hash)
        string(APPEND key "${p} ${hash}\n")
    endforeach()
    set(stamp ${tree}.stamp)
    if(EXISTS ${stamp})
        file(READ ${stamp} old)
        if(old STREQUAL key AND EXISTS ${tree}/src/qscintilla.pro)
            return()
        endif()
    endif()

    set(stage ${tree}.stage)
    file(REMOVE_RECURSE ${stage})
    file(MAKE_DIRECTORY ${stage}/scintilla)
    file(COPY ${source}/src DESTINATION ${stage})
    file(COPY ${source}/scintilla/include ${source}/scintilla/lexlib ${source}/scintilla/src
         DESTINATION ${stage}/scintilla)
    foreach(p ${patches})
        execute_process(
            COMMAND ${QSCINTILLA_PATCH_PROGRAM} -p1 --batch --forward --silent
                    --no-backup-if-mismatch --reject-file=- -i ${p}
            WORKING_DIRECTORY ${stage} RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "${p} does not apply to ${source}")
        endif()
    endforeach()
    file(GLOB_RECURSE files RELATIVE ${stage} ${stage}/*)
    foreach(f ${files})
        file(SHA256 ${stage}/${f} new_hash)
        set(old_hash "")
        if(EXISTS ${tree}/${f})
            file(SHA256 ${tree}/${f} old_hash)
        endif()
        if(NOT new_hash STREQUAL old_hash)
            get_filename_component(dir ${tree}/${f} DIRECTORY)
            file(MAKE_DIRECTORY ${dir})
            file(COPY_FILE ${stage}/${f} ${tree}/${f})
            # Newer than what was built from it, whatever the copy keeps.
            file(TOUCH ${tree}/${f})
        endif()
    endforeach()
    # A file a patch had added and none adds now.
    file(GLOB_RECURSE old_files RELATIVE ${tree} ${tree}/*)
    foreach(f ${old_files})
        if(NOT EXISTS ${stage}/${f})
            file(REMOVE ${tree}/${f})
        endif()
    endforeach()
    file(REMOVE_RECURSE ${stage})
    file(WRITE ${stamp} "${key}")
    list(LENGTH patches count)
    message(STATUS "QScintilla: ${source} with ${count} patches in ${tree}")
endfunction()

function(qscintilla_library target type source)
    if(NOT EXISTS ${source}/src/qscintilla.pro)
        message(FATAL_ERROR "${source} has no src/qscintilla.pro")
    endif()
    set(tree ${CMAKE_CURRENT_BINARY_DIR}/qscintilla-src)
    qscintilla_prepare(${source} ${tree})
    set(src ${tree}/src)

    # The names in "NAME = \ ... " up to the first empty line.
    file(READ ${src}/qscintilla.pro pro)
    foreach(name SOURCES HEADERS)
        string(REGEX MATCH "\n${name} = \\\\\n[^\n]*(\n[^\n]+)*" block "${pro}")
        string(REGEX MATCHALL "[^ \t\n\\\\]+\\.(cpp|h)" ${name} "${block}")
    endforeach()
    # Scintilla's core, and of its lexers' library only the character classes
    # the document uses.
    set(sources ${SOURCES})
    list(FILTER sources INCLUDE REGEX
         "^\\.\\./scintilla/src/|^\\.\\./scintilla/lexlib/Character(Set|Category)\\.cpp$")
    list(FILTER sources EXCLUDE REGEX "/(Catalogue|ExternalLexer)\\.cpp$")
    set(qt_sources qsciscintillabase.cpp InputMethod.cpp ListBoxQt.cpp PlatQt.cpp
        SciAccessibility.cpp SciClasses.cpp ScintillaQt.cpp)
    set(headers ./Qsci/qsciglobal.h ./Qsci/qsciscintillabase.h ListBoxQt.h
        SciAccessibility.h SciClasses.h ScintillaQt.h)
    foreach(f ${qt_sources} ${headers})
        if(NOT f IN_LIST SOURCES AND NOT f IN_LIST HEADERS)
            message(FATAL_ERROR "qscintilla.pro no longer lists ${f}")
        endif()
    endforeach()
    list(APPEND sources ${qt_sources} ${headers})
    list(LENGTH sources count)
    if(count LESS 40)
        message(FATAL_ERROR "only ${count} sources found in qscintilla.pro")
    endif()
    list(TRANSFORM sources PREPEND ${src}/)

    add_library(${target} ${type} ${sources})
    target_include_directories(${target} PRIVATE
        ${src} ${tree}/scintilla/include ${tree}/scintilla/lexlib ${tree}/scintilla/src)
    target_include_directories(${target} SYSTEM BEFORE PUBLIC ${src})
    # Without SCI_LEXER: no lexer is ever set, so styling stays with the
    # container, as it was with the lexers built in.
    target_compile_definitions(${target} PRIVATE SCINTILLA_QT INCLUDE_DEPRECATED_FEATURES)
    if(type STREQUAL SHARED)
        target_compile_definitions(${target} PRIVATE QSCINTILLA_MAKE_DLL)
    endif()
    # The library's own warnings are its authors' (qmake builds it warn_off).
    target_compile_options(${target} PRIVATE -w)
    set_target_properties(${target} PROPERTIES AUTOMOC ON CXX_STANDARD 17
                          CXX_VISIBILITY_PRESET hidden)
    target_link_libraries(${target} PUBLIC Qt6::Widgets)
    set(QSCINTILLA_TREE ${tree} PARENT_SCOPE)
endfunction()
