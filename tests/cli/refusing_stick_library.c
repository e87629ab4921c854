/* A stick library whose stick is attached and newer than the embedded firmware, but
 * cannot be switched into download mode. */
#include <string.h>

int getSerialNumber(char* info)
{
    /* Head (9), SnrLead (1), StickSnr (10), StickFw (8), then the zero byte. */
    strcpy(info, "VARO-KEY-#0123456789 FW-0113");
    return 0;
}

int initSwDownLoad(void)
{
    return 1;
}
