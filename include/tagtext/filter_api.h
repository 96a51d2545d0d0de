/* The six entry points of the filter module (ordinals 10 to 15 on Windows).
 *
 * One job is open at a time: Init, Data (once for import, once per paragraph
 * for export), Exit. Results are 1 for success and 0 for an Init that could
 * not open or create its file; the job's outcome reaches the host through the
 * status word (0 done, 4 import cut at the paragraph bound, 8 a failed write).
 *
 * No entry point runs inside another. One called while an entry point of the
 * module is running (from a host callback: NewParagraph, PutParagraphText,
 * GetFontName, GetObjectText, ...) does nothing and returns 0; the running
 * job goes on unchanged. Import Init and both Exits call no host function.
 *
 * FilterExportData takes the paragraph stream (paragraph_stream.h) without a
 * length and finds its end-of-paragraph code by stepping over every record,
 * item head and object reference whole: a host keeps each of them whole
 * before the end code. One that the end code cuts is read past it, up to its
 * size; a host that cannot promise this appends 41 more end codes. */
#ifndef TAGTEXT_FILTER_API_H
#define TAGTEXT_FILTER_API_H

#include "host_services.h"

#if defined(_WIN32)
#if defined(TAGTEXT_BUILDING_FILTER)
#define TAGTEXT_EXPORT __declspec(dllexport)
#else
#define TAGTEXT_EXPORT __declspec(dllimport)
#endif
#elif defined(TAGTEXT_BUILDING_FILTER)
#define TAGTEXT_EXPORT __attribute__((visibility("default")))
#else
#define TAGTEXT_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

TAGTEXT_EXPORT int32_t TAGTEXT_CALL FilterImportInit(const char *path, HostServices *host); /* 10 */
TAGTEXT_EXPORT int32_t TAGTEXT_CALL FilterImportData(void);                                 /* 11 */
TAGTEXT_EXPORT int32_t TAGTEXT_CALL FilterImportExit(void);                                 /* 12 */
TAGTEXT_EXPORT int32_t TAGTEXT_CALL FilterExportInit(const char *path, HostServices *host); /* 13 */
TAGTEXT_EXPORT int32_t TAGTEXT_CALL FilterExportData(const char *labelText, const char *tagName,
                                                     const uint8_t *stream,
                                                     uint32_t tableFlags); /* 14 */
TAGTEXT_EXPORT int32_t TAGTEXT_CALL FilterExportExit(void);                /* 15 */

/* The descriptor block: static data for hosts that list filters; no code of
 * the module reads it. Each field is NUL-padded to its fixed size. */
typedef struct FilterDescriptorBlock {
  char magic[8];        /* "TAGTEXT\0" */
  uint32_t version;     /* layout version, 1 */
  uint32_t size;        /* sizeof(FilterDescriptorBlock) */
  char filePattern[16]; /* "*.TXT" */
  char formatName[16];  /* "ASCII" */
  char description[64]; /* "7-Bit ASCII Text Filter" */
  char notice[128];     /* the maker's notice */
} FilterDescriptorBlock;

TAGTEXT_EXPORT extern const FilterDescriptorBlock FilterDescriptor;

#ifdef __cplusplus
}
#endif

#endif
