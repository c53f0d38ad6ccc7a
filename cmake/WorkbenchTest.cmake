# add_workbench_test(NAME <name> SOURCES <files...> LIBRARIES <targets...> [LABELS <labels...>])
#
# Builds one Qt Test executable, links it with the project's libraries and registers it with CTest.
# Every test runs on the offscreen platform. Every test learns where the shared interop corpus
# lives through WORKBENCH_INTEROP_DIR (tests skip with a message when it is absent).
function(add_workbench_test)
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBRARIES;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBRARIES})
    target_compile_definitions(${T_NAME} PRIVATE
        WORKBENCH_INTEROP_DIR="${PROJECT_SOURCE_DIR}/../shared/interop"
        WORKBENCH_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        WORKBENCH_VERSION="${PROJECT_VERSION}")
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        LABELS "${T_LABELS}")
endfunction()
