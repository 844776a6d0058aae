# Runs korvel-sync as a process: usage errors, help, and missing hosted-database settings.
# Arguments: -DSYNC=<exe> [-DEMULATOR=<runner>] -DWORK=<scratch dir>
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/home)
foreach(var SUPABASE_URL SUPABASE_ANON_KEY KORVEL_CLIENT_KEY KORVEL_DB_PATH KORVEL_VENDOR_URL)
  unset(ENV{${var}})
endforeach()
set(ENV{KORVEL_HOME} home)

function(expect args want_rc want_text)
  execute_process(COMMAND ${EMULATOR} ${SYNC} ${args} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL want_rc)
    message(FATAL_ERROR "korvel-sync ${args}: exit ${rc}, expected ${want_rc}\n${out}${err}")
  endif()
  string(FIND "${out}${err}" "${want_text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "korvel-sync ${args}: no '${want_text}' in\n${out}${err}")
  endif()
endfunction()

expect("--pull;--push" 2 "argument --push: not allowed with argument --pull")
expect("--push;--pull" 2 "argument --pull: not allowed with argument --push")
expect("--preview;--push" 2 "argument --push: not allowed with argument --preview")
expect("--everything" 2 "unrecognized arguments: --everything")
expect("--help" 0 "Korvel Sync Agent — push local data to Supabase.")
expect("--push" 1 "ERROR: SUPABASE_URL is not configured.")
file(REMOVE_RECURSE ${WORK})
