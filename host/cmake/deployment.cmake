# Splits the API server setting into scheme and host[:port] and, for a release,
# refuses what must not ship. Included by host/CMakeLists.txt; also runs alone
# (cmake -DZENTRO_RELEASE=ON -DZENTRO_API_SERVER=... -P deployment.cmake), which is
# how the tests try it.
#
# In:  ZENTRO_API_SERVER ("host[:port]" is plain HTTP, or "http://…" / "https://…"),
#      ZENTRO_RELEASE, ZENTRO_UPDATER_PUBKEY, ZENTRO_AUTOMATION, ZENTRO_DEV_SERVER,
#      ZENTRO_CHECKOUT_ORIGINS (may be unset: then the default is derived here)
# Out: ZV_API_SCHEME, ZV_API_HOSTPORT, ZV_API_LOOPBACK, ZENTRO_CHECKOUT_ORIGINS default

if(ZENTRO_API_SERVER MATCHES "^(https?)://([^/]+)/?$")
  set(ZV_API_SCHEME "${CMAKE_MATCH_1}")
  set(ZV_API_HOSTPORT "${CMAKE_MATCH_2}")
elseif(ZENTRO_API_SERVER MATCHES "^[^/:]+(:[0-9]+)?$" OR ZENTRO_API_SERVER MATCHES "^\\[[0-9A-Fa-f:.]+\\](:[0-9]+)?$")
  set(ZV_API_SCHEME "http")
  set(ZV_API_HOSTPORT "${ZENTRO_API_SERVER}")
else()
  message(FATAL_ERROR "ZENTRO_API_SERVER must be host[:port], http://host[:port] or https://host[:port] "
                      "(got '${ZENTRO_API_SERVER}')")
endif()

# Loopback may stay plain: the local demo service never leaves the machine.
set(ZV_API_LOOPBACK OFF)
if(ZV_API_HOSTPORT MATCHES "^(127\\.[0-9]+\\.[0-9]+\\.[0-9]+|localhost|\\[::1\\])(:[0-9]+)?$")
  set(ZV_API_LOOPBACK ON)
endif()

if(NOT DEFINED ZENTRO_CHECKOUT_ORIGINS)
  # The demo service's plain-HTTP checkout pages are for local and test builds only.
  if(ZENTRO_RELEASE)
    set(ZV_CHECKOUT_DEFAULT "")
  else()
    set(ZV_CHECKOUT_DEFAULT "${ZV_API_SCHEME}://${ZV_API_HOSTPORT}/checkout/")
  endif()
else()
  set(ZV_CHECKOUT_DEFAULT "${ZENTRO_CHECKOUT_ORIGINS}")
endif()

if(ZENTRO_RELEASE)
  if("${ZENTRO_UPDATER_PUBKEY}" STREQUAL "")
    message(FATAL_ERROR "ZENTRO_RELEASE: give the release key (-DZENTRO_UPDATER_PUBKEY=base64 of its .pub); "
                        "a throwaway key pair is never shipped")
  endif()
  string(LENGTH "${ZENTRO_UPDATER_PUBKEY}" _zv_key_len)
  if(NOT _zv_key_len EQUAL 152)
    message(FATAL_ERROR "ZENTRO_RELEASE: ZENTRO_UPDATER_PUBKEY is not the base64 of a minisign .pub file")
  endif()
  if(ZENTRO_AUTOMATION OR ZENTRO_DEV_SERVER)
    message(FATAL_ERROR "ZENTRO_RELEASE: ZENTRO_AUTOMATION and ZENTRO_DEV_SERVER must be OFF")
  endif()
  # The API base, the feed (ws/wss follows it) and the update base all derive from
  # the API server: one scheme decides all three.
  if(NOT ZV_API_SCHEME STREQUAL "https" AND NOT ZV_API_LOOPBACK)
    message(FATAL_ERROR "ZENTRO_RELEASE: the API server ${ZV_API_HOSTPORT} is plain HTTP; "
                        "give -DZENTRO_API_SERVER=https://${ZV_API_HOSTPORT} (the API, the feed and "
                        "the updates are reached through it)")
  endif()
  foreach(_zv_origin IN LISTS ZV_CHECKOUT_DEFAULT)
    if(NOT _zv_origin MATCHES "^https://")
      message(FATAL_ERROR "ZENTRO_RELEASE: opener entry ${_zv_origin} is not HTTPS")
    endif()
  endforeach()
endif()
