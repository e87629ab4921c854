/* KORVADLL.DLL stand-in: the stick maker's two calls, with the C calling convention and
 * the maker's exported names, answered by the virtual stick running on the build machine.
 * It reaches the virtual stick's control channel over loopback TCP at the address named by
 * VAROKEY_STANDIN_CONTROL ("127.0.0.1:47110"), one request line and one answer line per
 * call, as the virtual stick's Linux library does over its socket. With no address, or
 * nothing answering there, both calls fail, as the maker's library does with no stick.
 * When VAROKEY_STANDIN_LOADED_BY names a file, the DLL appends to it the path of the
 * program that loaded it, so that a test sees which process runs it. */

#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdlib.h>
#include <string.h>

#define STICK_INFO_SIZE 100
#define ANSWER_TIMEOUT_MS 3000

/* The answer line without its newline into `answer`; 0 when there is none. */
static int ask(const char* request, char* answer, int size)
{
    char address[128];
    DWORD length = GetEnvironmentVariableA("VAROKEY_STANDIN_CONTROL", address, sizeof address);
    if (length == 0 || length >= sizeof address)
        return 0;
    char* colon = strrchr(address, ':');
    if (!colon)
        return 0;
    *colon = '\0';

    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return 0;
    int got = 0;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    struct sockaddr_in peer;
    memset(&peer, 0, sizeof peer);
    peer.sin_family = AF_INET;
    peer.sin_port = htons((u_short)atoi(colon + 1));
    if (s != INVALID_SOCKET && inet_pton(AF_INET, address, &peer.sin_addr) == 1) {
        DWORD timeout = ANSWER_TIMEOUT_MS;
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char*)&timeout, sizeof timeout);
        if (connect(s, (struct sockaddr*)&peer, sizeof peer) == 0 &&
            send(s, request, (int)strlen(request), 0) == (int)strlen(request)) {
            while (got < size - 1) {
                int n = recv(s, answer + got, size - 1 - got, 0);
                if (n <= 0)
                    break;
                got += n;
                answer[got] = '\0';
                char* newline = strchr(answer, '\n');
                if (newline) {
                    *newline = '\0';
                    closesocket(s);
                    WSACleanup();
                    return 1;
                }
            }
        }
    }
    if (s != INVALID_SOCKET)
        closesocket(s);
    WSACleanup();
    return 0;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reserved;
    char file[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("VAROKEY_STANDIN_LOADED_BY", file, sizeof file);
    if (reason != DLL_PROCESS_ATTACH || length == 0 || length >= sizeof file)
        return TRUE;
    char program[MAX_PATH + 2];
    DWORD written = GetModuleFileNameA(NULL, program, MAX_PATH);
    if (written == 0 || written >= MAX_PATH)
        return TRUE;
    program[written++] = '\n';
    HANDLE out = CreateFileA(file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (out != INVALID_HANDLE_VALUE) {
        DWORD done = 0;
        WriteFile(out, program, written, &done, NULL);
        CloseHandle(out);
    }
    return TRUE;
}

int __cdecl standinGetSerialNumber(char* info)
{
    char answer[256] = {0};
    if (!info || !ask("IDENTIFY\n", answer, sizeof answer) || strncmp(answer, "OK ", 3) != 0)
        return 1;
    const char* text = answer + 3;
    size_t length = strlen(text);
    /* The caller's buffer is 100 bytes and has no size argument: never write past it. */
    if (length == 0 || length >= STICK_INFO_SIZE)
        return 1;
    memcpy(info, text, length + 1);
    return 0;
}

int __cdecl standinInitSwDownLoad(void)
{
    char answer[256] = {0};
    return ask("DOWNLOAD\n", answer, sizeof answer) && strcmp(answer, "OK") == 0 ? 0 : 1;
}
