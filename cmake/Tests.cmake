# Test programs. Native: unit tests under AddressSanitizer and UBSan.
# Windows: the same unit tests plus the Win32 and end-to-end tests, run by
# ctest under Wine through scripts/winrun (the cross-compiling emulator).
enable_testing()

# Every test of every gtest program (an executable of this directory that
# links gtest) runs in exactly one ctest entry: tests/check_test_coverage.py
# lists the programs' tests and matches them with the entries' filters.
function(vel_test_coverage)
  set(programs)
  get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(type STREQUAL "EXECUTABLE" AND "${libs}" MATCHES "gtest")
      list(APPEND programs "${t}=$<TARGET_FILE:${t}>")
    endif()
  endforeach()
  set(emulator)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(emulator --emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  add_test(NAME test_coverage
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/check_test_coverage.py
                   ${CMAKE_CTEST_COMMAND} ${CMAKE_BINARY_DIR} ${emulator} ${programs})
  if(emulator)
    # It lists the Windows programs' tests under Wine.
    set_tests_properties(test_coverage PROPERTIES RESOURCE_GROUPS lane:1
                         ENVIRONMENT "VEL_WINRUN_CAPTURE=1")
  endif()
endfunction()

vel_glob(VEL_UNIT_SOURCES tests/unit)

if(NOT WIN32)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # The unit tests compile the portable core again so it is instrumented too.
  add_executable(unit_tests ${VEL_UNIT_SOURCES} ${VEL_CORE_SOURCES} ${VELPACK_SOURCES})
  target_include_directories(unit_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(unit_tests PRIVATE GTest::gtest_main ZLIB::ZLIB ${VEL_SIGNING_LIB})
  if(VEL_SANITIZE)
    target_compile_options(unit_tests PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                              -fno-sanitize-recover=undefined)
    target_link_options(unit_tests PRIVATE -fsanitize=address,undefined)
  endif()
  target_compile_definitions(unit_tests PRIVATE VEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                                VEL_OUT_DIR="${VEL_OUT_DIR}")
  gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60)

  # Includes point down the layers only.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME layers COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/check_layers.py
                               ${CMAKE_SOURCE_DIR})
  # Every file the README links is in the repository.
  add_test(NAME readme_links COMMAND ${Python3_EXECUTABLE}
                                     ${CMAKE_SOURCE_DIR}/tests/check_readme_links.py
                                     ${CMAKE_SOURCE_DIR})

  # The command-line builder, driven as a user would.
  add_test(NAME velpack_cli
           COMMAND ${CMAKE_SOURCE_DIR}/tests/cli/velpack_cli.sh $<TARGET_FILE:velpack>
                   ${CMAKE_SOURCE_DIR})
  vel_test_coverage()
  return()
endif()

# --- Windows tree ---------------------------------------------------------
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
target_include_directories(gtest BEFORE PUBLIC ${CMAKE_SOURCE_DIR}/cmake/gtest-mingw)
foreach(t gtest gtest_main)
  target_compile_options(${t} PRIVATE -w)
endforeach()

# Small Windows programs the tests start: tests/fixtures/<name>/*.cpp becomes
# <name>.exe in build/win/fixtures (VEL_FIXTURE_DIR, as a Unix path).
set(VEL_FIXTURE_DIR ${CMAKE_BINARY_DIR}/fixtures)
file(GLOB fixture_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fixtures/*)
set(VEL_FIXTURES)
foreach(dir ${fixture_dirs})
  if(IS_DIRECTORY ${dir})
    get_filename_component(fx ${dir} NAME)
    file(GLOB fx_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    add_executable(fixture_${fx} ${fx_sources})
    target_include_directories(fixture_${fx} PRIVATE ${CMAKE_SOURCE_DIR})
    # A fixture named *stub runs the stub's own code, built as the stub is;
    # the rest are small.
    if(fx MATCHES "stub$")
      target_compile_options(fixture_${fx} PRIVATE ${VEL_NOEXC_COMPILE})
      target_link_libraries(fixture_${fx} PRIVATE velliberrors velstublib)
      set_target_properties(fixture_${fx} PROPERTIES WIN32_EXECUTABLE TRUE)
    else()
      target_link_libraries(fixture_${fx} PRIVATE velsupport)
    endif()
    set_target_properties(fixture_${fx} PROPERTIES OUTPUT_NAME ${fx}
                          RUNTIME_OUTPUT_DIRECTORY ${VEL_FIXTURE_DIR})
    list(APPEND VEL_FIXTURES fixture_${fx})
  endif()
endforeach()

# A Windows test program; its entries are added with vel_wine_entry.
function(vel_wine_program name)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE VEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             VEL_OUT_DIR="${VEL_OUT_DIR}"
                                             VEL_FIXTURE_DIR="${VEL_FIXTURE_DIR}")
  if(VEL_FIXTURES)
    add_dependencies(${name} ${VEL_FIXTURES})
  endif()
endfunction()

# An entry that runs under Wine. Each holds a lane (the ctest resource
# "lane" that scripts/test.sh hands out): a Wine prefix with its own server
# and Xvfb display, so entries run in parallel without sharing a window
# class, an atom, the registry, the temp folder or the keyboard focus. The
# tests' HTTP server listens on a port the system picks, never a fixed one.
# cost is about the seconds the entry takes: ctest starts the long ones first.
function(vel_wine_entry name cost)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS lane:1 COST ${cost} TIMEOUT 600
                       ENVIRONMENT "VEL_OUT_DIR=${VEL_OUT_DIR};VEL_WINRUN_CAPTURE=1")
endfunction()

# The tests' HTTP server on 127.0.0.1 (Winsock, a thread per connection).
vel_glob(VEL_TESTHTTP_SOURCES tests/http)
set(VEL_TESTHTTP_LIB)
if(VEL_TESTHTTP_SOURCES)
  add_library(testhttp STATIC ${VEL_TESTHTTP_SOURCES})
  target_include_directories(testhttp PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(testhttp PUBLIC ws2_32)
  set(VEL_TESTHTTP_LIB testhttp)
endif()

add_executable(unit_tests_win ${VEL_UNIT_SOURCES})
target_link_libraries(unit_tests_win PRIVATE velstublib velautoupdate velfolders velsetup velpacklib
                                             gtest_main)
vel_wine_program(unit_tests_win)
vel_wine_entry(unit_tests_win 5 unit_tests_win)

vel_glob(VEL_WIN_SOURCES tests/win)
if(VEL_WIN_SOURCES)
  add_executable(win_tests ${VEL_WIN_SOURCES})
  # veldiv64: the stub's division helpers replace libgcc's here too (test_div64_win).
  target_link_libraries(win_tests PRIVATE veldiv64 velstublib velpacklib ${VEL_TESTHTTP_LIB} gtest_main)
  add_dependencies(win_tests velstub) # the icon test reads the built stub
  vel_wine_program(win_tests)
  vel_wine_entry(win_tests 35 win_tests)
  # It takes about 30 s: a hang should cost minutes, not ten.
  set_tests_properties(win_tests PROPERTIES TIMEOUT 240)
endif()

vel_glob(VEL_E2E_SOURCES tests/e2e)
if(VEL_E2E_SOURCES)
  add_executable(e2e_tests ${VEL_E2E_SOURCES})
  target_link_libraries(e2e_tests PRIVATE velsetup velpacklib veltracelib ${VEL_TESTHTTP_LIB} psapi crypt32 gtest_main)
  add_dependencies(e2e_tests velstub velpack)
  vel_wine_program(e2e_tests)
  # The download tests that need the system to report no internet connection.
  set(offline "DownloadOffline.*:AgentOffline.*")
  vel_wine_entry(e2e_offline 20 ${CMAKE_SOURCE_DIR}/tests/e2e/offline.sh
                 ${CMAKE_SOURCE_DIR}/scripts/winrun $<TARGET_FILE:e2e_tests>
                 --gtest_filter=${offline})
  set_tests_properties(e2e_offline PROPERTIES SKIP_RETURN_CODE 77)
  # Folders the drive keeps no short names for.
  set(noshort "NoShortNames.*")
  vel_wine_entry(e2e_noshortnames 20 ${CMAKE_SOURCE_DIR}/tests/e2e/noshortnames.sh
                 ${CMAKE_SOURCE_DIR}/scripts/winrun $<TARGET_FILE:e2e_tests>
                 --gtest_filter=${noshort})
  set_tests_properties(e2e_noshortnames PROPERTIES SKIP_RETURN_CODE 77)
  # An agent installed for the machine, in a folder its users cannot write.
  set(permachine "AgentPerMachine.*")
  vel_wine_entry(e2e_agent_permachine 90 ${CMAKE_SOURCE_DIR}/tests/e2e/permachine.sh
                 ${CMAKE_SOURCE_DIR}/scripts/winrun $<TARGET_FILE:e2e_tests>
                 --gtest_filter=${permachine})
  set_tests_properties(e2e_agent_permachine PROPERTIES SKIP_RETURN_CODE 77)
  # HTTPS and a proxy with sign-in, from servers on 127.0.0.1.
  set(corpnet "CorpNet.*")
  vel_wine_entry(e2e_corpnet 60 ${CMAKE_SOURCE_DIR}/tests/e2e/corpnet.sh
                 ${CMAKE_SOURCE_DIR}/scripts/winrun $<TARGET_FILE:e2e_tests>
                 --gtest_filter=${corpnet})
  set_tests_properties(e2e_corpnet PROPERTIES SKIP_RETURN_CODE 77)
  # A signed setup at requireAdministrator installs a signed agent
  # (osslsigncode, a certificate made on the spot).
  vel_wine_entry(e2e_signed 30 ${CMAKE_SOURCE_DIR}/tests/e2e/signed.sh
                 ${CMAKE_SOURCE_DIR}/scripts/winrun $<TARGET_FILE:velpack> $<TARGET_FILE:velstub>
                 ${VEL_FIXTURE_DIR}/fakeengine.exe ${CMAKE_SOURCE_DIR}/tests/check_stub.py)
  set_tests_properties(e2e_signed PROPERTIES SKIP_RETURN_CODE 77)
  # The end-to-end tests mostly wait (a real agent's cycles run for seconds
  # each): groups of a minute or two run side by side. Each group names its
  # suites; the entry e2e_tests runs every other suite, so a new one runs
  # somewhere from its first day.
  set(groups
    e2e_agent_cycle 160 "AgentCycle.*"
    e2e_agent 75 "AgentInform.*:AgentSigned.*:AgentStart.*:AgentMessages.*"
    e2e_agent_hostile 90 "AgentHostile.*"
    e2e_agent_fleet 90 "AgentFleet.*"
    e2e_agent_installs 60 "AgentInstalls.*"
    e2e_agent_rollback 240 "AgentRollback.*:AgentRollbackOutcome.*"
    e2e_download 75 "Download.*")
  set(taken "${offline}:${noshort}:${permachine}:${corpnet}")
  while(groups)
    list(POP_FRONT groups name cost filter)
    vel_wine_entry(${name} ${cost} e2e_tests --gtest_filter=${filter})
    string(APPEND taken ":${filter}")
  endwhile()
  vel_wine_entry(e2e_tests 100 e2e_tests --gtest_filter=-${taken})
endif()

# The built stub itself: header layout, resources and the import table.
add_test(NAME stub_layout
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/check_stub.py $<TARGET_FILE:velstub>)

vel_test_coverage()
