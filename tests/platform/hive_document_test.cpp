/*
 * Checks a document that reads registry export text, answers lookups by key and value name, takes
 * edits and writes the text back. The two export constants hold the same content in two formats,
 * and Samples turns them into four byte forms for the reading and writing tests. The editing tests
 * work on a parsed or empty document, serialize it and parse the result again, because a document
 * must hold what its own text would give. Dump makes that comparison possible by rendering keys,
 * order, spelling and value bytes as one string. The remaining tests cover imports, malformed
 * input and the limits on key names and depth.
 */
#include "hive_test_support.h"

#include "platform/hive_document.h"
#include "runtime/unicode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace platform;
using hive_test::Utf16File;

namespace {

// As the registry editor exports it (lines joined with CRLF below).
const char16_t kExport5[] =
    uR"(Windows Registry Editor Version 5.00

; exported for the substation PC
[HKEY_CURRENT_USER\Varda]

[HKEY_CURRENT_USER\Varda\SubStation]
"Provider"="SQLOLEDB.1"
"DataBase"="Sub \"North\""
"ServerName"="SRV01\\SQLEXPRESS"
@="default value"
"Gone"="soon"
"Expand"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,5c,00,78,00,00,00
"Multi"=hex(7):61,00,00,00,62,00,63,00,00,00,\
  00,00
"Count"=dword:0000002a
"Big"=hex(b):08,07,06,05,04,03,02,01
"Blob"=hex:de,ad,\
  be,ef
"Empty"=hex:
"None"=hex(0):
"Odd"=hex(1234):ab
"Cut"=hex(1):41,00,00,00,42,00,00,00
"پارامتر"="مقدار"

[HKEY_CURRENT_USER\Varda\Old\Child]
"x"="y"

[-HKEY_CURRENT_USER\Varda\Old]

[HKEY_CURRENT_USER\Varda\SubStation]
"Gone"=-

[HKEY_LOCAL_MACHINE\SOFTWARE\Other]
"Machine"="ignored"
)";

// The same content as an old-style export: 8-bit text inside hex data.
const char16_t kExport4[] =
    uR"(REGEDIT4

; exported for the substation PC
[HKEY_CURRENT_USER\Varda]

[HKEY_CURRENT_USER\Varda\SubStation]
"Provider"="SQLOLEDB.1"
"DataBase"="Sub \"North\""
"ServerName"="SRV01\\SQLEXPRESS"
@="default value"
"Gone"="soon"
"Expand"=hex(2):25,54,45,4d,50,25,5c,78,00
"Multi"=hex(7):61,00,62,63,00,\
  00
"Count"=dword:0000002a
"Big"=hex(b):08,07,06,05,04,03,02,01
"Blob"=hex:de,ad,\
  be,ef
"Empty"=hex:
"None"=hex(0):
"Odd"=hex(1234):ab
"Cut"=hex(1):41,00,42,00
"پارامتر"="مقدار"

[HKEY_CURRENT_USER\Varda\Old\Child]
"x"="y"

[-HKEY_CURRENT_USER\Varda\Old]

[HKEY_CURRENT_USER\Varda\SubStation]
"Gone"=-

[HKEY_LOCAL_MACHINE\SOFTWARE\Other]
"Machine"="ignored"
)";

// The input must use bare LF, as the raw literals above do; text that already has CRLF would come
// out with a doubled CR.
std::u16string WithLineEnds(std::u16string_view text, std::u16string_view lineEnd) {
    std::u16string out;
    for (char16_t c : text) {
        if (c == u'\n')
            out += lineEnd;
        else
            out.push_back(c);
    }
    return out;
}

// The name appears in the trace of a failure, which otherwise would not tell which byte form of
// the same content was read.
struct Encoded {
    const char* name;
    std::string bytes;
};

// All four forms must read to the same values, so one set of expectations serves them all. They
// vary the header version, the encoding, the byte order mark and the line ends.
std::vector<Encoded> Samples() {
    return {
        {"v5 UTF-16LE CRLF", Utf16File(WithLineEnds(kExport5, u"\r\n"))},
        {"v5 UTF-8 LF", runtime::Utf16ToUtf8(kExport5)},
        {"v5 UTF-8 BOM CRLF",
         "\xEF\xBB\xBF" + runtime::Utf16ToUtf8(WithLineEnds(kExport5, u"\r\n"))},
        {"v4 UTF-8 CRLF", runtime::Utf16ToUtf8(WithLineEnds(kExport4, u"\r\n"))},
    };
}

// Builds a value straight from type and bytes, for data that the typed factories used elsewhere do
// not cover, such as an unknown type or empty data.
TRegistryValue Raw(std::uint32_t type, std::vector<std::uint8_t> data) {
    return TRegistryValue{type, std::move(data)};
}

TEST(HiveDocument, ReadsEveryValueTypeAndAppliesDeletions) {
    for (const auto& sample : Samples()) {
        SCOPED_TRACE(sample.name);
        THiveDocument doc;
        std::u16string error;
        ASSERT_TRUE(THiveDocument::TryParse(sample.bytes, doc, error))
            << runtime::Utf16ToUtf8(error);

        const std::u16string key = u"varda\\SUBSTATION";  // keys are found without regard to case
        // A missing value becomes a marker text, so the test reports a mismatch instead of reading
        // through a null pointer.
        auto text = [&](const char16_t* name) {
            const TRegistryValue* v = doc.FindValue(key, name);
            return v ? v->Text() : u"<missing>";
        };
        EXPECT_EQ(text(u"Provider"), u"SQLOLEDB.1");
        EXPECT_EQ(text(u"DataBase"), u"Sub \"North\"");
        EXPECT_EQ(text(u"servername"), u"SRV01\\SQLEXPRESS");
        // The empty name stands for the key's default value, which the file writes as @.
        EXPECT_EQ(text(u""), u"default value");
        EXPECT_EQ(text(u"پارامتر"), u"مقدار");
        // The value is set in the first section of the key and removed by "Gone"=- in a later
        // section of the same key, so sections must be applied in file order.
        EXPECT_EQ(doc.FindValue(key, u"Gone"), nullptr);

        const TRegistryValue* expand = doc.FindValue(key, u"Expand");
        ASSERT_NE(expand, nullptr);
        EXPECT_EQ(expand->Type, REG_EXPAND_SZ);
        // The version 5 data stores each character in two bytes (25,00,54,00), the REGEDIT4 data
        // in one (25,54). Both must give the same text, without the closing NUL.
        EXPECT_EQ(expand->Text(), u"%TEMP%\\x");
        const TRegistryValue* multi = doc.FindValue(key, u"Multi");
        ASSERT_NE(multi, nullptr);
        EXPECT_EQ(multi->Type, REG_MULTI_SZ);
        // A NUL ends each string and one more ends the list: a, NUL, b, c, NUL, NUL gives two
        // strings and no empty third.
        EXPECT_EQ(multi->Texts(), (std::vector<std::u16string>{u"a", u"bc"}));
        // The digits after dword: are hexadecimal: 2a is 2 * 16 + 10 = 42.
        EXPECT_EQ(*doc.FindValue(key, u"Count"), TRegistryValue::DWord(42));
        // The bytes stand lowest first in the file, so 08,07,...,01 reads as 0x0102030405060708.
        EXPECT_EQ(*doc.FindValue(key, u"Big"), TRegistryValue::QWord(0x0102030405060708ULL));
        // The backslash at the end of the line continues the data on the next one, so the four
        // bytes form a single value.
        EXPECT_EQ(*doc.FindValue(key, u"Blob"), Raw(REG_BINARY, {0xde, 0xad, 0xbe, 0xef}));
        // A value without bytes still exists; it is an empty binary value and not a missing one.
        EXPECT_EQ(*doc.FindValue(key, u"Empty"), Raw(REG_BINARY, {}));
        EXPECT_EQ(*doc.FindValue(key, u"None"), Raw(REG_NONE, {}));
        // The type in the parentheses is hexadecimal too, and a type without a name of its own is
        // kept together with its data.
        EXPECT_EQ(*doc.FindValue(key, u"Odd"), Raw(0x1234, {0xab}));
        const TRegistryValue* cut = doc.FindValue(key, u"Cut");
        ASSERT_NE(cut, nullptr);
        EXPECT_EQ(cut->Type, REG_SZ);
        EXPECT_EQ(cut->Text(), u"A");  // up to the first NUL

        EXPECT_TRUE(doc.KeyExists(u"Varda"));
        // No line creates Old by itself; it exists through Old\Child. The deletion line must
        // remove both the key and its child.
        EXPECT_FALSE(doc.KeyExists(u"Varda\\Old"));
        EXPECT_FALSE(doc.KeyExists(u"Varda\\Old\\Child"));
        EXPECT_FALSE(doc.KeyExists(u"SOFTWARE\\Other"));  // another root
        EXPECT_EQ(doc.SubKeyNames(u"Varda"), std::vector<std::u16string>{u"SubStation"});
    }
}

TEST(HiveDocument, WritesBackByteForByte) {
    for (const auto& sample : Samples()) {
        SCOPED_TRACE(sample.name);
        THiveDocument doc;
        std::u16string error;
        ASSERT_TRUE(THiveDocument::TryParse(sample.bytes, doc, error));
        // Comments, blank lines, wrapped hex data, deletion lines and sections of another root
        // must all survive. Writing the text anew from the values alone would lose them.
        EXPECT_EQ(doc.Serialize(), sample.bytes);
    }
}

TEST(HiveDocument, EditsTouchOnlyTheirOwnLines) {
    const std::u16string original = WithLineEnds(kExport5, u"\r\n");
    THiveDocument doc;
    std::u16string error;
    ASSERT_TRUE(THiveDocument::TryParse(Utf16File(original), doc, error));

    // A new key is appended; everything before it stays as it was.
    EXPECT_TRUE(doc.CreateKey(u"Varda\\New Key"));
    // The key exists already when case is ignored, so nothing is added, and the text below keeps
    // the spelling of the first call.
    EXPECT_FALSE(doc.CreateKey(u"VARDA\\new key"));
    EXPECT_EQ(doc.Serialize(),
              Utf16File(original + u"\r\n[HKEY_CURRENT_USER\\Varda\\New Key]\r\n\r\n"));

    // Changing a value rewrites its line only; a new value joins the key's last section.
    ASSERT_TRUE(THiveDocument::TryParse(Utf16File(original), doc, error));
    // The lookup ignores case, but the rewritten line carries the name as this call spells it, so
    // "Provider" becomes "provider" in the file.
    doc.SetValue(u"Varda\\SubStation", u"provider", TRegistryValue::String(u"SQLNCLI11"));
    // The value was deleted earlier in the text, so there is no live line to rewrite. The new line
    // has to come after "Gone"=-, or the next read would delete it again.
    doc.SetValue(u"Varda\\SubStation", u"Gone", TRegistryValue::String(u"back \\ \"quoted\""));
    std::u16string expected = original;
    const std::u16string oldLine = u"\"Provider\"=\"SQLOLEDB.1\"";
    expected.replace(expected.find(oldLine), oldLine.size(), u"\"provider\"=\"SQLNCLI11\"");
    const std::u16string deletion = u"\"Gone\"=-\r\n";
    const std::size_t at = expected.find(deletion) + deletion.size();
    // In the file a backslash and a quote each take a backslash in front, so the text is longer
    // there than the value itself.
    expected.insert(at, u"\"Gone\"=\"back \\\\ \\\"quoted\\\"\"\r\n");
    EXPECT_EQ(doc.Serialize(), Utf16File(expected));

    // What was written reads back the same.
    THiveDocument again;
    ASSERT_TRUE(THiveDocument::TryParse(doc.Serialize(), again, error));
    // Reading back must undo the escapes exactly, which shows that writer and reader agree on
    // them.
    EXPECT_EQ(again.FindValue(u"Varda\\SubStation", u"Gone")->Text(), u"back \\ \"quoted\"");
    EXPECT_EQ(again.FindValue(u"Varda\\SubStation", u"Provider")->Text(), u"SQLNCLI11");
}

TEST(HiveDocument, WrittenValuesOfEveryTypeReadBack) {
    const TRegistryValue values[] = {
        TRegistryValue::String(u""),
        TRegistryValue::String(u"two\r\nlines"),  // cannot stand in quotes
        TRegistryValue::String(u"%PATH%", REG_EXPAND_SZ),
        TRegistryValue::MultiString({u"a", u"کلید"}),
        TRegistryValue::DWord(0xFFFFFFFF),
        TRegistryValue::QWord(1),
        Raw(REG_BINARY, std::vector<std::uint8_t>(100, 0x5a)),  // long enough to wrap
        Raw(REG_NONE, {}),
        Raw(0x99, {1, 2}),
    };
    // The second round starts from a REGEDIT4 header, whose hex data holds 8-bit text, so the
    // string types that need hex take another form on disk and must still return equal.
    for (bool regedit4 : {false, true}) {
        THiveDocument doc;
        std::u16string error;
        if (regedit4) {
            ASSERT_TRUE(THiveDocument::TryParse("REGEDIT4\n\n", doc, error));
        }
        // The first call also brings the key K into being; no CreateKey is needed. The names are
        // v0 to v8, one for each entry of the table.
        for (std::size_t i = 0; i < std::size(values); ++i)
            doc.SetValue(u"K", u"v" + runtime::Utf8ToUtf16(std::to_string(i)), values[i]);
        doc.SetValue(u"K", u"", TRegistryValue::String(u"default"));
        THiveDocument again;
        ASSERT_TRUE(THiveDocument::TryParse(doc.Serialize(), again, error))
            << runtime::Utf16ToUtf8(error);
        for (std::size_t i = 0; i < std::size(values); ++i) {
            SCOPED_TRACE(i);
            const TRegistryValue* v =
                again.FindValue(u"K", u"v" + runtime::Utf8ToUtf16(std::to_string(i)));
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(*v, values[i]);
        }
        EXPECT_EQ(again.FindValue(u"K", u"")->Text(), u"default");
        // Writing what was just read must give the same bytes, so a file does not change through
        // repeated loading and saving.
        EXPECT_EQ(again.Serialize(), doc.Serialize());
    }
}

TEST(HiveDocument, DeletingKeysAndValues) {
    THiveDocument doc;
    // Setting a value creates the key along with its parents A and A\B. The later checks on A
    // depend on this.
    doc.SetValue(u"A\\B\\C", u"x", TRegistryValue::String(u"1"));
    doc.SetValue(u"A\\B", u"y", TRegistryValue::String(u"2"));
    doc.SetValue(u"A\\BB", u"z", TRegistryValue::String(u"3"));
    // Key and value names are matched without regard to case, and the result tells whether there
    // was anything to delete, so the second call returns false.
    EXPECT_TRUE(doc.DeleteValue(u"a\\b", u"Y"));
    EXPECT_FALSE(doc.DeleteValue(u"a\\b", u"Y"));
    EXPECT_TRUE(doc.DeleteKey(u"A\\B"));
    EXPECT_FALSE(doc.KeyExists(u"A\\B"));
    EXPECT_FALSE(doc.KeyExists(u"A\\B\\C"));
    EXPECT_TRUE(doc.KeyExists(u"A\\BB"));  // a name that merely starts the same
    EXPECT_TRUE(doc.KeyExists(u"A"));
    // The empty path is the root, which cannot be deleted.
    EXPECT_FALSE(doc.DeleteKey(u""));

    // A parent that existed only through its child stays when the child goes.
    THiveDocument implicit;
    // Only the line for P\Q names P. Removing that line alone would lose P on the next read, so
    // the text must go on naming the parent.
    implicit.CreateKey(u"P\\Q");
    EXPECT_TRUE(implicit.DeleteKey(u"P\\Q"));
    THiveDocument again;
    std::u16string error;
    ASSERT_TRUE(THiveDocument::TryParse(implicit.Serialize(), again, error));
    EXPECT_TRUE(again.KeyExists(u"P"));
    EXPECT_FALSE(again.KeyExists(u"P\\Q"));
}

TEST(HiveDocument, ImportMergesAsTheEditorDoes) {
    THiveDocument hive;
    std::u16string error;
    ASSERT_TRUE(THiveDocument::TryParse(
        Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n; keep me\r\n"
                  u"[HKEY_CURRENT_USER\\Keep]\r\n\"k\"=\"v\"\r\n\r\n"
                  u"[HKEY_CURRENT_USER\\Drop\\Deep]\r\n\"d\"=\"v\"\r\n"),
        hive, error));
    THiveDocument import;
    ASSERT_TRUE(THiveDocument::TryParse(
        "REGEDIT4\n\n[-HKEY_CURRENT_USER\\Drop]\n[HKCU\\Keep]\n\"k\"=-\n\"n\"=\"new\"\n"
        "[HKEY_LOCAL_MACHINE\\X]\n\"m\"=\"v\"\n",
        import, error))
        << runtime::Utf16ToUtf8(error);
    EXPECT_EQ(hive.Import(import), 1u);
    // The hive names only Drop\Deep, and deleting Drop must take the whole branch away.
    EXPECT_FALSE(hive.KeyExists(u"Drop"));
    // The import holds no value k of its own, only the line that deletes it. That deletion must
    // reach the hive, so merging just the import's remaining values would not be enough. The short
    // root name HKCU means the same root as the long one.
    EXPECT_EQ(hive.FindValue(u"Keep", u"k"), nullptr);
    EXPECT_EQ(hive.FindValue(u"Keep", u"n")->Text(), u"new");
    const std::string bytes = hive.Serialize();
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");  // the hive keeps its own encoding
    // The comment must still be there after the merge. It is searched for as UTF-16 bytes, with
    // the two bytes of the byte order mark cut off because they stand only at the start of the
    // file.
    EXPECT_NE(bytes.find(Utf16File(u"; keep me").substr(2)), std::string::npos);
}

TEST(HiveDocument, RefusesMalformedFiles) {
    // The line number counts from 1 and includes the header. A value of 0 means that only the
    // refusal is checked and not the place of the fault.
    struct Case {
        const char* text;
        int line;
    };
    const Case cases[] = {
        {"Windows Registry Editor Version 4.00\n", 1},
        {"\n", 1},
        {"Windows Registry Editor Version 5.00\n\"a\"=\"b\"\n", 2},            // value before a key
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A\n", 2},  // no ]
        {"Windows Registry Editor Version 5.00\n[]\n", 2},                     // no root
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A\\\\B]\n", 2},  // empty part
        {"Windows Registry Editor Version 5.00\n[-HKEY_CURRENT_USER]\n", 2},         // the root
        {"Windows Registry Editor Version 5.00\n[HKCU\\A]\n\"a\"=\"open\n", 3},
        {"Windows Registry Editor Version 5.00\n[HKCU\\A]\n\"a\"=\"bad \\q escape\"\n", 3},
        {"Windows Registry Editor Version 5.00\n[HKCU\\A]\n\"a\"=\"b\" junk\n", 3},
        {"Windows Registry Editor Version 5.00\n[HKCU\\A]\n\"a\" \"b\"\n", 3},
        {"Windows Registry Editor Version 5.00\n[HKCU\\A]\n\"a\"=dword:123456789\n", 3},
        {"Windows Registry Editor Version 5.00\n[HKCU\\A]\n\"a\"=dword:xyz\n", 3},
        {"Windows Registry Editor Version 5.00\n[HKCU\\A]\n\"a\"=hex:1,2g\n", 3},
        {"Windows Registry Editor Version 5.00\n[HKCU\\A]\n\"a\"=hex:01,,02\n", 3},
        {"Windows Registry Editor Version 5.00\n[HKCU\\A]\n\"a\"=hex(2:00\n", 3},
        {"Windows Registry Editor Version 5.00\n[HKCU\\A]\n\"a\"=hex:01,\\\n",
         3},  // continued past the end
        {"Windows Registry Editor Version 5.00\n[HKCU\\A]\n\"a\"=qword:1\n", 3},
        {"Windows Registry Editor Version 5.00\n[HKCU\\A]\nstray text\n", 3},
        {"Windows Registry Editor Version 5.00\n[HKCU\\A]\n\"a\rb\"=\"c\"\n",
         3},  // a name that cannot be written back
        {"Windows Registry Editor Version 5.00\n[HKCU\\A\rB]\n", 2},
        {"Windows Registry Editor Version 5.00\n[HKCU\\A]\n\"a\"=\"\xff\"\n", 0},  // not UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        THiveDocument doc;
        std::u16string error;
        EXPECT_FALSE(THiveDocument::TryParse(c.text, doc, error));
        if (c.line > 0) {
            // rfind with position 0 can match only at the start, so this demands that the message
            // begins with the line number.
            EXPECT_EQ(runtime::Utf16ToUtf8(error).rfind("line " + std::to_string(c.line) + ":", 0),
                      0u)
                << runtime::Utf16ToUtf8(error);
        }
    }
    THiveDocument doc;
    std::u16string error;
    EXPECT_FALSE(
        THiveDocument::TryParse(std::string("\xFF\xFE\x57", 3), doc, error));  // odd UTF-16
    // The explicit length is needed because the text contains a NUL byte, at which a plain literal
    // would end.
    EXPECT_FALSE(
        THiveDocument::TryParse(std::string("\xFE\xFF\x00W", 4), doc, error));  // big-endian
    // Here, too, the length keeps the NUL inside the name: the 26 characters run through the last
    // line end. A name with a NUL must be refused.
    EXPECT_FALSE(THiveDocument::TryParse(
        Utf16File(std::u16string(u"REGEDIT4\n[HKCU\\A]\n\"x\0\"=\"\"\n", 26)), doc, error));

    // A byte order mark alone is an empty hive, written in that encoding.
    ASSERT_TRUE(THiveDocument::TryParse("\xEF\xBB\xBF", doc, error));
    EXPECT_EQ(doc.Encoding(), THiveDocument::TEncoding::Utf8Bom);
    // The header is supplied on writing, since the input had none, and the byte order mark that
    // was read is kept in front of it.
    EXPECT_EQ(doc.Serialize(), "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n");
}

// What a document holds, key by key from the root, values in their order: two documents that
// read the same dump the same.
std::string Dump(const THiveDocument& doc) {
    std::string out;
    // A stack of paths still to visit, starting with the root as the empty path. Using a stack
    // instead of recursion keeps deep trees from growing the call stack.
    std::vector<std::u16string> pending{u""};
    while (!pending.empty()) {
        const std::u16string path = pending.back();
        pending.pop_back();
        const THiveDocument::TKey* key = doc.FindKey(path);
        if (!key) {
            // A sub-key that is listed but cannot be found leaves a line of its own, so an
            // inconsistent tree shows as a difference instead of passing unnoticed.
            out += "missing " + runtime::Utf16ToUtf8(path) + "\n";
            continue;
        }
        out += "[" + runtime::Utf16ToUtf8(path) + "]\n";
        for (const auto& [name, value] : key->Values) {
            out += runtime::Utf16ToUtf8(name) + "=" + std::to_string(value.Type) + ":";
            for (std::uint8_t b : value.Data)
                out += std::to_string(b) + ",";
            out += "\n";
        }
        const auto children = doc.SubKeyNames(path);
        // Children are pushed last to first, so they are popped in their listed order. The output
        // therefore shows the order of keys and their spelling, both of which must agree.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.push_back(path.empty() ? *child : path + u"\\" + *child);
    }
    return out;
}

// The edits update what the document holds in place of reading it all again; after any series of
// them it holds what a fresh read of its own text gives, key order and name spelling included.
TEST(HiveDocument, EditsLeaveWhatAFreshReadGives) {
    // A fixed seed with plain remainders gives the same series of edits on each platform, since
    // the output of mt19937 is set by the standard.
    std::mt19937 random(2026);
    // The names overlap on purpose: they differ in case, lie below one another or name a key whose
    // parents have no line of their own.
    const std::u16string keys[] = {u"A", u"a\\B", u"A\\b\\C", u"D", u"d\\E", u"A\\X\\Y\\Z"};
    const std::u16string names[] = {u"", u"v", u"V", u"w", u"Password"};
    for (int round = 0; round < 40; ++round) {
        THiveDocument doc;
        std::u16string error;
        // The starting text holds the harder cases: key A in two sections with v and then V, a
        // comment between them, D known only through D\E, and the deletion of a value that was
        // never set.
        ASSERT_TRUE(THiveDocument::TryParse(
            Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n"
                      u"\"v\"=\"1\"\r\n; note\r\n\r\n[HKEY_CURRENT_USER\\D\\E]\r\n\"w\"=-\r\n"
                      u"[HKEY_CURRENT_USER\\A]\r\n\"V\"=\"2\"\r\n"),
            doc, error));
        for (int step = 0; step < 30; ++step) {
            const std::u16string& key = keys[random() % std::size(keys)];
            const std::u16string& name = names[random() % std::size(names)];
            std::string what;
            // Cases 3 to 5 all fall to the default, so about half of the steps set a value and the
            // keys do not stay empty for long.
            switch (random() % 6) {
                case 0:
                    doc.CreateKey(key);
                    what = "create";
                    break;
                case 1:
                    doc.DeleteValue(key, name);
                    what = "delete value";
                    break;
                case 2:
                    doc.DeleteKey(key);
                    what = "delete key";
                    break;
                default:
                    // The text has as many characters as the step number, so a dump shows which
                    // step wrote a value; step 0 writes an empty string.
                    doc.SetValue(key, name, TRegistryValue::String(std::u16string(step, u'x')));
                    what = "set";
                    break;
            }
            THiveDocument fresh;
            ASSERT_TRUE(THiveDocument::TryParse(doc.Serialize(), fresh, error));
            // Comparing after each step, and not once at the end, names the first edit at which
            // the updated document and its text part ways.
            ASSERT_EQ(Dump(doc), Dump(fresh))
                << "round " << round << " step " << step << ": " << what << " "
                << runtime::Utf16ToUtf8(key) << " " << runtime::Utf16ToUtf8(name);
            // A copy that still pointed into the items of its source could look right here and
            // break on a later change, so both its content and its text are checked on each step.
            const THiveDocument copy = doc;  // a copy holds the same, in its own items
            ASSERT_EQ(Dump(copy), Dump(doc));
            ASSERT_EQ(copy.Serialize(), doc.Serialize());
        }
    }
}

// Deletions edit the lines in place; each leaves what a fresh read of the text gives, also where
// earlier lines of the key (before a deletion of it, or naming its parent) take part.
TEST(HiveDocument, DeletionsInPlaceLeaveWhatAFreshReadGives) {
    struct TCase {
        const char* Name;
        std::u16string Body;  // after the header
        std::u16string Path;
        std::u16string Value;  // deleted when set, else the key is
        std::u16string Gone;   // a key that must be gone after the read
        std::u16string Stays;  // a key that must stay, as named here
    };
    // Each body is built so that removing just the one obvious line would leave the wrong result:
    // older lines would take effect again, or a parent would vanish or change its spelling.
    const TCase cases[] = {
        {"a sub-key deleted and written again keeps nothing of its key",
         u"[HKEY_CURRENT_USER\\A\\B\\C]\r\n\"x\"=\"1\"\r\n[HKEY_CURRENT_USER\\A\\B]\r\n"
         u"[-HKEY_CURRENT_USER\\A\\B\\C]\r\n[HKEY_CURRENT_USER\\A\\B\\C]\r\n\"y\"=\"2\"\r\n",
         u"A\\B", u"", u"A\\B", u"A"},
        {"the parent takes its name from the next line that names it",
         u"[HKEY_CURRENT_USER\\a\\B]\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"1\"\r\n", u"A\\B", u"",
         u"A\\B", u"A"},
        {"a parent named only by the deleted key stays", u"[HKEY_CURRENT_USER\\P\\Q\\R]\r\n",
         u"P\\Q\\R", u"", u"P\\Q\\R", u"P\\Q"},
        {"every line that set the value since the key came to be",
         u"[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"1\"\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=-\r\n"
         u"\"V\"=\"2\"\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=dword:00000003\r\n\"w\"=\"4\"\r\n",
         u"K", u"v", u"", u"K"},
        {"a value of a key deleted and written again",
         u"[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"1\"\r\n[-HKEY_CURRENT_USER\\K]\r\n"
         u"[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"2\"",
         u"K", u"v", u"", u"K"},
        {"the last key of a file without a final line end",
         u"[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"1\"\r\n[HKEY_CURRENT_USER\\A\\B]\r\n\"w\"=\"2\"",
         u"A\\B", u"", u"A\\B", u"A"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THiveDocument doc;
        std::u16string error;
        ASSERT_TRUE(THiveDocument::TryParse(
            Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n" + c.Body), doc, error));
        // An empty Value selects the deletion of the key, so this table cannot describe the
        // deletion of a default value, whose name is empty.
        if (c.Value.empty()) {
            ASSERT_TRUE(doc.DeleteKey(c.Path));
        } else {
            ASSERT_TRUE(doc.DeleteValue(c.Path, c.Value));
        }
        // Later edits find their places after the removed lines.
        doc.SetValue(u"Z", u"after", TRegistryValue::String(u"x"));
        THiveDocument fresh;
        ASSERT_TRUE(THiveDocument::TryParse(doc.Serialize(), fresh, error));
        EXPECT_EQ(Dump(doc), Dump(fresh));
        if (!c.Gone.empty()) {
            EXPECT_FALSE(fresh.KeyExists(c.Gone));
        }
        if (!c.Value.empty()) {
            EXPECT_EQ(fresh.FindValue(c.Path, c.Value), nullptr);
        }
        ASSERT_NE(fresh.FindKey(c.Stays), nullptr);
        // A key's Name holds only its last part, so P\Q is compared as Q. The comparison is exact,
        // unlike the lookup, and catches a parent left with the spelling of a removed line: once
        // a\B is gone, the key must be called A.
        const std::size_t slash = c.Stays.rfind(u'\\');
        EXPECT_EQ(fresh.FindKey(c.Stays)->Name,
                  slash == std::u16string::npos ? c.Stays : c.Stays.substr(slash + 1));
        EXPECT_EQ(fresh.FindValue(u"Z", u"after")->Text(), u"x");
    }
}

// A key written again after its deletion comes after its siblings, as a fresh read makes it.
TEST(HiveDocument, AKeyWrittenAgainAfterItsDeletionComesLast) {
    THiveDocument doc;
    std::u16string error;
    ASSERT_TRUE(THiveDocument::TryParse(
        Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A\\X]\r\n"
                  u"[HKEY_CURRENT_USER\\A\\Y]\r\n[-HKEY_CURRENT_USER\\A\\X]\r\n"
                  u"[HKEY_CURRENT_USER\\A\\x]\r\n"),
        doc, error));
    // The deletion ends the first X. Writing x afterwards makes a new key, which goes behind Y and
    // takes the new spelling instead of returning to its old place.
    EXPECT_EQ(doc.SubKeyNames(u"A"), (std::vector<std::u16string>{u"Y", u"x"}));
    // The same rule holds for edits: a key deleted and created again by calls goes to the end, as
    // it would when read from text.
    ASSERT_TRUE(doc.DeleteKey(u"A\\Y"));
    doc.CreateKey(u"A\\Y");
    EXPECT_EQ(doc.SubKeyNames(u"A"), (std::vector<std::u16string>{u"x", u"Y"}));
}

// The registry's own limits on a key: 255 characters a name, 512 levels. Beyond them a file is
// malformed, so that one long line cannot cost the square of its length.
TEST(HiveDocument, KeyNameLengthAndDepthHaveTheRegistrysLimits) {
    // Joins equal names of k with backslashes and none in front: three levels of length 1 give
    // k\k\k. The root is not counted as a level.
    const auto deep = [](std::size_t levels, std::size_t nameLength) {
        std::u16string path;
        for (std::size_t i = 0; i < levels; ++i)
            path += (i ? u"\\" : u"") + std::u16string(nameLength, u'k');
        return path;
    };
    struct Case {
        std::u16string Path;
        const char* Fault;  // nullptr: accepted
    };
    // Each limit is tested at its last accepted value and one beyond it. The long name is also
    // placed below three short ones, so the length is checked in each part and not just the first.
    const Case cases[] = {
        {deep(1, 255), nullptr},
        {deep(512, 1), nullptr},
        {deep(512, 255), nullptr},
        {deep(1, 256), "line 2: a key name longer than 255 characters"},
        {deep(3, 1) + u"\\" + std::u16string(256, u'n'),
         "line 2: a key name longer than 255 characters"},
        {deep(513, 1), "line 2: a key more than 512 levels deep"},
        {deep(20000, 1), "line 2: a key more than 512 levels deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path.size());
        // The limits hold for ordinary sections, for deletions under the short root name and for
        // another root whose content is otherwise ignored.
        for (const char16_t* root :
             {u"[HKEY_CURRENT_USER\\", u"[-HKCU\\", u"[HKEY_LOCAL_MACHINE\\"}) {
            THiveDocument doc;
            std::u16string error;
            const bool ok = THiveDocument::TryParse(
                Utf16File(u"REGEDIT4\r\n" + std::u16string(root) + c.Path + u"]\r\n"), doc, error);
            EXPECT_EQ(ok, c.Fault == nullptr) << runtime::Utf16ToUtf8(error);
            if (c.Fault) {
                EXPECT_EQ(runtime::Utf16ToUtf8(error), c.Fault);
            }
            // The path check for callers must give the same answer as the parser; otherwise an
            // accepted path could produce a file that cannot be read back.
            EXPECT_EQ(THiveDocument::IsValidPath(c.Path), c.Fault == nullptr);
        }
    }
    // The deepest key has all its ancestors, each under its own name.
    THiveDocument doc;
    doc.CreateKey(deep(512, 255));
    // The root counts as a key here, so 512 levels give 513 entries.
    EXPECT_EQ(doc.Keys().size(), 513u);
    EXPECT_EQ(doc.SubKeyNames(deep(511, 255)), std::vector<std::u16string>{deep(1, 255)});
    // A path beyond the limit raises an exception, whereas false from CreateKey means that the key
    // was there already.
    EXPECT_THROW(doc.CreateKey(deep(513, 1)), std::invalid_argument);
}

}  // namespace
