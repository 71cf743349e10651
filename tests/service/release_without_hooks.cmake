# Builds the service as a release is built (no tests, so no test hooks) and checks that the
# program knows nothing of them: --test-hooks is refused, and no hook route is in the binary.
# cmake -DSOURCE=<repo> -DBUILD=<scratch build dir> -P release_without_hooks.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G Ninja -DCMAKE_BUILD_TYPE=Release
                        -DZORVEL_BUILD_TESTS=OFF -DZORVEL_BUILD_BENCH=OFF -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
                RESULT_VARIABLE result OUTPUT_QUIET)
if(result)
    message(FATAL_ERROR "configuring the release build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target zorvel-service RESULT_VARIABLE result OUTPUT_QUIET)
if(result)
    message(FATAL_ERROR "building the release service failed")
endif()

set(program ${BUILD}/bin/zorvel-service)
execute_process(COMMAND ${program} --test-hooks --port 0 --database :memory: RESULT_VARIABLE result
                ERROR_VARIABLE error OUTPUT_QUIET TIMEOUT 20)
if(NOT result OR NOT error MATCHES "test-hooks")
    message(FATAL_ERROR "the release service took --test-hooks (exit ${result}): ${error}")
endif()
file(STRINGS ${program} hooks REGEX "__test|expire-tokens|closeMidBody")
if(hooks)
    message(FATAL_ERROR "the release service holds test hooks: ${hooks}")
endif()
message(STATUS "release service without test hooks")
