# Fails when the Simplified Chinese screens would show English: a text missing from the zh-Hans
# strings table falls back to the English one without a word, which no screen test notices.
#
#   - every key of resources/en.lproj/Localizable.strings is in the zh-Hans table too;
#   - no zh-Hans value is the English value letter for letter (a text nobody translated), unless
#     it holds no Latin letter at all ("%@", "…") or is listed below;
#   - every key the sources look up as a literal (VLLocalizedString("key"),
#     VLLocalizedString(QStringLiteral("key")), comment lines skipped; a literal that starts a
#     concatenated key is no key) is in the English table, so that the first two rules cover it;
#     a missing key shows the key itself in every language;
#   - every other file of en.lproj (a localised page) has its zh-Hans.lproj counterpart.
# Each problem is listed with its key or file.
#   cmake -DROOT=<source folder> -P check_strings_tables.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source folder> -P check_strings_tables.cmake")
endif()

# zh-Hans values that may equal the English ones. Each needs a reason.
set(VL_SAME_IN_BOTH_KEYS "")

set(en_dir ${ROOT}/resources/en.lproj)
set(zh_dir ${ROOT}/resources/zh-Hans.lproj)

# Reads a strings table into <out>_keys (in file order) and <out>_value_<key>. Semicolons and
# brackets are masked first: CMake's lists would split or group on them.
function(vl_read_strings_table path out)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "no strings table at ${path}")
  endif()
  file(READ ${path} text)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REGEX MATCHALL "(^|\n)\"[^\"\n]+\"[ \t]*=[ \t]*\"([^\"\\\\\n]|\\\\.)*\"" entries "${text}")
  set(keys "")
  foreach(entry ${entries})
    string(REGEX REPLACE "^\n?\"([^\"]+)\"[ \t]*=[ \t]*\"(.*)\"$" "\\1" key "${entry}")
    string(REGEX REPLACE "^\n?\"([^\"]+)\"[ \t]*=[ \t]*\"(.*)\"$" "\\2" value "${entry}")
    list(APPEND keys "${key}")
    set(${out}_value_${key} "${value}" PARENT_SCOPE)
  endforeach()
  if(NOT keys)
    message(FATAL_ERROR "no entries in ${path}")
  endif()
  set(${out}_keys "${keys}" PARENT_SCOPE)
endfunction()

vl_read_strings_table(${en_dir}/Localizable.strings en)
vl_read_strings_table(${zh_dir}/Localizable.strings zh)

set(missing "")
set(untranslated "")
foreach(key ${en_keys})
  if(NOT key IN_LIST zh_keys)
    string(APPEND missing "\n  \"${key}\" = \"${en_value_${key}}\"")
    continue()
  endif()
  if(key IN_LIST VL_SAME_IN_BOTH_KEYS)
    continue()
  endif()
  if("${zh_value_${key}}" STREQUAL "${en_value_${key}}" AND "${en_value_${key}}" MATCHES "[A-Za-z]")
    string(APPEND untranslated "\n  \"${key}\" = \"${en_value_${key}}\"")
  endif()
endforeach()

# Keys the sources look up as literals.
file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/app/*.h ${ROOT}/app/*.cpp ${ROOT}/core/*.h ${ROOT}/core/*.cpp
  ${ROOT}/platform/*.h ${ROOT}/platform/*.cpp)
list(SORT sources)
# A call may break its line between "(" and the key's literal.
set(lookup_regex
  "VLLocalizedString\\([ \t\n]*(QStringLiteral\\([ \t\n]*|QLatin1String\\([ \t\n]*)?\"([^\"\\\\\n]|\\\\.)+\"\\)?[ \t]*\\+?")
set(unknown "")
set(reported "")
set(looked_up 0)
foreach(file ${sources})
  file(READ ${ROOT}/${file} text)
  if(NOT text MATCHES "VLLocalizedString\\(")
    continue()
  endif()
  # Comment lines say nothing the program looks up.
  string(REGEX REPLACE "\n[ \t]*(//|\\*|/\\*)[^\n]*" "\n" text "\n${text}")
  string(REGEX MATCHALL "${lookup_regex}" calls "${text}")
  foreach(call ${calls})
    # The key's literal goes on with "+": within QStringLiteral(...) after its ")", bare straight
    # after it (a "+" after VLLocalizedString's own ")" adds to the text instead).
    if(call MATCHES "^VLLocalizedString\\([^\"]+\".*\"\\)[ \t]*\\+$"
        OR call MATCHES "^VLLocalizedString\\([ \t\n]*\".*\"[ \t]*\\+$")
      continue()
    endif()
    string(REGEX REPLACE "^[^\"]*\"(.*)\"[^\"]*$" "\\1" key "${call}")
    # The table's key is the literal with its escapes, as the strings table writes it too.
    math(EXPR looked_up "${looked_up} + 1")
    if(key IN_LIST en_keys OR "${key} ${file}" IN_LIST reported)
      continue()
    endif()
    list(APPEND reported "${key} ${file}")
    string(APPEND unknown "\n  \"${key}\"  (looked up in ${file})")
  endforeach()
endforeach()

# Localised files beside the tables.
file(GLOB en_files RELATIVE ${en_dir} ${en_dir}/*)
set(unpaired "")
foreach(file ${en_files})
  if(NOT EXISTS ${zh_dir}/${file})
    string(APPEND unpaired "\n  resources/zh-Hans.lproj/${file}")
  endif()
endforeach()

set(problems "")
if(missing)
  string(APPEND problems "\nkeys of the English strings table missing from the zh-Hans table:${missing}")
endif()
if(untranslated)
  string(APPEND problems "\nzh-Hans texts that are still the English ones:${untranslated}")
endif()
if(unknown)
  string(APPEND problems "\nkeys the sources look up that the English strings table lacks:${unknown}")
endif()
if(unpaired)
  string(APPEND problems "\nlocalised files of en.lproj without their zh-Hans version:${unpaired}")
endif()
if(problems)
  string(REPLACE "<semicolon>" ";" problems "${problems}")
  string(REPLACE "<open>" "[" problems "${problems}")
  string(REPLACE "<close>" "]" problems "${problems}")
  message(FATAL_ERROR "${problems}")
endif()
list(LENGTH en_keys count)
message(STATUS "all ${count} English texts are in the zh-Hans table, translated; "
  "${looked_up} literal look-ups in the sources name known keys")
