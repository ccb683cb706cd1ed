# Sorn's identity as hosts see it. The plug-in's description is compiled from
# these values (src/instance/identity_values.h.in) and the VST3 bundle's
# moduleinfo.json is written from them (entry/), so what a host reads from the
# bundle without loading it is what the loaded factory answers.
set(SORN_PRODUCT_NAME "Sorn")
set(SORN_VENDOR "TAV Audio")
set(SORN_PRODUCT_PAGE "https://${SORN_WEB_HOST}/sorn/")
set(SORN_EMAIL "")
# Sixteen ASCII bytes as written; Windows hosts see the COM byte order.
set(SORN_VST3_CLASS_ID "TAVAudioSornLim1")
set(SORN_VST3_CATEGORY "Audio Module Class")
set(SORN_VST3_SUBCATEGORIES "Fx|Dynamics")
set(SORN_VST3_SDK_VERSION "VST 3.6.14")
set(SORN_VST3_CLASS_FLAGS 2)     # simple mode supported
set(SORN_VST3_FACTORY_FLAGS 16)  # the factory gives texts in UTF-16 as well
# The LV2 plug-ins' base URI: "#stereo", "#mono" and "#ui" follow it.
set(SORN_LV2_URI "${SORN_PRODUCT_PAGE}lv2")

# The values become C++ string literals and JSON strings as they stand.
foreach(var SORN_PRODUCT_NAME SORN_VENDOR SORN_PRODUCT_PAGE SORN_EMAIL SORN_VST3_CLASS_ID
            SORN_VST3_CATEGORY SORN_VST3_SUBCATEGORIES SORN_VST3_SDK_VERSION SORN_LV2_URI)
  if("${${var}}" MATCHES "[\"\\\\]" OR "${${var}}" MATCHES "[^ -~]")
    message(FATAL_ERROR "${var} must be printable ASCII without quotes or backslashes: "
                        "'${${var}}'")
  endif()
endforeach()
string(LENGTH "${SORN_VST3_CLASS_ID}" class_id_length)
if(NOT class_id_length EQUAL 16)
  message(FATAL_ERROR "SORN_VST3_CLASS_ID must be sixteen bytes, not ${class_id_length}")
endif()
