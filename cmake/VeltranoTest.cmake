# veltrano_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# One test executable per subject; every GoogleTest case becomes one CTest test.
include(GoogleTest)
find_package(GTest REQUIRED)

function(veltrano_add_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main veltrano_compile_settings)
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # gtest_discover_tests keeps only the first variable of an ENVIRONMENT list: the trees go in as definitions.
  target_compile_definitions(${ARG_NAME} PRIVATE
    VELTRANO_TEST_BUILD_DIR="${PROJECT_BINARY_DIR}" VELTRANO_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(VELTRANO_GUI)
    target_compile_definitions(${ARG_NAME} PRIVATE VELTRANO_TEST_WITH_GUI) # the built program has its window
  endif()
  # The programs a test starts serve no operator's console unless the test names one in its installation file
  # (VELTRANO_CONSOLE empty overrides the default address): tests run side by side, and one port is one program's.
  gtest_discover_tests(${ARG_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      ENVIRONMENT_MODIFICATION "VELTRANO_CONSOLE=set:"
      LABELS "${ARG_LABELS}")
endfunction()

# veltrano_add_tests_in_folder(TESTS <files...> LIBS <targets...> [LABELS <labels...>] [SUPPORT <files...>])
# Each file of TESTS (<stem>_test.cpp) becomes one test executable named <folder>_<stem>, linked with LIBS. A
# *_test.cpp in the folder that TESTS does not name is a configure error, so no test is left unbuilt unnoticed.
# SUPPORT names the folder's shared fixture sources: they are built once, as the static library
# <folder>_support, that every test of the folder links.
function(veltrano_add_tests_in_folder)
  cmake_parse_arguments(ARG "" "" "TESTS;LIBS;LABELS;SUPPORT" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB files_in_folder CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(file ${files_in_folder})
    if(NOT file IN_LIST ARG_TESTS)
      message(FATAL_ERROR "tests/${folder}/${file} is not listed in TESTS of tests/${folder}/CMakeLists.txt")
    endif()
  endforeach()
  foreach(lib ${ARG_LIBS})
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "tests/${folder}: no library ${lib} to test")
    endif()
  endforeach()
  set(libs ${ARG_LIBS} veltrano_testutil)
  if(ARG_SUPPORT)
    add_library(${folder}_support STATIC ${ARG_SUPPORT})
    target_link_libraries(${folder}_support PUBLIC ${libs} GTest::gtest veltrano_compile_settings)
    target_include_directories(${folder}_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
    list(PREPEND libs ${folder}_support)
  endif()
  foreach(src ${ARG_TESTS})
    get_filename_component(stem ${src} NAME_WE)
    veltrano_add_test(NAME ${folder}_${stem} SOURCES ${src} LIBS ${libs} LABELS ${folder} ${ARG_LABELS})
  endforeach()
endfunction()
