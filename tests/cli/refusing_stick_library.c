/* Stand-ins for the stick maker's library.
 * Default: a stick is attached and newer than the embedded firmware, but cannot be
 * switched into download mode.
 * NO_STICK: no stick is found; a switch into download mode, which must then never be
 * asked for, leaves the file named by CLI_TEST_SWITCH_MARKER.
 * OTHER_STICK: the stick 0123456789 with FW-0111 switches into download mode; from then
 * on another stick answers, 9999999999 with FW-0112, as when a second adapter's stick is
 * found after the update. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef OTHER_STICK
static int switched = 0;
#endif

int getSerialNumber(char* info)
{
#if defined(NO_STICK)
    (void)info;
    return -1;
#elif defined(OTHER_STICK)
    strcpy(info, switched ? "VARO-KEY-#9999999999 FW-0112" : "VARO-KEY-#0123456789 FW-0111");
    return 0;
#else
    /* Head (9), SnrLead (1), StickSnr (10), StickFw (8), then the zero byte. */
    strcpy(info, "VARO-KEY-#0123456789 FW-0113");
    return 0;
#endif
}

int initSwDownLoad(void)
{
#if defined(NO_STICK)
    const char* marker = getenv("CLI_TEST_SWITCH_MARKER");
    if (marker) {
        FILE* file = fopen(marker, "w");
        if (file)
            fclose(file);
    }
    return 0;
#elif defined(OTHER_STICK)
    switched = 1;
    return 0;
#else
    return 1;
#endif
}
