# Writes tolvane's manual page from its help texts, at build time (cmake -P):
#   cmake -DTOLVANE=build/tolvane -DHELP2MAN=/usr/bin/help2man -DWORK_DIR=build/man -DOUTPUT=build/man/tolvane.1
#         -P cmake/manpage.cmake
# help2man makes the page from `tolvane --help` and `--version`; every command's own help follows
# in a section of its own, kept as printed (roff's no-fill mode, every '-' a real minus).

# Text as roff prints it unfilled.
function(as_roff text result)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  # A line that starts with a dot or a quote would be a roff request.
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

# The overview's examples, one a line (help2man would fill them into one paragraph).
execute_process(COMMAND "${TOLVANE}" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tolvane --help failed (${status})")
endif()
string(FIND "${help}" "Examples:\n" at)
string(SUBSTRING "${help}" ${at} -1 examples)
string(REPLACE "Examples:\n" "" examples "${examples}")
as_roff("${examples}" examples)
set(sections "[=EXAMPLES]\n.nf\n${examples}.fi\n\n")

# The help names the places the plug-in is looked for on this machine (relative to the program
# and to the home folder); the page names them as they are on any.
get_filename_component(program_dir "${TOLVANE}" DIRECTORY)
get_filename_component(program_parent "${program_dir}" DIRECTORY)
set(commands "render" "analyze" "params" "preset save" "preset show" "preset list" "plot" "demo")
foreach(command IN LISTS commands)
  separate_arguments(arguments UNIX_COMMAND "${command} --help")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "HOME=~" "${TOLVANE}" ${arguments}
                  OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tolvane ${command} --help failed (${status})")
  endif()
  string(REPLACE "  ${program_dir}/" "  <the program's folder>/" help "${help}")
  string(REPLACE "  ${program_parent}/lib/" "  <prefix>/lib/" help "${help}")
  string(REPLACE "  ${program_parent}/" "  <the program's folder>/../" help "${help}")
  as_roff("${help}" help)
  string(TOUPPER "${command}" title)
  string(APPEND sections "[COMMAND: ${title}]\n.nf\n${help}.fi\n\n")
endforeach()
string(APPEND sections "[SEE ALSO]\nThe README of Tolvane FX, section \"The command-line host\".\n")

file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/commands.h2m" "${sections}")
execute_process(
  COMMAND "${HELP2MAN}" --no-info --no-discard-stderr --section=1 --source=TolvaneFX
          "--name=run audio through the Tolvane FX plug-in (or another VST 3 effect) without a DAW"
          "--include=${WORK_DIR}/commands.h2m" "--output=${OUTPUT}" "${TOLVANE}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed (${status})")
endif()
