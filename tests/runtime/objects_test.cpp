// Components and their owners, Assign between persistent objects, string lists, UTF-16 texts.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "runtime/component.h"
#include "runtime/e_convert_error.h"
#include "runtime/string_list.h"
#include "runtime/unicode.h"

namespace runtime {
namespace {

// Counts its own destruction in the test's variable, which must therefore outlive it.
class Tracked : public TComponent {
public:
    Tracked(TComponent* owner, int& destroyed) : TComponent(owner), FDestroyed(destroyed) {}
    ~Tracked() override { ++FDestroyed; }

private:
    int& FDestroyed;
};

TEST(Component, OwnerDestroysWhatItStillOwns) {
    int destroyed = 0;
    auto owner = std::make_unique<TComponent>();
    // The owner given to the constructor takes over the plain pointer, so the test deletes nothing
    // but b.
    auto* a = new Tracked(owner.get(), destroyed);
    auto* b = new Tracked(a, destroyed);  // owned by a, which is owned by owner
    new Tracked(owner.get(), destroyed);
    // Direct children alone count: b belongs to a, which leaves a and the unnamed one.
    EXPECT_EQ(owner->ComponentCount(), 2u);
    EXPECT_EQ(owner->Components(0), a);
    EXPECT_EQ(b->Owner(), a);
    // An owned component leaves its owner's list when deleted first; otherwise a would delete b
    // again.
    delete b;
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(a->ComponentCount(), 0u);
    owner.reset();
    // b was counted before, so a and the unnamed one bring the count to 3.
    EXPECT_EQ(destroyed, 3);
    Tracked alone(nullptr, destroyed);
    EXPECT_EQ(alone.Owner(), nullptr);
}

TEST(Persistent, AssignWithoutAWayToCopyFails) {
    TPersistent target;
    TStringList list;
    struct Case {
        const TPersistent* source;
        const char16_t* message;
    };
    for (const auto& c : {Case{&list, u"Cannot assign a TStringList to a TPersistent"},
                          Case{nullptr, u"Cannot assign a nil to a TPersistent"}}) {
        try {
            target.Assign(c.source);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(std::string(e.what()), Utf16ToUtf8(c.message));
        }
    }
    EXPECT_THROW(list.Assign(&target), EConvertError);
}

TEST(StringList, ChangesNotifyOutsideUpdates) {
    TStringList list;
    int changes = 0;
    list.SetOnChange([&](TObject* sender) {
        EXPECT_EQ(sender, &list);
        ++changes;
    });
    list.Clear();  // empty: nothing changes
    EXPECT_EQ(changes, 0);
    list.Add(u"a");
    list.Add(u"a");  // duplicates stay
    EXPECT_EQ(changes, 2);
    // Each string ends with a line feed, the last one too.
    EXPECT_EQ(list.Text(), u"a\na\n");
    TStringList other;
    other.Add(u"x");
    other.Add(u"y");
    list.Assign(&other);
    // One notice for the whole replacement, not one for each string.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.Strings(1), u"y");
    // Source and target are the same, so clearing before copying would lose the strings.
    list.Assign(&list);
    EXPECT_EQ(list.Count(), 2u);
    list.BeginUpdate();
    list.Add(u"z");
    list.Clear();
    // The fourth notice came from the self-assignment; Add and Clear are held back, and EndUpdate
    // reports both as one.
    EXPECT_EQ(changes, 4);
    list.EndUpdate();
    EXPECT_EQ(changes, 5);
    list.EndUpdate();  // unbalanced: ignored
    EXPECT_EQ(changes, 5);
}

TEST(Unicode, ConversionsAndNumbers) {
    // The last character lies beyond U+FFFF, so the round trip also covers a surrogate pair.
    const std::u16string persian = u"\u0641\u0631\u0648\u0631\u062F\u064A\u0646 \U0001F600";
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(persian)), persian);
    EXPECT_EQ(Utf16ToUtf8(u"\u00E9"), "\xC3\xA9");
    // Malformed input is replaced, never dropped.
    EXPECT_EQ(Utf8ToUtf16("a\xFF"
                          "b"),
              u"a\uFFFDb");
    EXPECT_EQ(Utf8ToUtf16("\xC3"), u"\uFFFD");
    // A broken lead byte must not swallow the next character: the '(' stays.
    EXPECT_EQ(Utf8ToUtf16("\xC3(x"), u"\uFFFD(x");
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD");        // overlong
    EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD");    // encoded surrogate
    EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");  // lone surrogate
    struct Case {
        std::int64_t value;
        const char16_t* text;
    };
    // The smallest value has no positive counterpart in 64 bits, so negating it first would
    // overflow.
    for (const auto& c : {Case{0, u"0"}, Case{-7, u"-7"}, Case{65535, u"65535"},
                          Case{std::numeric_limits<std::int64_t>::min(), u"-9223372036854775808"}})
        EXPECT_EQ(IntToStr(c.value), c.text);
}

}  // namespace
}  // namespace runtime
