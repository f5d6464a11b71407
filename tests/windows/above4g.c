/* Runs a Windows program under Wine with the address space below 4 GiB
 * taken, as Windows lays out a 64-bit program that asks for high-entropy
 * ASLR: its heap, stacks and DLLs then lie above 4 GiB, and a pointer that
 * passes through a 32-bit integer (a long, on Windows) loses its top half and
 * crashes, as it would on Windows. Under Wine, without this, everything lies
 * low and such a pointer survives.
 *
 *   above4g.exe [-v] PROGRAM [ARGUMENT...]
 *
 * Starts PROGRAM suspended, reserves every free range of it below 4 GiB,
 * resumes it and returns its exit code. PROGRAM may be a Linux path (Wine's
 * drive Z:). -v says how much was reserved. The program ends when this one
 * does (a job object), so a test that kills the launcher ends the program;
 * the program's own children do not. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#define GRANULE 0x10000ull /* Windows' allocation granularity */
#define LIMIT 0x100000000ull

/* Appends one argument to a command line, quoted as the C runtime's parser
 * reads it back (backslashes doubled before a quote). */
static void append_argument(wchar_t *line, size_t *at, const wchar_t *argument)
{
    const int plain = *argument && !wcspbrk(argument, L" \t\n\v\"");
    if (*at)
        line[(*at)++] = L' ';
    if (plain) {
        while (*argument)
            line[(*at)++] = *argument++;
        return;
    }
    line[(*at)++] = L'"';
    for (;; ++argument) {
        size_t backslashes = 0;
        while (*argument == L'\\') {
            ++backslashes;
            ++argument;
        }
        if (!*argument) {
            while (backslashes--) {
                line[(*at)++] = L'\\';
                line[(*at)++] = L'\\';
            }
            break;
        }
        if (*argument == L'"')
            backslashes = backslashes * 2 + 1;
        while (backslashes--)
            line[(*at)++] = L'\\';
        line[(*at)++] = *argument;
    }
    line[(*at)++] = L'"';
}

/* A Linux path as Windows programs under Wine see it. */
static wchar_t *windows_path(const wchar_t *path)
{
    wchar_t *result = malloc((wcslen(path) + 3) * sizeof(wchar_t));
    size_t at = 0;
    if (!result)
        return NULL;
    if (path[0] == L'/') {
        result[at++] = L'Z';
        result[at++] = L':';
    }
    for (; *path; ++path)
        result[at++] = *path == L'/' ? L'\\' : *path;
    result[at] = 0;
    return result;
}

static int reserve(HANDLE process, unsigned long long base, unsigned long long size)
{
    return VirtualAllocEx(process, (void *)(ULONG_PTR)base, (SIZE_T)size, MEM_RESERVE,
                          PAGE_NOACCESS) != NULL;
}

/* Reserves every free range below 4 GiB; gives the bytes reserved. A range
 * Wine refuses whole (it keeps some areas for itself) is taken a granule at
 * a time. */
static unsigned long long reserve_low(HANDLE process)
{
    unsigned long long total = 0;
    unsigned long long address = GRANULE;
    while (address < LIMIT) {
        MEMORY_BASIC_INFORMATION info;
        if (!VirtualQueryEx(process, (void *)(ULONG_PTR)address, &info, sizeof info))
            break;
        const unsigned long long start = (ULONG_PTR)info.BaseAddress;
        unsigned long long end = start + info.RegionSize;
        if (end > LIMIT)
            end = LIMIT;
        if (info.State == MEM_FREE) {
            const unsigned long long first = (start + GRANULE - 1) & ~(GRANULE - 1);
            const unsigned long long last = end & ~(GRANULE - 1);
            if (first < last && reserve(process, first, last - first)) {
                total += last - first;
            } else {
                for (unsigned long long at = first; at < last; at += GRANULE)
                    if (reserve(process, at, GRANULE))
                        total += GRANULE;
            }
        }
        if (end <= address)
            break;
        address = end;
    }
    return total;
}

int wmain(int argc, wchar_t **argv)
{
    int first = 1;
    int verbose = 0;
    if (argc > 1 && wcscmp(argv[1], L"-v") == 0) {
        verbose = 1;
        ++first;
    }
    if (first >= argc) {
        fputs("usage: above4g.exe [-v] PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }

    size_t length = 1;
    for (int i = first; i < argc; ++i)
        length += 2 * wcslen(argv[i]) + 6;
    wchar_t *line = malloc(length * sizeof(wchar_t));
    wchar_t *program = windows_path(argv[first]);
    if (!line || !program) {
        fputs("above4g: out of memory\n", stderr);
        return 2;
    }
    size_t at = 0;
    append_argument(line, &at, program);
    for (int i = first + 1; i < argc; ++i)
        append_argument(line, &at, argv[i]);
    line[at] = 0;

    STARTUPINFOW startup = {.cb = sizeof startup};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child;
    if (!CreateProcessW(program, line, NULL, NULL, TRUE, CREATE_SUSPENDED, NULL, NULL, &startup,
                        &child)) {
        fprintf(stderr, "above4g: cannot start %ls (error %lu)\n", program, GetLastError());
        return 2;
    }

    HANDLE job = CreateJobObjectW(NULL, NULL);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {0};
    /* The program's own children stay out of it: an uninstaller that starts
     * its copy and ends must leave the copy running. */
    limits.BasicLimitInformation.LimitFlags =
            JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
    if (job)
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    if (!job || !AssignProcessToJobObject(job, child.hProcess))
        fputs("above4g: no job object: the program may outlive this launcher\n", stderr);

    const unsigned long long reserved = reserve_low(child.hProcess);
    if (verbose)
        fprintf(stderr, "above4g: reserved %llu MiB below 4 GiB\n", reserved >> 20);
    if (reserved < (LIMIT >> 1)) {
        /* Less than half of it: the layout would not be Windows'. */
        fprintf(stderr, "above4g: only %llu MiB below 4 GiB could be reserved\n", reserved >> 20);
        TerminateProcess(child.hProcess, 3);
        return 3;
    }

    ResumeThread(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    /* Wine hands on only the low byte of an exit code: an exception's code
     * would read as a small number. */
    if (code >= 0xC0000000u)
        fprintf(stderr, "above4g: %ls ended by exception 0x%08lx\n", program, code);
    return (int)code;
}
