# Helpers that place targets into the program folder with run paths that
# find libzplatform.so (and the other shared libraries) in the folder's root.

# zorvan_place(<target> <subdir>): put the binary into dist/<subdir>.
function(zorvan_place target subdir)
  set(out "${ZORVAN_DIST}")
  if(NOT "${subdir}" STREQUAL "" AND NOT "${subdir}" STREQUAL ".")
    set(out "${ZORVAN_DIST}/${subdir}")
  endif()
  file(RELATIVE_PATH rel "${out}" "${ZORVAN_DIST}")
  if("${rel}" STREQUAL "")
    set(rp "$ORIGIN")
  else()
    set(rp "$ORIGIN:$ORIGIN/${rel}")
  endif()
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${out}"
    LIBRARY_OUTPUT_DIRECTORY "${out}"
    BUILD_RPATH "${rp}"
    INSTALL_RPATH "${rp}"
    PREFIX "")
  zorvan_stamp_version(${target})
endfunction()

# zorvan_stamp_version(<target>): every binary of the program folder carries
# its file version (the project's, or the target property ZORVAN_VERSION) in
# a marker the about box reads; a target whose sources set their own marker
# keeps it.
function(zorvan_stamp_version target)
  get_target_property(_type ${target} TYPE)
  if(NOT _type MATCHES "EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY")
    return()
  endif()
  get_target_property(_srcs ${target} SOURCES)
  get_target_property(_dir ${target} SOURCE_DIR)
  foreach(s ${_srcs})
    if(s MATCHES "\\.(c|cc|cpp)$")
      if(IS_ABSOLUTE "${s}")
        set(_f "${s}")
      else()
        set(_f "${_dir}/${s}")
      endif()
      if(EXISTS "${_f}")
        file(STRINGS "${_f}" _own REGEX "^ZORVAN_VERSION_MARKER\\(")
        if(_own)
          return()
        endif()
      endif()
    endif()
  endforeach()
  get_target_property(_ver ${target} ZORVAN_VERSION)
  if(NOT _ver)
    set(_ver "${PROJECT_VERSION}")
  endif()
  set(_stamp "${CMAKE_BINARY_DIR}/version-stamps/${target}.c")
  file(CONFIGURE OUTPUT "${_stamp}" CONTENT
    "/* Generated: the file version of ${target}. */\n__attribute__((used, visibility(\"hidden\"))) const char zorvan_version_marker[] = \"ZVERSIONINFO:${_ver}\";\n")
  target_sources(${target} PRIVATE "${_stamp}")
endfunction()

# zorvan_module(<target> <subdir> <version-script>): a plug-in or interface
# module that exports exactly its contract. Loaded by dlopen, so no "lib"
# prefix; hidden visibility plus a version script plus -Bsymbolic keep two
# modules that compile the same engine from sharing its globals.
function(zorvan_module target subdir vscript)
  zorvan_place(${target} "${subdir}")
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    SUFFIX ".so")
  target_link_options(${target} PRIVATE
    "LINKER:--version-script=${vscript}" "LINKER:-Bsymbolic" "LINKER:--no-undefined")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${vscript}")
endfunction()

# A sanitizer build stops at the first error UndefinedBehaviorSanitizer
# finds, as AddressSanitizer does, so that none passes silently.
if(ZORVAN_SANITIZE)
  add_compile_options(-fno-sanitize-recover=all)
  add_link_options(-fno-sanitize-recover=all)
endif()

# Time-outs of the tests (seconds): one stuck test costs minutes, not the
# run, and a loaded machine still gets many times what a test takes idle.
# Tests not named here get the default, and a test's own TIMEOUT wins over
# both; a sanitizer build, several times slower, multiplies every time-out
# by 3.
set(ZORVAN_TEST_TIMEOUT 120)
set(ZORVAN_TEST_TIMEOUTS
  automation_reentry_test=300 automation_e2e_test=240 automation_bus_test=180
  ui_debugger_e2e_test=180 files_e2e_test=180 serial_vexcom4_test=180 download_flashlink_test=180
  controller_ctrlkind_test=180 setup_wizard_e2e_test=180 setup_wizardserial_test=180
  tuning_form_test=180 can_vekcanprot_test=180)
# The sanitizers' settings for the tests of such a build: leaks are errors
# (those inside libraries of the system are suppressed, see the file), and
# UndefinedBehaviorSanitizer halts with a stack.
set(ZORVAN_SANITIZER_ENV
  "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizers/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")

# zorvan_test_timeout(<test> <seconds>): the time-out of a ctest test,
# multiplied for a sanitizer build.
function(zorvan_test_timeout test seconds)
  if(ZORVAN_SANITIZE)
    math(EXPR seconds "${seconds} * 3")
  endif()
  set_tests_properties(${test} PROPERTIES TIMEOUT ${seconds})
endfunction()

# zorvan_test(<name> SOURCES ... LIBS ... [TIMEOUT s]): a GoogleTest
# executable run by ctest. Every test gets its own registry, ports folder
# and dialog log, and the offscreen platform, so nothing touches the user's
# settings, ports or screen.
function(zorvan_test name)
  cmake_parse_arguments(ZT "DBUS" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ZT_SOURCES})
  target_link_libraries(${name} PRIVATE zorvan_testharness GTest::gtest GTest::gmock ${ZT_LIBS})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests"
    BUILD_RPATH "${ZORVAN_DIST}")
  if(NOT ZT_TIMEOUT)
    set(ZT_TIMEOUT ${ZORVAN_TEST_TIMEOUT})
    foreach(entry ${ZORVAN_TEST_TIMEOUTS})
      if(entry MATCHES "^${name}=([0-9]+)$")
        set(ZT_TIMEOUT ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endif()
  if(ZT_DBUS)
    add_test(NAME ${name} COMMAND dbus-run-session -- $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND $<TARGET_FILE:${name}>)
  endif()
  set(_env "QT_QPA_PLATFORM=offscreen;ZORVAN_DIST=${ZORVAN_DIST};ZORVAN_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  # A test never reaches the user's session bus: tests that need one run
  # under dbus-run-session, which sets its own address; the rest get none.
  list(APPEND _env "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/zorvan-no-session-bus")
  if(ZORVAN_SANITIZE)
    list(APPEND _env ${ZORVAN_SANITIZER_ENV})
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${_env}")
  zorvan_test_timeout(${name} ${ZT_TIMEOUT})
endfunction()

# Adds every direct subfolder that has a CMakeLists.txt, in name order, so
# parallel work on sibling folders never edits one shared list.
function(zorvan_add_subdirs)
  file(GLOB _dirs LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT _dirs)
  foreach(d ${_dirs})
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${d}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${d}/CMakeLists.txt")
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()

# zorvan_glob_tests(LIBS ...): one test executable per *_test.cpp in the folder.
function(zorvan_glob_tests)
  cmake_parse_arguments(ZG "DBUS" "PREFIX" "LIBS" ${ARGN})
  file(GLOB _tests RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  list(SORT _tests)
  foreach(t ${_tests})
    get_filename_component(n "${t}" NAME_WE)
    if(ZG_DBUS)
      zorvan_test(${ZG_PREFIX}${n} DBUS SOURCES ${t} LIBS ${ZG_LIBS})
    else()
      zorvan_test(${ZG_PREFIX}${n} SOURCES ${t} LIBS ${ZG_LIBS})
    endif()
  endforeach()
endfunction()
