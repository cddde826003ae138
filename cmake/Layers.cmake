# Layered libraries: one static library per folder of app/, each compiled against an
# include root that holds links to the folders it may use and no others.

set(VELUMO_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion)

# Warnings on for the program's own code, and errors where asked (CI).
function(velumo_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${VELUMO_WARNINGS_AS_ERRORS}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE ${VELUMO_WARNING_FLAGS}
                           $<$<BOOL:${VELUMO_WARNINGS_AS_ERRORS}>:-Werror>)
  endif()
endfunction()

# velumo_layer(NAME FOLDER dir [ONLY names...] [EXCLUDE names...] SEES folders... LINKS targets...)
# ONLY and EXCLUDE pick classes (file names without extension) of the folder.
function(velumo_layer name)
  cmake_parse_arguments(ARG "" "FOLDER" "ONLY;EXCLUDE;SEES;LINKS" ${ARGN})
  set(folder ${APP_DIR}/${ARG_FOLDER})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.h)
  set(picked)
  foreach(source ${sources})
    get_filename_component(class ${source} NAME_WE)
    if(ARG_ONLY AND NOT class IN_LIST ARG_ONLY)
      continue()
    endif()
    if(class IN_LIST ARG_EXCLUDE)
      continue()
    endif()
    list(APPEND picked ${source})
  endforeach()

  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(seen ${ARG_SEES})
    file(CREATE_LINK ${APP_DIR}/${seen} ${root}/${seen} SYMBOLIC)
  endforeach()

  add_library(${name} STATIC ${picked})
  target_include_directories(${name} PRIVATE ${root})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  velumo_warnings(${name})
endfunction()
