/*
 * Gives the preview its texts, icons, Qt translation and error box. An icon is read once from the
 * program's resources into an engine that keeps the SVG source and recolours a copy at each
 * painting, so the palette is looked up when a button draws and not when the icon is made. The
 * error box takes its caption and button text through uiText(), as other preview code does. The
 * translation is kept in a static pointer, which makes repeated installation harmless.
 */
#include "report_engine/preview/preview_support.h"

#include "report_engine/resources/ui_texts.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QIconEngine>
#include <QLabel>
#include <QLibraryInfo>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QSvgRenderer>
#include <QTranslator>
#include <QVBoxLayout>

#include <memory>

namespace report_engine {

QString uiText(const QString& key, const QString& fallback) {
    return TrptUiTexts::instance().text(key, fallback);
}

namespace {

// Draws an SVG at whatever size a button asks, so icons stay sharp on any screen; the icon set
// strokes with currentColor, which becomes the palette's text colour (greyed when disabled).
class SvgIconEngine : public QIconEngine {
public:
    explicit SvgIconEngine(QByteArray svg) : m_svg(std::move(svg)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const QPalette palette = QApplication::palette();
        const QColor color = mode == QIcon::Disabled
                                 ? palette.color(QPalette::Disabled, QPalette::ButtonText)
                                 : palette.color(QPalette::Active, QPalette::ButtonText);
        // The replacement works on a copy: m_svg must keep its currentColor marks, or the next
        // painting in another mode could not be recoloured. Black, for example, goes in as
        // "#000000".
        QByteArray coloured = m_svg;
        coloured.replace("currentColor", color.name().toLatin1());
        QSvgRenderer renderer(coloured);
        renderer.render(painter, rect);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        QPixmap pixmap(size * scale);
        // A new pixmap holds undefined pixels, and the SVG need not cover them all.
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            paint(&painter, QRect(QPoint(0, 0), size * scale), mode, state);
        }
        // Set only after painting: until then the painter works in real pixels, so a 24 by 24 icon
        // at scale 2 fills 48 by 48. With the ratio set earlier the painter would scale a second
        // time and the drawing would run out of the picture.
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QIconEngine* clone() const override { return new SvgIconEngine(m_svg); }
    bool isNull() override { return m_svg.isEmpty(); }

private:
    QByteArray m_svg;
};

}  // namespace

QIcon previewIcon(const QString& name) {
    QFile file(QStringLiteral(":/report_engine/icons/%1.svg").arg(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return QIcon();
    }
    // QIcon takes ownership of the engine.
    return QIcon(new SvgIconEngine(file.readAll()));
}

bool installQtTranslations(QCoreApplication& application, QString& error) {
    static QTranslator* installed = nullptr;
    if (installed != nullptr) {
        return true;
    }
    // Until release() the unique_ptr owns the translator, so a failed load deletes it and leaves
    // `installed` null; a later call then tries again.
    auto translator = std::make_unique<QTranslator>(&application);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_fa"), folder)) {
        error =
            QStringLiteral("Qt's Persian texts (qtbase_fa.qm) were not found in %1").arg(folder);
        return false;
    }
    application.installTranslator(translator.get());
    installed = translator.release();  // owned by the application
    return true;
}

void showErrorBox(const QStringList& messages, QWidget* parent) {
    if (messages.isEmpty()) {
        return;
    }
    QDialog box(parent);
    box.setObjectName(QStringLiteral("rptErrorBox"));
    box.setWindowTitle(uiText(QStringLiteral("ErrorBoxTitle"), QStringLiteral("Report errors")));
    box.setLayoutDirection(Qt::RightToLeft);
    auto* layout = new QVBoxLayout(&box);
    auto* icon = new QLabel(&box);
    icon->setPixmap(box.style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    layout->addWidget(icon, 0, Qt::AlignLeading);
    // Plain text, one message a line: messages come from queries and templates and are never
    // taken as markup.
    auto* list = new QPlainTextEdit(&box);
    list->setObjectName(QStringLiteral("rptErrorList"));
    list->setReadOnly(true);
    list->setPlainText(messages.join(QLatin1Char('\n')));
    list->setMinimumSize(480, 160);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    buttons->button(QDialogButtonBox::Ok)
        ->setText(uiText(QStringLiteral("Ok"), QStringLiteral("OK")));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    layout->addWidget(buttons);
    box.exec();
}

}  // namespace report_engine
