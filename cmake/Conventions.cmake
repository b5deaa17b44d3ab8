# The conventions every target we build compiles under, carried by one interface target
# instead of global flags: warnings, the build's sanitizers and Qt's rules for text.
#
# Every library, program, test, benchmark, tool and fuzz target links tarvimo_conventions
# PRIVATE (the helpers tarvimo_library(), tarvimo_ui_library(), tarvimo_add_test() and
# tarvimo_fuzz() do it for theirs); tarvimo_check_conventions() at the end of the top
# CMakeLists.txt stops the configuration when a target does not.
add_library(tarvimo_conventions INTERFACE)

target_compile_options(tarvimo_conventions INTERFACE -Wall -Wextra)
# GCC 12 reports -Wrestrict on ordinary std::string concatenation once inlined at -O2
# (GCC bug 105329); the warning says nothing true about this code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(tarvimo_conventions INTERFACE -Wno-restrict)
endif()
if(TARVIMO_WERROR)
  target_compile_options(tarvimo_conventions INTERFACE -Werror)
endif()
if(TARVIMO_SANITIZE)
  target_compile_options(tarvimo_conventions INTERFACE
    -fsanitize=${TARVIMO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(tarvimo_conventions INTERFACE -fsanitize=${TARVIMO_SANITIZE})
endif()
if(TARVIMO_FUZZ)
  # Every library is instrumented for coverage so the fuzzer can steer into it.
  target_compile_options(tarvimo_conventions INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(tarvimo_conventions INTERFACE -fsanitize=address,undefined)
endif()

# Text crosses between bytes and QString only where the code names the bytes' encoding
# (QStringLiteral / u""_s for UTF-8 literals, QLatin1String, QString::fromUtf8, toUtf8()),
# and a connection never narrows a signal's argument silently.
target_compile_definitions(tarvimo_conventions INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

# tarvimo_check_conventions(<directory>): fails the configuration naming every library or
# executable declared in <directory> or below that does not link tarvimo_conventions.
function(tarvimo_check_conventions dir)
  set(missing "")
  set(pending ${dir})
  while(pending)
    list(POP_FRONT pending current)
    get_property(targets DIRECTORY ${current} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        get_target_property(libs ${target} LINK_LIBRARIES)
        if(NOT "tarvimo_conventions" IN_LIST libs)
          list(APPEND missing ${target})
        endif()
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${current} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
  endwhile()
  if(missing)
    list(JOIN missing ", " names)
    message(FATAL_ERROR "These targets do not link tarvimo_conventions: ${names}")
  endif()
endfunction()
