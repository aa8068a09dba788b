# Installs the build folder BUILD under the fresh prefix PREFIX and checks the
# tree a package would ship: exactly the program, its desktop entry, its
# metainfo and its icon in each hicolor size, every picture of the size its
# folder names; then AppStream's own check of the tree as a whole (metainfo,
# desktop entry and icons together), through APPSTREAMCLI.
#   cmake -DBUILD=… -DPREFIX=… -DAPP_ID=… -DAPPSTREAMCLI=… -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()

set(sides 16 24 32 48 64 128 256 512)
set(expected bin/orvane-lumeth share/applications/${APP_ID}.desktop share/metainfo/${APP_ID}.metainfo.xml)
foreach(side IN LISTS sides)
  list(APPEND expected share/icons/hicolor/${side}x${side}/apps/${APP_ID}.png)
endforeach()
list(SORT expected)
file(GLOB_RECURSE found RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "installed files:\n  ${found}\nexpected:\n  ${expected}")
endif()

# A PNG's width and height are the two big-endian words after its IHDR tag.
foreach(side IN LISTS sides)
  file(READ "${PREFIX}/share/icons/hicolor/${side}x${side}/apps/${APP_ID}.png" header OFFSET 16 LIMIT 8 HEX)
  string(SUBSTRING "${header}" 0 8 width_hex)
  string(SUBSTRING "${header}" 8 8 height_hex)
  math(EXPR width "0x${width_hex}")
  math(EXPR height "0x${height_hex}")
  if(NOT width EQUAL side OR NOT height EQUAL side)
    message(FATAL_ERROR "the ${side}x${side} icon is ${width}x${height}")
  endif()
endforeach()

execute_process(COMMAND "${APPSTREAMCLI}" validate-tree --no-net "${PREFIX}"
                RESULT_VARIABLE valid OUTPUT_VARIABLE report ERROR_VARIABLE report)
message("${report}")
if(NOT valid EQUAL 0 OR report MATCHES "(^|\n)[EW]: ")
  message(FATAL_ERROR "appstreamcli validate-tree found faults")
endif()
file(REMOVE_RECURSE "${PREFIX}")
