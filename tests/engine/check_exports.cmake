# Fails unless the library's dynamic symbol table defines exactly the seventeen vl_cs_ functions.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(expected
  vl_cs_set_log_file vl_cs_start vl_cs_stop vl_cs_user_login vl_cs_user_logout vl_cs_app_init
  vl_cs_app_clean vl_cs_app_update vl_cs_app_ls vl_cs_release_buffer vl_cs_app_put_data_nonblock
  vl_cs_app_get_data_nonblock vl_cs_app_put_file_nonblock vl_cs_app_get_file_nonblock
  vl_cs_app_delete_file_nonblock vl_cs_app_delete_directory_nonblock vl_cs_app_cancel_task)
set(found)
foreach(line ${lines})
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND found ${name})
endforeach()
list(SORT expected)
list(SORT found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ:\n  found: ${found}\n  expected: ${expected}")
endif()
message(STATUS "exports: ${found}")
