#include "hive_test_support.h"

#include "platform/hive_document.h"
#include "platform/text_codec.h"

#include <gtest/gtest.h>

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

struct Encoded {
    const char* name;
    std::string bytes;
};

std::vector<Encoded> Samples() {
    return {
        {"v5 UTF-16LE CRLF", Utf16File(WithLineEnds(kExport5, u"\r\n"))},
        {"v5 UTF-8 LF", Utf16ToUtf8(kExport5)},
        {"v5 UTF-8 BOM CRLF", "\xEF\xBB\xBF" + Utf16ToUtf8(WithLineEnds(kExport5, u"\r\n"))},
        {"v4 UTF-8 CRLF", Utf16ToUtf8(WithLineEnds(kExport4, u"\r\n"))},
    };
}

TRegistryValue Raw(std::uint32_t type, std::vector<std::uint8_t> data) {
    return TRegistryValue{type, std::move(data)};
}

TEST(HiveDocument, ReadsEveryValueTypeAndAppliesDeletions) {
    for (const auto& sample : Samples()) {
        SCOPED_TRACE(sample.name);
        THiveDocument doc;
        std::u16string error;
        ASSERT_TRUE(THiveDocument::TryParse(sample.bytes, doc, error)) << Utf16ToUtf8(error);

        const std::u16string key = u"varda\\SUBSTATION";  // keys are found without regard to case
        auto text = [&](const char16_t* name) {
            const TRegistryValue* v = doc.FindValue(key, name);
            return v ? v->Text() : u"<missing>";
        };
        EXPECT_EQ(text(u"Provider"), u"SQLOLEDB.1");
        EXPECT_EQ(text(u"DataBase"), u"Sub \"North\"");
        EXPECT_EQ(text(u"servername"), u"SRV01\\SQLEXPRESS");
        EXPECT_EQ(text(u""), u"default value");
        EXPECT_EQ(text(u"پارامتر"), u"مقدار");
        EXPECT_EQ(doc.FindValue(key, u"Gone"), nullptr);

        const TRegistryValue* expand = doc.FindValue(key, u"Expand");
        ASSERT_NE(expand, nullptr);
        EXPECT_EQ(expand->Type, REG_EXPAND_SZ);
        EXPECT_EQ(expand->Text(), u"%TEMP%\\x");
        const TRegistryValue* multi = doc.FindValue(key, u"Multi");
        ASSERT_NE(multi, nullptr);
        EXPECT_EQ(multi->Type, REG_MULTI_SZ);
        EXPECT_EQ(multi->Texts(), (std::vector<std::u16string>{u"a", u"bc"}));
        EXPECT_EQ(*doc.FindValue(key, u"Count"), TRegistryValue::DWord(42));
        EXPECT_EQ(*doc.FindValue(key, u"Big"), TRegistryValue::QWord(0x0102030405060708ULL));
        EXPECT_EQ(*doc.FindValue(key, u"Blob"), Raw(REG_BINARY, {0xde, 0xad, 0xbe, 0xef}));
        EXPECT_EQ(*doc.FindValue(key, u"Empty"), Raw(REG_BINARY, {}));
        EXPECT_EQ(*doc.FindValue(key, u"None"), Raw(REG_NONE, {}));
        EXPECT_EQ(*doc.FindValue(key, u"Odd"), Raw(0x1234, {0xab}));
        const TRegistryValue* cut = doc.FindValue(key, u"Cut");
        ASSERT_NE(cut, nullptr);
        EXPECT_EQ(cut->Type, REG_SZ);
        EXPECT_EQ(cut->Text(), u"A");  // up to the first NUL

        EXPECT_TRUE(doc.KeyExists(u"Varda"));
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
    EXPECT_FALSE(doc.CreateKey(u"VARDA\\new key"));
    EXPECT_EQ(doc.Serialize(),
              Utf16File(original + u"\r\n[HKEY_CURRENT_USER\\Varda\\New Key]\r\n\r\n"));

    // Changing a value rewrites its line only; a new value joins the key's last section.
    ASSERT_TRUE(THiveDocument::TryParse(Utf16File(original), doc, error));
    doc.SetValue(u"Varda\\SubStation", u"provider", TRegistryValue::String(u"SQLNCLI11"));
    doc.SetValue(u"Varda\\SubStation", u"Gone", TRegistryValue::String(u"back \\ \"quoted\""));
    std::u16string expected = original;
    const std::u16string oldLine = u"\"Provider\"=\"SQLOLEDB.1\"";
    expected.replace(expected.find(oldLine), oldLine.size(), u"\"provider\"=\"SQLNCLI11\"");
    const std::u16string deletion = u"\"Gone\"=-\r\n";
    const std::size_t at = expected.find(deletion) + deletion.size();
    expected.insert(at, u"\"Gone\"=\"back \\\\ \\\"quoted\\\"\"\r\n");
    EXPECT_EQ(doc.Serialize(), Utf16File(expected));

    // What was written reads back the same.
    THiveDocument again;
    ASSERT_TRUE(THiveDocument::TryParse(doc.Serialize(), again, error));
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
    for (bool regedit4 : {false, true}) {
        THiveDocument doc;
        std::u16string error;
        if (regedit4) {
            ASSERT_TRUE(THiveDocument::TryParse("REGEDIT4\n\n", doc, error));
        }
        for (std::size_t i = 0; i < std::size(values); ++i)
            doc.SetValue(u"K", u"v" + Utf8ToUtf16(std::to_string(i)), values[i]);
        doc.SetValue(u"K", u"", TRegistryValue::String(u"default"));
        THiveDocument again;
        ASSERT_TRUE(THiveDocument::TryParse(doc.Serialize(), again, error)) << Utf16ToUtf8(error);
        for (std::size_t i = 0; i < std::size(values); ++i) {
            SCOPED_TRACE(i);
            const TRegistryValue* v = again.FindValue(u"K", u"v" + Utf8ToUtf16(std::to_string(i)));
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(*v, values[i]);
        }
        EXPECT_EQ(again.FindValue(u"K", u"")->Text(), u"default");
        EXPECT_EQ(again.Serialize(), doc.Serialize());
    }
}

TEST(HiveDocument, DeletingKeysAndValues) {
    THiveDocument doc;
    doc.SetValue(u"A\\B\\C", u"x", TRegistryValue::String(u"1"));
    doc.SetValue(u"A\\B", u"y", TRegistryValue::String(u"2"));
    doc.SetValue(u"A\\BB", u"z", TRegistryValue::String(u"3"));
    EXPECT_TRUE(doc.DeleteValue(u"a\\b", u"Y"));
    EXPECT_FALSE(doc.DeleteValue(u"a\\b", u"Y"));
    EXPECT_TRUE(doc.DeleteKey(u"A\\B"));
    EXPECT_FALSE(doc.KeyExists(u"A\\B"));
    EXPECT_FALSE(doc.KeyExists(u"A\\B\\C"));
    EXPECT_TRUE(doc.KeyExists(u"A\\BB"));  // a name that merely starts the same
    EXPECT_TRUE(doc.KeyExists(u"A"));
    EXPECT_FALSE(doc.DeleteKey(u""));

    // A parent that existed only through its child stays when the child goes.
    THiveDocument implicit;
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
        << Utf16ToUtf8(error);
    EXPECT_EQ(hive.Import(import), 1u);
    EXPECT_FALSE(hive.KeyExists(u"Drop"));
    EXPECT_EQ(hive.FindValue(u"Keep", u"k"), nullptr);
    EXPECT_EQ(hive.FindValue(u"Keep", u"n")->Text(), u"new");
    const std::string bytes = hive.Serialize();
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");  // the hive keeps its own encoding
    EXPECT_NE(bytes.find(Utf16File(u"; keep me").substr(2)), std::string::npos);
}

TEST(HiveDocument, RefusesMalformedFiles) {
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
            EXPECT_EQ(Utf16ToUtf8(error).rfind("line " + std::to_string(c.line) + ":", 0), 0u)
                << Utf16ToUtf8(error);
        }
    }
    THiveDocument doc;
    std::u16string error;
    EXPECT_FALSE(
        THiveDocument::TryParse(std::string("\xFF\xFE\x57", 3), doc, error));  // odd UTF-16
    EXPECT_FALSE(
        THiveDocument::TryParse(std::string("\xFE\xFF\x00W", 4), doc, error));  // big-endian
    EXPECT_FALSE(THiveDocument::TryParse(
        Utf16File(std::u16string(u"REGEDIT4\n[HKCU\\A]\n\"x\0\"=\"\"\n", 26)), doc, error));

    // A byte order mark alone is an empty hive, written in that encoding.
    ASSERT_TRUE(THiveDocument::TryParse("\xEF\xBB\xBF", doc, error));
    EXPECT_EQ(doc.Encoding(), THiveDocument::TEncoding::Utf8Bom);
    EXPECT_EQ(doc.Serialize(), "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n");
}

}  // namespace
