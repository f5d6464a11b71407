/* What above4g.exe is for, shown on a pointer of its own:
 *   pointer_width.exe heap    0 when the heap and a fresh allocation lie
 *                             above 4 GiB, 1 otherwise (the first thread's
 *                             stack is made with the process, before the
 *                             launcher can take the low space: it stays low)
 *   pointer_width.exe narrow  reads a heap value through a pointer that
 *                             passed through a long: under above4g.exe it
 *                             crashes (0xc0000005), as on Windows
 *   pointer_width.exe wide    the same through an intptr_t: reads it */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int above(const void *pointer, const char *what)
{
    const int high = (uintptr_t)pointer >= 0x100000000ull;
    printf("%s at %p%s\n", what, pointer, high ? "" : ": below 4 GiB");
    return high;
}

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    volatile int *value = malloc(sizeof *value);
    if (!value)
        return 2;
    *value = 42;
    if (strcmp(mode, "heap") == 0) {
        void *fresh = VirtualAlloc(NULL, 1 << 20, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        const int ok = above((const void *)value, "malloc") & above(fresh, "VirtualAlloc")
                       & above(HeapAlloc(GetProcessHeap(), 0, 64), "HeapAlloc");
        return ok ? 0 : 1;
    }
    volatile intptr_t wide = (intptr_t)value;
    /* As QScintilla's SendScintilla() hands back a pointer: a long is 32
     * bits on Windows. The cast goes through an integer first, so the
     * compiler sees no narrowing of a pointer. */
    volatile long narrow = (long)wide;
    volatile int *back = strcmp(mode, "narrow") == 0 ? (volatile int *)(intptr_t)narrow
                                                     : (volatile int *)wide;
    printf("read %d through %p\n", *back, (void *)back);
    fflush(stdout);
    return *back == 42 ? 0 : 1;
}
