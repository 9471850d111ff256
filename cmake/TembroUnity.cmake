# tembro_unity_exclusions(<directory>)
# In a unity build every source of a batch shares one translation unit, so what one file
# leaves behind reaches the next. A file that defines or removes macros (a header-only
# library's implementation switch, a platform feature macro) or includes X11's headers
# (whose None, Status and Bool would reach the files after it) is compiled alone, as are
# the sources of cmake/unity-alone.txt that do not compile in one unit with a neighbour.
# A source whose file-local names meet a neighbour's (an overload a shared unit could
# pick without a word) goes into a batch without that neighbour: scripts/unity-check
# makes the batches, at most TEMBRO_UNITY_BATCH_SIZE sources each. Walks <directory> and
# every directory below it.
function(tembro_unity_exclusions dir)
  set(manifest ${PROJECT_BINARY_DIR}/unity-sources.txt)
  set_property(GLOBAL PROPERTY TEMBRO_UNITY_MANIFEST "")
  tembro_unity_collect(${dir})
  get_property(lines GLOBAL PROPERTY TEMBRO_UNITY_MANIFEST)
  string(JOIN "\n" text ${lines})
  file(WRITE ${manifest} "${text}\n")
  if(NOT Python3_Interpreter_FOUND)
    # Batches in source order; the files that meet a neighbour's names are listed alone.
    foreach(line ${lines})
      string(REPLACE "|" ";" fields "${line}")
      list(POP_FRONT fields target)
      foreach(src ${fields})
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
        if(rel IN_LIST TEMBRO_UNITY_ALONE)
          set_source_files_properties(${src} TARGET_DIRECTORY ${target}
            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endforeach()
    return()
  endif()
  set(groups ${PROJECT_BINARY_DIR}/unity-groups.cmake)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/unity-check --groups
      ${manifest} ${TEMBRO_UNITY_BATCH_SIZE} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/unity-alone.txt
      ${groups}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "scripts/unity-check could not make the unity batches")
  endif()
  include(${groups})
endfunction()

# Appends "<target>|<source>|<source>..." for each unity target under <dir>, the sources
# that may share a unit in their order; the others are marked to compile alone.
function(tembro_unity_collect dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(unity ${target} UNITY_BUILD)
    if(NOT unity)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(line ${target})
    foreach(src ${sources})
      if(NOT src MATCHES "\\.(cc|cpp|cxx)$")
        continue()
      endif()
      if(NOT IS_ABSOLUTE ${src})
        set(src ${source_dir}/${src})
      endif()
      if(NOT EXISTS ${src})
        continue()  # generated at build time
      endif()
      file(STRINGS ${src} directives
        REGEX "^[ \t]*#[ \t]*((define|undef)[ \t]|include[ \t]*<X11/)")
      if(directives)
        set_source_files_properties(${src} TARGET_DIRECTORY ${target}
          PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      else()
        string(APPEND line "|${src}")
      endif()
    endforeach()
    set_property(GLOBAL APPEND PROPERTY TEMBRO_UNITY_MANIFEST "${line}")
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    tembro_unity_collect(${subdir})
  endforeach()
endfunction()

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/unity-alone.txt TEMBRO_UNITY_ALONE REGEX "^[^#]")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/unity-alone.txt ${PROJECT_SOURCE_DIR}/scripts/unity-check)

# Every build checks the batches for file-local names that meet in one unit, so that a
# source which would change meaning beside a neighbour fails the build instead of changing
# a test quietly.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  add_custom_target(tembro_unity_check ALL
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/unity-check ${PROJECT_BINARY_DIR}
    COMMENT "Checking the unity batches for names that meet"
    VERBATIM)
  if(TARGET tembro_tests)
    add_dependencies(tembro_tests tembro_unity_check)
  endif()
else()
  message(WARNING "python3 not found: the unity batches go unchecked (scripts/setup installs it)")
endif()
