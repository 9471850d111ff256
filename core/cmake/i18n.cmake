# Compiles the translation catalogues into tembro_core: every core/i18n/<language>/<area>.toml
# becomes a string literal in a generated source, rebuilt whenever a catalogue changes.
# The areas are listed in the order the lookup flattens them, the same for every language.
set(tembro_i18n_areas
    common shell player library song_list actions metadata song_dialogs now_playing palette
    settings platform save_as)
set(tembro_i18n_languages en vi)
set(tembro_i18n_dir ${CMAKE_CURRENT_SOURCE_DIR}/i18n)

set(tembro_i18n_inputs)
foreach(language ${tembro_i18n_languages})
  foreach(area ${tembro_i18n_areas})
    list(APPEND tembro_i18n_inputs ${tembro_i18n_dir}/${language}/${area}.toml)
  endforeach()
endforeach()

# A catalogue file outside the list would silently never reach the program.
file(GLOB tembro_i18n_found CONFIGURE_DEPENDS ${tembro_i18n_dir}/*/*.toml)
foreach(found ${tembro_i18n_found})
  if(NOT found IN_LIST tembro_i18n_inputs)
    message(FATAL_ERROR "catalogue file ${found} is not one of the embedded areas")
  endif()
endforeach()

set(tembro_i18n_output ${CMAKE_CURRENT_BINARY_DIR}/generated/i18n/embedded_catalogues.cpp)
string(REPLACE ";" "," tembro_i18n_area_arg "${tembro_i18n_areas}")
add_custom_command(
  OUTPUT ${tembro_i18n_output}
  COMMAND ${CMAKE_COMMAND} -DCATALOGUE_DIR=${tembro_i18n_dir} -DAREAS=${tembro_i18n_area_arg}
          -DOUTPUT=${tembro_i18n_output} -P ${tembro_i18n_dir}/embed.cmake
  DEPENDS ${tembro_i18n_inputs} ${tembro_i18n_dir}/embed.cmake
  COMMENT "Embedding the translation catalogues"
  VERBATIM)
target_sources(tembro_core PRIVATE ${tembro_i18n_output})
