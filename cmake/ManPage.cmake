# Writes a manual page from its source (roff with the line @HELP@) and the
# program's own --help text, which takes the place of @HELP@ as it is, so the
# page's options are always the program's.
#   cmake -DPROGRAM=path -DHELP_ARGS="--help" -DSOURCE=page.1.in -DOUTPUT=page.1 -P ManPage.cmake
separate_arguments(help_args UNIX_COMMAND "${HELP_ARGS}")
execute_process(COMMAND ${PROGRAM} ${help_args}
                OUTPUT_VARIABLE help ERROR_VARIABLE help_errors
                RESULT_VARIABLE result INPUT_FILE /dev/null)
if(help STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} ${HELP_ARGS} printed no help (status ${result}): ${help_errors}")
endif()
# roff: a backslash is \e, a hyphen-minus \- (so options render as typed),
# and a line may not begin with a control character.
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(REGEX REPLACE "\n$" "" help "${help}")
file(READ ${SOURCE} page)
string(REPLACE "@HELP@" ".nf\n${help}\n.fi" page "${page}")
file(WRITE ${OUTPUT}.tmp "${page}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
