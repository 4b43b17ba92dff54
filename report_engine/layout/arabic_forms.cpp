/*
 * Rewrites Arabic letters, in a copy of the text, as the presentation forms that fit their
 * neighbours. One shared routine does the work and asks a callback whether the font has a form;
 * the two public ways in differ in when they fetch the font's table, the free function at the
 * first form it asks about, the class at construction. The tables sit in one static map behind a
 * mutex and are filled on first request.
 */
#include "report_engine/layout/arabic_forms.h"

#include <QFontMetricsF>
#include <QRawFont>

#include <array>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

namespace report_engine {

namespace {

// Right joins only to the letter before it, Dual to both sides. Causing makes its neighbours join
// but has no forms of its own; Transparent comes from TypeOf alone, never from the table.
enum class Joining { None, Right, Dual, Causing, Transparent };

// A zero form means that there is none. A zero Isolated marks a character that counts as a
// neighbour but is never replaced itself, such as 0x0640.
struct Letter {
    char16_t Code;
    Joining Type;
    char16_t Isolated, Final, Initial, Medial;
};

// Presentation forms of the letters that Persian and Arabic texts use.
constexpr std::array<Letter, 47> Letters{{
    {0x0621, Joining::None, 0xFE80, 0, 0, 0},
    {0x0622, Joining::Right, 0xFE81, 0xFE82, 0, 0},
    {0x0623, Joining::Right, 0xFE83, 0xFE84, 0, 0},
    {0x0624, Joining::Right, 0xFE85, 0xFE86, 0, 0},
    {0x0625, Joining::Right, 0xFE87, 0xFE88, 0, 0},
    {0x0626, Joining::Dual, 0xFE89, 0xFE8A, 0xFE8B, 0xFE8C},
    {0x0627, Joining::Right, 0xFE8D, 0xFE8E, 0, 0},
    {0x0628, Joining::Dual, 0xFE8F, 0xFE90, 0xFE91, 0xFE92},
    {0x0629, Joining::Right, 0xFE93, 0xFE94, 0, 0},
    {0x062A, Joining::Dual, 0xFE95, 0xFE96, 0xFE97, 0xFE98},
    {0x062B, Joining::Dual, 0xFE99, 0xFE9A, 0xFE9B, 0xFE9C},
    {0x062C, Joining::Dual, 0xFE9D, 0xFE9E, 0xFE9F, 0xFEA0},
    {0x062D, Joining::Dual, 0xFEA1, 0xFEA2, 0xFEA3, 0xFEA4},
    {0x062E, Joining::Dual, 0xFEA5, 0xFEA6, 0xFEA7, 0xFEA8},
    {0x062F, Joining::Right, 0xFEA9, 0xFEAA, 0, 0},
    {0x0630, Joining::Right, 0xFEAB, 0xFEAC, 0, 0},
    {0x0631, Joining::Right, 0xFEAD, 0xFEAE, 0, 0},
    {0x0632, Joining::Right, 0xFEAF, 0xFEB0, 0, 0},
    {0x0633, Joining::Dual, 0xFEB1, 0xFEB2, 0xFEB3, 0xFEB4},
    {0x0634, Joining::Dual, 0xFEB5, 0xFEB6, 0xFEB7, 0xFEB8},
    {0x0635, Joining::Dual, 0xFEB9, 0xFEBA, 0xFEBB, 0xFEBC},
    {0x0636, Joining::Dual, 0xFEBD, 0xFEBE, 0xFEBF, 0xFEC0},
    {0x0637, Joining::Dual, 0xFEC1, 0xFEC2, 0xFEC3, 0xFEC4},
    {0x0638, Joining::Dual, 0xFEC5, 0xFEC6, 0xFEC7, 0xFEC8},
    {0x0639, Joining::Dual, 0xFEC9, 0xFECA, 0xFECB, 0xFECC},
    {0x063A, Joining::Dual, 0xFECD, 0xFECE, 0xFECF, 0xFED0},
    {0x0640, Joining::Causing, 0, 0, 0, 0},
    {0x0641, Joining::Dual, 0xFED1, 0xFED2, 0xFED3, 0xFED4},
    {0x0642, Joining::Dual, 0xFED5, 0xFED6, 0xFED7, 0xFED8},
    {0x0643, Joining::Dual, 0xFED9, 0xFEDA, 0xFEDB, 0xFEDC},
    {0x0644, Joining::Dual, 0xFEDD, 0xFEDE, 0xFEDF, 0xFEE0},
    {0x0645, Joining::Dual, 0xFEE1, 0xFEE2, 0xFEE3, 0xFEE4},
    {0x0646, Joining::Dual, 0xFEE5, 0xFEE6, 0xFEE7, 0xFEE8},
    {0x0647, Joining::Dual, 0xFEE9, 0xFEEA, 0xFEEB, 0xFEEC},
    {0x0648, Joining::Right, 0xFEED, 0xFEEE, 0, 0},
    {0x0649, Joining::Dual, 0xFEEF, 0xFEF0, 0xFBE8, 0xFBE9},
    {0x064A, Joining::Dual, 0xFEF1, 0xFEF2, 0xFEF3, 0xFEF4},
    {0x067E, Joining::Dual, 0xFB56, 0xFB57, 0xFB58, 0xFB59},
    {0x0686, Joining::Dual, 0xFB7A, 0xFB7B, 0xFB7C, 0xFB7D},
    {0x0698, Joining::Right, 0xFB8A, 0xFB8B, 0, 0},
    {0x06A9, Joining::Dual, 0xFB8E, 0xFB8F, 0xFB90, 0xFB91},
    {0x06AF, Joining::Dual, 0xFB92, 0xFB93, 0xFB94, 0xFB95},
    {0x06C0, Joining::Right, 0xFBA4, 0xFBA5, 0, 0},
    {0x06CC, Joining::Dual, 0xFBFC, 0xFBFD, 0xFBFE, 0xFBFF},
    {0x200D, Joining::Causing, 0, 0, 0, 0},
    {0x06BE, Joining::Dual, 0xFBAA, 0xFBAB, 0xFBAC, 0xFBAD},
    {0x0679, Joining::Dual, 0xFB66, 0xFB67, 0xFB68, 0xFB69},
}};

// Zero width, no break opportunity, and in the report font (U+2060 is not).
constexpr char16_t WordJoiner = 0xFEFF;

const Letter* Find(char16_t c) {
    // The bounds must cover every code in Letters, whose rows need no order: a row added above
    // 0x06CC is not found until this test lets it through.
    if (c < 0x0621 || (c > 0x06CC && c != 0x200D)) {
        return nullptr;
    }
    for (const Letter& letter : Letters) {
        if (letter.Code == c) {
            return &letter;
        }
    }
    return nullptr;
}

Joining TypeOf(char16_t c) {
    // Tested before the table, which has no rows for these marks: as None they would cut the join
    // between the letters around them.
    if ((c >= 0x064B && c <= 0x065F) || c == 0x0670) {
        return Joining::Transparent;
    }
    const Letter* letter = Find(c);
    return letter == nullptr ? Joining::None : letter->Type;
}

// Lam-alef ligatures: isolated and final form for alef madda, hamza above, hamza below, plain.
char16_t LamAlef(char16_t alef, bool final) {
    switch (alef) {
        case 0x0622:
            return final ? 0xFEF6 : 0xFEF5;
        case 0x0623:
            return final ? 0xFEF8 : 0xFEF7;
        case 0x0625:
            return final ? 0xFEFA : 0xFEF9;
        case 0x0627:
            return final ? 0xFEFC : 0xFEFB;
        default:
            return 0;
    }
}

// Which presentation characters a font has, asked once per font. Entries are never removed, and
// a std::map keeps them where they are.
const std::vector<bool>& tableOf(const QFont& font) {
    static std::mutex mutex;
    static std::map<QString, std::vector<bool>> known;
    const QString key = font.key();
    // Held while a table is filled, so a second thread asking for the same font waits and then
    // finds it. Callers read the table after the lock is gone, so an entry must not change once
    // stored.
    const std::lock_guard<std::mutex> guard(mutex);
    auto found = known.find(key);
    if (found == known.end()) {
        const QRawFont raw = QRawFont::fromFont(font);
        std::vector<bool> has(0x10000 - 0xFB50, false);
        // The counter is wider than 16 bits because it has to reach 0x10000 to end the loop. For
        // an invalid raw font the entries stay false, and texts keep their letters.
        for (char32_t u = 0xFB50; u < 0x10000; ++u) {
            has[u - 0xFB50] =
                raw.isValid() && raw.supportsCharacter(QChar(static_cast<char16_t>(u)));
        }
        found = known.emplace(key, std::move(has)).first;
    }
    return found->second;
}

bool needsPresentationForms(const QString& text) {
    for (QChar c : text) {
        const Letter* letter = Find(c.unicode());
        if (letter != nullptr && letter->Isolated != 0) {
            return true;
        }
    }
    return false;
}

// fontHas(c) says whether the font has the presentation character c (from U+FB50 on).
template <typename FontHas>
QString convertForms(const QString& text, const FontHas& fontHas) {
    // Shares its data with text until out.data() is called, so a text without such letters costs
    // no copy.
    QString out(text);
    if (!needsPresentationForms(text)) {
        return out;
    }
    // Neighbours are read from the original text while forms go into the copy. Read from the copy,
    // a letter already replaced would no longer be found in Letters and would count as None.
    const std::u16string_view view(reinterpret_cast<const char16_t*>(text.utf16()),
                                   static_cast<std::size_t>(text.size()));
    char16_t* written = reinterpret_cast<char16_t*>(out.data());
    const std::size_t n = view.size();
    // Neighbours skip the transparent marks.
    auto previous = [&](std::size_t i) -> Joining {
        while (i > 0) {
            const Joining type = TypeOf(view[--i]);
            if (type != Joining::Transparent) {
                return type;
            }
        }
        return Joining::None;
    };
    auto nextIndex = [&](std::size_t i) -> std::size_t {
        while (++i < n) {
            if (TypeOf(view[i]) != Joining::Transparent) {
                return i;
            }
        }
        return n;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const Letter* letter = Find(view[i]);
        if (letter == nullptr || letter->Isolated == 0) {
            continue;
        }
        const Joining before = previous(i);
        // After an alef, which is Right, the next letter starts a new group. Hamza 0x0621 is None
        // and stays isolated even after a Dual letter.
        const bool joinsPrevious = (before == Joining::Dual || before == Joining::Causing) &&
                                   letter->Type != Joining::None;
        const std::size_t next = nextIndex(i);
        const Joining after = next < n ? TypeOf(view[next]) : Joining::None;
        // In 0x0628 0x0627 0x0628 the first letter has a Right after it and becomes initial
        // 0xFE91, the alef becomes final 0xFE8E, and the last letter, with a Right before it,
        // becomes isolated 0xFE8F.
        const bool joinsNext =
            letter->Type == Joining::Dual &&
            (after == Joining::Dual || after == Joining::Right || after == Joining::Causing);
        // A mark between lam and alef makes next larger than i + 1, and the two then take their
        // separate forms.
        if (letter->Code == 0x0644 && next < n && next == i + 1) {
            const char16_t ligature = LamAlef(view[next], joinsPrevious);
            if (ligature != 0 && fontHas(ligature) && fontHas(WordJoiner)) {
                written[i] = ligature;
                written[next] = WordJoiner;
                // The loop's own step then passes the alef, which would otherwise overwrite the
                // filler with its own form.
                i = next;
                continue;
            }
        }
        char16_t form = letter->Isolated;
        if (joinsPrevious && joinsNext) {
            // joinsNext holds just for Dual letters, the rows that have initial and medial forms,
            // so no zero is picked.
            form = letter->Medial;
        } else if (joinsPrevious) {
            form = letter->Final;
        } else if (joinsNext) {
            form = letter->Initial;
        }
        if (form != 0 && fontHas(form)) {
            written[i] = form;
        }
    }
    return out;
}

}  // namespace

QString toPresentationForms(const QString& text, const QFont& font) {
    // The key of a font costs more than converting a short text: the table is looked up once,
    // and only when a letter needs it.
    const std::vector<bool>* has = nullptr;
    return convertForms(text, [&](char16_t c) {
        if (c < 0xFB50) {
            return false;
        }
        if (has == nullptr) {
            has = &tableOf(font);
        }
        return bool((*has)[c - 0xFB50]);
    });
}

TrptFontForms::TrptFontForms(const QFont& font) : m_has(&tableOf(font)) {}

QString TrptFontForms::convert(const QString& text) const {
    return convertForms(text, [this](char16_t c) {
        // An object made without a font has no table: the answer is false throughout and the text
        // comes back unchanged.
        return m_has != nullptr && c >= 0xFB50 && (*m_has)[c - 0xFB50];
    });
}

}  // namespace report_engine
