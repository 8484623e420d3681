/*
 * kestrin.h - the Version 7 nodelist access library.
 *
 * A nodelist is three files: the node index (NODEX.NDX or <name>.NDX), the
 * sysop index (SYSOP.NDX) and the node data file (NODEX.DAT or <name>.DAT).
 * Every call but V7Initialize and V7Finish takes a NodeRequest that the
 * caller owns; results are the codes below (0 = success).
 *
 * Every call takes one process-wide lock for its whole duration, so callers
 * on any thread are safe; two calls never run at the same time in a process.
 */
#ifndef KESTRIN_H
#define KESTRIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define KESTRIN_API __attribute__((visibility("default")))
/* The library's own parts of an exported class stay inside it. */
#define KESTRIN_LOCAL __attribute__((visibility("hidden")))
#else
#define KESTRIN_API
#define KESTRIN_LOCAL
#endif

/* Node flags (NodeRecord.Flags). */
enum {
    FlagHub = 0x0001,    /* hub */
    FlagHost = 0x0002,   /* host, net coordinator */
    FlagRegion = 0x0004, /* region coordinator */
    FlagZone = 0x0008,   /* zone coordinator */
    FlagCM = 0x0010,     /* continuous mail */
    FlagPoint = 0x1000   /* a point; HubNode holds its point number */
};

/* NodeRequest.Options bits. */
enum { OptAddSysop = 0x0002 };

/* Result codes of every call that returns one. */
enum {
    ResultOk = 0,
    ResultNodeIndexOpen = 1,
    ResultSysopIndexOpen = 2,
    ResultDataOpen = 3,
    ResultNodeNotFound = 4,
    ResultSysopNotFound = 5,
    ResultDataRead = 6,
    ResultDataSeek = 7,
    ResultNoMore = 8,
    ResultNodeDelete = 9,
    ResultSysopDelete = 10,
    ResultZoneMissing = 11,
    ResultNetMissing = 12,
    ResultNodeMissing = 13,
    ResultPhoneMissing = 14,
    ResultSysopMissing = 15,
    ResultBaudTooLow = 16,
    ResultBaudNotMultiple = 17,
    ResultDataWrite = 18,
    ResultNodeIndexWrite = 19,
    ResultSysopIndexWrite = 20
};

#pragma pack(push, 1)

/* The node as both programs hold it in memory; byte-packed, 160 bytes. */
typedef struct NodeRecord {
    int16_t Zone;
    int16_t Net;
    int16_t Node;
    int16_t UserCost;
    char SysopName[26];
    char SystemName[34];
    char Phone[40];
    char Location[30];
    char Password[9];
    int16_t CallCost;
    int16_t HubNode; /* hub node; for a point (FlagPoint) the point number */
    uint16_t Baud;   /* bits per second, a multiple of 300 */
    uint8_t ModemType;
    uint16_t Flags;
    int32_t DataOffset; /* offset of the record in the data file */
} NodeRecord;

/* Opaque search state owned by the library. */
typedef struct SearchContext SearchContext;

typedef struct NodeRequest {
    const char* NodeIndexPath;
    const char* SysopIndexPath;
    const char* DataPath;
    NodeRecord* Record;
    int16_t KeyLength; /* V7FindFirstNode: 4, 6 or 8 bytes of the node key */
    int16_t Options;   /* OptAddSysop */
    SearchContext* Context;
} NodeRequest;

#pragma pack(pop)

/* Export ordinals, as the programs import the calls. */
enum {
    OrdinalOpenIndex = 1,
    OrdinalFindNode = 2,
    OrdinalFindClose = 3,
    OrdinalUpdateNode = 4,
    OrdinalAddNode = 5,
    OrdinalFindNext = 6,
    OrdinalDeleteSysOp = 7,
    OrdinalInitialize = 8,
    OrdinalCloseIndex = 9,
    OrdinalFindFirstNode = 10,
    OrdinalFindFirstSysOp = 11,
    OrdinalDeleteNode = 12,
    OrdinalFinish = 13,
    OrdinalReadIndex = 14
};

KESTRIN_API int V7Initialize(void);
KESTRIN_API int V7Finish(void);
KESTRIN_API int V7FindNode(NodeRequest* request);
KESTRIN_API int V7FindFirstNode(NodeRequest* request);
KESTRIN_API int V7FindFirstSysOp(NodeRequest* request);
KESTRIN_API int V7FindNext(NodeRequest* request);
KESTRIN_API void V7FindClose(NodeRequest* request);
KESTRIN_API int V7OpenIndex(NodeRequest* request);
KESTRIN_API int V7ReadIndex(NodeRequest* request);
KESTRIN_API void V7CloseIndex(NodeRequest* request);

/* Maintenance: each call opens, changes and closes what it needs. */
KESTRIN_API int V7AddNode(NodeRequest* request);
KESTRIN_API int V7UpdateNode(NodeRequest* request);
KESTRIN_API int V7DeleteNode(NodeRequest* request);
KESTRIN_API int V7DeleteSysOp(NodeRequest* request);

/* The library's one question to the user ("ORV sez..., Nodelist Problem",
 * Yes and No) goes to a handler the program registers; it returns 1 for Yes.
 * Without one the text goes to standard error and the answer is No. */
typedef int (*V7ProblemHandler)(const char* title, const char* text, void* context);
KESTRIN_API void V7SetProblemHandler(V7ProblemHandler handler, void* context);

/* The call exported under an ordinal, or a null pointer for an ordinal this
 * build does not export. Cast to the call's own type before use. */
KESTRIN_API void* V7ExportByOrdinal(int ordinal);

#ifdef __cplusplus
}
#endif

#endif /* KESTRIN_H */
