# A target with TEMBRO_UNITY_BY_FOLDER (a test program that holds the tests of many
# folders) batches each folder's sources apart, TEMBRO_UNITY_BATCH_SIZE to a batch: the
# tests of one folder were written side by side and share their helpers' names with the
# tests of others. Called from tembro_unity_exclusions for each source kept in a batch.
macro(tembro_unity_folder_batch src)
  get_filename_component(folder ${src} DIRECTORY)
  if(NOT folder STREQUAL batch_folder OR batch_size EQUAL TEMBRO_UNITY_BATCH_SIZE)
    if(NOT batch_folder STREQUAL "")
      math(EXPR batch "${batch} + 1")
    endif()
    set(batch_folder ${folder})
    set(batch_size 0)
  endif()
  math(EXPR batch_size "${batch_size} + 1")
  # Numbered, as the batches of the other targets are, for scripts/unity-check.
  set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${batch})
endmacro()

# tembro_unity_exclusions(<directory>)
# In a unity build every source of a batch shares one translation unit, so what one file
# leaves behind reaches the next. A file that defines or removes macros (a header-only
# library's implementation switch, a platform feature macro) is compiled alone, as are
# the sources that cmake/unity-alone.txt names: files whose helpers share a name with
# something a neighbour calls, where a shared unit could pick another overload without
# a word. Walks <directory> and every directory below it.
function(tembro_unity_exclusions dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(unity ${target} UNITY_BUILD)
    if(NOT unity)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(by_folder ${target} TEMBRO_UNITY_BY_FOLDER)
    if(by_folder)
      set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
      set(batch_folder "")
      set(batch_size 0)
      set(batch 0)
    endif()
    foreach(src ${sources})
      if(NOT src MATCHES "\\.(c|cc|cpp|cxx)$")
        continue()
      endif()
      if(NOT IS_ABSOLUTE ${src})
        set(src ${source_dir}/${src})
      endif()
      if(NOT EXISTS ${src})
        continue()  # generated at build time
      endif()
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
      file(STRINGS ${src} directives REGEX "^[ \t]*#[ \t]*(define|undef)[ \t]")
      if(directives OR rel IN_LIST TEMBRO_UNITY_ALONE)
        set_source_files_properties(${src} TARGET_DIRECTORY ${target}
          PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      elseif(by_folder)
        tembro_unity_folder_batch(${src})
      endif()
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    tembro_unity_exclusions(${subdir})
  endforeach()
endfunction()

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/unity-alone.txt TEMBRO_UNITY_ALONE REGEX "^[^#]")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/unity-alone.txt)

# Every build checks the batches for file-local names that meet in one unit, so that a
# new source which needs to be alone fails the build instead of changing a test quietly.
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
