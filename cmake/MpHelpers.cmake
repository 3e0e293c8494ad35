# mp_sanitizer_hold_qt(<target>): a program of a layer without Qt that loads
# a plug-in built on Qt (DataPane.so, OptionPane.so) and frees it unloads Qt
# with it, which the main program (linked with Qt) never does. Under the
# sanitizers that unload misleads: ThreadSanitizer ignores what Qt's
# uninstrumented libraries call (testing/tsan.supp) and stops the process
# when one of them is unloaded; LeakSanitizer reports every block that a
# library Qt pulls in keeps in its own statics (libgomp's environment, under
# Qt's BLAKE2 library) once the library and so the pointer are gone. Such a
# test program (and a program a test starts) holds Qt from its start, as the
# main program does.
function(mp_sanitizer_hold_qt target)
  if(MP_SANITIZE AND TARGET Qt6::Widgets)
    target_link_options(${target} PRIVATE -Wl,--no-as-needed)
    target_link_libraries(${target} PRIVATE $<TARGET_FILE:Qt6::Widgets>)
  endif()
endfunction()

# Every test requires the fixture program_folder (FIXTURES_REQUIRED), whose
# first and last steps check that no test wrote into the program folder.
#
# mp_add_tests(<name> <dir> LIBS ...): one GoogleTest executable from every
# *.cpp in <dir>, registered with CTest test by test, and once more whole in
# shuffled order (fixed seed), so that no test depends on what an earlier one
# left behind. LIBS names the test-support library of the layer tested
# (mp_testsupport, mp_testsupport_project, ...); the main resets the
# process-wide state around every test. The shuffled run holds every test
# of the program, so its time-out is longer (MP_SHUFFLED_TIMEOUT).
function(mp_add_tests name dir)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  if(NOT MP_BUILD_TESTS)
    return()
  endif()
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs} ${CMAKE_SOURCE_DIR}/testing/support/TestMain.cpp)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} mp_testsupport GTest::gtest Threads::Threads)
  mp_sanitizer_hold_qt(${name})
  # One value per property: the discovery script flattens a list-valued
  # property, so the Qt platform goes in a property of its own.
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                       PROPERTIES ENVIRONMENT "MP_BIN_DIR=${MP_BIN_DIR}"
                                  ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen"
                                  FIXTURES_REQUIRED program_folder
                       DISCOVERY_TIMEOUT 60)
  add_test(NAME ${name}_shuffled COMMAND ${name} --gtest_shuffle --gtest_random_seed=16
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set_tests_properties(${name}_shuffled PROPERTIES ENVIRONMENT "MP_BIN_DIR=${MP_BIN_DIR}"
                       ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen" TIMEOUT ${MP_SHUFFLED_TIMEOUT}
                       FIXTURES_REQUIRED program_folder)
endfunction()

# mp_add_fuzzer(<name> SOURCES ... LIBS ... CORPUS <dir>): a libFuzzer target.
# With clang and MP_LIBFUZZER it is a real fuzzer; otherwise it links the
# replay driver and a ctest replays the seed corpus plus random mutations.
function(mp_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(MP_LIBFUZZER AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
  else()
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    if(MP_BUILD_TESTS)
      add_test(NAME fuzz_replay_${name}
               COMMAND ${name} --runs=2000 --seed=1 ${F_CORPUS})
      set_tests_properties(fuzz_replay_${name} PROPERTIES FIXTURES_REQUIRED program_folder)
    endif()
  endif()
endfunction()

# mp_public_folder(<target> <include-name> <source-dir>): the target exposes
# exactly one source folder, reached as "<include-name>/X.h". Each target
# gets a staging folder of its own holding just that one link, so a library
# sees the headers of the libraries it links and of no others: an include
# that climbs the layers does not compile.
function(mp_public_folder target name dir)
  set(stage ${CMAKE_BINARY_DIR}/include/${target})
  get_filename_component(parent ${stage}/${name} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${dir} ${stage}/${name} SYMBOLIC)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${stage})
  else()
    target_include_directories(${target} PUBLIC ${stage})
  endif()
endfunction()

# mp_subsystem_library(<target> <folder> [QT] LIBS ...): one static library
# from the *.cpp of a folder of the main program, exposing only that folder.
# A folder that holds only headers (an interface the layers above implement)
# gives a header-only library.
function(mp_subsystem_library target folder)
  cmake_parse_arguments(L "QT" "" "LIBS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(_srcs)
    add_library(${target} STATIC ${_srcs})
    target_link_libraries(${target} PUBLIC ${L_LIBS})
    if(L_QT)
      set_target_properties(${target} PROPERTIES AUTOMOC ON)
    endif()
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${L_LIBS})
  endif()
  mp_public_folder(${target} ${folder} ${dir})
endfunction()

# mp_build_tool(<target>): a program the build itself runs (generators of
# resource packs and databases). It is never instrumented, so a sanitizer
# build runs it like a plain build would; it links no instrumented library.
function(mp_build_tool target)
  if(MP_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
    target_link_options(${target} PRIVATE -fno-sanitize=all)
  endif()
endfunction()

# mp_sanitizer_peer(<target>): in a sanitizer build, a stand-in of an outside
# peer that the tests start beside the programs under test (the simulated
# programmer), or a library of one, built without the sanitizer: its
# engine is checked under the sanitizer by the tests that link it, and the
# sanitizer's cost in the started program made the end-to-end tests run
# out of time on a busy machine. It links no
# instrumented library, and its waits are those of a plain build
# (common/platform/WaitScale.h): the program waits for no program under
# test (only the engine linked into the tests paces a flood of discovery
# answers for a slower receiver).
function(mp_sanitizer_peer target)
  if(MP_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
    target_link_options(${target} PRIVATE -fno-sanitize=all)
  endif()
endfunction()

# mp_sanitizer_test_environment(): the sanitizer's options for every test,
# set in the environment of ctest itself (and so of every test and every
# program a test starts). ThreadSanitizer reads the repository's suppression
# file for reports inside uninstrumented libraries, and lets a forked child
# start threads (the crash and process tests do). AddressSanitizer's leak
# check reads its own file of leaks inside uninstrumented libraries, and
# undefined behaviour is reported with its stack. Options in the caller's
# own TSAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS come after these and so
# win (print_suppressions=1 with log_path=<folder>/tsan counts each entry's
# hits over a run of the suite). The test main adds a log_path for the
# programs a test starts (support/ChildSanitizerReports.h), unless the
# caller named one.
function(mp_sanitizer_test_environment)
  if(NOT MP_BUILD_TESTS)
    return()
  endif()
  set(_file ${CMAKE_BINARY_DIR}/SanitizerTestEnv.cmake)
  if(MP_SANITIZE STREQUAL "thread")
    set(_opts "suppressions=${CMAKE_SOURCE_DIR}/testing/tsan.supp:die_after_fork=0:second_deadlock_stack=1")
    file(WRITE ${_file} "set(ENV{TSAN_OPTIONS} \"${_opts}:\$ENV{TSAN_OPTIONS}\")\n")
  elseif(MP_SANITIZE STREQUAL "address")
    file(WRITE ${_file}
         "set(ENV{LSAN_OPTIONS} \"suppressions=${CMAKE_SOURCE_DIR}/testing/lsan.supp:\$ENV{LSAN_OPTIONS}\")\n"
         "set(ENV{UBSAN_OPTIONS} \"print_stacktrace=1:\$ENV{UBSAN_OPTIONS}\")\n")
  else()
    return()
  endif()
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${_file})
endfunction()

# mp_ubsan_log_path(): in the address build, every program gets
# testing/sanreport/UbsanLogPath.cpp, which lets GCC's UBSan runtime write
# its reports to the log_path of UBSAN_OPTIONS (it writes to standard error
# otherwise), so that the tests find a started program's UBSan report
# beside its ASan and leak reports. Called once every target exists.
function(mp_ubsan_log_path)
  if(NOT MP_SANITIZE STREQUAL "address")
    return()
  endif()
  set(_dirs ${CMAKE_SOURCE_DIR})
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    get_property(_subdirs DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_subdirs})
    get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_t ${_targets})
      get_target_property(_type ${_t} TYPE)
      if(_type STREQUAL "EXECUTABLE")
        target_sources(${_t} PRIVATE ${CMAKE_SOURCE_DIR}/testing/sanreport/UbsanLogPath.cpp)
      endif()
    endforeach()
  endwhile()
endfunction()
