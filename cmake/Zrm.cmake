# Helpers shared by every folder's CMakeLists.
#
# Sources are picked up by glob, so adding a file to a folder needs no edit here:
#   <subsystem>/core/*.cpp  -> <subsystem>_core  (no widgets; Qt Core/Gui at most)
#   <subsystem>/ui/*.cpp    -> <subsystem>_ui    (widgets, linked only into the program)
#   tests/<folder>/*.cpp    -> one test executable per folder

# zrm_library(NAME DIR [STATIC|SHARED] [DIRS more...] LIBS ...)
# Builds the sources found in DIR (and in every folder of DIRS, for a library
# laid out in several folders); a library with no sources yet becomes an
# interface library so that dependants link it all the same.
function(zrm_library name dir)
  cmake_parse_arguments(ARG "SHARED" "" "DIRS;LIBS" ${ARGN})
  set(_dirs ${dir} ${ARG_DIRS})
  set(_src)
  set(_hdr)
  foreach(_d ${_dirs})
    file(GLOB _s CONFIGURE_DEPENDS ${_d}/*.cpp ${_d}/*.c ${_d}/*.qrc)
    file(GLOB _h CONFIGURE_DEPENDS ${_d}/*.h)
    list(APPEND _src ${_s})
    list(APPEND _hdr ${_h})
  endforeach()
  if(_src)
    if(ARG_SHARED)
      add_library(${name} SHARED ${_src} ${_hdr})
    else()
      add_library(${name} STATIC ${_src} ${_hdr})
    endif()
    target_include_directories(${name} PUBLIC ${_dirs})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${_dirs})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# zrm_test(NAME DIR [UI] LIBS ...)
# One GoogleTest executable from the sources in DIR. UI tests get a main that
# creates a QApplication on the offscreen platform; the others a plain main
# with a QCoreApplication so queued calls and timers work.
function(zrm_test name dir)
  cmake_parse_arguments(ARG "UI" "" "LABELS;LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _src)
    return()
  endif()
  if(ARG_UI)
    set(_main ${PROJECT_SOURCE_DIR}/tests/common/main_ui.cpp)
    set(_qt Qt6::Widgets Qt6::Test)
  else()
    set(_main ${PROJECT_SOURCE_DIR}/tests/common/main_core.cpp)
    set(_qt Qt6::Core Qt6::Test)
  endif()
  add_executable(${name} ${_src} ${_main})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
  target_compile_definitions(${name} PRIVATE
    ZRM_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZRM_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    ZRM_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${_qt} GTest::gtest GTest::gmock)
  set(_labels ${ARG_LABELS})
  if(NOT _labels)
    set(_labels ${name})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  # gtest_discover_tests splits a list given as a property value, so the labels are
  # set on the discovered tests by a script that ctest runs after the discovery.
  set(_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${_script}"
    "if(DEFINED ${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS [==[${_labels}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_script}")
endfunction()
