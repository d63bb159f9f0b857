/* libplist's bare parse of a property-list file: parse and free, nothing else. The yardstick for the
 * catalogue comparison (bench/compare_catalogue).
 *
 *   plist_bare_parse FILE [REPEATS]    prints the best time of REPEATS runs in seconds
 */
#include <plist/plist.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now(void)
{
    struct timespec ts;
    /* The monotonic clock does not jump when the system time is set, so differences between two
       readings hold. */
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: plist_bare_parse FILE [REPEATS]\n");
        return 2;
    }
    /* A missing, non-numeric, zero or negative REPEATS gives 5 runs. */
    const int repeats = argc > 2 && atoi(argv[2]) > 0 ? atoi(argv[2]) : 5;
    FILE* f = fopen(argv[1], "rb");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    /* An empty file still asks for one byte, since malloc(0) may return null, which the next line
       takes as a failure. */
    char* data = malloc(size > 0 ? (size_t)size : 1);
    if (!data || fread(data, 1, (size_t)size, f) != (size_t)size) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    fclose(f);
    /* The size is tested first so that memcmp stays inside the buffer; data without this header is
       parsed as XML. */
    const int binary = size >= 8 && memcmp(data, "bplist00", 8) == 0;
    /* Negative means no run yet; times of 0.012, 0.010 and 0.011 leave 0.010. */
    double best = -1;
    for (int i = 0; i < repeats; ++i) {
        const double start = now();
        plist_t root = NULL;
        if (binary)
            plist_from_bin(data, (uint32_t)size, &root);
        else
            plist_from_xml(data, (uint32_t)size, &root);
        if (!root) {
            fprintf(stderr, "libplist cannot parse %s\n", argv[1]);
            return 1;
        }
        plist_free(root);
        /* Read after the free, so releasing the tree counts in the time. */
        const double seconds = now() - start;
        if (best < 0 || seconds < best)
            best = seconds;
    }
    printf("%.6f\n", best);
    free(data);
    return 0;
}
