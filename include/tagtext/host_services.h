/* The host services table: the callbacks a host hands to both Init calls.
 *
 * Every slot is pointer-sized (32-bit on the 32-bit Windows target, 64-bit on
 * 64-bit hosts), so slot N lies at N times the pointer size. Unused slots are
 * kept as placeholders so that the numbering never shifts. Valid C and C++. */
#ifndef TAGTEXT_HOST_SERVICES_H
#define TAGTEXT_HOST_SERVICES_H

#include <stdint.h>

/* One calling convention for entry points and callbacks alike: __cdecl on
 * 32-bit Windows (undecorated names), the platform's C convention elsewhere. */
#if defined(_WIN32) && defined(__i386__)
#define TAGTEXT_CALL __cdecl
#elif defined(_WIN32) && defined(_M_IX86)
/* MSVC defines _M_IX86 where GCC and Clang define __i386__. Without this branch an MSVC build
   would take the empty definition below, and its calls would follow whatever default convention
   the compiler switches set. */
#define TAGTEXT_CALL __cdecl
#else
#define TAGTEXT_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Held in the machine's own byte order; tagtext_record_set_colour and tagtext_record_colour
   convert field by field, so never copy this struct straight into a stream. */
typedef struct ColourRecord {
  uint16_t model;
  /* A record in the none state carries 5 here although its model is 0. */
  uint16_t secondValue;
  uint32_t thirdValue;
  /* The layout depends on the model: 1 fills two 16-bit values, 6 and 7 one 16-bit value and two
     bytes, 5 takes the written components in reverse, and 12 keeps signed bytes, so -5 is stored
     as 251. */
  uint8_t components[4];
} ColourRecord;

typedef struct HostServices {
  /* The callbacks disagree on where this argument goes: FindFontByNumber takes it last,
     GetFontCharSet first. Both parameters are integers, so a swapped call still compiles. */
  intptr_t hostContext; /* 0 */
  intptr_t(TAGTEXT_CALL *NewParagraph)(intptr_t hostContext, const char *tagName,
                                       const char *labelText); /* 1 */
  void *slot2;
  /* The length is passed here, whereas FilterExportData has to find the end code itself. */
  int32_t(TAGTEXT_CALL *PutParagraphText)(intptr_t paragraphHandle, const uint8_t *stream,
                                          uint32_t length, int32_t zero); /* 3 */
  void *slot4_11[8];
  int32_t(TAGTEXT_CALL *GetOpenDoubleQuote)(void);  /* 12 */
  int32_t(TAGTEXT_CALL *GetCloseDoubleQuote)(void); /* 13 */
  int32_t(TAGTEXT_CALL *GetOpenSingleQuote)(void);  /* 14 */
  int32_t(TAGTEXT_CALL *GetCloseSingleQuote)(void); /* 15 */
  int32_t(TAGTEXT_CALL *GetDashCharacter)(void);    /* 16 */
  void *slot17;
  int32_t(TAGTEXT_CALL *OnJobStart)(intptr_t hostContext);                                  /* 18 */
  uint32_t(TAGTEXT_CALL *ReportItemFlags)(uint32_t itemFlags);                              /* 19 */
  /* Returns an address, not a value: the job's outcome is written into the host's own word. */
  uint32_t *(TAGTEXT_CALL *GetStatusWord)(void);                                            /* 20 */
  /* A result of -1 means no font; AskFont then skips GetFontCharSet and keeps the tag's char set. */
  int32_t(TAGTEXT_CALL *FindFontByName)(const char *name, intptr_t hostContext);            /* 21 */
  int32_t(TAGTEXT_CALL *GetFontName)(intptr_t hostContext, int32_t fontId, char *buffer64); /* 22 */
  /* AskColour initialises the record first and ignores the result, so a host that leaves it
     untouched yields that initial colour. A written index 255 is read as -1 and asked for as 0. */
  int32_t(TAGTEXT_CALL *GetColourByIndex)(int32_t number, ColourRecord *colour,
                                          intptr_t hostContext);                   /* 23 */
  int32_t(TAGTEXT_CALL *GetTagCharSet)(intptr_t hostContext, const char *tagName); /* 24 */
  /* Class 1 selects the code page table, any other value the second table: code 200 is stored as
     194 under class 1 and as 232 otherwise. */
  int32_t(TAGTEXT_CALL *GetFontCharSet)(intptr_t hostContext, int32_t fontId);     /* 25 */
  uint32_t *(TAGTEXT_CALL *GetFlagsWord)(void);                                    /* 26 */
  const char *(TAGTEXT_CALL *GetDefaultTagName)(void);                             /* 27 */
  /* Not called for a plain 255, which means no font; "255.0" has a point, so it does ask, with -1. */
  int32_t(TAGTEXT_CALL *FindFontByNumber)(int32_t number, intptr_t hostContext);   /* 28 */
  uint32_t(TAGTEXT_CALL *GetOptions)(void);                                        /* 29 */
  void *slot30;
  int32_t(TAGTEXT_CALL *SetParagraphTableFlags)(intptr_t paragraphHandle,
                                                uint32_t tableFlag); /* 31 */
  void *slot32;
  const char *(TAGTEXT_CALL *GetObjectText)(uint32_t objectHandle);         /* 33 */
  int32_t(TAGTEXT_CALL *ReleaseObjectText)(const char *text);               /* 34 */
  /* Takes a pointer to the handle's bytes, unlike slot 33, which takes the 32-bit value. */
  const char *(TAGTEXT_CALL *GetReferenceText)(const uint8_t *handleBytes); /* 35 */
  int32_t(TAGTEXT_CALL *ReleaseReferenceText)(const char *text);            /* 36 */
} HostServices;

/* Option word bits read at job start. */
#define TAGTEXT_OPTION_PLAIN 0x10000u
#define TAGTEXT_OPTION_DOUBLED_BRACKETS 0x40000u

/* Status word values. */
#define TAGTEXT_STATUS_DONE 0
#define TAGTEXT_STATUS_CUT 4
#define TAGTEXT_STATUS_WRITE_FAILED 8

#ifdef __cplusplus
}
#endif

/* The layout is part of the binary interface: pin every slot. */
#ifdef __cplusplus
#define TAGTEXT_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define TAGTEXT_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
#include <stddef.h>
/* Slot 20, for example, must lie at byte 80 with 4-byte pointers and at 160 with 8-byte ones. */
#define TAGTEXT_SLOT_AT(field, n)                                              \
  TAGTEXT_STATIC_ASSERT(offsetof(HostServices, field) == (n) * sizeof(void *), \
                        #field " is not slot " #n)
TAGTEXT_SLOT_AT(hostContext, 0);
TAGTEXT_SLOT_AT(NewParagraph, 1);
TAGTEXT_SLOT_AT(slot2, 2);
TAGTEXT_SLOT_AT(PutParagraphText, 3);
TAGTEXT_SLOT_AT(slot4_11, 4);
/* Together with the check for slot 4, this proves that the placeholder array spans exactly eight
   slots. */
TAGTEXT_SLOT_AT(GetOpenDoubleQuote, 12);
TAGTEXT_SLOT_AT(GetCloseDoubleQuote, 13);
TAGTEXT_SLOT_AT(GetOpenSingleQuote, 14);
TAGTEXT_SLOT_AT(GetCloseSingleQuote, 15);
TAGTEXT_SLOT_AT(GetDashCharacter, 16);
TAGTEXT_SLOT_AT(slot17, 17);
TAGTEXT_SLOT_AT(OnJobStart, 18);
TAGTEXT_SLOT_AT(ReportItemFlags, 19);
TAGTEXT_SLOT_AT(GetStatusWord, 20);
TAGTEXT_SLOT_AT(FindFontByName, 21);
TAGTEXT_SLOT_AT(GetFontName, 22);
TAGTEXT_SLOT_AT(GetColourByIndex, 23);
TAGTEXT_SLOT_AT(GetTagCharSet, 24);
TAGTEXT_SLOT_AT(GetFontCharSet, 25);
TAGTEXT_SLOT_AT(GetFlagsWord, 26);
TAGTEXT_SLOT_AT(GetDefaultTagName, 27);
TAGTEXT_SLOT_AT(FindFontByNumber, 28);
TAGTEXT_SLOT_AT(GetOptions, 29);
TAGTEXT_SLOT_AT(slot30, 30);
TAGTEXT_SLOT_AT(SetParagraphTableFlags, 31);
TAGTEXT_SLOT_AT(slot32, 32);
TAGTEXT_SLOT_AT(GetObjectText, 33);
TAGTEXT_SLOT_AT(ReleaseObjectText, 34);
TAGTEXT_SLOT_AT(GetReferenceText, 35);
TAGTEXT_SLOT_AT(ReleaseReferenceText, 36);
/* Slots 0 to 36; this also catches a field appended after the last one, which no offset check
   would notice. */
TAGTEXT_STATIC_ASSERT(sizeof(HostServices) == 37 * sizeof(void *), "the table holds 37 slots");
TAGTEXT_STATIC_ASSERT(sizeof(ColourRecord) == 12, "a colour record is 12 bytes");
TAGTEXT_STATIC_ASSERT(sizeof(intptr_t) == sizeof(void *), "slots are pointer-sized");
#undef TAGTEXT_SLOT_AT

#endif
