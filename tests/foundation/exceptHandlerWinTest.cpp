// The exception handler's pieces that run inside a test process: which
// exceptions are reported, what a GCC throw carries, the report's sections
// written into a buffer, the report file and the handler's installation.
#include <windows.h>
#include <dbghelp.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "foundation/cpuInfo.h"
#include "foundation/exceptHandler.h"

namespace {

// ---- Helpers

std::string Hex(uint64_t value, int digits = 16) {
  // Zero-padded uppercase hex, 16 digits by default for 64-bit values. The 24-byte buffer holds
  // any 64-bit value with its terminator.
  char text[24];
  std::snprintf(text, sizeof text, "%0*" PRIX64, digits, value);
  return text;
}

// Runs write against a report backed by a large buffer; returns the text.
template <typename Write>
std::string Written(Write write) {
  // A 1 MiB buffer; only the BufferLength bytes actually written are returned.
  std::vector<char> buffer(1 << 20);
  exceptReport report;
  report.BufferSet(buffer.data(), buffer.size());
  write(report);
  return std::string(buffer.data(), report.BufferLength());
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const std::string kSeparator = std::string(80, '-') + "\r\n";

MODULEENTRY32W FakeModule(uintptr_t base, DWORD size, const wchar_t* name) {
  MODULEENTRY32W module = {};
  module.dwSize = sizeof module;
  module.modBaseAddr = reinterpret_cast<BYTE*>(base);
  module.modBaseSize = size;
  wcsncpy(module.szModule, name, MAX_MODULE_NAME32);
  wcsncpy(module.szExePath, L"C:\\fake\\", MAX_PATH);
  wcsncat(module.szExePath, name, MAX_PATH - 9);
  return module;
}

// An address inside the test program's own image: the code of Hex.
uintptr_t InImage() { return reinterpret_cast<uintptr_t>(&Hex); }

// An ntdll export, which lies outside the program image; CodeTable asserts both this and InImage.
uintptr_t OutsideImage() {
  return reinterpret_cast<uintptr_t>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlCaptureContext"));
}

// Parameters fill ExceptionInformation in order, and NumberParameters counts them. At most
// EXCEPTION_MAXIMUM_PARAMETERS may be given.
EXCEPTION_RECORD Record(DWORD code, DWORD flags, uintptr_t address,
                        std::initializer_list<ULONG_PTR> params) {
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = code;
  record.ExceptionFlags = flags;
  record.ExceptionAddress = reinterpret_cast<void*>(address);
  for (ULONG_PTR p : params)
    record.ExceptionInformation[record.NumberParameters++] = p;
  return record;
}

// A type of the program's own.
struct ProgramError {
  int code;
};

// Drops a leading '*' from a type_info name, giving the form exceptGccThrowRead reports:
// "*12ProgramError" becomes "12ProgramError".
std::string TypeName(const std::type_info& type) {
  const char* name = type.name();
  return name[0] == '*' ? name + 1 : name;
}

// ---- Which exceptions produce no report

TEST(ExceptHandlerSilent, CodeTable) {
  // Rows trace which records are silent. Informational codes and a list of RPC, COM and runtime
  // codes pass silently, while breakpoints, divisions and stack overflows are reported. An access
  // violation is silent only when it is continuable and happens outside the program image; a
  // non-continuable flag mixed with another flag makes it silent again. A Microsoft C++ throw is
  // reported when its throw information, the third parameter, lies in the image, whatever the
  // throwing address. It is silent with no information or only two parameters, and so is a GCC
  // throw without a readable header.
  const exceptImage image = exceptProgramImage();
  ASSERT_NE(image.size, 0u);
  const uintptr_t in = InImage();
  const uintptr_t out = OutsideImage();
  ASSERT_TRUE(image.Contains(in));
  ASSERT_FALSE(image.Contains(out));
  ASSERT_NE(out, 0u);
  struct Case {
    const char* name;
    EXCEPTION_RECORD record;
    bool silent;
  };
  const Case cases[] = {
      {"debug output", Record(0x40010006, 0, in, {}), true},
      {"wide debug output", Record(0x4001000A, 0, in, {}), true},
      {"thread naming", Record(0x406D1388, 0, in, {}), true},
      {"informational, any facility", Record(0x7FFFFFFF, 0, in, {}), true},
      {"RPC retry (low word 06B5)", Record(0x800706B5, 0, in, {}), true},
      {"RPC retry, bare", Record(0x000006B5, 0, in, {}), true},
      {"low word 06B4 is reported", Record(0x000006B4, 0, in, {}), false},
      {"RPC server unavailable", Record(0x000006BA, 0, in, {}), true},
      {"RPC tag mismatch", Record(0x000006C5, 0, in, {}), true},
      {"RPC call cancelled", Record(0x0000071A, 0, in, {}), true},
      {"RPC null reference is reported", Record(0x000006F4, 0, in, {}), false},
      {"Delphi exception", Record(0x0EEDFADE, 0, in, {}), true},
      {"COM RPC status", Record(0x80010108, 0, in, {}), true},
      {"COM RPC status, bits 28-29 ignored", Record(0xB0010001, 0, in, {}), true},
      {"other facility is reported", Record(0x80020001, 0, in, {}), false},
      {"E_FAIL", Record(0x80004005, 0, in, {}), true},
      {"class not registered", Record(0x80040155, 0, in, {}), true},
      {"invalid handle", Record(0xC0000008, 0, in, {}), true},
      {".NET exception", Record(0xE0434352, 0, in, {}), true},
      {"next to .NET is reported", Record(0xE0434353, 0, in, {}), false},
      {"breakpoint", Record(0x80000003, 0, in, {}), false},
      {"breakpoint outside", Record(0x80000003, 0, out, {}), false},
      {"integer division", Record(0xC0000094, 0, in, {}), false},
      {"stack overflow", Record(0xC00000FD, 0, out, {}), false},
      {"access violation inside", Record(0xC0000005, 0, in, {0, 0}), false},
      {"access violation outside", Record(0xC0000005, 0, out, {0, 0}), true},
      {"non-continuable outside", Record(0xC0000005, EXCEPTION_NONCONTINUABLE, out, {0, 0}), false},
      {"non-continuable inside", Record(0xC0000005, EXCEPTION_NONCONTINUABLE, in, {0, 0}), false},
      {"other flags outside", Record(0xC0000005, EXCEPTION_NONCONTINUABLE | 0x10, out, {}), true},
      {"MSVC throw info inside", Record(kExceptMsvcThrow, 1, out, {kExceptMsvcMagic, 0, in, 0}),
       false},
      {"MSVC throw info outside",
       Record(kExceptMsvcThrow, 1, in, {kExceptMsvcMagic, 0, out, 0}), true},
      {"MSVC rethrow without info", Record(kExceptMsvcThrow, 1, in, {kExceptMsvcMagic, 0, 0, 0}),
       true},
      {"MSVC throw, two parameters", Record(kExceptMsvcThrow, 1, in, {kExceptMsvcMagic, 0}), true},
      {"GCC throw without header", Record(kExceptGccThrow, 0, in, {}), true},
      {"GCC throw, unreadable header", Record(kExceptGccThrow, 0, in, {0x10}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exceptIsSilent(c.record, image), c.silent);
  }
}

// A name counts as the library's when it lies in std (through St, NSt or the Ss, Sa and So
// abbreviations), in __gnu_cxx or in __cxxabiv1, also behind P or PK. Program names stay reported
// even when they are named Std or Stop, or take a std type as template argument. Null and empty
// names are not library names.
TEST(ExceptHandlerSilent, LibraryTypeNames) {
  struct Case {
    const char* name;
    const char* mangled;
    bool library;
  };
  const Case cases[] = {
      {"std::runtime_error", "St13runtime_error", true},
      {"std::exception", "St9exception", true},
      {"std::string", "NSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE", true},
      {"std::ios_base::failure", "NSt8ios_base7failureB5cxx11E", true},
      {"std::vector<program type>", "St6vectorIN3orb5ErrorESaIS1_EE", true},
      {"std::string, old abbreviation", "Ss", true},
      {"std::allocator abbreviation", "SaIcE", true},
      {"std::ostream abbreviation", "So", true},
      {"__gnu_cxx", "N9__gnu_cxx20recursive_init_errorE", true},
      {"runtime's forced unwind", "N10__cxxabiv115__forced_unwindE", true},
      {"pointer to a std type", "PSt9exception", true},
      {"pointer to const std type", "PKSt9exception", true},
      {"program type in a namespace", "N3orb9fileErrorE", false},
      {"program type, anonymous namespace", "N12_GLOBAL__N_112ProgramErrorE", false},
      {"program template over std", "N3orb5ErrorISsEE", false},
      {"program namespace named Std", "N3Std5ErrorE", false},
      {"program class named Stop", "4Stop", false},
      {"int", "i", false},
      {"string literal", "PKc", false},
      {"S without an abbreviation", "Sx", false},
      {"bare S", "S", false},
      {"empty", "", false},
      {"null", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exceptIsLibraryType(c.mangled), c.library);
  }
}

// Records what the handler's functions make of real throws, from inside a
// vectored handler: the exception header lives only during the throw.
struct ThrowSeen {
  bool read = false;
  bool silent = false;
  exceptGccThrowInfo info;
  std::string section; // the record's section of the report
};
// Gates CaptureThrow, so throws outside a Capture's lifetime are ignored.
std::atomic<bool> capturing{false};
// Global because a vectored handler receives no user data; Capture clears it before capture
// starts.
std::vector<ThrowSeen> throwsSeen;

// Runs while the throw is being dispatched, when the header still exists. Both returns continue
// the search, so the throw goes on to its catch.
LONG CALLBACK CaptureThrow(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  if (!capturing || record.ExceptionCode != kExceptGccThrow)
    return EXCEPTION_CONTINUE_SEARCH;
  ThrowSeen seen;
  seen.read = exceptGccThrowRead(record, seen.info);
  seen.silent = exceptIsSilent(record, exceptProgramImage());
  seen.section = Written([&](exceptReport& r) { exceptWriteRecord(r, &record, nullptr, 0); });
  throwsSeen.push_back(seen);
  return EXCEPTION_CONTINUE_SEARCH;
}

class Capture {
public:
  // First argument 1 puts the handler at the front of the vectored handler list.
  Capture() : handler_(AddVectoredExceptionHandler(1, CaptureThrow)) {
    throwsSeen.clear();
    capturing = true;
  }
  ~Capture() {
    capturing = false;
    RemoveVectoredExceptionHandler(handler_);
  }

private:
  void* handler_;
};

__attribute__((noinline)) void ThrowProgramError() { throw ProgramError{7}; }

TEST(ExceptHandlerGccThrow, RealThrowsOfEachKind) {
  struct Case {
    const char* name;
    void (*thrower)();
    const std::type_info& type;
    bool silent;
  };
  // Captureless lambdas convert to the thrower function pointer. Only ProgramError is caught by
  // reference, so only its object address can be checked against info.object.
  const Case cases[] = {
      {"program type", [] { ThrowProgramError(); }, typeid(ProgramError), false},
      {"int", [] { throw 42; }, typeid(int), false},
      {"string literal", [] { throw "text"; }, typeid(const char*), false},
      {"std::runtime_error", [] { throw std::runtime_error("x"); }, typeid(std::runtime_error),
       true},
      {"std::out_of_range from the library",
       [] { (void)std::vector<int>().at(1); }, typeid(std::out_of_range), true},
      {"std::string", [] { throw std::string("x"); }, typeid(std::string), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const void* caught = nullptr;
    {
      // Capture lives only around the throw, so the handler is removed before the assertions run.
      const Capture capture;
      try {
        c.thrower();
      } catch (const ProgramError& e) {
        caught = &e;
      } catch (...) {
      }
    }
    // Each throw must raise exactly one GCC throw record, including the one raised inside the
    // library's at().
    ASSERT_EQ(throwsSeen.size(), 1u);
    const ThrowSeen& seen = throwsSeen[0];
    ASSERT_TRUE(seen.read);
    EXPECT_EQ(seen.info.typeName, TypeName(c.type));
    EXPECT_EQ(seen.info.typeInfo, reinterpret_cast<uintptr_t>(&c.type));
    EXPECT_FALSE(seen.info.rethrow);
    EXPECT_EQ(seen.silent, c.silent);
    if (caught) {
      EXPECT_EQ(seen.info.object, reinterpret_cast<uintptr_t>(caught));
    }
  }
}

// throw; raises a second record for the same object. That record is marked as a rethrow and is
// silent, so only the first throw would be reported.
TEST(ExceptHandlerGccThrow, RethrowIsNotASecondThrow) {
  const Capture capture;
  try {
    try {
      ThrowProgramError();
    } catch (...) {
      throw;
    }
  } catch (...) {
  }
  ASSERT_EQ(throwsSeen.size(), 2u);
  EXPECT_FALSE(throwsSeen[0].silent);
  EXPECT_FALSE(throwsSeen[0].info.rethrow);
  EXPECT_TRUE(throwsSeen[1].info.rethrow);
  EXPECT_TRUE(throwsSeen[1].silent);
  EXPECT_EQ(throwsSeen[1].info.object, throwsSeen[0].info.object);
}

// std::rethrow_exception raises a dependent exception. Reading it must follow its primary back to
// the original type and object.
TEST(ExceptHandlerGccThrow, RethrownExceptionPointerKeepsItsType) {
  std::exception_ptr kept;
  try {
    ThrowProgramError();
  } catch (...) {
    kept = std::current_exception();
  }
  const void* caught = nullptr;
  {
    const Capture capture;
    try {
      std::rethrow_exception(kept);
    } catch (const ProgramError& e) {
      caught = &e;
    }
  }
  ASSERT_EQ(throwsSeen.size(), 1u);
  const ThrowSeen& seen = throwsSeen[0];
  ASSERT_TRUE(seen.read) << "a dependent exception, through its primary";
  EXPECT_EQ(seen.info.typeName, TypeName(typeid(ProgramError)));
  EXPECT_EQ(seen.info.object, reinterpret_cast<uintptr_t>(caught));
  EXPECT_FALSE(seen.silent);
}

// The exception address lies in the C++ runtime, so it is read back from the text as the 16 hex
// digits after "Address: ". With no module list, the module line says unknown.
TEST(ExceptHandlerGccThrow, RecordSectionNamesTheType) {
  {
    const Capture capture;
    try {
      ThrowProgramError();
    } catch (...) {
    }
  }
  ASSERT_EQ(throwsSeen.size(), 1u);
  const ThrowSeen& seen = throwsSeen[0];
  const std::string address = seen.section.substr(seen.section.find("Address: ") + 9, 16);
  EXPECT_EQ(seen.section,
            kSeparator + "Exception: 20474343 GCC C++ exception, Continuable\r\n" +
                "Address: " + address + "\r\nParameters:\r\n" +
                "    Unwind header:   " + Hex(seen.info.unwindHeader) + "\r\n" +
                "    Throwing object: " + Hex(seen.info.object) + "\r\n" +
                "    Exception type:  " + Hex(reinterpret_cast<uintptr_t>(&typeid(ProgramError))) +
                " -> " + TypeName(typeid(ProgramError)) + "\r\n" +
                "    Module:          unknown\r\n");
}

// Headers made by hand, for what a real throw never shows.
struct FakeThrow {
  // The object follows its header directly, and HandMadeHeaders expects info.object to be
  // &thrown.object.
  struct Header {
    exceptGccHeader header;
    ProgramError object;
  };
  // Laid out as a table pointer followed by the name pointer; the table stays null.
  struct TypeInfo {
    const void* table;
    const char* name;
  };
  alignas(16) Header thrown = {};
  TypeInfo type = {};
  EXCEPTION_RECORD record = {};

  // Marks the header as a primary C++ exception and passes the unwind header's address as the
  // record's only parameter.
  explicit FakeThrow(const char* typeName) {
    thrown.header.unwindHeader.exception_class = kExceptGccPrimaryClass;
    type.name = typeName;
    thrown.header.exceptionType = &type;
    record = Record(kExceptGccThrow, 0, InImage(),
                    {reinterpret_cast<ULONG_PTR>(&thrown.header.unwindHeader)});
  }
};

// Type information on the stack lies outside the image, so even a readable throw is silent.
// typeid(ProgramError) lies inside, so that throw is reported until handlerCount -1 marks a
// rethrow. A foreign exception class, an unreadable name, or a dependent exception whose primary
// is unreadable cannot be read. A 1,000-character name is cut to the typeName buffer.
TEST(ExceptHandlerGccThrow, HandMadeHeaders) {
  const exceptImage image = exceptProgramImage();
  {
    SCOPED_TRACE("type information outside the image");
    const FakeThrow fake("12ProgramError");
    exceptGccThrowInfo info;
    ASSERT_TRUE(exceptGccThrowRead(fake.record, info));
    EXPECT_STREQ(info.typeName, "12ProgramError");
    EXPECT_EQ(info.object, reinterpret_cast<uintptr_t>(&fake.thrown.object));
    EXPECT_TRUE(exceptIsSilent(fake.record, image));
  }
  {
    SCOPED_TRACE("program type with its type information in the image");
    FakeThrow fake("");
    fake.thrown.header.exceptionType = &typeid(ProgramError);
    exceptGccThrowInfo info;
    ASSERT_TRUE(exceptGccThrowRead(fake.record, info));
    EXPECT_EQ(info.typeName, TypeName(typeid(ProgramError)));
    EXPECT_FALSE(exceptIsSilent(fake.record, image));
    fake.thrown.header.handlerCount = -1;
    ASSERT_TRUE(exceptGccThrowRead(fake.record, info));
    EXPECT_TRUE(info.rethrow);
    EXPECT_TRUE(exceptIsSilent(fake.record, image)) << "rethrown";
  }
  {
    SCOPED_TRACE("name compared by address");
    const FakeThrow fake("*12ProgramError");
    exceptGccThrowInfo info;
    ASSERT_TRUE(exceptGccThrowRead(fake.record, info));
    EXPECT_STREQ(info.typeName, "12ProgramError");
  }
  {
    SCOPED_TRACE("another language's exception");
    FakeThrow fake("12ProgramError");
    fake.thrown.header.unwindHeader.exception_class = 0x4D4F5A0052555354; // "MOZ\0RUST"
    exceptGccThrowInfo info;
    EXPECT_FALSE(exceptGccThrowRead(fake.record, info));
    EXPECT_TRUE(exceptIsSilent(fake.record, image));
  }
  {
    SCOPED_TRACE("unreadable type name");
    FakeThrow fake("x");
    fake.type.name = reinterpret_cast<const char*>(0x10);
    exceptGccThrowInfo info;
    EXPECT_FALSE(exceptGccThrowRead(fake.record, info));
  }
  {
    SCOPED_TRACE("dependent exception with an unreadable primary");
    FakeThrow fake("x");
    fake.thrown.header.unwindHeader.exception_class = kExceptGccDependentClass;
    fake.thrown.header.exceptionType = reinterpret_cast<const void*>(0x20);
    exceptGccThrowInfo info;
    EXPECT_FALSE(exceptGccThrowRead(fake.record, info));
  }
  {
    SCOPED_TRACE("a type name is cut to its buffer");
    const std::string longName(1000, 'Q');
    const FakeThrow fake(longName.c_str());
    exceptGccThrowInfo info;
    ASSERT_TRUE(exceptGccThrowRead(fake.record, info));
    EXPECT_EQ(std::string(info.typeName), longName.substr(0, sizeof info.typeName - 1));
  }
}

// Names begin with a space, so they follow the code directly in the report line. Codes without a
// name all share one text.
TEST(ExceptHandlerNames, KnownAndUnknownCodes) {
  EXPECT_STREQ(exceptName(0xC0000005), " EXCEPTION_ACCESS_VIOLATION");
  EXPECT_STREQ(exceptName(0x80000003), " EXCEPTION_BREAKPOINT");
  EXPECT_STREQ(exceptName(0xC00000FD), " EXCEPTION_STACK_OVERFLOW");
  EXPECT_STREQ(exceptName(0xC0000374), " STATUS_HEAP_CORRUPTION");
  EXPECT_STREQ(exceptName(0x000006F4), " RPC_X_NULL_REF_POINTER");
  EXPECT_STREQ(exceptName(kExceptGccThrow), " GCC C++ exception");
  EXPECT_STREQ(exceptName(0xC0000001), " Unknown exception");
  EXPECT_STREQ(exceptName(0), " Unknown exception");
}

// ---- The exception record section

TEST(ExceptHandlerRecord, AccessViolationOperations) {
  // A static array is listed as module fake.dll, so the exception address prints as the module
  // plus 0x123.
  alignas(16) static char moduleSpace[0x1000];
  const uintptr_t base = reinterpret_cast<uintptr_t>(moduleSpace);
  const MODULEENTRY32W module = FakeModule(base, sizeof moduleSpace, L"fake.dll");
  struct Case {
    const char* name;
    ULONG_PTR operation;
    const char* text;
  };
  // The first parameter picks the operation text: 0 read, 1 write, 8 execution prevention, and any
  // other value its number. The second parameter is the data address.
  const Case cases[] = {
      {"read", 0, "Read"},
      {"write", 1, "Write"},
      {"execution prevented", 8, "Data Execution Prevention"},
      {"other", 5, "Unknown (5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EXCEPTION_RECORD record = Record(0xC0000005, 0, base + 0x123, {c.operation, 0x10});
    EXPECT_EQ(Written([&](exceptReport& r) { exceptWriteRecord(r, &record, &module, 1); }),
              kSeparator + "Exception: C0000005 EXCEPTION_ACCESS_VIOLATION, Continuable\r\n" +
                  "Address: " + Hex(base + 0x123) + " - fake.dll + 0000000000000123\r\n" +
                  "Parameters:\r\n" + "    Operation: " + c.text + "\r\n" +
                  "    Adress:    0000000000000010\r\n");
  }
}

// An in-page error prints its first three parameters with names, the third as an NTSTATUS, and any
// further ones as numbered params. The chained record follows after its own separator. An unknown
// code numbers all its parameters from 1.
TEST(ExceptHandlerRecord, ParametersAndChains) {
  EXCEPTION_RECORD inner = Record(0xC0000001, EXCEPTION_NONCONTINUABLE, 0x1000, {0xAB, 0xCD});
  EXCEPTION_RECORD outer = Record(0xC0000006, 0, 0x2000, {0, 0x30, 0xC000000E, 0x44});
  outer.ExceptionRecord = &inner;
  const std::string text =
      Written([&](exceptReport& r) { exceptWriteRecord(r, &outer, nullptr, 0); });
  EXPECT_EQ(text, kSeparator + "Exception: C0000006 EXCEPTION_IN_PAGE_ERROR, Continuable\r\n" +
                      "Address: 0000000000002000\r\nParameters:\r\n" +
                      "    Operation: Read\r\n    Adress:    0000000000000030\r\n" +
                      "    NTSTATUS:  00000000C000000E\r\n" +
                      "    Param 4: 0000000000000044\r\n" + kSeparator +
                      "Exception: C0000001 Unknown exception, Non-continuable\r\n" +
                      "Address: 0000000000001000\r\nParameters:\r\n" +
                      "    Param 1: 00000000000000AB\r\n    Param 2: 00000000000000CD\r\n");
}

// NumberParameters is clamped to the 15 slots the record holds, so slot 15 prints with value 15
// and nothing follows it.
TEST(ExceptHandlerRecord, ParameterCountIsBounded) {
  EXCEPTION_RECORD record = Record(0x80000003, 0, 0, {});
  for (ULONG_PTR i = 0; i < EXCEPTION_MAXIMUM_PARAMETERS; ++i)
    record.ExceptionInformation[i] = i + 1;
  record.NumberParameters = 99; // damaged
  const std::string text =
      Written([&](exceptReport& r) { exceptWriteRecord(r, &record, nullptr, 0); });
  EXPECT_TRUE(Has(text, "    Param 15: 000000000000000F\r\n"));
  EXPECT_FALSE(Has(text, "Param 16"));
}

// A record chained to itself must stop. More than one section shows the chain was followed; at
// most 16 shows the walk is bounded.
TEST(ExceptHandlerRecord, ChainThatLoopsEnds) {
  EXCEPTION_RECORD record = Record(0x80000003, 0, 0, {});
  record.ExceptionRecord = &record;
  const std::string text =
      Written([&](exceptReport& r) { exceptWriteRecord(r, &record, nullptr, 0); });
  size_t count = 0;
  for (size_t at = text.find("Exception: "); at != std::string::npos;
       at = text.find("Exception: ", at + 1))
    ++count;
  EXPECT_GT(count, 1u);
  EXPECT_LE(count, 16u);
}

// Offsets count from the module base, the fourth parameter. The throw information's fourth word
// points to the catchable type array at 0x40. The array's second word points to the catchable type
// at 0x80, whose second word points to the type descriptor at 0xC0, with the name 16 bytes in. The
// report prints each address of this chain, then the name.
TEST(ExceptHandlerRecord, MicrosoftThrowFollowsItsTypeChain) {
  // A thrown object's description as the Microsoft compiler lays it out,
  // with offsets from a base: throw information, catchable type array,
  // catchable type, type descriptor.
  alignas(16) static uint8_t image[0x200];
  const uintptr_t base = reinterpret_cast<uintptr_t>(image);
  const uint32_t throwInfo[4] = {0, 0, 0, 0x40};
  const uint32_t array[2] = {1, 0x80};
  const uint32_t catchable[2] = {0, 0xC0};
  std::memcpy(image + 0x10, throwInfo, sizeof throwInfo);
  std::memcpy(image + 0x40, array, sizeof array);
  std::memcpy(image + 0x80, catchable, sizeof catchable);
  std::strcpy(reinterpret_cast<char*>(image + 0xC0 + 16), ".?AVProgramError@@");
  const MODULEENTRY32W module = FakeModule(base, sizeof image, L"prog.exe");
  const EXCEPTION_RECORD record =
      Record(kExceptMsvcThrow, EXCEPTION_NONCONTINUABLE, base + 4,
             {kExceptMsvcMagic, 0x1234, base + 0x10, base, 0x99});
  EXPECT_EQ(Written([&](exceptReport& r) { exceptWriteRecord(r, &record, &module, 1); }),
            kSeparator + "Exception: E06D7363 Microsoft C++ exception, Non-continuable\r\n" +
                "Address: " + Hex(base + 4) + " - prog.exe + 0000000000000004\r\n" +
                "Parameters:\r\n" + "    Info version:    0000000019930520\r\n" +
                "    Throwing object: 0000000000001234\r\n" +
                "    Exception info:  " + Hex(base + 0x10) + " -> " + Hex(base + 0x40) + " -> " +
                Hex(base + 0x80) + " -> " + Hex(base + 0xC0) + " -> .?AVProgramError@@\r\n" +
                "    Module:          " + Hex(base) + " - prog.exe\r\n");

  // Unreadable throw information ends the chain at once.
  const EXCEPTION_RECORD broken =
      Record(kExceptMsvcThrow, 1, 0x10, {kExceptMsvcMagic, 0, 0x10, 0});
  // The throw information at 0x10 cannot be read, so only its address is printed, and the module
  // at base 0 prints as zeros.
  EXPECT_TRUE(Has(Written([&](exceptReport& r) { exceptWriteRecord(r, &broken, nullptr, 0); }),
                  "    Exception info:  0000000000000010\r\n    Module:          "
                  "0000000000000000\r\n"));
}

// ---- The thread-context section

CONTEXT NumberedContext() {
  // Zeroed first, so unset fields print as zeros. Each general and debug register gets the next
  // number from 0x1111, so a register printed in the wrong place shows at once. Rsp stays 0.
  CONTEXT c;
  std::memset(&c, 0, sizeof c);
  c.ContextFlags = CONTEXT_ALL;
  uint64_t n = 0x1111;
  for (DWORD64* r : {&c.Rax, &c.Rbx, &c.Rcx, &c.Rdx, &c.Rsi, &c.Rdi, &c.Rbp, &c.R8, &c.R9, &c.R10,
                     &c.R11, &c.R12, &c.R13, &c.R14, &c.R15, &c.Dr0, &c.Dr1, &c.Dr2, &c.Dr3,
                     &c.Dr6, &c.Dr7})
    *r = n++;
  c.SegDs = 0x2B;
  c.SegEs = 0x2C;
  c.SegFs = 0x53;
  c.SegGs = 0x2D;
  c.SegCs = 0x33;
  c.SegSs = 0x2B;
  c.EFlags = 0x10246;
  c.Rip = 0;
  // The high and low halves of each XMM register differ, so the order in which they are printed is
  // checked.
  for (int i = 0; i < 16; ++i) {
    c.FltSave.XmmRegisters[i].High = 0x1000 + i;
    c.FltSave.XmmRegisters[i].Low = 0x2000 + i;
  }
  return c;
}

// The register text the report should give for c, built separately from the report code. Hex of
// High followed by Hex of Low makes each XMM 32 digits.
std::string RegisterSections(const CONTEXT& c) {
  std::string text = "\r\n\r\n    Integer registers:";
  text += "\r\n      RAX=" + Hex(c.Rax) + "  RBX=" + Hex(c.Rbx) + "  RCX=" + Hex(c.Rcx);
  text += "\r\n      RDX=" + Hex(c.Rdx) + "  RSI=" + Hex(c.Rsi) + "  RDI=" + Hex(c.Rdi);
  text += "\r\n      RBP=" + Hex(c.Rbp) + "  R8 =" + Hex(c.R8) + "  R9 =" + Hex(c.R9);
  text += "\r\n      R10=" + Hex(c.R10) + "  R11=" + Hex(c.R11) + "  R12=" + Hex(c.R12);
  text += "\r\n      R13=" + Hex(c.R13) + "  R14=" + Hex(c.R14) + "  R15=" + Hex(c.R15) + "\r\n";
  text += "    Segment registers:\r\n      DS=002B  ES=002C  FS=0053  GS=002D\r\n";
  text += "    Debug registers:";
  text += "\r\n      DR0=" + Hex(c.Dr0) + "  DR1=" + Hex(c.Dr1) + "  DR2=" + Hex(c.Dr2);
  text += "\r\n      DR3=" + Hex(c.Dr3) + "  DR6=" + Hex(c.Dr6) + "  DR7=" + Hex(c.Dr7) + "\r\n";
  text += "    Control registers:\r\n      RSP=" + Hex(c.Rsp) + "  RIP=" + Hex(c.Rip) +
          "\r\n      EFLAGS=00010246  CS=0033  SS=002B\r\n";
  text += "    Floating point registers:";
  // Two XMM registers per line. Names up to XMM9 get an extra space to line up with the two-digit
  // ones.
  for (int i = 0; i < 16; ++i) {
    if (i % 2 == 0)
      text += "\r\n    ";
    text += "  XMM" + std::to_string(i) + (i < 10 ? "= " : "=") + Hex(0x1000 + i) +
            Hex(0x2000 + i);
  }
  return text + "\r\n";
}

// Rsp is zero here, and the report must write nothing after the registers: no stack dump and no
// backtrace.
TEST(ExceptReportContext, NoStackPointerEndsAfterTheRegisters) {
  const CONTEXT c = NumberedContext();
  const std::string text =
      Written([&](exceptReport& r) { r.WriteContext(&c, nullptr, 0, 32, GetCurrentThread()); });
  EXPECT_EQ(text, RegisterSections(c));
  // Values line up: one blank more after single-digit numbers.
  EXPECT_TRUE(Has(text, "  XMM9= 00000000000010090000000000002009\r\n"
                        "      XMM10=000000000000100A000000000000200A"));
}

// 32 words are dumped four per line, each marked with an asterisk when it lies in [base, base +
// 0x100). Words 5, 6 and 31 are marked; word 7, at base + 0x100, is not. The backtrace shows only
// the no-symbols line.
TEST(ExceptReportContext, StackDumpMarksModuleWords) {
  alignas(16) static char moduleSpace[0x100];
  const uintptr_t base = reinterpret_cast<uintptr_t>(moduleSpace);
  const MODULEENTRY32W module = FakeModule(base, sizeof moduleSpace, L"fake.dll");
  // A stack of 32 words; a return address of 0 ends the walk at once.
  static uint64_t stack[40];
  std::memset(stack, 0, sizeof stack);
  stack[5] = base;                // first byte of the module
  stack[6] = base + 0xFF;         // last byte
  stack[7] = base + 0x100;        // just past it
  stack[31] = base + 0x80;
  CONTEXT c = NumberedContext();
  c.Rsp = reinterpret_cast<uintptr_t>(stack);
  c.Rbp = c.Rsp;
  const std::string text =
      Written([&](exceptReport& r) { r.WriteContext(&c, &module, 1, 32, GetCurrentThread()); });
  std::string dump = "    Stack " + Hex(c.Rsp);
  for (int i = 0; i < 32; ++i) {
    if (i % 4 == 0)
      dump += "\r\n    ";
    const bool marked = stack[i] >= base && stack[i] < base + sizeof moduleSpace;
    dump += (marked ? " *" : "  ") + Hex(stack[i]);
  }
  dump += "\r\n    Backtrace\r\n      (No symbols)\r\n";
  EXPECT_EQ(text.substr(0, RegisterSections(c).size()), RegisterSections(c));
  EXPECT_EQ(text.substr(RegisterSections(c).size()), dump);
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '*'), 3);
}

TEST(ExceptReportContext, StackDumpStopsAtUnreadableMemory) {
  // Nothing is ever mapped in the first 64 KiB. (Wine reads pages that the
  // program protected, so a readable page before an unreadable one cannot be
  // made there.)
  CONTEXT c = NumberedContext();
  // The stack line is still printed, but with no words, and the backtrace follows as usual.
  c.Rsp = 0x10;
  const std::string text =
      Written([&](exceptReport& r) { r.WriteContext(&c, nullptr, 0, 32, GetCurrentThread()); });
  EXPECT_EQ(text.substr(RegisterSections(c).size()),
            "    Stack 0000000000000010\r\n    Backtrace\r\n      (No symbols)\r\n");
}

// No stack words are dumped here. The frame at Rip shows module plus offset when a listed module
// holds it, and the no-symbol line otherwise.
TEST(ExceptReportContext, FrameWithoutSymbolsShowsItsModule) {
  // Code addresses the symbol handler knows nothing about (it is not set up).
  alignas(16) static char moduleSpace[0x100];
  const uintptr_t base = reinterpret_cast<uintptr_t>(moduleSpace);
  const MODULEENTRY32W modules[] = {FakeModule(base, sizeof moduleSpace, L"fake.dll")};
  static uint64_t stack[40] = {};
  struct Case {
    const char* name;
    uint64_t pc;
    std::string frame;
  };
  const Case cases[] = {
      {"inside a listed module", base + 0x10, "      fake.dll + 0000000000000010\r\n"},
      {"outside every module", 0x10,
       "      No symbol info for address 0000000000000010\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CONTEXT context = NumberedContext();
    context.Rip = c.pc;
    context.Rsp = context.Rbp = reinterpret_cast<uintptr_t>(stack);
    const std::string text = Written(
        [&](exceptReport& r) { r.WriteContext(&context, modules, 1, 0, GetCurrentThread()); });
    EXPECT_TRUE(Has(text, "    Backtrace\r\n" + c.frame)) << text;
  }
}

// noinline keeps this function its own frame. RtlCaptureContext then captures its context, and its
// name is expected in the backtrace with its caller one frame up.
__attribute__((noinline)) std::string BacktraceHere() {
  CONTEXT c;
  std::memset(&c, 0, sizeof c);
  RtlCaptureContext(&c);
  return Written([&](exceptReport& r) { r.WriteContext(&c, nullptr, 0, 32, GetCurrentThread()); });
}

TEST(ExceptReportContext, BacktraceNamesFunctionsAndLines) {
  const HANDLE process = GetCurrentProcess();
  // SYMOPT_LOAD_LINES adds file and line to each frame. Passing TRUE loads symbols for every
  // module already in the process.
  SymSetOptions(SymGetOptions() | SYMOPT_LOAD_LINES);
  ASSERT_TRUE(SymInitialize(process, nullptr, TRUE));
  const std::string text = BacktraceHere();
  SymCleanup(process);
  const size_t backtrace = text.find("    Backtrace\r\n");
  ASSERT_NE(backtrace, std::string::npos);
  const std::string frames = text.substr(backtrace);
  EXPECT_TRUE(Has(frames, "BacktraceHere")) << frames;
  EXPECT_TRUE(Has(frames, "exceptHandlerWinTest.cpp:")) << frames;
  EXPECT_TRUE(Has(frames, "BacktraceNamesFunctionsAndLines")) << "the caller, one frame up";
}

// ---- The other sections

TEST(ExceptHandlerSections, SystemInformation) {
  // The text begins with the CPU brand from cpuInfoGet, then one of the two OS texts, followed by
  // a blank line.
  const std::string text = Written([](exceptReport& r) { exceptWriteSystem(r); });
  const std::string cpu = "System information:\r\n  CPU: " + std::string(cpuInfoGet().brand) +
                          "\r\n  OS: ";
  ASSERT_EQ(text.substr(0, cpu.size()), cpu);
  const std::string os = text.substr(cpu.size());
  EXPECT_TRUE(os == "at least Windows 10\r\n\r\n" || os == "Unknown\r\n\r\n") << os;
}

TEST(ExceptHandlerSections, SeparatorIsEightyDashes) {
  EXPECT_EQ(Written([](exceptReport& r) { exceptWriteSeparator(r); }), kSeparator);
}

class Snapshot {
public:
  // Snapshots the current process's modules and threads. The destructor closes the handle only
  // when creation succeeded.
  Snapshot() : handle_(CreateToolhelp32Snapshot(TH32CS_SNAPALL, GetCurrentProcessId())) {}
  ~Snapshot() {
    if (handle_ != INVALID_HANDLE_VALUE)
      CloseHandle(handle_);
  }
  HANDLE Get() const { return handle_; }

private:
  HANDLE handle_;
};

// Read must return the modules in ascending base order. The program's own line shows base, end,
// file name and full path. kernel32.dll's version is the text between " - kernel32.dll - Ver " (22
// characters) and the next " - ", and must hold four dot-separated numbers.
TEST(ExceptHandlerSections, ModulesSortedWithVersions) {
  const Snapshot snapshot;
  ASSERT_NE(snapshot.Get(), INVALID_HANDLE_VALUE);
  exceptModuleList modules;
  ASSERT_TRUE(modules.Read(snapshot.Get()));
  ASSERT_GT(modules.Count(), 2u);
  for (uint32_t i = 1; i < modules.Count(); ++i)
    EXPECT_LT(modules.Entries()[i - 1].modBaseAddr, modules.Entries()[i].modBaseAddr);

  const std::string text = Written(
      [&](exceptReport& r) { exceptWriteModules(r, modules.Entries(), modules.Count()); });
  ASSERT_EQ(text.rfind("Loaded modules:\r\n", 0), 0u);
  const exceptImage image = exceptProgramImage();
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  EXPECT_TRUE(Has(text, "    " + Hex(image.base) + " - " + Hex(image.base + image.size) +
                            " - foundation_tests.exe - " + path + "\r\n"))
      << text;
  // The system's modules carry versions: " - Ver " and four numbers.
  const size_t kernel = text.find(" - kernel32.dll - Ver ");
  ASSERT_NE(kernel, std::string::npos) << text;
  const std::string version = text.substr(kernel + 22, text.find(" - ", kernel + 22) - kernel - 22);
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 3) << version;
}

TEST(ExceptHandlerSections, OtherThreadsWithTheirContext) {
  std::atomic<bool> stop{false};
  std::atomic<DWORD> id{0};
  // The thread publishes its id, then waits until stop is set.
  std::thread other([&] {
    id = GetCurrentThreadId();
    while (!stop)
      Sleep(1);
  });
  // Waits for the id, so the thread exists before the snapshot lists threads.
  while (id == 0)
    Sleep(1);
  std::string text, withoutFaulting;
  {
    const Snapshot snapshot;
    exceptModuleList modules;
    modules.Read(snapshot.Get());
    text = Written([&](exceptReport& r) {
      exceptWriteThreads(r, snapshot.Get(), modules.Entries(), modules.Count());
    });
    // Reported by another thread, the faulting one is left out too: the
    // report shows its context from the exception.
    withoutFaulting = Written([&](exceptReport& r) {
      // The extra argument names one more thread to omit, here the other thread.
      exceptWriteThreads(r, snapshot.Get(), modules.Entries(), modules.Count(), id.load());
    });
  }
  stop = true;
  other.join();
  char line[64];
  // Thread lines show the id as 8 hex digits and again as 10 decimal digits.
  std::snprintf(line, sizeof line, "Thread ID: %08lX / %010lu  Pri: ", id.load(), id.load());
  const size_t at = text.find(kSeparator + line);
  ASSERT_NE(at, std::string::npos) << text;
  // Two digits of priority, then the context.
  const size_t end = at + kSeparator.size() + std::strlen(line) + 2;
  EXPECT_EQ(text.compare(end, 28, "\r\n\r\n    Integer registers:\r\n"), 0) << text.substr(at, 200);
  std::snprintf(line, sizeof line, "Thread ID: %08lX", GetCurrentThreadId());
  EXPECT_FALSE(Has(text, line)) << "the reporting thread is left out";
  EXPECT_FALSE(Has(withoutFaulting, line));
  std::snprintf(line, sizeof line, "Thread ID: %08lX", id.load());
  EXPECT_FALSE(Has(withoutFaulting, line));
}

// ---- The report file

// Replaces the message box for a test and keeps what it would have shown.
class BoxSeen {
public:
  // Saves the current box function and puts in a captureless lambda that records each box and
  // returns IDOK. The destructor restores the saved function, so only boxes shown during the
  // object's life are kept.
  BoxSeen() : before_(exceptReportBox) {
    boxes.clear();
    exceptReportBox = [](const char* text, const char* caption) {
      Sleep(50); // the reporting thread waits for the box, however long it shows
      boxes.push_back({text, caption, GetCurrentThreadId()});
      return IDOK;
    };
  }
  ~BoxSeen() { exceptReportBox = before_; }

  struct Box {
    std::string text;
    std::string caption;
    DWORD thread; // that showed it
  };
  // Static because the lambda cannot capture. Each construction clears it.
  static inline std::vector<Box> boxes;

private:
  int (*before_)(const char*, const char*);
};

std::string TempFolder() {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  return folder;
}

// Reads in 256-byte chunks until ReadFile fails or reports zero bytes. A file that cannot be
// opened gives empty text.
std::string FileText(const std::string& path) {
  std::string text;
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  char chunk[256];
  DWORD got = 0;
  while (file != INVALID_HANDLE_VALUE && ReadFile(file, chunk, sizeof chunk, &got, nullptr) &&
         got > 0)
    text.append(chunk, got);
  if (file != INVALID_HANDLE_VALUE)
    CloseHandle(file);
  return text;
}

// Fourteen digits from year to second, as in report names.
std::string Stamp(const SYSTEMTIME& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond);
  return text;
}

// The clock may tick between opening the two reports, so the stamp must equal the time read either
// before or after. After the folder the name is foundation_tests_ (17 characters), then the stamp,
// an underscore, a 3-digit counter and _ExceptInfo.txt (15 characters). The second report's
// counter is the next one, wrapping at 1,000, and starts 18 characters from the end.
TEST(ExceptReportFile, OpenWriteCloseAndTell) {
  const BoxSeen seen;
  const std::string folder = TempFolder();
  SYSTEMTIME before;
  GetSystemTime(&before);
  exceptReport first;
  exceptReport second;
  ASSERT_TRUE(first.OpenIn(folder.c_str()));
  ASSERT_TRUE(second.OpenIn(folder.c_str()));
  SYSTEMTIME after;
  GetSystemTime(&after);
  EXPECT_TRUE(first.IsOpen());
  EXPECT_TRUE(first.WriteStr("System information:\r\n"));

  const std::string path = first.Path();
  ASSERT_EQ(path.rfind(folder + "foundation_tests_", 0), 0u) << path;
  const std::string rest = path.substr(folder.size() + 17);
  ASSERT_EQ(rest.size(), 14 + 1 + 3 + 15u) << rest;
  const std::string stamp = rest.substr(0, 14);
  EXPECT_TRUE(stamp == Stamp(before) || stamp == Stamp(after)) << stamp;
  EXPECT_EQ(rest.substr(14), "_" + rest.substr(15, 3) + "_ExceptInfo.txt");
  // Each report takes the next counter.
  const int counter = std::stoi(rest.substr(15, 3));
  const std::string next = std::string(second.Path());
  EXPECT_EQ(std::stoi(next.substr(next.size() - 18, 3)), (counter + 1) % 1000);

  // Each Close shows a box naming its file. After Close the written text is in the file.
  first.Close();
  second.Close();
  EXPECT_FALSE(first.IsOpen());
  ASSERT_EQ(BoxSeen::boxes.size(), 2u);
  EXPECT_EQ(BoxSeen::boxes[0].caption, "Exception report written to file");
  EXPECT_EQ(BoxSeen::boxes[0].text, path);
  EXPECT_EQ(FileText(path), "System information:\r\n");
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  EXPECT_TRUE(DeleteFileA(next.c_str()));
}

// Opening fails and writes fail, yet Path still holds the name that was tried. Close shows the
// failure box with that path.
TEST(ExceptReportFile, FolderThatDoesNotExist) {
  const BoxSeen seen;
  const std::string folder = TempFolder() + "no-such-folder-for-reports\\";
  exceptReport report;
  EXPECT_FALSE(report.OpenIn(folder.c_str()));
  EXPECT_FALSE(report.IsOpen());
  EXPECT_FALSE(report.WriteStr("x"));
  const std::string path = report.Path();
  EXPECT_EQ(path.rfind(folder + "foundation_tests_", 0), 0u);
  report.Close();
  ASSERT_EQ(BoxSeen::boxes.size(), 1u);
  EXPECT_EQ(BoxSeen::boxes[0].caption, "Could not create exception report file!");
  EXPECT_EQ(BoxSeen::boxes[0].text, path);
}

// A box runs a message loop: not on the reporting thread, which may be the
// GUI thread that crashed. Close waits until the box is closed.
TEST(ExceptReportFile, TheBoxComesFromAThreadOfItsOwn) {
  const BoxSeen seen;
  // A folder of its own: the report names hold the program, the second and
  // a counter per process, so another test program's report of the same
  // second would take the same name in the shared one.
  const std::string folder =
      TempFolder() + "box-thread-" + std::to_string(GetCurrentProcessId()) + "\\";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr) ||
              GetLastError() == ERROR_ALREADY_EXISTS);
  exceptReport report;
  ASSERT_TRUE(report.OpenIn(folder.c_str()));
  const std::string path = report.Path();
  report.Close();
  ASSERT_EQ(BoxSeen::boxes.size(), 1u);
  EXPECT_EQ(BoxSeen::boxes[0].caption, "Exception report written to file");
  EXPECT_NE(BoxSeen::boxes[0].thread, GetCurrentThreadId());
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  EXPECT_TRUE(RemoveDirectoryA(folder.c_str()));
}

// The shell-folder keys, replaced by keys of the test's own: one set per
// test program, since test programs run side by side.
class ShellFolderKeys {
public:
  // One key tree per process id, so test programs running at the same time do not share values.
  static inline const std::string kRoot =
      "Software\\OrbiluxTest\\ExceptFolder-" + std::to_string(GetCurrentProcessId());
  static inline const std::string kShellPath = kRoot + "\\Shell Folders";
  static inline const std::string kUserPath = kRoot + "\\User Shell Folders";
  static inline const char* const kShell = kShellPath.c_str();
  static inline const char* const kUser = kUserPath.c_str();

  // Also removed on construction, so values left by an earlier run do not count.
  ShellFolderKeys() { Remove(); }
  ~ShellFolderKeys() { Remove(); }

  // Writes the Personal value of subkey with the given type; the size counts the terminator.
  void Set(const char* subkey, DWORD type, const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, subkey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "Personal", 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
  }
  // Writes UTF-16 text, for folder names outside the ANSI code page.
  void SetWide(const char* subkey, const std::wstring& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, subkey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"Personal", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  // Writes a number, for a value that is not text.
  void SetNumber(const char* subkey) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, subkey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const DWORD number = 5;
    RegSetValueExA(key, "Personal", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                   sizeof number);
    RegCloseKey(key);
  }

  // Runs exceptReportFolder with this process's keys and a buffer of size bytes.
  static std::string Folder(size_t size = exceptReport::kPathSize) {
    std::vector<char> folder(size);
    exceptReportFolder(folder.data(), folder.size(), kShell, kUser);
    return folder.data();
  }

private:
  static void Remove() { RegDeleteTreeA(HKEY_CURRENT_USER, kRoot.c_str()); }
};

// Shell Folders wins over User Shell Folders. An expandable value counts only under User Shell
// Folders, where it is expanded. A backslash is added unless the text already ends in one. An
// absent, empty or too long value gives a lone backslash. With kPathSize - 2 characters, the
// folder and its backslash fill every byte but the terminator; one more character is too long.
TEST(ExceptReportFolder, PersonalShellFolder) {
  char expanded[MAX_PATH];
  ExpandEnvironmentStringsA("%SystemRoot%\\Docs", expanded, MAX_PATH);
  const std::string longest(exceptReport::kPathSize - 2, 'a');
  const std::string tooLong(exceptReport::kPathSize - 1, 'a');
  struct Case {
    const char* name;
    const char* shell;        // null: no value
    DWORD shellType;
    const char* user;         // null: no value
    DWORD userType;
    std::string folder;
  };
  const Case cases[] = {
      {"shell folder", "C:\\Docs", REG_SZ, nullptr, 0, "C:\\Docs\\"},
      {"shell folder before user shell folder", "C:\\Docs", REG_SZ, "E:\\Other", REG_SZ,
       "C:\\Docs\\"},
      {"drive root keeps one backslash", "D:\\", REG_SZ, nullptr, 0, "D:\\"},
      {"no value anywhere", nullptr, 0, nullptr, 0, "\\"},
      {"expandable value only from user shell folders", "%SystemRoot%\\Docs", REG_EXPAND_SZ,
       nullptr, 0, "\\"},
      {"user shell folder, expanded", nullptr, 0, "%SystemRoot%\\Docs", REG_EXPAND_SZ,
       std::string(expanded) + "\\"},
      {"user shell folder, plain", nullptr, 0, "F:\\Docs", REG_SZ, "F:\\Docs\\"},
      {"empty value", "", REG_SZ, nullptr, 0, "\\"},
      {"4,094 characters fit", longest.c_str(), REG_SZ, nullptr, 0, longest + "\\"},
      {"4,095 characters are too long", tooLong.c_str(), REG_SZ, nullptr, 0, "\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellFolderKeys keys;
    if (c.shell)
      keys.Set(ShellFolderKeys::kShell, c.shellType, c.shell);
    if (c.user)
      keys.Set(ShellFolderKeys::kUser, c.userType, c.user);
    EXPECT_EQ(ShellFolderKeys::Folder(), c.folder);
  }
}

std::string Utf8(const std::wstring& text) {
  // Four UTF-8 bytes per UTF-16 unit cover any text. With length -1 the returned count includes
  // the terminator, which is then dropped.
  std::string out(text.size() * 4 + 1, '\0');
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(),
                                        static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(bytes > 0 ? size_t(bytes - 1) : 0);
  return out;
}

// A Documents folder whose name the ANSI code page cannot hold: the report
// is still made there, and the box names it.
TEST(ExceptReportFolder, FolderOutsideTheAnsiCodePage) {
  const BoxSeen seen;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"\u041E\u0442\u0447\u0451\u0442\u044B "
                              L"\u62A5\u544A \u2713-" + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ShellFolderKeys keys;
  keys.SetWide(ShellFolderKeys::kShell, folder);
  // exceptReportFolder gives the folder as UTF-8, and the report's Path is UTF-8 as well.
  const std::string found = ShellFolderKeys::Folder();
  EXPECT_EQ(found, Utf8(folder) + "\\");

  exceptReport report;
  EXPECT_TRUE(report.OpenIn(found.c_str()));
  EXPECT_TRUE(report.WriteStr("System information:\r\n"));
  const std::string path = report.Path();
  report.Close();
  ASSERT_EQ(BoxSeen::boxes.size(), 1u);
  EXPECT_EQ(BoxSeen::boxes[0].caption, "Exception report written to file");
  EXPECT_EQ(BoxSeen::boxes[0].text, path);
  EXPECT_EQ(path.rfind(found + "foundation_tests_", 0), 0u) << path;

  WIN32_FIND_DATAW entry;
  // Exactly one report file must be in the folder, and its wide name converted to UTF-8 must equal
  // Path.
  const HANDLE search = FindFirstFileW((folder + L"\\*_ExceptInfo.txt").c_str(), &entry);
  ASSERT_NE(search, INVALID_HANDLE_VALUE) << "no report in the folder";
  const std::wstring file = folder + L"\\" + entry.cFileName;
  EXPECT_FALSE(FindNextFileW(search, &entry));
  FindClose(search);
  EXPECT_EQ(Utf8(file), path);
  EXPECT_TRUE(DeleteFileW(file.c_str()));
  EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));
}

TEST(ExceptReportFolder, OddValuesAndSmallBuffers) {
  ShellFolderKeys keys;
  keys.SetNumber(ShellFolderKeys::kShell);
  EXPECT_EQ(ShellFolderKeys::Folder(), "\\") << "not text";
  keys.Set(ShellFolderKeys::kShell, REG_SZ, std::string(6000, 'b'));
  EXPECT_EQ(ShellFolderKeys::Folder(), "\\") << "larger than the path";
  keys.Set(ShellFolderKeys::kShell, REG_SZ, "C:\\Docs");
  EXPECT_EQ(ShellFolderKeys::Folder(9), "C:\\Docs\\");
  EXPECT_EQ(ShellFolderKeys::Folder(8), "\\") << "no room for the folder";
  EXPECT_EQ(ShellFolderKeys::Folder(1), "");
}

// ---- Installing the handler

// mingw's NtCurrentTeb reads through a zero-length array, which GCC 12
// reports falsely under -Warray-bounds once inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
PEB* ProcessBlock() { return NtCurrentTeb()->ProcessEnvironmentBlock; }
#pragma GCC diagnostic pop

// Passes every exception on; CurrentFilter installs it only briefly.
LONG WINAPI ProbeFilter(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }

// The filter in force, found by swapping it out and back.
LPTOP_LEVEL_EXCEPTION_FILTER CurrentFilter() {
  // SetUnhandledExceptionFilter returns the previous filter, so swapping ProbeFilter in and back
  // reveals the current filter and leaves it in place.
  const LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(ProbeFilter);
  SetUnhandledExceptionFilter(current);
  return current;
}

class TerminateRestore {
public:
  // Keeps the terminate handler in force at construction and puts it back at destruction, since
  // exceptHandler installs its own.
  TerminateRestore() : before_(std::get_terminate()) {}
  ~TerminateRestore() { std::set_terminate(before_); }

private:
  std::terminate_handler before_;
};

// Without a debugger, the handler adds its vectored handler, sets the 0x8003 error-mode bits,
// installs its filter and terminate hook, and copies the version text. Destruction clears the bits
// and restores the filter. A debug string and a caught library exception raised meanwhile must
// show no box.
TEST(ExceptHandlerInstall, WithoutDebuggerEverythingIsInstalledAndTakenBack) {
  const TerminateRestore terminate;
  const BoxSeen boxes;
  ASSERT_FALSE(IsDebuggerPresent());
  // SetErrorMode returns the previous mode. The mode is set to zero so the handler's bits show
  // clearly, and the old mode is restored at the end.
  const UINT modeBefore = SetErrorMode(0);
  const LPTOP_LEVEL_EXCEPTION_FILTER filterBefore = CurrentFilter();
  {
    const exceptHandler handler("1.0.5.5");
    EXPECT_TRUE(handler.VectoredHandlerInstalled());
    EXPECT_EQ(GetErrorMode() & 0x8003u, 0x8003u);
    EXPECT_NE(CurrentFilter(), filterBefore);
    EXPECT_EQ(std::get_terminate(), &exceptHandler::TerminateHook);
    EXPECT_STREQ(exceptAppVersion, "1.0.5.5");
    // Harmless exceptions pass without a report. (The C++ runtime's own
    // unwinding may change the last error, so it is not checked here.)
    OutputDebugStringA("exception handler test\n");
    std::exception_ptr kept;
    try {
      throw std::runtime_error("caught at once");
    } catch (...) {
      kept = std::current_exception();
    }
  }
  EXPECT_EQ(GetErrorMode() & 0x8003u, 0u) << "error mode restored";
  EXPECT_EQ(CurrentFilter(), filterBefore);
  EXPECT_TRUE(BoxSeen::boxes.empty());
  SetErrorMode(modeBefore);
  // The version text is global, so it is emptied for later tests.
  exceptAppVersion[0] = 0;
}

TEST(ExceptHandlerInstall, WithDebuggerOnlyTheTerminateHook) {
  const TerminateRestore terminate;
  const UINT mode = GetErrorMode();
  const LPTOP_LEVEL_EXCEPTION_FILTER filterBefore = CurrentFilter();
  // IsDebuggerPresent reads this flag of the process environment block. With a debugger seen, only
  // the terminate hook is installed, and the error mode and filter stay as they were.
  ProcessBlock()->BeingDebugged = 1;
  ASSERT_TRUE(IsDebuggerPresent());
  {
    const exceptHandler handler(nullptr);
    EXPECT_FALSE(handler.VectoredHandlerInstalled());
    EXPECT_EQ(GetErrorMode(), mode);
    EXPECT_EQ(CurrentFilter(), filterBefore);
    EXPECT_EQ(std::get_terminate(), &exceptHandler::TerminateHook);
  }
  ProcessBlock()->BeingDebugged = 0;
  EXPECT_EQ(GetErrorMode(), mode);
}

// The 300-character version is cut to the buffer size less one. The debugger flag keeps the rest
// of the handler from being installed.
TEST(ExceptHandlerInstall, LongVersionTextIsCut) {
  const TerminateRestore terminate;
  ProcessBlock()->BeingDebugged = 1; // nothing but the text
  {
    const std::string version(300, 'v');
    const exceptHandler handler(version.c_str());
    EXPECT_EQ(std::string(exceptAppVersion), version.substr(0, sizeof exceptAppVersion - 1));
  }
  ProcessBlock()->BeingDebugged = 0;
  exceptAppVersion[0] = 0;
}

// OnTerminate with an int in flight must return without showing a report box.
TEST(ExceptHandlerTerminate, OtherThanStandardExceptionsLeaveAtOnce) {
  const BoxSeen boxes;
  try {
    throw 42;
  } catch (...) {
    exceptHandler::OnTerminate();
  }
  EXPECT_TRUE(BoxSeen::boxes.empty()) << "no report for an int";
}

} // namespace
