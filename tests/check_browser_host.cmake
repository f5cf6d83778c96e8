# Fails when a file of app includes the browser controller's header, other than the controller's
# own parts (app/MainPage/VLBrowserController*.cpp, VLTabSession, VLSidePanel) and the application
# delegate that makes it: every screen reaches the browser through app/Base/VLBrowserHost.h. The
# compiler cannot see this rule, since the screens and the controller are one library.
#   cmake -DROOT=<source folder> -P check_browser_host.cmake
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source folder> -P check_browser_host.cmake")
endif()

set(VL_BROWSER_CONTROLLER_FRIENDS
  "^app/MainPage/VLBrowserController[^/]*\\.cpp$"
  "^app/MainPage/VLTabSession[^/]*$"
  "^app/MainPage/VLSidePanel[^/]*$"
  "^app/VLAppDelegate\\.[^/]*$")

set(problems "")
file(GLOB_RECURSE app_files RELATIVE ${ROOT} ${ROOT}/app/*.h ${ROOT}/app/*.cpp)
foreach(file ${app_files})
  set(friend FALSE)
  foreach(pattern ${VL_BROWSER_CONTROLLER_FRIENDS})
    if(file MATCHES "${pattern}")
      set(friend TRUE)
    endif()
  endforeach()
  if(friend)
    continue()
  endif()
  # Any spelling of the include: "app/MainPage/VLBrowserController.h", a relative path, or <...>.
  file(STRINGS ${ROOT}/${file} includes
    REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\"<>]*/)?VLBrowserController\\.h[\">]")
  foreach(line ${includes})
    string(APPEND problems "\n  ${file}: ${line}")
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR
    "screens include the browser controller instead of app/Base/VLBrowserHost.h:${problems}")
endif()
message(STATUS "browser host: only the controller's parts and the application delegate include it")
