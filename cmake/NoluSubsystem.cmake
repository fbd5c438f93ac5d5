# One library per folder of app/ (a subfolder with a CMakeLists.txt of its own,
# such as app/markdown/views, is a further library named by its path with "_":
# markdown_views). A folder's CMakeLists.txt is one call:
#
#   nolu_add_subsystem(chat DEPENDS core im QML_URI Nolu.Chat [QML_SINGLETONS qml/X.qml])
#
# builds the shared library nolu_chat from every .cpp/.h under the folder
# (globbed: a new file needs no CMake edit), linked to exactly the subsystems
# named in DEPENDS (core is implied). Sources include headers by their path
# under app/ ("core/Clock.h"); scripts/check-layers keeps those includes within
# the declared edges. With QML_URI, the folder's C++ QML types and its qml/*.qml
# files form that QML module, resolved from qrc:/ by the engine; QML_SINGLETONS
# names the files among them that are singletons. The library's diagnostic
# lines carry the logging category "nolu." followed by its name with "."
# for "_" (nolu.im, nolu.markdown.views).
#
# Shared libraries: each module's type registration and resources load with
# its library, every source compiles once for the program, the tests and the
# benchmarks, and --no-undefined makes a missing edge fail at link time.
set(NOLU_APP_DIR ${CMAKE_CURRENT_LIST_DIR}/../app)
cmake_path(NORMAL_PATH NOLU_APP_DIR)

# The QML module a subsystem declares, read from its CMakeLists.txt so that
# folders may be added in any order; empty when it has none.
function(nolu_subsystem_qml_uri name out)
  set(uri "")
  # A folder's own name may hold "_" (agent_chat); a nested one is its path.
  string(REPLACE "_" "/" folder ${name})
  set(file ${NOLU_APP_DIR}/${folder}/CMakeLists.txt)
  if(NOT EXISTS ${file})
    set(file ${NOLU_APP_DIR}/${name}/CMakeLists.txt)
  endif()
  if(EXISTS ${file})
    file(READ ${file} text)
    if(text MATCHES "QML_URI[ \t\r\n]+([A-Za-z0-9_.]+)")
      set(uri ${CMAKE_MATCH_1})
    endif()
  endif()
  set(${out} ${uri} PARENT_SCOPE)
endfunction()

# Optimised builds lay the program's library out for a small resident start:
# every function in a section of its own, the ones a start runs placed together
# ahead of the rest, and after them the ones a chat runs (opening, scrolling
# and leaving rich chats) that no start does (cmake/start-order/<library>.txt,
# made by scripts/make-start-order), so the pages the kernel maps around the
# start's and the chat's code hold their code rather than code neither runs;
# and relative relocations packed (DT_RELR), a few kilobytes instead of 24
# bytes per pointer, all of which the loader reads. A stale list only loses the
# gain. Measured effect in docs/DESIGN.md, "Build".
set(NOLU_START_ORDER_DIR ${CMAKE_CURRENT_LIST_DIR}/start-order)
option(NOLU_START_ORDER "Place the code a start and a chat run together in optimised builds" ON)
check_linker_flag(CXX LINKER:-z,pack-relative-relocs NOLU_HAVE_PACK_RELATIVE_RELOCS)
set(nolu_insert_probe ${CMAKE_BINARY_DIR}/CMakeFiles/nolu-insert-probe.ld)
file(WRITE ${nolu_insert_probe} "SECTIONS { .text.start : { *(.text.nolu_probe) } } INSERT BEFORE .text;\n")
check_linker_flag(CXX LINKER:-T,${nolu_insert_probe} NOLU_HAVE_INSERT_SCRIPTS)

# Release builds compile our code at -O2: the functions chats run are about a
# tenth smaller than at -O3 (all our code 7 %), so the code pages opening and
# leaving chats map hold less. The libraries whose loops the speed targets time
# keep the configuration's -O3: the markdown parser, pipeline and code
# highlighter (markdown) and formula layout (math). The start order
# (cmake/start-order) is made from a build of these flags. Measured effect in
# docs/DESIGN.md, "Build".
set(NOLU_O3_SUBSYSTEMS markdown math)
function(nolu_code_size_optimisation target)
  # After the configuration's -O3 on the command line, so it wins.
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O2>)
endfunction()

# `order` names the list (default: the target's own name); with `like`, a
# library of the same objects and list (the program's), the target's ordered
# code starts at the same place within its 64 KB as that library's does.
function(nolu_start_layout target order)
  set(like ${ARGN})
  if(NOLU_HAVE_PACK_RELATIVE_RELOCS)
    target_link_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:LINKER:-z,pack-relative-relocs>)
  endif()
  set(list ${NOLU_START_ORDER_DIR}/${order}.txt)
  if(NOT NOLU_START_ORDER OR NOT NOLU_HAVE_INSERT_SCRIPTS OR NOT EXISTS ${list})
    return()
  endif()
  # The list becomes a script that the linker reads besides its own: one
  # output section of the listed sections, in list order, before .text.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(STRINGS ${list} names REGEX "^\\.text")
  list(TRANSFORM names PREPEND "    *(")
  list(TRANSFORM names APPEND ")")
  list(JOIN names "\n" rules)
  set(script ${CMAKE_BINARY_DIR}/start-order/${target}.ld)
  if(like)
    # The kernel maps a touched code page with the others of its aligned
    # 64 KB (fault-around), and a library loads at an address aligned that
    # far: code placed alike within 64 KB is mapped alike. A library that
    # exports more has longer headers, so its code would start elsewhere:
    # the script is written once `like` is linked, from where its code starts.
    set(rules_file ${CMAKE_BINARY_DIR}/start-order/${target}.rules)
    file(CONFIGURE OUTPUT ${rules_file} CONTENT "${rules}\n" @ONLY)
    add_custom_command(OUTPUT ${script}
      COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DLIKE=$<TARGET_FILE:${like}> -DRULES=${rules_file}
              -DOUTPUT=${script} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/PlaceLike.cmake
      DEPENDS ${like} ${rules_file} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/PlaceLike.cmake
      COMMENT "Placing ${target}'s ordered code as ${like}'s"
      VERBATIM)
    add_custom_target(${target}_placement DEPENDS ${script})
    add_dependencies(${target} ${target}_placement)
  else()
    file(CONFIGURE OUTPUT ${script} CONTENT "SECTIONS\n{\n  .text.start :\n  {\n${rules}\n  }\n}\nINSERT BEFORE .text;\n" @ONLY)
  endif()
  target_link_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:LINKER:-T,${script}>)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<$<NOT:$<CONFIG:Debug>>:${script}>)
endfunction()

# Gives `target` the logging category `category` (nolu.im): an accessor made
# by Q_LOGGING_CATEGORY in a generated source, named to the target's code by
# NOLU_LOG_CATEGORY_FN, which core/DiagnosticLog.h's diagnosticLog() calls. One
# accessor per library, each of its own name, so that the program's library,
# made of every library's objects, keeps them apart.
function(nolu_log_category target category)
  string(MAKE_C_IDENTIFIER "${target}_logCategory" fn)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_log_category.cpp)
  file(CONFIGURE OUTPUT ${source}
       CONTENT "#include <QLoggingCategory>\nQ_LOGGING_CATEGORY(${fn}, \"${category}\")\n")
  target_sources(${target} PRIVATE ${source})
  target_compile_definitions(${target} PRIVATE NOLU_LOG_CATEGORY_FN=${fn})
endfunction()

# A module registers its QML types when its library loads. A library whose
# QML imports another subsystem's module but calls none of that library's
# code would not need it once the linker drops unused libraries (--as-needed,
# and inlining in optimised builds removes the last calls), and a program that
# reaches the module only through this library's QML would meet "module ... is
# not installed". A generated source refers to each imported module's
# registration, so the library always needs the libraries of its imports.
function(nolu_keep_imported_modules target)
  set(declarations "")
  set(references "")
  foreach(uri IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "qml_register_types_${uri}" fn)
    string(APPEND declarations "void ${fn}();\n")
    string(APPEND references "    &${fn},\n")
  endforeach()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_qml_imports.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT
       "// Generated (cmake/NoluSubsystem.cmake): the modules this library's QML imports.\n${declarations}namespace {\n[[gnu::used]] void (*const importedModules[])() = {\n${references}};\n}  // namespace\n")
  target_sources(${target} PRIVATE ${source})
endfunction()

function(nolu_add_subsystem name)
  cmake_parse_arguments(arg "" "QML_URI" "DEPENDS;QML_SINGLETONS" ${ARGN})
  set(target nolu_${name})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  # A subfolder with its own CMakeLists.txt is a library of its own.
  file(GLOB_RECURSE nested_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(nested IN LISTS nested_lists)
    get_filename_component(nested_dir ${nested} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${nested_dir}/")
  endforeach()

  qt_add_library(${target} SHARED)
  target_sources(${target} PRIVATE ${sources})
  string(REPLACE "_" "." log_category ${name})
  nolu_log_category(${target} nolu.${log_category})
  target_include_directories(${target} PUBLIC ${NOLU_APP_DIR})
  target_link_libraries(${target} PUBLIC
    Qt6::Core Qt6::Gui Qt6::Qml Qt6::Quick Qt6::QuickControls2 Qt6::Network Qt6::WebSockets Qt6::Svg
    QCoro6::Core QCoro6::Network QCoro6::WebSockets QCoro6::Qml
    nlohmann_json::nlohmann_json)
  target_link_options(${target} PRIVATE LINKER:--no-undefined)
  # The program's library is linked from these objects and places its start's
  # functions by section (nolu_start_layout).
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-ffunction-sections>)

  set(deps ${arg_DEPENDS})
  if(NOT name STREQUAL "core")
    list(PREPEND deps core)
  endif()
  list(REMOVE_DUPLICATES deps)
  # For the program's library (nolu_add_program_library).
  set_property(GLOBAL APPEND PROPERTY NOLU_SUBSYSTEMS ${name})
  set_property(GLOBAL PROPERTY NOLU_SUBSYSTEM_DEPENDS_${name} ${deps})
  set(qml_deps QtQuick)
  set(imported_uris)
  foreach(dep IN LISTS deps)
    target_link_libraries(${target} PUBLIC nolu_${dep})
    nolu_subsystem_qml_uri(${dep} dep_uri)
    if(dep_uri)
      list(APPEND qml_deps ${dep_uri})
      list(APPEND imported_uris ${dep_uri})
    endif()
  endforeach()
  if(arg_QML_URI AND imported_uris)
    nolu_keep_imported_modules(${target} ${imported_uris})
  endif()

  if(arg_QML_URI)
    # The type name is the file name, so file names are unique across modules
    # (the route table finds a page by it).
    file(GLOB_RECURSE qml_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
      ${CMAKE_CURRENT_SOURCE_DIR}/qml/*.qml)
    string(REPLACE "." "/" uri_path ${arg_QML_URI})
    # Must be set before the module is made.
    if(NOLU_QMLCACHEGEN)
      set_target_properties(${target} PROPERTIES QT_QMLCACHEGEN_EXECUTABLE ${NOLU_QMLCACHEGEN})
    endif()
    if(arg_QML_SINGLETONS)
      set_source_files_properties(${arg_QML_SINGLETONS} PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
    endif()
    qt_add_qml_module(${target}
      URI ${arg_QML_URI}
      VERSION 1.0
      NO_PLUGIN
      QML_FILES ${qml_files}
      # Qt Quick's types (QQuickPaintedItem) and the modules this one imports,
      # for qmllint.
      DEPENDENCIES ${qml_deps}
      OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/${uri_path})
    # The generated type registration includes each QML_ELEMENT header by its
    # bare file name: give that one generated source every header folder.
    set(header_dirs)
    foreach(src IN LISTS sources)
      if(src MATCHES "\\.h$")
        get_filename_component(dir ${src} DIRECTORY)
        list(APPEND header_dirs ${dir})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES header_dirs)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_qmltyperegistrations.cpp
      PROPERTIES INCLUDE_DIRECTORIES "${header_dirs}")
  endif()
  if(NOT name IN_LIST NOLU_O3_SUBSYSTEMS)
    nolu_code_size_optimisation(${target})
  endif()
  nolu_target_defaults(${target})
endfunction()

# The program's own library: the objects of every subsystem's library linked
# into one shared library, which only the program loads (the tests and the
# benchmarks link the subsystems' libraries, whose edges stay checked at their
# links). One library instead of ten: calls and references between subsystems
# bind when it is linked, and only the few entry points the program calls are
# exported (cmake/nolu-program-exports.map), so every other reference to our
# own code and data is resolved at link time, not looked up by the dynamic
# loader at every start, and the symbol tables the loader reads are small.
# The objects go in the subsystems' dependency order (core first), so static
# initialisers run in the same order as when each library loads after the
# ones it uses. Optimised builds place the code a start runs together, from
# cmake/start-order/<target>.txt.
function(nolu_subsystems_in_dependency_order out)
  get_property(names GLOBAL PROPERTY NOLU_SUBSYSTEMS)
  set(ordered)
  set(pending ${names})
  while(pending)
    set(progress FALSE)
    foreach(name IN LISTS pending)
      get_property(deps GLOBAL PROPERTY NOLU_SUBSYSTEM_DEPENDS_${name})
      set(ready TRUE)
      foreach(dep IN LISTS deps)
        if(NOT dep IN_LIST ordered)
          set(ready FALSE)
        endif()
      endforeach()
      if(ready)
        list(APPEND ordered ${name})
        list(REMOVE_ITEM pending ${name})
        set(progress TRUE)
      endif()
    endforeach()
    if(NOT progress)
      message(FATAL_ERROR "The subsystems' dependencies form a cycle among: ${pending}")
    endif()
  endwhile()
  set(${out} ${ordered} PARENT_SCOPE)
endfunction()

#
# EXPORTS names another version script (default: what runner/ calls) and
# LAYOUT_OF another library whose start order, and the place of that code
# within 64 KB, it takes: a bench's twin of the program's library
# (bench/CMakeLists.txt) is made so. EXCLUDE_FROM_ALL keeps it out of the
# default build.
function(nolu_add_program_library target)
  cmake_parse_arguments(arg "EXCLUDE_FROM_ALL" "EXPORTS;LAYOUT_OF" "" ${ARGN})
  nolu_subsystems_in_dependency_order(subsystems)
  if(arg_EXCLUDE_FROM_ALL)
    add_library(${target} SHARED EXCLUDE_FROM_ALL)
  else()
    add_library(${target} SHARED)
  endif()
  set(own)
  foreach(name IN LISTS subsystems)
    list(APPEND own nolu_${name})
  endforeach()
  # What the subsystems link, and what they pass on to their users, less
  # their own libraries and Qt's private module targets (those only add
  # header folders, for the QML type registration compiled already, and name
  # the public library, which is listed too).
  set(links)
  set(interface)
  foreach(lib IN LISTS own)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${lib}>)
    get_target_property(lib_links ${lib} LINK_LIBRARIES)
    get_target_property(lib_interface ${lib} INTERFACE_LINK_LIBRARIES)
    list(APPEND links ${lib_links})
    list(APPEND interface ${lib_interface})
  endforeach()
  foreach(kind IN ITEMS links interface)
    list(REMOVE_DUPLICATES ${kind})
    list(REMOVE_ITEM ${kind} ${own})
    list(FILTER ${kind} EXCLUDE REGEX "^Qt6::.*Private$|-NOTFOUND$")
  endforeach()
  target_link_libraries(${target} PRIVATE ${links} INTERFACE ${interface})
  target_include_directories(${target} PUBLIC ${NOLU_APP_DIR})
  # Nothing of its own to compile: no moc or resource step either.
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
  set(exports_map ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/nolu-program-exports.map)
  if(arg_EXPORTS)
    set(exports_map ${arg_EXPORTS})
  endif()
  target_link_options(${target} PRIVATE LINKER:--no-undefined LINKER:--version-script=${exports_map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports_map})
  if(arg_LAYOUT_OF)
    nolu_start_layout(${target} ${arg_LAYOUT_OF} ${arg_LAYOUT_OF})
  else()
    nolu_start_layout(${target} ${target})
  endif()
  nolu_target_defaults(${target})
endfunction()
