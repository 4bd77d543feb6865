// The card page's arithmetic at the far ends of the positions the report
// accepts, built with the sanitizers that stop at signed overflow and at a
// float converted out of range: any accepted position gives a field off the
// card, never undefined behaviour.
#include "CardPage.h"

#include <QGuiApplication>
#include <gtest/gtest.h>
#include <limits>

namespace {

constexpr qint64 kMost32 = std::numeric_limits<qint32>::max();
constexpr qint64 kLeast32 = std::numeric_limits<qint32>::min();

TEST(PagePositions, FieldsAtTheEndsOf32BitsDrawOffTheCard)
{
    struct {
        const char* what;
        qint64 left, top, width, height;
    } cases[] = {
        // TOP of 2147480 mm: the largest accepted, plus a field's height.
        {"top at the 32-bit limit", 8731, 2147480000, 71906, 4000},
        {"top past 32 bits after a band's offset", 8731, kMost32 + 5000, 71906, 4000},
        {"left and width at the 32-bit limit", kMost32, 1852, kMost32, 4000},
        {"negative extremes", kLeast32, kLeast32, 4000, 4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int dpi : {300, 9600}) {
            TCardPage page;
            ASSERT_TRUE(page.Begin(85700, 54000, dpi, dpi));
            page.Draw({QStringLiteral("X"), c.left, c.top, c.width, c.height, false, QStringLiteral("Arial Black"), 9});
            page.Draw({QStringLiteral("Y"), c.left, c.top, c.width, c.height, true, QStringLiteral("Arial Black"), 9});
            const QByteArray pdf = page.Finish();
            EXPECT_TRUE(pdf.startsWith("%PDF")) << dpi << " dpi";
        }
    }
}

TEST(PagePositions, DevicePixelsOfExtremePositionsAreExact)
{
    EXPECT_EQ(DevicePixel(2147480000, 300), 25363886); // 25363886.28
    EXPECT_EQ(DevicePixel(kMost32 + 4000, 300), 25363977); // 25363976.60
    EXPECT_EQ(DevicePixel(kLeast32, 300), -25363929);
    EXPECT_GT(DevicePixel(kMost32 * 2, std::numeric_limits<int>::max()), 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
