# Runs art_gen into an empty directory and compares each file it writes with
# the committed one; names every file that differs.
set(files switchdesk/res/app.ico switchdesk/res/banner.bmp trainer/res/trainer.ico trainer/res/picture.bmp)

file(REMOVE_RECURSE "${OUT_DIR}")
execute_process(COMMAND "${ART_GEN}" "${OUT_DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "art_gen exited with ${status}")
endif()

set(differing "")
foreach(f ${files})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${OUT_DIR}/${f}" "${SOURCE_DIR}/${f}"
                  RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    list(APPEND differing ${f})
  endif()
endforeach()
if(differing)
  message(FATAL_ERROR "generated files differ from the committed ones (or are missing): ${differing}\n"
                      "regenerate with: art_gen ${SOURCE_DIR}")
endif()
message(STATUS "all generated files equal the committed ones")
