/*
 * Appends memos and finds them by name ignoring case; among equal names the one added first wins.
 */
#include "report_engine/template/band.h"

namespace report_engine {

TrptMemoView* TrptBand::addMemo(std::unique_ptr<TrptMemoView> memo) {
    m_memos.push_back(std::move(memo));
    // Stays valid when the vector grows.
    return m_memos.back().get();
}

TrptMemoView* TrptBand::findMemo(const QString& name) const {
    for (const auto& memo : m_memos) {
        if (memo->Name().compare(name, Qt::CaseInsensitive) == 0) {
            return memo.get();
        }
    }
    return nullptr;
}

}  // namespace report_engine
