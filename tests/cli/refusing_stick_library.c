/* Stand-ins for the stick maker's library.
 * Default: a stick is attached and newer than the embedded firmware, but cannot be
 * switched into download mode.
 * NO_STICK: no stick is found; a switch into download mode, which must then never be
 * asked for, leaves the file named by CLI_TEST_SWITCH_MARKER. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int getSerialNumber(char* info)
{
#ifdef NO_STICK
    (void)info;
    return -1;
#else
    /* Head (9), SnrLead (1), StickSnr (10), StickFw (8), then the zero byte. */
    strcpy(info, "VARO-KEY-#0123456789 FW-0113");
    return 0;
#endif
}

int initSwDownLoad(void)
{
#ifdef NO_STICK
    const char* marker = getenv("CLI_TEST_SWITCH_MARKER");
    if (marker) {
        FILE* file = fopen(marker, "w");
        if (file)
            fclose(file);
    }
    return 0;
#else
    return 1;
#endif
}
