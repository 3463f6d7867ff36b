# The maker's web address must be a plain http:// or https:// address: it is
# compiled into string literals and handed to the shell to open.
function(check_maker_url url)
  if(NOT url MATCHES "^https?://[A-Za-z0-9._~:/?#@!$&'()*+,;=%-]+$")
    message(FATAL_ERROR "MAKER_URL must be an http:// or https:// address of plain URL characters, got '${url}'")
  endif()
endfunction()

# Script mode, for the configure tests: cmake -DMAKER_URL=... -P maker_url.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  check_maker_url("${MAKER_URL}")
  message(STATUS "MAKER_URL accepted: ${MAKER_URL}")
endif()
