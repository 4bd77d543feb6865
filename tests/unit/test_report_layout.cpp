// The card report built from the form resource, and how a field's position
// in millimetres becomes whole thousandths.
#include "CardReportFixture.h"
#include "Exceptions.h"
#include "Printers.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: a position in millimetres for SetLeft and SetTop, and the whole
// thousandths that mmLeft and mmTop must then report.
struct PlacingCase {
    const char* what;
    float left;
    float top;
    qint32 expectLeft;
    qint32 expectTop;
};

class PlacingTable : public ::testing::TestWithParam<PlacingCase> {};

// Examples: 0.0625 mm is 62.5 thousandths, a tie that goes to the even 62, while 0.1875 gives
// 187.5 and goes up to 188. Negative input becomes 0 and left is capped at the printable width,
// 85700.
TEST_P(PlacingTable, HoldsWholeThousandthsRoundedHalfToEvenAndLimited)
{
    const PlacingCase& c = GetParam();
    // A fresh card per row, so every row starts from the positions loaded from the form resource.
    TCardReport card;
    TppLabel* label = card.labels[0];
    label->SetLeft(c.left);
    label->SetTop(c.top);
    EXPECT_EQ(label->mmLeft(), c.expectLeft) << c.what;
    EXPECT_EQ(label->mmTop(), c.expectTop) << c.what;
    // The box keeps its size whatever the position.
    EXPECT_EQ(label->mmWidth(), 11906);
    // 11906 and 4498 are the first label's size as the form resource sets it.
    EXPECT_EQ(label->mmHeight(), 4498);
}

// The top row of 2000000 mm gives 2000000000 thousandths, which still fits below the qint32
// maximum of 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Placing, PlacingTable,
    ::testing::Values(PlacingCase{"halfway goes to even, down", 0.0625f, 0.0625f, 62, 62},
                      PlacingCase{"halfway goes to even, up", 0.1875f, 0.1875f, 188, 188},
                      PlacingCase{"nearest float lies just below 0.0025", 0.0025f, 0.0025f, 2, 2},
                      PlacingCase{"negative becomes 0", -3.0f, -3.0f, 0, 0},
                      PlacingCase{"rounds to -0 then 0", -0.0004f, -0.0004f, 0, 0},
                      PlacingCase{"left limited to the printable width", 90.0f, 60.0f, 85700, 60000},
                      PlacingCase{"the printable width itself", 85.7f, 53.0f, 85700, 53000},
                      PlacingCase{"top has no upper limit", 10.0f, 2000000.0f, 10000, 2000000000},
                      PlacingCase{"ordinary position", 12.345f, 5.5f, 12345, 5500}));

// 3000000 mm would be 3000000000 thousandths, above the qint32 maximum. Such values, both
// infinities and NaN throw ERangeError. The last checks show that a rejected call leaves the
// earlier 10000 and 5000 in place.
TEST(Placing, PositionsBeyondThirtyTwoBitsAreRejectedAndLeaveTheFieldAlone)
{
    TCardReport card;
    TppLabel* label = card.labels[0];
    label->SetLeft(10.0f);
    label->SetTop(5.0f);
    for (float bad : {3000000.0f, -3000000.0f, std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_THROW(label->SetLeft(bad), ERangeError) << bad;
        EXPECT_THROW(label->SetTop(bad), ERangeError) << bad;
    }
    // FAIL() is reached only if SetTop returns normally. The message prints the millimetres
    // without a fraction.
    try {
        label->SetTop(3000000.0f);
        FAIL();
    } catch (const ERangeError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Position 3000000 mm is out of range"));
    }
    EXPECT_EQ(label->mmLeft(), 10000);
    EXPECT_EQ(label->mmTop(), 5000);
}

// Paper of 85700 by 54000 thousandths with zero total margin, so the printable width equals the
// paper width.
TEST(ReportLayout, ComesFromTheFormResource)
{
    TCardReport card;
    const TPrinterSettings& s = card.report->PrinterSetup->Settings();
    EXPECT_EQ(s.mmPaperWidth, 85700);
    EXPECT_EQ(s.mmPaperHeight, 54000);
    EXPECT_EQ(s.PaperName, QStringLiteral("CR80 2.13 x 3.38 in"));
    EXPECT_EQ(s.PrinterName, QStringLiteral("Default"));
    EXPECT_EQ(s.DocumentName, QStringLiteral("Report"));
    EXPECT_EQ(s.BinName, QStringLiteral("Default"));
    EXPECT_EQ(s.PaperSize, 120);
    EXPECT_EQ(s.mmMarginLeft + s.mmMarginTop + s.mmMarginRight + s.mmMarginBottom, 0);
    EXPECT_EQ(card.report->PrintableWidth(), 85700);

    // ASSERT rather than EXPECT, so that indexing Bands()[1] below runs only when three bands
    // exist.
    ASSERT_EQ(card.report->Bands().size(), 3u);
    EXPECT_EQ(card.report->Bands()[1]->mmHeight, 52388);
    EXPECT_EQ(card.report->Bands()[1]->Labels().size(), 8u);

    // Expected tops in thousandths of a millimetre, one for each of Label1 to Label8.
    const qint32 tops[8] = {1852, 7144, 12965, 18256, 23813, 28575, 33867, 38894};
    for (int i = 0; i < 8; ++i) {
        const TppLabel* l = card.labels[i];
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->Caption(), QStringLiteral("Label%1").arg(i + 1));
        EXPECT_EQ(l->Text(), l->Caption()) << "the text is the caption until the first print";
        EXPECT_EQ(l->mmTop(), tops[i]);
        EXPECT_EQ(l->mmLeft(), 8731);
        // i counts from 0, so Label1 to Label3 are left-aligned and Label4 to Label8 are
        // right-aligned.
        EXPECT_EQ(l->RightAligned(), i >= 3);
        EXPECT_EQ(l->FontName(), QStringLiteral("Arial Black"));
        EXPECT_EQ(l->FontSize(), 9);
    }
}

// Values the report cannot reproduce throw EResourceError from SetProperty. Event returns the
// address of the matching member, such as BeforePrint, and nullptr for a name that is not an
// event.
TEST(ReportLayout, SettingsTheReportCannotHonourAreRejected)
{
    TCardReport card;
    TPropValue ident;
    ident.kind = TPropValue::Kind::Ident;
    ident.text = QStringLiteral("poPortrait");
    EXPECT_THROW(card.report->SetProperty(QStringLiteral("PrinterSetup.Orientation"), ident), EResourceError);
    ident.text = QStringLiteral("taCentered");
    EXPECT_THROW(card.labels[0]->SetProperty(QStringLiteral("TextAlignment"), ident), EResourceError);
    EXPECT_THROW(card.labels[0]->SetProperty(QStringLiteral("WordWrap"), ident), EResourceError);
    EXPECT_THROW(card.report->SetProperty(QStringLiteral("PrinterSetup.Duplex"), ident), EResourceError);
    EXPECT_EQ(card.report->Event(QStringLiteral("BeforePrint")), &card.report->BeforePrint);
    EXPECT_EQ(card.report->Event(QStringLiteral("Units")), nullptr);
}

} // namespace
