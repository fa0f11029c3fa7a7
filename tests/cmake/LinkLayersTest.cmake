# The check of the libraries' link lines (cmake/QuilletLayers.cmake) on small graphs; run with
# cmake -P. Each case gives the links of its nodes and the problems the check must find.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/QuilletLayers.cmake")

# check(name "node:linked,linked node:..." "expected problem" ...)
function(check name graph)
  set(nodes)
  string(REPLACE " " ";" entries "${graph}")
  foreach(entry IN LISTS entries)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 node)
    list(APPEND nodes ${node})
    set(QUILLET_LINKS_${node})
    list(LENGTH parts length)
    if(length GREATER 1)
      list(GET parts 1 links)
      string(REPLACE "," ";" QUILLET_LINKS_${node} "${links}")
    endif()
  endforeach()
  quillet_link_layer_problems(found NODES ${nodes} LAYERS low mid high)
  if(NOT "${found}" STREQUAL "${ARGN}")
    list(JOIN found "\n    " found_text)
    list(JOIN ARGN "\n    " expected_text)
    message(SEND_ERROR "${name}:\n  found:\n    ${found_text}\n  expected:\n    ${expected_text}")
  endif()
endfunction()

check("each layer links those below it" "low mid:low high:mid,low other:high")
check("a library outside the layers may sit between two of them" "low helper:low mid:helper high:mid")
check("a layer links the one above it" "low mid:low,high high"
  "mid links high, which is not below it (low < mid < high)")
check("a layer links one above it through another library" "low helper:high mid:low,helper high:low"
  "mid links high through other libraries, and high is not below it (low < mid < high)")
check("two layers link each other" "low:mid mid:low high:mid"
  "low links mid, which is not below it (low < mid < high)"
  "libraries link in a circle: low -> mid -> low")
check("a circle outside the layers, and one node leading into it" "a:b b:c c:b low"
  "libraries link in a circle: b -> c -> b")
check("a library that links itself" "low mid:mid,low high:mid" "libraries link in a circle: mid -> mid")
check("two circles apart" "a:b b:a c:d d:e e:c low"
  "libraries link in a circle: a -> b -> a" "libraries link in a circle: c -> d -> e -> c")
