#include "report_engine/layout/layout_warm_up.h"

#include "report_engine/layout/memo_style.h"
#include "report_engine/script/memo_text.h"
#include "report_engine/script/script_error.h"
#include "report_engine/template/band.h"
#include "report_engine/template/memo_view.h"
#include "report_engine/template/report.h"
#include "report_engine/template/report_page.h"

#include <algorithm>
#include <array>
#include <vector>

namespace report_engine {

namespace {

// The order in which a page prints its kinds of bands, so that page 1's fonts come first.
constexpr std::array<TrptBandType, 7> PrintOrder = {
    TrptBandType::btReportTitle,  TrptBandType::btPageHeader, TrptBandType::btMasterHeader,
    TrptBandType::btMasterData,   TrptBandType::btPageFooter, TrptBandType::btMasterFooter,
    TrptBandType::btReportSummary};

struct Sample {
    const TrptBand* Band;
    const TrptMemoView* Memo;
    QString Text;
};

}  // namespace

QString TrptLayoutWarmUp::fixedTextOf(const TrptMemoView& memo) {
    if (memo.isDataBound()) {
        return QString();
    }
    QString text = memo.Text();
    if (memo.AllowExpressions()) {
        try {
            text = TrptMemoText::parse(text).literals();
        } catch (const TrptParseError&) {
            // Printed as it is written.
        }
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

bool TrptLayoutWarmUp::run(const std::function<bool()>& stop) {
    // Rows that are there already are not kept waiting while the texts are gathered.
    if (stop()) {
        return false;
    }
    std::vector<Sample> samples;
    std::vector<Sample> fromRows;  // memos whose text the rows make: measured with `characters`
    QString characters;
    for (const auto& page : m_report.Pages()) {
        for (const TrptBandType type : PrintOrder) {
            const TrptBand* band = page->findBand(type);
            if (band == nullptr || !band->Visible()) {
                continue;
            }
            for (const auto& memo : band->memos()) {
                if (!memo->Visible()) {
                    continue;
                }
                const QString fixed = fixedTextOf(*memo);
                for (const QChar c : fixed) {
                    if (!c.isSpace() && !characters.contains(c)) {
                        characters += c;
                    }
                }
                const bool fromData = memo->isDataBound() ||
                                      (memo->AllowExpressions() && memo->Text().contains(u'['));
                if (!fixed.trimmed().isEmpty()) {
                    samples.push_back({band, memo.get(), fixed});
                }
                if (fromData) {
                    fromRows.push_back({band, memo.get(), QString()});
                }
            }
        }
    }
    // Numbers are in nearly every report's rows, whatever its fixed texts hold.
    for (const QChar digit : QStringLiteral("0123456789")) {
        if (!characters.contains(digit)) {
            characters += digit;
        }
    }
    // The engines and glyphs belong to the font: one memo of each font is enough.
    std::vector<TrptPreparedFont> fonts;
    for (Sample& sample : fromRows) {
        const TrptPreparedFont font = preparedStyleOf(*sample.Band, *sample.Memo)->Font;
        if (std::find(fonts.begin(), fonts.end(), font) != fonts.end()) {
            continue;
        }
        fonts.push_back(font);
        sample.Text = characters;
        samples.push_back(std::move(sample));
    }

    for (const Sample& sample : samples) {
        if (stop()) {
            return false;
        }
        const auto style = preparedStyleOf(*sample.Band, *sample.Memo);
        static_cast<void>(
            m_measurer.measure(*style, sample.Text, sample.Memo->Width(), sample.Memo->Height()));
        ++m_measured;
    }
    return true;
}

}  // namespace report_engine
