// An entry point called from a host callback, while another entry point of
// the module runs, does nothing and returns 0. Every entry point is called
// from inside every entry point that calls the host; the job that called the
// host goes on as if nothing had happened.
#include <unistd.h>

#include <string>
#include <vector>

#include "host/notation.h"
#include "tagtext/filter_api.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

enum Entry { kImportInit, kImportData, kImportExit, kExportInit, kExportData, kExportExit };
const char* const kNames[] = {"ImportInit", "ImportData", "ImportExit",
                              "ExportInit", "ExportData", "ExportExit"};

// The re-entering host: the reference host's table with some callbacks
// wrapped so that each first calls the entry point `inner`.
struct Reentry {
  HostServices original{};
  HostServices* table = nullptr;
  int inner = -1;  // none
  std::string innerImportPath, innerExportPath;
  std::vector<uint8_t> innerStream;
  std::vector<int32_t> results;
};
Reentry reentry;

void CallInner() {
  Reentry& r = reentry;
  int32_t result = -1;
  switch (r.inner) {
    case kImportInit:
      result = FilterImportInit(r.innerImportPath.c_str(), r.table);
      break;
    case kImportData:
      result = FilterImportData();
      break;
    case kImportExit:
      result = FilterImportExit();
      break;
    case kExportInit:
      result = FilterExportInit(r.innerExportPath.c_str(), r.table);
      break;
    case kExportData:
      result = FilterExportData("label", "Tag", r.innerStream.data(), 0);
      break;
    case kExportExit:
      result = FilterExportExit();
      break;
    default:
      return;
  }
  r.results.push_back(result);
}

int32_t TAGTEXT_CALL OnJobStart(intptr_t context) {
  CallInner();
  return reentry.original.OnJobStart(context);
}
int32_t TAGTEXT_CALL PutParagraphText(intptr_t paragraph, const uint8_t* stream, uint32_t length,
                                      int32_t zero) {
  CallInner();
  return reentry.original.PutParagraphText(paragraph, stream, length, zero);
}
int32_t TAGTEXT_CALL GetFontName(intptr_t context, int32_t id, char* buffer64) {
  CallInner();
  return reentry.original.GetFontName(context, id, buffer64);
}
const char* TAGTEXT_CALL GetObjectText(uint32_t handle) {
  CallInner();
  return reentry.original.GetObjectText(handle);
}

void Wrap(host::ReferenceHost& h, int inner) {
  reentry.table = h.services();
  reentry.original = *reentry.table;
  reentry.table->OnJobStart = &OnJobStart;
  reentry.table->PutParagraphText = &PutParagraphText;
  reentry.table->GetFontName = &GetFontName;
  reentry.table->GetObjectText = &GetObjectText;
  reentry.inner = inner;
  reentry.results.clear();
  reentry.innerImportPath = testing::ScratchPath("inner-import");
  reentry.innerExportPath = testing::ScratchPath("inner-export");
  ASSERT_TRUE(host::WriteWholeFile(reentry.innerImportPath, "inner\r\n\r\n"));
  reentry.innerStream = testing::Bytes(R"("inner" end)");
}

void Unwrap() {
  reentry.inner = -1;
  *reentry.table = reentry.original;
}

constexpr char kFile[] = "@A = x<B>y\r\n\r\n@B = z\r\n\r\n";

// One whole import job, its listing.
std::string ImportJob(int inner, const std::string& path) {
  host::ReferenceHost h;
  Wrap(h, inner);
  std::string listing = host::FormatImportListing(h.Import(path));
  Unwrap();
  return listing;
}

// One whole export job, its file; the entry point `reentered` is the one
// whose callbacks re-enter.
std::string ExportJob(int inner, int reentered, const std::string& path) {
  host::ReferenceHost h(testing::Settings("object[7]=obj"));
  Wrap(h, -1);
  const std::vector<uint8_t> stream = testing::Bytes(R"({font=101} "a" [E obj=7] "b" end)");
  if (reentered == kExportInit) reentry.inner = inner;
  EXPECT_EQ(1, FilterExportInit(path.c_str(), reentry.table));
  reentry.inner = reentered == kExportData ? inner : -1;
  EXPECT_EQ(1, FilterExportData("", "Tag", stream.data(), 0));
  EXPECT_EQ(1, FilterExportData("L", "", stream.data(), 0));
  reentry.inner = reentered == kExportExit ? inner : -1;
  EXPECT_EQ(1, FilterExportExit());
  Unwrap();
  std::string bytes;
  EXPECT_TRUE(host::ReadWholeFile(path, bytes));
  return bytes;
}

TEST(Reentry, AnEntryPointCalledFromACallbackDoesNothingAndReturnsZero) {
  const std::string importPath = testing::ScratchPath("outer.txt");
  ASSERT_TRUE(host::WriteWholeFile(importPath, kFile));
  const std::string expectedListing = ImportJob(-1, importPath);
  const std::string expectedFile = ExportJob(-1, -1, testing::ScratchPath("plain-export"));
  ASSERT_NE(std::string::npos, expectedFile.find("<$Qobj>"));

  for (int outer : {kImportData, kExportInit, kExportData})
    for (int inner = kImportInit; inner <= kExportExit; ++inner) {
      SCOPED_TRACE(std::string(kNames[inner]) + " inside " + kNames[outer]);
      if (outer == kImportData) {
        EXPECT_EQ(expectedListing, ImportJob(inner, importPath));
      } else {
        EXPECT_EQ(expectedFile, ExportJob(inner, outer, testing::ScratchPath("export")));
      }
      ASSERT_FALSE(reentry.results.empty());  // the callbacks did call in
      for (int32_t result : reentry.results) EXPECT_EQ(0, result);
      EXPECT_NE(0, access(reentry.innerExportPath.c_str(), F_OK));  // no file was created
    }
  // Afterwards the module takes jobs as ever.
  EXPECT_EQ(expectedListing, ImportJob(-1, importPath));
}

// Import Init and both Exits call no host function: a host cannot re-enter
// from them. The wrapped callbacks see no call from them.
TEST(Reentry, InitOfAnImportAndTheExitsCallNoHostFunction) {
  const std::string importPath = testing::ScratchPath("quiet.txt");
  ASSERT_TRUE(host::WriteWholeFile(importPath, kFile));
  host::ReferenceHost h;
  Wrap(h, kImportExit);
  ASSERT_EQ(1, FilterImportInit(importPath.c_str(), reentry.table));
  EXPECT_TRUE(reentry.results.empty());
  reentry.inner = -1;
  FilterImportData();
  reentry.inner = kImportInit;
  EXPECT_EQ(1, FilterImportExit());
  EXPECT_TRUE(reentry.results.empty());
  Unwrap();
  std::string path = testing::ScratchPath("quiet-export");
  ExportJob(kExportInit, kExportExit, path);
  EXPECT_TRUE(reentry.results.empty());
}

}  // namespace
}  // namespace tagtext
