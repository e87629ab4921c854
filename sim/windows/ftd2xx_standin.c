/* FTD2XX.DLL stand-in: the D2XX functions the d2xx backend calls, with FTDI's calling
 * convention (__stdcall) and FTDI's undecorated names, over COM ports, so that under Wine
 * they reach the virtual stick's pseudo-terminal as the COM backend does.
 *
 *   VAROKEY_STANDIN_FTDI_DEVICES  the converters, in FTDI's numbering:
 *                                 "SERIAL=COMn,SERIAL=COMn"; none when it is not set
 *   VAROKEY_STANDIN_FTDI_LATENCY  the latency timer each converter has at open (16 ms)
 *   VAROKEY_STANDIN_FTDI_LOG      a file each converter setting is appended to, one line
 *                                 each, and at close what the converter is left with
 *
 * Each converter holds what comes in from the line as an FTDI chip does: the bytes reach
 * the computer when its latency timer runs out after the first of them came, at once when
 * the event character comes (where it is enabled), or when a USB packet's worth (62 bytes)
 * has gathered. So a program that leaves the timer at 16 ms waits that long for each short
 * answer, as it would on a real converter.
 *
 * Status codes are D2XX's: 0 FT_OK, 1 FT_INVALID_HANDLE, 2 FT_DEVICE_NOT_FOUND,
 * 3 FT_DEVICE_NOT_OPENED, 4 FT_IO_ERROR, 6 FT_INVALID_PARAMETER. */

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define FT_OK 0
#define FT_INVALID_HANDLE 1
#define FT_DEVICE_NOT_FOUND 2
#define FT_DEVICE_NOT_OPENED 3
#define FT_IO_ERROR 4
#define FT_INVALID_PARAMETER 6

#define OPEN_BY_SERIAL_NUMBER 1
#define PURGE_RX 1
#define PURGE_TX 2
#define FLOW_RTS_CTS 0x0100
#define FLOW_DTR_DSR 0x0200
#define FLOW_XON_XOFF 0x0400
#define DEVICE_232R 5
#define FTDI_VID_PID 0x04036001
#define FLAG_OPENED 1

#define MAX_DEVICES 8
#define PACKET_PAYLOAD 62
#define QUEUE_SIZE 4096

typedef ULONG FT_STATUS;

/* One SERIAL=COMn entry. devices() checks both lengths, and the later strcpy calls rely on that. */
struct Device {
    char serial[17];  /* FTDI's serial numbers have at most 16 characters */
    char port[32];
};

struct Converter {
    HANDLE com;
    char serial[17];
    char port[32];
    DWORD readTimeoutMs;  /* 0: wait for ever, as D2XX does */
    UCHAR latency;
    UCHAR eventChar;
    UCHAR eventEnabled;
    /* What the chip holds from the line, since when; and what it has sent to the
     * computer, in the library's queue. */
    unsigned char chip[QUEUE_SIZE];
    DWORD chipCount;
    double chipSince;
    unsigned char host[QUEUE_SIZE];
    DWORD hostCount;
    DWORD lineWait;  /* the read time-out the COM port has now; MAXDWORD: not set yet */
};

/* NULL marks a free slot. A handle is valid only while it stands in this table. */
static struct Converter* openConverters[MAX_DEVICES];

/* Milliseconds on a monotonic clock. */
static double nowMs(void)
{
    static LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return (double)counter.QuadPart * 1000.0 / (double)frequency.QuadPart;
}

/* The converters the environment names; their number. */
static int devices(struct Device* list)
{
    char text[512];
    DWORD length = GetEnvironmentVariableA("VAROKEY_STANDIN_FTDI_DEVICES", text, sizeof text);
    /* 0 means unset or empty, and a value of the buffer's size or more means the text did not fit;
       both count as no converters. */
    if (length == 0 || length >= sizeof text)
        return 0;
    int count = 0;
    for (char* item = strtok(text, ","); item && count < MAX_DEVICES; item = strtok(NULL, ",")) {
        char* equals = strchr(item, '=');
        /* A malformed entry is skipped and takes no number: "A=COM3,B,C=COM5" makes A device 0 and
           C device 1. */
        if (!equals || equals == item || equals - item > 16 || strlen(equals + 1) >= 32)
            continue;
        /* The zeroes also terminate the serial number, which memcpy copies without an end. */
        memset(&list[count], 0, sizeof list[count]);
        memcpy(list[count].serial, item, (size_t)(equals - item));
        strcpy(list[count].port, equals + 1);
        ++count;
    }
    return count;
}

/* The format may use up to two unsigned values; callers with one pass 0 for the other. The file is
   opened and closed for each line, so earlier lines survive a crash of the program. A log that
   cannot be opened is ignored and changes no status. */
static void record(const char* format, unsigned a, unsigned b)
{
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("VAROKEY_STANDIN_FTDI_LOG", path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return;
    FILE* file = fopen(path, "a");
    if (!file)
        return;
    fprintf(file, format, a, b);
    fputc('\n', file);
    fclose(file);
}

/* Compares addresses without following the handle, so a value that is not in the table is turned
   away before it is used as a pointer. */
static struct Converter* converterOf(void* handle)
{
    for (int i = 0; i < MAX_DEVICES; ++i) {
        if (handle && openConverters[i] == handle)
            return openConverters[i];
    }
    return NULL;
}

/* Goes by serial number because the device list is rebuilt from the environment on each call and
   has no link to the open converters. */
static int isOpen(const char* serial)
{
    for (int i = 0; i < MAX_DEVICES; ++i) {
        if (openConverters[i] && strcmp(openConverters[i]->serial, serial) == 0)
            return 1;
    }
    return 0;
}

static FT_STATUS openDevice(const struct Device* device, void** handle)
{
    if (!handle)
        return FT_INVALID_PARAMETER;
    if (isOpen(device->serial))
        return FT_DEVICE_NOT_OPENED;  /* D2XX opens a converter once */
    char path[48];
    snprintf(path, sizeof path, "\\\\.\\%s", device->port);
    HANDLE com = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (com == INVALID_HANDLE_VALUE)
        return FT_DEVICE_NOT_OPENED;
    int slot = 0;
    while (slot < MAX_DEVICES && openConverters[slot])
        ++slot;
    struct Converter* converter = slot < MAX_DEVICES ? calloc(1, sizeof *converter) : NULL;
    if (!converter) {
        CloseHandle(com);
        return FT_DEVICE_NOT_OPENED;
    }
    converter->com = com;
    converter->lineWait = MAXDWORD;
    strcpy(converter->serial, device->serial);
    strcpy(converter->port, device->port);
    char latency[8];
    DWORD length = GetEnvironmentVariableA("VAROKEY_STANDIN_FTDI_LATENCY", latency, sizeof latency);
    converter->latency = length && length < sizeof latency ? (UCHAR)atoi(latency) : 16;
    openConverters[slot] = converter;
    *handle = converter;
    return FT_OK;
}

/* Numbers count the valid entries from 0, in the order the environment names them. */
FT_STATUS WINAPI FT_Open(int deviceNumber, void** handle)
{
    struct Device list[MAX_DEVICES];
    const int count = devices(list);
    if (deviceNumber < 0 || deviceNumber >= count)
        return FT_DEVICE_NOT_FOUND;
    return openDevice(&list[deviceNumber], handle);
}

FT_STATUS WINAPI FT_OpenEx(void* argument, DWORD flags, void** handle)
{
    /* The argument is a string only under this flag, so the flag is tested before the cast below. */
    if (flags != OPEN_BY_SERIAL_NUMBER || !argument)
        return FT_INVALID_PARAMETER;  /* by description or location: not offered here */
    struct Device list[MAX_DEVICES];
    const int count = devices(list);
    for (int i = 0; i < count; ++i) {
        /* If a serial number is listed twice, the first entry wins. */
        if (strcmp(list[i].serial, (const char*)argument) == 0)
            return openDevice(&list[i], handle);
    }
    return FT_DEVICE_NOT_FOUND;
}

FT_STATUS WINAPI FT_Close(void* handle)
{
    struct Converter* converter = converterOf(handle);
    if (!converter)
        return FT_INVALID_HANDLE;
    /* The final settings have to be logged before the converter is freed. */
    record("close latency %u", converter->latency, 0);
    record("close event 0x%02x %u", converter->eventChar, converter->eventEnabled);
    CloseHandle(converter->com);
    /* Clearing the slot makes later calls with this handle return FT_INVALID_HANDLE. */
    for (int i = 0; i < MAX_DEVICES; ++i) {
        if (openConverters[i] == converter)
            openConverters[i] = NULL;
    }
    free(converter);
    return FT_OK;
}

/* Takes what the line brought into the chip, waiting up to `waitMs` for a first byte when
 * none is there. FALSE when the COM port failed. */
static BOOL fromLine(struct Converter* converter, DWORD waitMs)
{
    DWORD room = QUEUE_SIZE - converter->chipCount;
    DWORD got = 0;
    if (!room)
        return TRUE;
    if (waitMs != converter->lineWait) {
        COMMTIMEOUTS timeouts = {0};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        if (waitMs) {
            timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
            timeouts.ReadTotalTimeoutConstant = waitMs;
        }
        if (!SetCommTimeouts(converter->com, &timeouts))
            return FALSE;
        converter->lineWait = waitMs;
    }
    /* A wait asks for one byte: Wine's COM port returns a larger read only at the end of
     * its time-out, not with the first byte as Windows does for these time-outs. */
    if (!ReadFile(converter->com, converter->chip + converter->chipCount, waitMs ? 1 : room, &got,
                  NULL))
        return FALSE;
    if (got && !converter->chipCount)
        converter->chipSince = nowMs();
    converter->chipCount += got;
    return TRUE;
}

/* The chip sends what it holds up to the last event character, whole packets' worth, or
 * everything once its latency timer has run out; the timer starts again with what is
 * left. */
static void chipSends(struct Converter* converter)
{
    DWORD send = 0;
    if (!converter->chipCount)
        return;
    if (converter->eventEnabled) {
        for (DWORD i = converter->chipCount; i > 0; --i) {
            if (converter->chip[i - 1] == converter->eventChar) {
                send = i;
                break;
            }
        }
    }
    if (converter->chipCount >= PACKET_PAYLOAD && send < converter->chipCount / PACKET_PAYLOAD * PACKET_PAYLOAD)
        send = converter->chipCount / PACKET_PAYLOAD * PACKET_PAYLOAD;
    if (nowMs() - converter->chipSince >= converter->latency)
        send = converter->chipCount;
    if (send > QUEUE_SIZE - converter->hostCount)
        send = QUEUE_SIZE - converter->hostCount;
    if (!send)
        return;
    memcpy(converter->host + converter->hostCount, converter->chip, send);
    converter->hostCount += send;
    memmove(converter->chip, converter->chip + send, converter->chipCount - send);
    converter->chipCount -= send;
    converter->chipSince = nowMs();
}

/* How long until the chip sends what it holds by its latency timer; `limit` when it holds
 * nothing. */
static DWORD untilTimer(const struct Converter* converter, DWORD limit)
{
    if (!converter->chipCount)
        return limit;
    const double left = converter->chipSince + converter->latency - nowMs();
    const DWORD wait = left <= 0 ? 0 : (DWORD)(left + 0.999);
    return wait < limit ? wait : limit;
}

/* D2XX's read: all the bytes asked for, or what came until the read time-out ran out. */
FT_STATUS WINAPI FT_Read(void* handle, void* buffer, DWORD bytesToRead, DWORD* bytesReturned)
{
    struct Converter* converter = converterOf(handle);
    if (!converter)
        return FT_INVALID_HANDLE;
    if (!buffer || !bytesReturned)
        return FT_INVALID_PARAMETER;
    *bytesReturned = 0;
    const double deadline = nowMs() + converter->readTimeoutMs;
    BOOL waited = FALSE;
    for (;;) {
        chipSends(converter);
        DWORD take = bytesToRead - *bytesReturned;
        if (take > converter->hostCount)
            take = converter->hostCount;
        memcpy((char*)buffer + *bytesReturned, converter->host, take);
        memmove(converter->host, converter->host + take, converter->hostCount - take);
        converter->hostCount -= take;
        *bytesReturned += take;
        if (*bytesReturned == bytesToRead)
            return FT_OK;
        /* Waits for the line or the chip's timer, whichever comes first; after the read
         * time-out the line is looked at once more. */
        DWORD limit = MAXDWORD - 1;
        if (converter->readTimeoutMs) {
            const double left = deadline - nowMs();
            if (left <= 0 && waited)
                return FT_OK;
            limit = left <= 0 ? 0 : (DWORD)(left + 0.999);
        }
        if (!fromLine(converter, untilTimer(converter, limit)))
            return FT_IO_ERROR;
        waited = TRUE;
    }
}

FT_STATUS WINAPI FT_Write(void* handle, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten)
{
    struct Converter* converter = converterOf(handle);
    if (!converter)
        return FT_INVALID_HANDLE;
    if (!buffer || !bytesWritten)
        return FT_INVALID_PARAMETER;
    DWORD written = 0;
    /* On failure *bytesWritten keeps the caller's value. */
    if (!WriteFile(converter->com, buffer, bytesToWrite, &written, NULL))
        return FT_IO_ERROR;
    *bytesWritten = written;
    return FT_OK;
}

/* Only checks the handle; buffers and line settings stay as they are. */
FT_STATUS WINAPI FT_ResetDevice(void* handle)
{
    return converterOf(handle) ? FT_OK : FT_INVALID_HANDLE;
}

/* Changes the COM port's line settings through `change`. */
static FT_STATUS changeLine(void* handle, void (*change)(DCB*, ULONG, ULONG, ULONG), ULONG a,
                            ULONG b, ULONG c)
{
    struct Converter* converter = converterOf(handle);
    if (!converter)
        return FT_INVALID_HANDLE;
    DCB line;
    memset(&line, 0, sizeof line);
    line.DCBlength = sizeof line;
    /* Reading the state first keeps the fields `change` leaves alone, so speed, data format and
       flow control can be set in any order. DCBlength must be filled in before this call. */
    if (!GetCommState(converter->com, &line))
        return FT_IO_ERROR;
    change(&line, a, b, c);
    return SetCommState(converter->com, &line) ? FT_OK : FT_IO_ERROR;
}

/* The unused parameters are there to fit the callback type of changeLine. */
static void setBaud(DCB* line, ULONG baud, ULONG unused1, ULONG unused2)
{
    (void)unused1;
    (void)unused2;
    line->BaudRate = baud;
}

/* D2XX's word length, stop bits and parity have Windows's own values. */
static void setData(DCB* line, ULONG wordLength, ULONG stopBits, ULONG parity)
{
    line->ByteSize = (BYTE)wordLength;
    line->StopBits = (BYTE)stopBits;
    line->Parity = (BYTE)parity;
    line->fParity = parity != NOPARITY;
}

/* Treats flow as a bit mask. With 0 no handshake is used, and RTS and DTR are then held on rather
   than off. */
static void setFlow(DCB* line, ULONG flow, ULONG xon, ULONG xoff)
{
    line->fOutxCtsFlow = (flow & FLOW_RTS_CTS) != 0;
    line->fRtsControl = (flow & FLOW_RTS_CTS) ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    line->fOutxDsrFlow = (flow & FLOW_DTR_DSR) != 0;
    line->fDtrControl = (flow & FLOW_DTR_DSR) ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
    line->fOutX = line->fInX = (flow & FLOW_XON_XOFF) != 0;
    line->XonChar = (char)xon;
    line->XoffChar = (char)xoff;
}

FT_STATUS WINAPI FT_SetBaudRate(void* handle, ULONG baudRate)
{
    /* Logged before the handle is checked, so the line shows the rate asked for, not one the port
       accepted. */
    record("baud %u", (unsigned)baudRate, 0);
    return changeLine(handle, setBaud, baudRate, 0, 0);
}

FT_STATUS WINAPI FT_SetDataCharacteristics(void* handle, UCHAR wordLength, UCHAR stopBits,
                                           UCHAR parity)
{
    /* A DCB could hold other sizes, but D2XX defines only these two. */
    if (wordLength != 7 && wordLength != 8)
        return FT_INVALID_PARAMETER;
    return changeLine(handle, setData, wordLength, stopBits, parity);
}

FT_STATUS WINAPI FT_SetFlowControl(void* handle, USHORT flowControl, UCHAR xon, UCHAR xoff)
{
    return changeLine(handle, setFlow, flowControl, xon, xoff);
}

FT_STATUS WINAPI FT_Purge(void* handle, ULONG mask)
{
    struct Converter* converter = converterOf(handle);
    if (!converter)
        return FT_INVALID_HANDLE;
    if (mask & PURGE_RX)
        converter->chipCount = converter->hostCount = 0;
    DWORD flags = ((mask & PURGE_RX) ? PURGE_RXCLEAR : 0) | ((mask & PURGE_TX) ? PURGE_TXCLEAR : 0);
    return !flags || PurgeComm(converter->com, flags) ? FT_OK : FT_IO_ERROR;
}

FT_STATUS WINAPI FT_SetTimeouts(void* handle, ULONG readTimeout, ULONG writeTimeout)
{
    (void)writeTimeout;
    struct Converter* converter = converterOf(handle);
    if (!converter)
        return FT_INVALID_HANDLE;
    /* Takes effect at the next FT_Read; the write time-out is ignored. */
    converter->readTimeoutMs = readTimeout;
    return FT_OK;
}

FT_STATUS WINAPI FT_GetLatencyTimer(void* handle, UCHAR* latency)
{
    struct Converter* converter = converterOf(handle);
    if (!converter)
        return FT_INVALID_HANDLE;
    if (!latency)
        return FT_INVALID_PARAMETER;
    *latency = converter->latency;
    return FT_OK;
}

FT_STATUS WINAPI FT_SetLatencyTimer(void* handle, UCHAR latency)
{
    struct Converter* converter = converterOf(handle);
    if (!converter)
        return FT_INVALID_HANDLE;
    if (latency < 2)
        return FT_INVALID_PARAMETER;  /* the chip takes 2 to 255 ms */
    /* Comes after the checks, so a refused value leaves no line in the log. */
    record("latency %u", latency, 0);
    converter->latency = latency;
    return FT_OK;
}

FT_STATUS WINAPI FT_SetChars(void* handle, UCHAR eventChar, UCHAR eventEnabled, UCHAR errorChar,
                             UCHAR errorEnabled)
{
    (void)errorChar;
    (void)errorEnabled;
    struct Converter* converter = converterOf(handle);
    if (!converter)
        return FT_INVALID_HANDLE;
    record("event 0x%02x %u", eventChar, eventEnabled);
    /* Kept for the log line at close; FT_Read does not look at the event character. */
    converter->eventChar = eventChar;
    converter->eventEnabled = eventEnabled;
    return FT_OK;
}

/* The COM number of the converter's port, as FTDI's combined driver reports it. */
FT_STATUS WINAPI FT_GetComPortNumber(void* handle, LONG* comPortNumber)
{
    struct Converter* converter = converterOf(handle);
    if (!converter)
        return FT_INVALID_HANDLE;
    if (!comPortNumber)
        return FT_INVALID_PARAMETER;
    *comPortNumber = _strnicmp(converter->port, "COM", 3) == 0 ? atol(converter->port + 3) : -1;
    return FT_OK;
}

/* Counts open converters too. Indexes from 0 to the count less one are valid for
   FT_GetDeviceInfoDetail as long as the environment stays the same. */
FT_STATUS WINAPI FT_CreateDeviceInfoList(DWORD* count)
{
    struct Device list[MAX_DEVICES];
    if (!count)
        return FT_INVALID_PARAMETER;
    *count = (DWORD)devices(list);
    return FT_OK;
}

FT_STATUS WINAPI FT_GetDeviceInfoDetail(DWORD index, DWORD* flags, DWORD* type, DWORD* id,
                                        DWORD* location, void* serialNumber, void* description,
                                        void** handle)
{
    struct Device list[MAX_DEVICES];
    if (index >= (DWORD)devices(list))
        return FT_DEVICE_NOT_FOUND;
    const struct Device* device = &list[index];
    /* Each output is optional and skipped when NULL. */
    if (flags)
        *flags = isOpen(device->serial) ? FLAG_OPENED : 0;
    if (type)
        *type = DEVICE_232R;
    if (id)
        *id = FTDI_VID_PID;
    /* Differs for each converter: index 0 gives 0x11, index 1 gives 0x12. */
    if (location)
        *location = 0x11 + index;
    /* Needs room for up to 17 bytes with the terminator; the description below takes 16. */
    if (serialNumber)
        strcpy((char*)serialNumber, device->serial);
    if (description)
        strcpy((char*)description, "FT232R USB UART");
    /* NULL even for an open converter; only FLAG_OPENED tells that it is in use. */
    if (handle)
        *handle = NULL;
    return FT_OK;
}
