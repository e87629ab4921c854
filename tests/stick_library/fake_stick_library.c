/* A stand-in for the stick maker's library, built in several variants by the tests. Each
 * variant is chosen with one compile definition:
 *   FAKE_FORM_FULL      the 28-character text, answers 0
 *   FAKE_FORM_SHORT     the 20-character text, answers 0
 *   FAKE_RESULT=n       answers n to both calls and writes nothing
 *   FAKE_NO_ZERO        fills all 100 bytes with no zero byte, answers 0
 *   FAKE_ONLY_GET       exports getSerialNumber but not initSwDownLoad
 *   FAKE_UNDERSCORE     exports only the Windows names _getSerialNumber, _initSwDownLoad
 *   FAKE_OVERLONG       writes the full text and then 4000 more bytes, answers 0
 * Every variant counts its calls, readable through fake_CallCount(). */

#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static int getCalls;
static int initCalls;

EXPORT int fake_CallCount(int which)
{
    return which == 0 ? getCalls : initCalls;
}

static int fill(char* info)
{
    ++getCalls;
#if defined(FAKE_FORM_FULL) || defined(FAKE_ONLY_GET) || defined(FAKE_UNDERSCORE)
    /* Head (9), SnrLead, StickSnr (10), StickFw (8), zero byte at 28. */
    memcpy(info, "KORVA-001S1234567890 FW-0111", 29);
    return 0;
#elif defined(FAKE_FORM_SHORT)
    memcpy(info, "KORVA-001S1234567890", 21);
    return 0;
#elif defined(FAKE_OVERLONG)
    /* A library that trusts a buffer size of its own, far beyond the 100 bytes. */
    memcpy(info, "KORVA-001S1234567890 FW-0111", 29);
    memset(info + 29, 'O', 4000);
    return 0;
#elif defined(FAKE_NO_ZERO)
    memset(info, 'N', 100);
    return 0;
#elif defined(FAKE_RESULT)
    (void)info;
    return FAKE_RESULT;
#else
#error "choose a variant"
#endif
}

__attribute__((unused)) static int switchToDownload(void)
{
    ++initCalls;
#ifdef FAKE_RESULT
    return FAKE_RESULT;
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
