#include "report_engine/layout/prepared_report.h"

#include <QTransform>

#include <stdexcept>

namespace report_engine {

QTransform TrptPreparedItem::textFrame() const {
    switch (Style->Rotation) {
        case 90:
            return QTransform(0, -1, 1, 0, Box.left(), Box.bottom());
        case 180:
            return QTransform(-1, 0, 0, -1, Box.right(), Box.bottom());
        case 270:
            return QTransform(0, 1, -1, 0, Box.right(), Box.top());
        default:
            return QTransform::fromTranslate(Box.left(), Box.top());
    }
}

QRectF TrptPreparedItem::lineBoxOnPage(const TrptPreparedLine& line) const {
    return textFrame().mapRect(line.Box);
}

int TrptPreparedReport::pageCount() const {
    auto guard = lock();
    return static_cast<int>(m_pages.size());
}

const TrptPreparedPage& TrptPreparedReport::page(int index) const {
    auto guard = lock();
    if (index < 0 || index >= static_cast<int>(m_pages.size())) {
        throw std::out_of_range("prepared page index out of range");
    }
    return *m_pages[static_cast<std::size_t>(index)];
}

std::shared_ptr<const TrptPreparedPage> TrptPreparedReport::pageAt(int index) const {
    auto guard = lock();
    if (index < 0 || index >= static_cast<int>(m_pages.size())) {
        throw std::out_of_range("prepared page index out of range");
    }
    return m_pages[static_cast<std::size_t>(index)];
}

TrptPreparedPage& TrptPreparedReport::page(int index) {
    return const_cast<TrptPreparedPage&>(std::as_const(*this).page(index));
}

TrptPreparedPage& TrptPreparedReport::addPage(const TrptPreparedPage& blank) {
    auto guard = lock();
    m_pages.push_back(std::make_shared<TrptPreparedPage>(blank));
    return *m_pages.back();
}

void TrptPreparedReport::clear() {
    auto guard = lock();
    m_pages.clear();
    m_errors.clear();
}

void TrptPreparedReport::clearPages() {
    auto guard = lock();
    m_pages.clear();
}

QStringList TrptPreparedReport::errors() const {
    auto guard = lock();
    return m_errors;
}

void TrptPreparedReport::addError(const QString& message) {
    auto guard = lock();
    m_errors.append(message);
}

}  // namespace report_engine
