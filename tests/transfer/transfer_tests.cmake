# The transfer tests' sources: one list for the Linux build (tests/transfer) and for the
# Windows build's tests under Wine (tests/windows), so that both run the same tests.
set(VAROKEY_TRANSFER_TEST_SOURCES
    answer_books_test.cpp      # the books of sends and answers alone
    fault_runs_test.cpp        # whole runs under faults, judged by the virtual boot loader
    codec_test.cpp
    crc32_test.cpp
    timer_test.cpp
    update_run_failure_test.cpp
    update_run_test.cpp
    expected_packets.cpp
    fault_schedule.cpp
    output_recorder.cpp
    run_expectations.cpp
    scripted_boot_loader.cpp)
list(TRANSFORM VAROKEY_TRANSFER_TEST_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
