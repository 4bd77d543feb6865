#include "CardPage.h"

#include "CardFont.h"

#include <QFontMetrics>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <cmath>

namespace {

bool outputUnavailable = false;

constexpr double kInchesPerMillimetre = 0.03937;

// More characters than a field can show on a card: a left-aligned field
// shows the start of its text and a right-aligned one its end, so only that
// part of a longer text is measured and drawn.
constexpr qsizetype kMostCharactersShown = 4096;

QString ShownPart(const QString& text, bool rightAligned)
{
    if (text.size() <= kMostCharactersShown)
        return text;
    if (rightAligned) {
        qsizetype from = text.size() - kMostCharactersShown;
        if (text.at(from).isLowSurrogate())
            ++from;
        return text.mid(from);
    }
    qsizetype count = kMostCharactersShown;
    if (text.at(count - 1).isHighSurrogate())
        --count;
    return text.left(count);
}

} // namespace

qint64 DevicePixel(qint64 thousandths, int dpi)
{
    // nearbyint rounds halves to even in the default rounding mode. Any
    // 64-bit position at any int resolution stays far inside qint64 here.
    return static_cast<qint64>(std::nearbyint(thousandths / 1000.0 * kInchesPerMillimetre * dpi));
}

void TCardPage::SetOutputUnavailableForTesting(bool unavailable)
{
    outputUnavailable = unavailable;
}

TCardPage::TCardPage() = default;

TCardPage::~TCardPage()
{
    if (painter_.isActive())
        painter_.end();
}

bool TCardPage::Begin(qint32 paperWidth, qint32 paperHeight, int dpiX, int dpiY)
{
    dpiX_ = dpiX;
    dpiY_ = dpiY;
    if (!buffer_.open(outputUnavailable ? QIODevice::ReadOnly : QIODevice::WriteOnly))
        return false;
    writer_ = std::make_unique<QPdfWriter>(&buffer_);
    // Fonts are sized at the vertical resolution; horizontal positions are
    // converted at the horizontal one and mapped onto the same drawing units.
    writer_->setResolution(dpiY);
    writer_->setTitle(QStringLiteral("Report"));
    const QPageSize size(QSizeF(paperWidth / 1000.0, paperHeight / 1000.0), QPageSize::Millimeter,
                         QString(), QPageSize::ExactMatch);
    writer_->setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    if (!buffer_.isWritable() || !painter_.begin(writer_.get())) {
        writer_.reset();
        return false;
    }
    painter_.setPen(Qt::black);
    painter_.setBrush(Qt::NoBrush);
    painter_.setBackgroundMode(Qt::TransparentMode);
    return true;
}

void TCardPage::Draw(const TCardField& field)
{
    if (field.text.isEmpty())
        return;
    const QString text = ShownPart(field.text, field.rightAligned);
    painter_.setFont(CardFont(field.fontName, field.fontSize));
    const QFontMetrics fm = painter_.fontMetrics();

    const double toUnits = static_cast<double>(dpiY_) / dpiX_;
    double left = static_cast<double>(DevicePixel(field.left, dpiX_)) * toUnits;
    double right = static_cast<double>(DevicePixel(field.left + field.width, dpiX_)) * toUnits;
    const qint64 top = DevicePixel(field.top, dpiY_);
    qint64 bottom = DevicePixel(field.top + field.height, dpiY_);

    const qint64 lineHeight = fm.height() + std::max(0, fm.leading());
    if (bottom - top < lineHeight)
        bottom = top + lineHeight;
    const int width = fm.horizontalAdvance(text);
    if (field.rightAligned)
        left = right - width;
    else
        right = left + width;

    const QRectF box(QPointF(left, static_cast<double>(top)), QPointF(right, static_cast<double>(bottom)));
    painter_.save();
    painter_.setClipRect(box);
    painter_.drawText(QPointF(left, static_cast<double>(top + fm.ascent())), text);
    painter_.restore();
}

QByteArray TCardPage::Finish()
{
    painter_.end();
    writer_.reset();
    buffer_.close();
    return buffer_.data();
}
