# mp_add_tests(<name> <dir> LIBS ...): one GoogleTest executable from every
# *.cpp in <dir>, registered with CTest test by test.
function(mp_add_tests name dir)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  if(NOT MP_BUILD_TESTS)
    return()
  endif()
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  # One value per property: the discovery script flattens a list-valued
  # property, so the Qt platform goes in a property of its own.
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                       PROPERTIES ENVIRONMENT "MP_BIN_DIR=${MP_BIN_DIR}"
                                  ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen"
                       DISCOVERY_TIMEOUT 60)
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
    endif()
  endif()
endfunction()
