// The printed card as it reaches the print server: one PDF page of the
// card's size, each field placed by its edges, read back with poppler.
#include "CardFont.h"
#include "CardPage.h"
#include "CardReportFixture.h"
#include "CupsServer.h"

#include <QFontMetrics>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <gtest/gtest.h>

namespace {

constexpr double kMmPerPt = 25.4 / 72.0;

struct Word {
    QString text;
    double xMin, yMin, xMax, yMax; // millimetres
};

QByteArray Poppler(const QString& tool, const QByteArray& pdf, QStringList args)
{
    QTemporaryFile file;
    file.open();
    file.write(pdf);
    file.flush();
    args << file.fileName();
    if (tool != QLatin1String("pdfinfo") && tool != QLatin1String("pdffonts") && tool != QLatin1String("pdftoppm"))
        args << QStringLiteral("-");
    return RunTool(tool, args);
}

std::vector<Word> Words(const QByteArray& pdf)
{
    const QString html = QString::fromUtf8(Poppler(QStringLiteral("pdftotext"), pdf, {QStringLiteral("-bbox")}));
    static const QRegularExpression re(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    std::vector<Word> words;
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        words.push_back({m.captured(5), m.captured(1).toDouble() * kMmPerPt, m.captured(2).toDouble() * kMmPerPt,
                         m.captured(3).toDouble() * kMmPerPt, m.captured(4).toDouble() * kMmPerPt});
    }
    return words;
}

const Word* Find(const std::vector<Word>& words, const QString& text)
{
    for (const Word& w : words)
        if (w.text == text)
            return &w;
    return nullptr;
}

// The ascent of the card's font in device pixels at 300 dpi, as Qt places
// text by it.
int CardFontAscentAt300Dpi()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(300);
    QPainter painter(&writer);
    painter.setFont(CardFont(QStringLiteral("Arial Black"), 9));
    return painter.fontMetrics().ascent();
}

// The ascent, in millimetres, that the PDF declares for its one font, and
// the ascent Qt placed the text by: pdftotext's yMin is baseline minus the
// former, the program puts the baseline at top plus the latter.
double TopCorrection(const QByteArray& pdf)
{
    static const QRegularExpression ascent(QStringLiteral(R"(/Ascent\s+(-?[\d.]+))"));
    const auto m = ascent.match(QString::fromLatin1(pdf));
    EXPECT_TRUE(m.hasMatch());
    const double pdfAscentMm = m.captured(1).toDouble() / 1000.0 * 9.0 * kMmPerPt;

    const double qtAscentMm = CardFontAscentAt300Dpi() * 25.4 / 300.0;
    return pdfAscentMm - qtAscentMm;
}

// Rows of the page rasterised at 600 dpi (grey, 0 = black) that hold ink
// between x0 and x1 millimetres, as millimetres from the top.
std::vector<double> InkRows(const QByteArray& pdf, double x0, double x1)
{
    const QByteArray pgm = Poppler(QStringLiteral("pdftoppm"), pdf, {QStringLiteral("-r"), QStringLiteral("600"),
                                                                      QStringLiteral("-gray")});
    // "P5\n<w> <h>\n255\n" then one byte per pixel.
    const QList<QByteArray> head = pgm.left(64).split('\n');
    const QList<QByteArray> size = head.value(1).split(' ');
    const int w = size.value(0).toInt(), h = size.value(1).toInt();
    const qsizetype offset = head.value(0).size() + head.value(1).size() + head.value(2).size() + 3;
    EXPECT_EQ(pgm.size(), offset + qsizetype(w) * h);
    std::vector<double> rows;
    const double pxPerMm = 600 / 25.4;
    for (int y = 0; y < h; ++y)
        for (int x = int(x0 * pxPerMm); x < std::min(w, int(x1 * pxPerMm)); ++x)
            if (static_cast<unsigned char>(pgm[offset + qsizetype(y) * w + x]) < 128) {
                rows.push_back((y + 0.5) / pxPerMm);
                break;
            }
    return rows;
}

class CardPage : public WithPrintServer {
protected:
    static void SetUpTestSuite() { StartServer({QStringLiteral("Card")}); }

    // Prints one card with these lines and positions (left, top per field)
    // and returns the document the queue received.
    QByteArray PrintCard(TCardReport& card, const QStringList& lines, const std::vector<std::pair<float, float>>& at)
    {
        for (int i = 0; i < 8; ++i)
            card.Place(i + 1, at[i].first, at[i].second);
        card.FillWith(lines);
        const int before = server->DocumentCount();
        EXPECT_EQ(card.report->Print(), TPrintOutcome::Printed);
        const QByteArray pdf = server->WaitForDocument(before);
        if (qEnvironmentVariableIsSet("KEEP_CARD_PDF")) {
            QFile keep(QString::fromLocal8Bit(qgetenv("KEEP_CARD_PDF")) + QString::number(kept++) + ".pdf");
            keep.open(QIODevice::WriteOnly);
            keep.write(pdf);
        }
        return pdf;
    }

    static std::vector<std::pair<float, float>> Column(float left)
    {
        std::vector<std::pair<float, float>> at;
        for (int i = 0; i < 8; ++i)
            at.emplace_back(left, 2.0f + 6.0f * i);
        return at;
    }

    static inline int kept = 0;
};

TEST_F(CardPage, IsOneCardSizedPageWithTheStandInFace)
{
    TCardReport card;
    const QByteArray pdf = PrintCard(card, {"A", "B", "C", "D", "E", "F", "G", "H"}, Column(5.0f));
    ASSERT_FALSE(pdf.isEmpty());
    const QString info = QString::fromUtf8(Poppler(QStringLiteral("pdfinfo"), pdf, {}));
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral(R"(Pages:\s+1\n)")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral(R"(Page size:\s+243 x 153 pts)"))))
        << info.toStdString();
    const QString fonts = QString::fromUtf8(Poppler(QStringLiteral("pdffonts"), pdf, {}));
    EXPECT_TRUE(fonts.contains(QStringLiteral("Roboto-Black"))) << fonts.toStdString();
}

TEST_F(CardPage, FieldsStartAtTheirLeftOrEndAtLeftPlusBoxWidth)
{
    TCardReport card;
    auto at = Column(30.0f);
    at[0] = {10.0f, 5.0f};
    at[4] = {60.0f, 30.0f};
    const QByteArray pdf =
        PrintCard(card, {"Start", "L2", "", "L4", "Ends", "L6", "L7", "L8"}, at);
    const auto words = Words(pdf);
    const double correction = TopCorrection(pdf);

    const Word* first = Find(words, QStringLiteral("Start"));
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(first->xMin, 10.0, 0.1);
    EXPECT_NEAR(first->yMin + correction, 5.0, 0.1) << "the top of the line lies on the field's top";

    const Word* fifth = Find(words, QStringLiteral("Ends"));
    ASSERT_NE(fifth, nullptr);
    EXPECT_NEAR(fifth->xMax, 71.906, 0.1);

    // Field 3 is empty: nothing is drawn between fields 2 and 4.
    for (const Word& w : words)
        EXPECT_FALSE(w.yMin + correction > 13.5 && w.yMin + correction < 18.5) << w.text.toStdString();
    EXPECT_EQ(words.size(), 7u);
}

TEST_F(CardPage, RightAlignedFieldsEndAtTheSameEdgeCardAfterCard)
{
    TCardReport card;
    const QByteArray wide = PrintCard(card, {"a", "b", "c", "d", "WWWWWWWWWW", "f", "g", "h"}, Column(40.0f));
    const QByteArray narrow = PrintCard(card, {"a", "b", "c", "d", "i", "f", "g", "h"}, Column(40.0f));
    const auto wideWords = Words(wide);
    const auto narrowWords = Words(narrow);
    const Word* w = Find(wideWords, QStringLiteral("WWWWWWWWWW"));
    const Word* n = Find(narrowWords, QStringLiteral("i"));
    ASSERT_TRUE(w && n);
    EXPECT_NEAR(w->xMax, 51.906, 0.1);
    EXPECT_NEAR(n->xMax, 51.906, 0.1);
    EXPECT_LT(w->xMin, 40.0) << "a wide text runs left past its box";
}

TEST_F(CardPage, LongLineRunsOffTheCardOnOneLineAndLowTopStaysPut)
{
    TCardReport card;
    auto at = Column(20.0f);
    at[0] = {10.0f, 5.0f};
    at[6] = {60.0f, 53.0f};
    const QString longLine = QStringLiteral("Nome Completo Muito Comprido Que Nao Cabe No Cartao De Forma Alguma");
    const QByteArray pdf = PrintCard(card, {longLine, "b", "c", "d", "e", "f", QString::fromUtf8("ÉÅ"), "h"}, at);
    const auto words = Words(pdf);
    const double correction = TopCorrection(pdf);

    const Word* first = Find(words, QStringLiteral("Nome"));
    ASSERT_NE(first, nullptr);
    double lineEnd = 0;
    for (const Word& w : words)
        if (longLine.split(' ').contains(w.text)) {
            EXPECT_NEAR(w.yMin, first->yMin, 0.01) << "one line, never wrapped: " << w.text.toStdString();
            lineEnd = std::max(lineEnd, w.xMax);
        }
    EXPECT_GT(lineEnd, 80.0) << "the line reaches the card's right edge, unscaled";

    // Field 7 lies mostly below the card: poppler drops its word, so look at
    // the ink. Below line 1, its column holds ink only from 53 mm down to the
    // card's edge.
    std::vector<double> rows = InkRows(pdf, 60.0, 75.0);
    std::erase_if(rows, [](double y) { return y < 20.0; });
    ASSERT_FALSE(rows.empty()) << "the top of field 7 shows on the card";
    // The accents reach close to the line's top: ink starts just below 53 mm
    // (not at the detail band's 52.388 mm, nor moved up to fit the card).
    EXPECT_GE(rows.front(), 53.0);
    EXPECT_LT(rows.front(), 53.5);
    EXPECT_GT(rows.back(), 53.9);
    (void)correction;
}

// The boxes the page draws its fields in, as its content stream gives them:
// each field's text is clipped to its box (refitted to the text), in device
// pixels, in field order.
struct PixelBox {
    double left, top, right, bottom;
    double textX, baseline; // where the text starts, on its baseline
};

std::vector<PixelBox> FieldBoxes(const QByteArray& pdf)
{
    std::vector<PixelBox> boxes;
    static const QRegularExpression stream(QStringLiteral("stream\\r?\\n"));
    static const QRegularExpression clip(QStringLiteral(
        R"re((\S+) (\S+) m\n(\S+) \S+ l\n\S+ (\S+) l\n\S+ \S+ l\n\S+ \S+ l\nh\nW\* n[\s\S]*?\n(\S+) (\S+) Td )re"));
    const QString latin = QString::fromLatin1(pdf);
    for (auto it = stream.globalMatch(latin); it.hasNext();) {
        const auto m = it.next();
        const qsizetype begin = m.capturedEnd();
        const qsizetype end = pdf.indexOf("endstream", begin);
        if (end < 0)
            break;
        // FlateDecode data with the size prefix qUncompress wants.
        QByteArray packed = pdf.mid(begin, end - begin);
        packed.prepend(QByteArray::fromHex("00100000"));
        const QString content = QString::fromLatin1(qUncompress(packed));
        if (!content.contains(QStringLiteral(" Tf ")))
            continue;
        for (auto c = clip.globalMatch(content); c.hasNext();) {
            const auto r = c.next();
            boxes.push_back({r.captured(1).toDouble(), r.captured(2).toDouble(), r.captured(3).toDouble(),
                             r.captured(4).toDouble(), r.captured(5).toDouble(), -r.captured(6).toDouble()});
        }
    }
    return boxes;
}

// Where the fields land at 300 dpi, read straight from the page: a field's
// left and top edges, and the right edge a right-aligned field's text ends
// at, are the device pixels of the positions in whole thousandths of a
// millimetre (the single-precision value rounded half to even), converted
// with the factor 0.03937 and rounded half to even; a left beyond the page
// is held at its width first.
TEST_F(CardPage, FieldEdgesLandOnTheDevicePixelsOfTheirPositions)
{
    struct {
        int field;
        float left, top;
        int edgePx; // left edge for fields 1 to 3, right edge for 4 to 8
        int topPx;
    } cases[] = {
        {1, 1.3125f, 1.8205f, 15, 22},  // 1312.5 -> 1312 (15.496 px); 1820.50002 -> 1821 (21.508 px)
        {2, 0.0425f, 33.0625f, 1, 390}, // 42.5000004 -> 43 (0.508 px); 33062.5 -> 33062 (390.495 px)
        {3, 1.0585f, 10.0f, 13, 118},   // 1058.50005 -> 1059 (12.508 px)
        {4, 20.0f, 12.0f, 377, 142},    // right edge 31.906 mm (376.84 px); 12 mm (141.73 px)
        {6, 95.0f, 20.0f, 1153, 236},   // left held at 85.7 mm: right edge 97.606 mm (1152.82 px)
    };
    std::vector<std::pair<float, float>> at = Column(40.0f);
    for (const auto& c : cases)
        at[c.field - 1] = {c.left, c.top};
    TCardReport card;
    const QByteArray pdf = PrintCard(card, {"A", "B", "C", "D", "E", "F", "G", "H"}, at);
    const std::vector<PixelBox> boxes = FieldBoxes(pdf);
    ASSERT_EQ(boxes.size(), 8u);

    // The top of the character cells lies on the box's top edge.
    const int ascent = CardFontAscentAt300Dpi();

    for (const auto& c : cases) {
        const PixelBox& box = boxes[c.field - 1];
        EXPECT_EQ(c.field <= 3 ? box.left : box.right, c.edgePx) << "field " << c.field;
        EXPECT_EQ(box.top, c.topPx) << "field " << c.field;
        EXPECT_EQ(box.textX, box.left) << "field " << c.field;
        EXPECT_EQ(box.baseline, box.top + ascent) << "field " << c.field;
    }
}

TEST(CardPageUnits, DevicePixelsRoundTheMillimetreRuleHalfToEven)
{
    struct {
        qint32 thousandths;
        int dpi;
        int expect;
    } cases[] = {
        {10000, 300, 118},  // 118.11
        {71906, 300, 849},  // 849.28
        {85700, 300, 1012}, // 1012.21
        {0, 300, 0},
        {12700, 600, 300},  // 299.99 (the factor is 0.03937, not 1/25.4)
        {25400, 1000, 1000}, // 999.998
    };
    for (const auto& c : cases)
        EXPECT_EQ(DevicePixel(c.thousandths, c.dpi), c.expect) << c.thousandths << " at " << c.dpi;
}

} // namespace
