/* A stand-in for the stick maker's library, built in several variants by the tests. Each
 * variant is chosen with one compile definition:
 *   FAKE_FORM_FULL      the 28-character text, answers 0
 *   FAKE_FORM_SHORT     the 20-character text, answers 0
 *   FAKE_RESULT=n       answers n to both calls and writes nothing
 *   FAKE_NO_ZERO        fills all 100 bytes with no zero byte, answers 0
 *   FAKE_ONLY_GET       exports getSerialNumber but not initSwDownLoad
 *   FAKE_UNDERSCORE     exports only the Windows names _getSerialNumber, _initSwDownLoad
 *   FAKE_OVERLONG       writes the full text and then 4000 more bytes, answers 0
 *   FAKE_HANG_GET       getSerialNumber never returns
 *   FAKE_HANG_INIT      the full text; initSwDownLoad never returns
 *   FAKE_SLOW_INIT      the full text; initSwDownLoad takes FAKE_STICK_INIT_MS ms, answers 0
 *   FAKE_SEGV_GET       getSerialNumber dies of SIGSEGV
 *   FAKE_ABORT_GET      getSerialNumber calls abort()
 *   FAKE_OVERRUN_GET    getSerialNumber writes 70,000 bytes into the record
 *   FAKE_UNDERRUN_GET   getSerialNumber writes 16 bytes before the record
 *   FAKE_SEGV_INIT      the full text; initSwDownLoad dies of SIGSEGV
 *   FAKE_FORK_SEGV_GET  getSerialNumber forks a child that keeps the helper's pipe open
 *                       for 10 s, then dies of SIGSEGV
 *   FAKE_CHATTY_GET     the full text, after printing 64 MiB on standard error and output:
 *                       lines with escape sequences, and one line far too long
 * The library runs in the program's helper process, so every variant counts its calls in
 * the file that FAKE_STICK_CALLS names: one 'g' per getSerialNumber, one 'i' per
 * initSwDownLoad, written when the call begins. */

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "fake_stick_text.h"

#define EXPORT __attribute__((visibility("default")))

static void count(char call)
{
    const char* file = getenv("FAKE_STICK_CALLS");
    if (!file)
        return;
    int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (write(fd, &call, 1) != 1) {
        /* a count that cannot be written shows as a missing call */
    }
    close(fd);
}

__attribute__((unused)) static void sleepMs(long ms)
{
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

static int fill(char* info)
{
    count('g');
#if defined(FAKE_FORM_FULL) || defined(FAKE_ONLY_GET) || defined(FAKE_UNDERSCORE) ||          \
    defined(FAKE_HANG_INIT) || defined(FAKE_SLOW_INIT) || defined(FAKE_SEGV_INIT)
    /* Head (9), SnrLead, StickSnr (10), StickFw (8), zero byte at 28. */
    memcpy(info, FAKE_STICK_TEXT, sizeof FAKE_STICK_TEXT);
    return 0;
#elif defined(FAKE_FORM_SHORT)
    memcpy(info, "KORVA-001S1234567890", 21);
    return 0;
#elif defined(FAKE_OVERLONG)
    /* A library that trusts a buffer size of its own, far beyond the 100 bytes. */
    memcpy(info, FAKE_STICK_TEXT, sizeof FAKE_STICK_TEXT);
    memset(info + 29, 'O', 4000);
    return 0;
#elif defined(FAKE_CHATTY_GET)
    static char block[1 << 20];
    memset(block, 'x', sizeof block);
    for (int i = 0; i < 100000; ++i)
        fprintf(i % 2 ? stdout : stderr, "\x1b[2Jline %d of the library\r\n", i);
    fflush(stdout);
    for (int i = 0; i < 64; ++i)
        if (write(i % 2 ? 1 : 2, block, sizeof block) < 0) {
            /* a full pipe: the program reads in measure */
        }
    memcpy(info, FAKE_STICK_TEXT, sizeof FAKE_STICK_TEXT);
    return 0;
#elif defined(FAKE_NO_ZERO)
    memset(info, 'N', 100);
    return 0;
#elif defined(FAKE_RESULT)
    (void)info;
    return FAKE_RESULT;
#elif defined(FAKE_HANG_GET)
    (void)info;
    for (;;)
        pause();
    return 0;
#elif defined(FAKE_SEGV_GET)
    (void)info;
    raise(SIGSEGV);
    return 0;
#elif defined(FAKE_FORK_SEGV_GET)
    (void)info;
    if (fork() == 0) {
        sleepMs(10000);
        _exit(0);
    }
    raise(SIGSEGV);
    return 0;
#elif defined(FAKE_ABORT_GET)
    (void)info;
    abort();
    return 0;
#elif defined(FAKE_OVERRUN_GET)
    memset(info, 'O', 70000);
    return 0;
#elif defined(FAKE_UNDERRUN_GET)
    memset(info - 16, 'U', 16);
    return 0;
#else
#error "choose a variant"
#endif
}

__attribute__((unused)) static int switchToDownload(void)
{
    count('i');
#if defined(FAKE_RESULT)
    return FAKE_RESULT;
#elif defined(FAKE_HANG_INIT)
    for (;;)
        pause();
    return 0;
#elif defined(FAKE_SLOW_INIT)
    const char* ms = getenv("FAKE_STICK_INIT_MS");
    sleepMs(ms ? atol(ms) : 1000);
    return 0;
#elif defined(FAKE_SEGV_INIT)
    raise(SIGSEGV);
    return 0;
#else
    return 0;
#endif
}

#ifdef FAKE_UNDERSCORE
EXPORT int _getSerialNumber(char* info) { return fill(info); }
EXPORT int _initSwDownLoad(void) { return switchToDownload(); }
#else
EXPORT int getSerialNumber(char* info) { return fill(info); }
#ifndef FAKE_ONLY_GET
EXPORT int initSwDownLoad(void) { return switchToDownload(); }
#endif
#endif
