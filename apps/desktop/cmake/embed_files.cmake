# Writes a C++ source holding files as byte arrays, run at build time:
#   cmake -DOUTPUT=<file.cpp> -DFUNCTION=<name> -DROOT=<dir> -DFILES=<a,b,c>
#         -DMODE=brotli|raw [-DBROTLI=<brotli program>] -DWORK=<dir> -P embed_files.cmake
# brotli: every file is compressed with the brotli program at its best quality
# and the source defines `EmbeddedTable FUNCTION()`, one entry a file keyed
# "/<name>" in byte order, with the size after decompression.
# raw: one file, stored as it is; the source defines
# `std::span<const std::uint8_t> FUNCTION()`.

function(bytes_as_array path out_var)
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(REGEX REPLACE "((0x..,){20})" "\\1\n    " hex "${hex}")
  set(${out_var} "${hex}" PARENT_SCOPE)
endfunction()

string(REPLACE "," ";" FILES "${FILES}")

set(text "// Generated at build time by embed_files.cmake. Do not edit.\n\n")
string(APPEND text "#include \"lumeth/desktop/embedded_files.hpp\"\n\n")
string(APPEND text "namespace lumeth::desktop {\n\nnamespace {\n\n")

if(MODE STREQUAL "raw")
  list(LENGTH FILES count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "raw mode embeds exactly one file")
  endif()
  bytes_as_array("${ROOT}/${FILES}" bytes)
  string(APPEND text "constexpr std::uint8_t kBytes[] = {\n    ${bytes}\n};\n\n}  // namespace\n\n")
  string(APPEND text "std::span<const std::uint8_t> ${FUNCTION}() { return kBytes; }\n")
elseif(MODE STREQUAL "brotli")
  set(sorted ${FILES})
  list(SORT sorted)
  set(entries "")
  set(index 0)
  file(MAKE_DIRECTORY "${WORK}")
  foreach(name IN LISTS sorted)
    set(source "${ROOT}/${name}")
    set(compressed "${WORK}/${name}.br")
    get_filename_component(compressed_dir "${compressed}" DIRECTORY)
    file(MAKE_DIRECTORY "${compressed_dir}")
    execute_process(COMMAND "${BROTLI}" --force --quality=11 --output=${compressed} ${source}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "brotli could not compress ${source}")
    endif()
    file(SIZE "${source}" size)
    bytes_as_array("${compressed}" bytes)
    string(APPEND text "// ${name}: ${size} bytes\nconstexpr std::uint8_t kFile${index}[] = {\n    ${bytes}\n};\n\n")
    string(APPEND entries "    {\"/${name}\", kFile${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND text "constexpr EmbeddedFile kTable[] = {\n${entries}};\n\n}  // namespace\n\n")
  string(APPEND text "EmbeddedTable ${FUNCTION}() { return kTable; }\n")
else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()

string(APPEND text "\n}  // namespace lumeth::desktop\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
