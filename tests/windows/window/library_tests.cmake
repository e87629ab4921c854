# The window with a KORVADLL.DLL that hangs, crashes or throws (wine_window_library_test.py),
# one desktop after another like the window's other tests.
set(com 45)
foreach(case hang hang-switch faults)
    add_test(NAME win_window_library_${case}
        COMMAND ${Python3_EXECUTABLE} "${CMAKE_CURRENT_SOURCE_DIR}/wine_window_library_test.py"
            --build "${CMAKE_BINARY_DIR}" --sim "${VAROKEY_NATIVE_STICK_SIM}" --com ${com} ${case})
    set_tests_properties(win_window_library_${case} PROPERTIES
        LABELS "windows;slow" SKIP_RETURN_CODE 77 TIMEOUT 300
        FIXTURES_REQUIRED wine_session
        RESOURCE_LOCK "varokey_wine_desktop")
    math(EXPR com "${com} + 1")
endforeach()
add_dependencies(varokey_window_test_programs korvadll_faults ${VAROKEY_STICK_HOST})
