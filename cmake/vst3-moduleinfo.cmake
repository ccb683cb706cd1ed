# Writes a VST3 bundle's moduleinfo.json: the module's factory information
# and its one class, in the JSON form hosts read to learn what a bundle holds
# without loading it. Run at build time:
#
#   cmake -DINPUTS=<file> -DOUTPUT=<moduleinfo.json> -P vst3-moduleinfo.cmake
#
# INPUTS sets MODULE_NAME, VERSION, VENDOR, URL, EMAIL, FACTORY_FLAGS,
# CLASS_ID (the sixteen bytes as written), CLASS_NAME, CATEGORY,
# SUBCATEGORIES (joined by "|"), SDK_VERSION and CLASS_FLAGS. The class is
# offered for many instances, as the framework's factory offers it. The file
# is plain JSON, which the format's JSON5 readers take as it is.

cmake_minimum_required(VERSION 3.25)
if(NOT INPUTS OR NOT OUTPUT)
  message(FATAL_ERROR "usage: cmake -DINPUTS=<file> -DOUTPUT=<json> -P vst3-moduleinfo.cmake")
endif()
include(${INPUTS})

function(json_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

function(json_flag out flags bit)
  math(EXPR set "(${flags} >> ${bit}) & 1")
  if(set)
    set(${out} true PARENT_SCOPE)
  else()
    set(${out} false PARENT_SCOPE)
  endif()
endfunction()

string(LENGTH "${CLASS_ID}" length)
if(NOT length EQUAL 16)
  message(FATAL_ERROR "CLASS_ID must be sixteen bytes: '${CLASS_ID}'")
endif()
# The class id as 32 hexadecimal digits of the bytes as written, the same
# text on every platform whatever byte order its hosts use in memory.
string(HEX "${CLASS_ID}" cid)
string(TOUPPER "${cid}" cid)

foreach(var MODULE_NAME VERSION VENDOR URL EMAIL CLASS_NAME CATEGORY SDK_VERSION)
  json_string(${var}_json "${${var}}")
endforeach()
# Factory flags: classes discardable (bit 0), component non-discardable
# (bit 3), Unicode (bit 4).
json_flag(discardable ${FACTORY_FLAGS} 0)
json_flag(non_discardable ${FACTORY_FLAGS} 3)
json_flag(unicode ${FACTORY_FLAGS} 4)

string(REPLACE "|" ";" subcategories "${SUBCATEGORIES}")
set(subcategory_lines "")
foreach(sub ${subcategories})
  json_string(sub_json "${sub}")
  if(subcategory_lines)
    string(APPEND subcategory_lines ",\n")
  endif()
  string(APPEND subcategory_lines "        ${sub_json}")
endforeach()

set(json "{
  \"Name\": ${MODULE_NAME_json},
  \"Version\": ${VERSION_json},
  \"Factory Info\": {
    \"Vendor\": ${VENDOR_json},
    \"URL\": ${URL_json},
    \"E-Mail\": ${EMAIL_json},
    \"Flags\": {
      \"Unicode\": ${unicode},
      \"Classes Discardable\": ${discardable},
      \"Component Non Discardable\": ${non_discardable}
    }
  },
  \"Classes\": [
    {
      \"CID\": \"${cid}\",
      \"Category\": ${CATEGORY_json},
      \"Name\": ${CLASS_NAME_json},
      \"Vendor\": ${VENDOR_json},
      \"Version\": ${VERSION_json},
      \"SDKVersion\": ${SDK_VERSION_json},
      \"Sub Categories\": [
${subcategory_lines}
      ],
      \"Class Flags\": ${CLASS_FLAGS},
      \"Cardinality\": 2147483647,
      \"Snapshots\": []
    }
  ]
}
")

# Written beside the target and renamed over it: never half a file.
file(WRITE "${OUTPUT}.part" "${json}")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
