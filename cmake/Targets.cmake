# The options that every target shares, and the three kinds of target in the tree.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_DEBUG "-O1")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0601 _CRT_RAND_S)

# Source paths are recorded relative to the project: a file's trace GUID is derived from its path.
set(options -g -gcodeview -ffunction-sections -fdata-sections -fstack-protector-strong
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)
if(VAQ_CHECKED)
    list(APPEND options -D_GLIBCXX_ASSERTIONS -fsanitize=undefined -fsanitize-trap=undefined -fno-sanitize=function,vptr)
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${options}>")
add_link_options(-fstack-protector-strong -Wl,--dynamicbase,--nxcompat,--high-entropy-va,--gc-sections,--strip-all,--pdb=)

function(vaq_configure target)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra;-Wshadow;-Werror>")
endfunction()

# vaq_library(<name> SOURCES <file>... USES <target>...)
function(vaq_library name)
    cmake_parse_arguments(arg "" "" "SOURCES;USES" ${ARGN})
    add_library(${name} STATIC ${arg_SOURCES})
    target_link_libraries(${name} PUBLIC ${arg_USES})
    vaq_configure(${name})
endfunction()

# vaq_dll(<name> SOURCES <file>... USES <target>...): <name>.dll, which exports what its .def file lists and no more.
function(vaq_dll name)
    cmake_parse_arguments(arg "" "" "SOURCES;USES" ${ARGN})
    add_library(${name} MODULE ${arg_SOURCES})
    set_target_properties(${name} PROPERTIES PREFIX "")
    target_link_libraries(${name} PRIVATE ${arg_USES})
    vaq_configure(${name})
endfunction()

# vaq_program(<name> SOURCES <file>... USES <target>...): a console program that starts in wmain.
function(vaq_program name)
    cmake_parse_arguments(arg "" "" "SOURCES;USES" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_USES})
    target_link_options(${name} PRIVATE -municode)
    vaq_configure(${name})
endfunction()

# vaq_version_resource(<target> <description>): marks the file as Quorvane's, which the error client looks for.
function(vaq_version_resource target description)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/Version.rc.in ${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
endfunction()
