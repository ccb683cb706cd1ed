# cmake -P write_sums.cmake FILE...: FILE.sha256 beside each FILE, in the
# format `sha256sum -c` reads ("<hex>  <name>").
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 3 ${last})
  set(file "${CMAKE_ARGV${i}}")
  file(SHA256 "${file}" hash)
  get_filename_component(name "${file}" NAME)
  file(WRITE "${file}.sha256" "${hash}  ${name}\n")
endforeach()
