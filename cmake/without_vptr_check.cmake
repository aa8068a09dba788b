# The desktop program and its window tests, built with the sanitizers, leave
# out UndefinedBehaviorSanitizer's vptr check; every other check stays, and
# every other target keeps the vptr check too.
#
# Why: the program exports the template functions of the C++ library that
# its own objects instantiate (std::shared_ptr's release, for one), and
# JavaScriptCore, which uses the same functions, is bound to those copies.
# JavaScriptCore is built without RTTI, so the vptr check in a copy we built
# reports its objects as having an invalid vptr, and the sanitized window
# stopped itself on the first garbage collection, a few seconds after start.
# Since the copy can come from any object linked into the program, the
# project's libraries get a second build, named <library>-novptr, for it.
# Can go if JavaScriptCore is built with RTTI.
#
# LUMETH_WITHOUT_VPTR_CHECK     the compile option for a target's own sources
#                               (empty when the build is not sanitized);
# LUMETH_NOVPTR                 the suffix of the libraries to link ("-novptr",
#                               or empty when the build is not sanitized);
# lumeth_copy_without_vptr_check(<library>)
#                               makes <library>-novptr in sanitized builds,
#                               linked to the copies of the project's
#                               libraries that <library> uses. Call it once
#                               the library is complete.

if(LUMETH_SANITIZE)
  set(LUMETH_WITHOUT_VPTR_CHECK -fno-sanitize=vptr)
  set(LUMETH_NOVPTR -novptr)
else()
  set(LUMETH_WITHOUT_VPTR_CHECK "")
  set(LUMETH_NOVPTR "")
endif()

# The project's libraries that have a copy, in the order they were made.
set_property(GLOBAL PROPERTY LUMETH_NOVPTR_LIBRARIES "")

function(lumeth_novptr_links out items)
  get_property(copied GLOBAL PROPERTY LUMETH_NOVPTR_LIBRARIES)
  set(mapped "")
  foreach(item IN LISTS items)
    if(item IN_LIST copied)
      set(item ${item}-novptr)
    elseif(item MATCHES "^\\$<LINK_ONLY:(.+)>$" AND CMAKE_MATCH_1 IN_LIST copied)
      set(item "$<LINK_ONLY:${CMAKE_MATCH_1}-novptr>")
    endif()
    list(APPEND mapped "${item}")
  endforeach()
  set(${out} "${mapped}" PARENT_SCOPE)
endfunction()

function(lumeth_copy_without_vptr_check library)
  if(NOT LUMETH_SANITIZE)
    return()
  endif()
  set(copy ${library}-novptr)
  get_target_property(sources ${library} SOURCES)
  add_library(${copy} STATIC ${sources})
  foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS
                   INTERFACE_COMPILE_DEFINITIONS COMPILE_OPTIONS)
    get_target_property(value ${library} ${property})
    if(value)
      set_property(TARGET ${copy} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(value ${library} ${property})
    if(value)
      lumeth_novptr_links(mapped "${value}")
      set_property(TARGET ${copy} PROPERTY ${property} "${mapped}")
    endif()
  endforeach()
  target_compile_options(${copy} PRIVATE ${LUMETH_WITHOUT_VPTR_CHECK})
  set_property(GLOBAL APPEND PROPERTY LUMETH_NOVPTR_LIBRARIES ${library})
endfunction()
