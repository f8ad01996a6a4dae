# The Python wrappers against the C calls (bench_python.py), when the Python package is built:
#   cmake --build --preset bench --target bench_python
if(TARGET qzgui_python)
  add_custom_target(bench_python
    COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${CMAKE_BINARY_DIR}/python QZGUI_LIBRARY=$<TARGET_FILE:qzgui>
            ${QZGUI_PYTHON_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/bench_python.py
    DEPENDS qzgui_python
    USES_TERMINAL)
endif()
