#include "report_engine/layout/prepared_report.h"

#include <QTransform>

#include <stdexcept>

namespace report_engine {

QRectF PreparedItem::LineBoxOnPage(const PreparedLine& line) const {
    QTransform toPage;
    switch (Style->Rotation) {
        case 90:
            toPage = QTransform(0, -1, 1, 0, Box.left(), Box.bottom());
            break;
        case 180:
            toPage = QTransform(-1, 0, 0, -1, Box.right(), Box.bottom());
            break;
        case 270:
            toPage = QTransform(0, 1, -1, 0, Box.right(), Box.top());
            break;
        default:
            toPage = QTransform::fromTranslate(Box.left(), Box.top());
            break;
    }
    return toPage.mapRect(line.Box);
}

int PreparedReport::PageCount() const {
    auto lock = Lock();
    return static_cast<int>(FPages.size());
}

const PreparedPage& PreparedReport::Page(int index) const {
    auto lock = Lock();
    if (index < 0 || index >= static_cast<int>(FPages.size())) {
        throw std::out_of_range("prepared page index out of range");
    }
    return *FPages[static_cast<std::size_t>(index)];
}

PreparedPage& PreparedReport::Page(int index) {
    return const_cast<PreparedPage&>(static_cast<const PreparedReport*>(this)->Page(index));
}

PreparedPage& PreparedReport::AddPage(const PreparedPage& blank) {
    auto lock = Lock();
    FPages.push_back(std::make_unique<PreparedPage>(blank));
    return *FPages.back();
}

void PreparedReport::Clear() {
    auto lock = Lock();
    FPages.clear();
    FErrors.clear();
}

void PreparedReport::AddError(std::u16string message) {
    auto lock = Lock();
    FErrors.push_back(std::move(message));
}

}  // namespace report_engine
