/* minimal-host: the smallest host of the tagtext filter module. It imports a
 * tagged-text file and prints each paragraph's tag and text, then exports
 * one paragraph of its own to a second file.
 *
 *   minimal-host IN.txt OUT.txt
 */
#include <stdio.h>
#include <string.h>
#include <tagtext/filter_api.h>
#include <tagtext/paragraph_stream.h>

/* The module reaches these through the addresses that GetStatusWord and GetFlagsWord return, so
   they need static storage. Nothing in this host assigns them; main just reads statusWord. */
static uint32_t statusWord, flagsWord;
static int paragraphs;

static intptr_t NewParagraph(intptr_t context, const char *tag, const char *label) {
  (void)context;
  printf("paragraph %d tag \"%s\"%s%s\n", ++paragraphs, tag, *label ? " label " : "", label);
  return paragraphs;
}
static int32_t PutParagraphText(intptr_t handle, const uint8_t *stream, uint32_t length,
                                int32_t zero) {
  (void)handle, (void)zero;
  /* Text is bytes 32-255; below 32 are stream codes, records and items.
   * Bytes past 126 are printed as \xNN (their character is the host's
   * character set's), tabs and line breaks as \t and \n, a fixed space as
   * a blank, so that a byte the terminal cannot show is still seen. */
  printf("  ");
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t b = stream[i];
    if (b == TAGTEXT_RECORD && i + TAGTEXT_RECORD_SIZE <= length) {
      i += TAGTEXT_RECORD_SIZE - 1; /* an attribute record: formatting */
    } else if (b == TAGTEXT_ITEM_BEGIN && i + TAGTEXT_ITEM_HEAD_SIZE <= length) {
      i += TAGTEXT_ITEM_HEAD_SIZE - 1; /* an item head: its content follows as text */
    } else if (b == TAGTEXT_TAB) {
      printf("\\t");
    } else if (b == TAGTEXT_LINE_BREAK) {
      printf("\\n");
    } else if (b == TAGTEXT_FIXED_SPACE) {
      putchar(' ');
    } else if (b == '\\') {
      printf("\\\\");
    } else if (b >= 32 && b < 127) {
      putchar(b);
    } else if (b >= 127) {
      printf("\\x%02X", b);
    }
  }
  putchar('\n');
  return 1;
}
static int32_t OpenDouble(void) { return '"'; }
static int32_t CloseDouble(void) { return '"'; }
static int32_t OpenSingle(void) { return '\''; }
static int32_t CloseSingle(void) { return '\''; }
static int32_t Dash(void) { return '-'; }
static int32_t OnJobStart(intptr_t context) {
  (void)context;
  return 1;
}
static uint32_t ReportItemFlags(uint32_t flags) { return flags; }
static uint32_t *GetStatusWord(void) { return &statusWord; }
static uint32_t *GetFlagsWord(void) { return &flagsWord; }
static const char *GetDefaultTagName(void) { return "Body Text"; }
static uint32_t GetOptions(void) { return 0; }
static int32_t FindFontByName(const char *name, intptr_t context) {
  (void)context;
  return strcmp(name, "Courier") == 0 ? 1 : -1;
}
static int32_t FindFontByNumber(int32_t number, intptr_t context) {
  (void)context;
  return number == 1 ? 1 : -1;
}
static int32_t GetFontName(intptr_t context, int32_t id, char *buffer64) {
  (void)context;
  snprintf(buffer64, 64, "%s", id == 1 ? "Courier" : "");
  return 1;
}
static int32_t GetColourByIndex(int32_t number, ColourRecord *colour, intptr_t context) {
  (void)number, (void)context;
  memset(colour, 0, sizeof *colour); /* no colours in this host */
  colour->secondValue = 5;
  return 1;
}
static int32_t GetTagCharSet(intptr_t context, const char *tag) {
  (void)context, (void)tag;
  return 0;
}
static int32_t GetFontCharSet(intptr_t context, int32_t id) {
  (void)context, (void)id;
  return 0;
}
static int32_t SetParagraphTableFlags(intptr_t handle, uint32_t flag) {
  (void)handle, (void)flag;
  return 1;
}
static const char *GetObjectText(uint32_t handle) {
  (void)handle;
  return "(object)";
}
static const char *GetReferenceText(const uint8_t *handle) {
  (void)handle;
  return "(reference)";
}
static int32_t ReleaseText(const char *text) {
  (void)text;
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: minimal-host IN.txt OUT.txt\n");
    return 2;
  }
  HostServices host;
  /* Callbacks not set below stay null. The same table serves import and export, so it has to live
     until both are over. */
  memset(&host, 0, sizeof host);
  host.NewParagraph = NewParagraph;
  host.PutParagraphText = PutParagraphText;
  host.GetOpenDoubleQuote = OpenDouble;
  host.GetCloseDoubleQuote = CloseDouble;
  host.GetOpenSingleQuote = OpenSingle;
  host.GetCloseSingleQuote = CloseSingle;
  host.GetDashCharacter = Dash;
  host.OnJobStart = OnJobStart;
  host.ReportItemFlags = ReportItemFlags;
  host.GetStatusWord = GetStatusWord;
  host.FindFontByName = FindFontByName;
  host.GetFontName = GetFontName;
  host.GetColourByIndex = GetColourByIndex;
  host.GetTagCharSet = GetTagCharSet;
  host.GetFontCharSet = GetFontCharSet;
  host.GetFlagsWord = GetFlagsWord;
  host.GetDefaultTagName = GetDefaultTagName;
  host.FindFontByNumber = FindFontByNumber;
  host.GetOptions = GetOptions;
  host.SetParagraphTableFlags = SetParagraphTableFlags;
  host.GetObjectText = GetObjectText;
  host.ReleaseObjectText = ReleaseText;
  host.GetReferenceText = GetReferenceText;
  host.ReleaseReferenceText = ReleaseText;

  /* Each job runs Init, Data, Exit in that order, and the import ends before the export begins.
     When Init fails, neither of the other two is called. */
  if (!FilterImportInit(argv[1], &host)) {
    fprintf(stderr, "minimal-host: %s: cannot open the file\n", argv[1]);
    return 1;
  }
  FilterImportData();
  FilterImportExit();
  printf("status %u\n", (unsigned)statusWord);

  /* One paragraph: "Hello, " and "world" in bold, then the end of paragraph. */
  uint8_t stream[64] = "Hello, ";
  /* The array's unused bytes are zero, so strlen finds the end: n is 7. From here n is counted by
     hand: the record starts at 7, "world" at 7 + TAGTEXT_RECORD_SIZE, and the end mark 5 bytes
     later. */
  size_t n = strlen((const char *)stream);
  tagtext_record_init(stream + n); /* nothing set: everything comes from the paragraph's style */
  tagtext_record_set_weight(stream + n, 7); /* bold */
  n += TAGTEXT_RECORD_SIZE;
  memcpy(stream + n, "world", 5);
  n += 5;
  stream[n] = TAGTEXT_END_OF_PARAGRAPH; /* the stream's only end: the interface passes no length */
  if (!FilterExportInit(argv[2], &host)) {
    fprintf(stderr, "minimal-host: %s: cannot create the file\n", argv[2]);
    return 1;
  }
  FilterExportData("", "Greeting", stream, 0);
  FilterExportExit();
  printf("exported, status %u\n", (unsigned)statusWord);
  /* The status after the import is printed but not tested; here a value of 8 turns into exit code
     1. */
  return statusWord == 8 ? 1 : 0;
}
