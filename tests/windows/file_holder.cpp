// Holds a file for a moment, as a virus scanner, an indexer or a backup tool
// would: file_holder <path> <milliseconds> open|lock. "open" opens it sharing
// nothing; "lock" opens it sharing everything and locks its whole length.
// Writes "held" to standard output once it holds the file, then lets go.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const bool lock = std::strcmp(argv[3], "lock") == 0;
    const HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE,
                                    lock ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                                         : 0,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    OVERLAPPED whole{};
    if (lock && !LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                            MAXDWORD, MAXDWORD, &whole))
        return 4;
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    Sleep(DWORD(std::atoi(argv[2])));
    if (lock)
        UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(file);
    return 0;
}
