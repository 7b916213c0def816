# Helpers shared by every folder's CMakeLists.txt.

function(moravelix_add_subdirectories)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# A loadable module (an in-process server): no "lib" prefix, every symbol
# hidden except the ones marked for export.
function(moravelix_add_module name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
endfunction()

# A GoogleTest executable registered with ctest.
#   moravelix_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [ENV ...])
function(moravelix_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # Defaults the test's main() puts into the environment when they are not
  # set already (ctest's ENVIRONMENT property cannot carry several values
  # through test discovery).
  set(env QT_QPA_PLATFORM=offscreen MORAVELIX_SOURCE_DIR=${PROJECT_SOURCE_DIR}
          MORAVELIX_BIN_DIR=${CMAKE_BINARY_DIR}/bin ${T_ENV})
  list(JOIN env "\\n" envText)
  target_compile_definitions(${T_NAME} PRIVATE "MORAVELIX_TEST_ENV=\"${envText}\"")
  set(props "")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# One test executable per *Test.cpp file in the calling folder, named
# <prefix>_<file>, so that each unit's tests build and run on their own.
#   moravelix_add_tests_per_file(PREFIX p LIBS ... [LABELS ...] [ENV ...])
function(moravelix_add_tests_per_file)
  cmake_parse_arguments(T "" "PREFIX" "LIBS;LABELS;ENV" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  foreach(file IN LISTS files)
    get_filename_component(stem ${file} NAME_WE)
    moravelix_add_test(NAME ${T_PREFIX}_${stem} SOURCES ${file} LIBS ${T_LIBS}
                       LABELS ${T_LABELS} ENV ${T_ENV})
  endforeach()
endfunction()

# A static (position-independent) library from every .cpp of the calling
# folder: the pieces a module or a program links in.
function(moravelix_add_folder_library name)
  cmake_parse_arguments(L "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/addin)
    target_link_libraries(${name} PUBLIC ${L_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/addin)
    target_link_libraries(${name} INTERFACE ${L_LIBS})
  endif()
endfunction()

# Runs the tests of a test executable whose names contain "Screenshot" once
# more, under a real X server (xvfb-run) with Qt's xcb platform at 96 dpi,
# so that windows are drawn with real fonts. The screenshots land in
# build/screenshots. In the normal run (offscreen platform) those tests see
# no MORAVELIX_SCREENSHOT_DIR and skip themselves.
#   moravelix_add_xvfb_test(<test target>)
function(moravelix_add_xvfb_test target)
  find_program(MORAVELIX_XVFB_RUN xvfb-run REQUIRED)
  add_test(NAME ${target}_xvfb
           COMMAND ${MORAVELIX_XVFB_RUN} -a -s "-screen 0 1600x1200x24 -dpi 96"
                   $<TARGET_FILE:${target}> --gtest_filter=*Screenshot*)
  set_tests_properties(${target}_xvfb PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_FONT_DPI=96;MORAVELIX_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots"
    LABELS xvfb
    RUN_SERIAL TRUE)
endfunction()
