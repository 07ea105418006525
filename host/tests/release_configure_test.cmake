# Which deployment settings a release configure accepts: runs the settings check of
# host/cmake/deployment.cmake once per case (cmake -P) and compares the outcome.
# Usage: cmake -DCHECK=<path of deployment.cmake> -P release_configure_test.cmake
set(_key "RWQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")
string(SUBSTRING "${_key}" 0 152 _key)
# case: expected ("ok" or a piece of the refusal) | release | api server | checkout origins (or "-" for the default)
set(_cases
  "ok|ON|https://api.zentrovia.example|-"
  "ok|ON|https://api.zentrovia.example:8443|https://pay.zentrovia.example/checkout/"
  "ok|ON|127.0.0.1:8787|-"
  "ok|ON|http://[::1]:8787|-"
  "ok|ON|localhost:8787|-"
  "is plain HTTP|ON|api.zentrovia.example|-"
  "is plain HTTP|ON|http://api.zentrovia.example|-"
  "is plain HTTP|ON|10.0.0.5:9000|-"
  "is plain HTTP|ON|127.0.0.1.evil.example|-"
  "is not HTTPS|ON|https://api.zentrovia.example|http://127.0.0.1:8787/checkout/"
  "must be host|ON|ftp://api.zentrovia.example|-"
  "must be host|OFF|https://api.zentrovia.example/api|-"
  "ok|OFF|api.zentrovia.example|-"
  "ok|OFF|10.0.0.5:9000|-")
set(_failed 0)
foreach(_case IN LISTS _cases)
  string(REPLACE "|" ";" _f "${_case}")
  list(GET _f 0 _want)
  list(GET _f 1 _release)
  list(GET _f 2 _server)
  list(GET _f 3 _checkout)
  set(_args -DZENTRO_RELEASE=${_release} -DZENTRO_API_SERVER=${_server} -DZENTRO_UPDATER_PUBKEY=${_key})
  if(NOT _checkout STREQUAL "-")
    list(APPEND _args -DZENTRO_CHECKOUT_ORIGINS=${_checkout})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} ${_args} -P ${CHECK} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out
                  ERROR_VARIABLE _out)
  if(_want STREQUAL "ok")
    if(NOT _rc EQUAL 0)
      message(SEND_ERROR "refused, should pass: ${_case}\n${_out}")
      math(EXPR _failed "${_failed} + 1")
    endif()
  elseif(_rc EQUAL 0 OR NOT _out MATCHES "${_want}")
    message(SEND_ERROR "should be refused with '${_want}': ${_case}\n${_out}")
    math(EXPR _failed "${_failed} + 1")
  endif()
endforeach()
list(LENGTH _cases _n)
message(STATUS "release configure: ${_n} cases, ${_failed} wrong")
