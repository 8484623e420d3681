/* A user's program of the installed library: looks a node up with
 * V7FindNode and prints its system and sysop.
 * Usage: lookup DIR ZONE NET NODE */
#include <kestrin.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: lookup DIR ZONE NET NODE\n");
        return 2;
    }
    char nodeIndex[4096], sysopIndex[4096], data[4096];
    snprintf(nodeIndex, sizeof nodeIndex, "%s/NODEX.NDX", argv[1]);
    snprintf(sysopIndex, sizeof sysopIndex, "%s/SYSOP.NDX", argv[1]);
    snprintf(data, sizeof data, "%s/NODEX.DAT", argv[1]);

    NodeRecord record;
    memset(&record, 0, sizeof record);
    record.Zone = (int16_t)atoi(argv[2]);
    record.Net = (int16_t)atoi(argv[3]);
    record.Node = (int16_t)atoi(argv[4]);
    NodeRequest request = {nodeIndex, sysopIndex, data, &record, 0, 0, NULL};

    if (!V7Initialize()) return 1;
    int result = V7FindNode(&request);
    V7Finish();
    if (result != ResultOk) {
        printf("result %d\n", result);
        return 1;
    }
    printf("%s|%s|%u\n", record.SystemName, record.SysopName, (unsigned)record.Baud);
    return 0;
}
