// Selecting the printer by name against the printer list built when the
// report was created, on a private print server with two queues.
#include "CardReportFixture.h"
#include "CupsServer.h"
#include "Printers.h"

#include <gtest/gtest.h>

namespace {

class PrinterSelection : public WithPrintServer {
protected:
    static void SetUpTestSuite() { StartServer({QStringLiteral("CardA"), QStringLiteral("CardB")}); }
};

TEST_F(PrinterSelection, NamesResolveAgainstTheListOfStartUp)
{
    TCardReport card; // the list is built here: Default, Screen, CardA, CardB
    server->AddQueue(QStringLiteral("Later"));
    struct {
        const char* name;
        const char* expect;
    } cases[] = {
        {"cardb", "CardB"},     // other letter case: the name as listed
        {"CARDA", "CardA"},
        {"Current", "Default"}, // exactly "Current" stands for "Default"
        {"Default", "Default"},
        {"DEFAULT", "Default"}, // matches the entry "Default" ignoring case
        {"current", "CardA"},   // no such entry: the default of start-up
        {"screen", "Screen"},
        {"Nowhere", "CardA"},
        {"Later", "CardA"},     // added after start-up: not in the list
    };
    for (const auto& c : cases) {
        card.report->PrinterSetup->SetPrinterName(QStringLiteral("CardB")); // a known starting point
        card.report->PrinterSetup->SetPrinterName(QString::fromLatin1(c.name));
        EXPECT_EQ(card.report->PrinterSetup->PrinterName(), QString::fromLatin1(c.expect)) << c.name;
        // Raw queues offer no papers: the card's own size is asked for.
        EXPECT_EQ(card.report->PrinterSetup->PaperName(), QStringLiteral("Custom")) << c.name;
    }
    server->DeleteQueue(QStringLiteral("Later"));
}

TEST_F(PrinterSelection, UnknownNamesKeepTheDefaultOfStartUpWhenTheDefaultChanges)
{
    TCardReport card;
    server->SetDefault(QStringLiteral("CardB"));
    card.report->PrinterSetup->SetPrinterName(QStringLiteral("Nowhere"));
    server->SetDefault(QStringLiteral("CardA"));
    EXPECT_EQ(card.report->PrinterSetup->PrinterName(), QStringLiteral("CardA"));
}

TEST_F(PrinterSelection, NoEntryLeavesPrinterAndPaperAsTheyWere)
{
    TCardReport card;
    EXPECT_EQ(card.report->PrinterSetup->PaperName(), QStringLiteral("CR80 2.13 x 3.38 in"));
    // The user's default names a destination the server does not have.
    qputenv("LPDEST", "Ghost");
    card.report->PrinterSetup->SetPrinterName(QStringLiteral("Default"));
    qunsetenv("LPDEST");
    EXPECT_EQ(card.report->PrinterSetup->PrinterName(), QStringLiteral("Default"));
    EXPECT_EQ(card.report->PrinterSetup->PaperName(), QStringLiteral("CR80 2.13 x 3.38 in"));
}

TEST_F(PrinterSelection, WithoutAServerNothingChangesAndNothingIsRaised)
{
    TCardReport card;
    server->Stop();
    EXPECT_NO_THROW(card.report->PrinterSetup->SetPrinterName(QStringLiteral("Default")));
    EXPECT_NO_THROW(card.report->PrinterSetup->SetPrinterName(QStringLiteral("CardB")));
    server->Restart();
    EXPECT_EQ(card.report->PrinterSetup->PrinterName(), QStringLiteral("CardB"));
    EXPECT_EQ(card.report->PrinterSetup->PaperName(), QStringLiteral("Custom"));
}

TEST(PrinterSelectionPaper, NamedPaperThenCardSizedPaperThenNone)
{
    const TMedia a4{"iso_a4_210x297mm", "A4", 21000, 29700};
    const TMedia cr80{"om_cr80_54x85.6mm", "CR80 2.13 x 3.38 in", 5400, 8560};
    const TMedia nearBy{"om_card_55x86.7mm", "Card", 5500, 8670};     // 1 mm off each way: still a match
    const TMedia tooFar{"om_card_55.01x85.7mm", "Wide", 5501, 8570};  // just over 1 mm
    const TMedia swapped{"om_card_85.7x54mm", "Sideways", 8570, 5400}; // length and width the wrong way
    struct {
        const char* what;
        std::vector<TMedia> papers;
        const char* wanted;
        const char* expect; // media name, or "" for none
    } cases[] = {
        {"by description", {a4, nearBy, cr80}, "CR80 2.13 x 3.38 in", "om_cr80_54x85.6mm"},
        {"by name", {a4, nearBy, cr80}, "om_cr80_54x85.6mm", "om_cr80_54x85.6mm"},
        {"first within 1 mm", {a4, tooFar, nearBy, cr80}, "Other", "om_card_55x86.7mm"},
        {"just over 1 mm", {a4, tooFar}, "CR80 2.13 x 3.38 in", ""},
        {"sides compared the right way", {swapped}, "CR80 2.13 x 3.38 in", ""},
        {"no papers", {}, "CR80 2.13 x 3.38 in", ""},
    };
    for (const auto& c : cases) {
        const auto chosen = ChoosePaper(c.papers, QString::fromLatin1(c.wanted));
        EXPECT_EQ(chosen ? chosen->name : QString(), QString::fromLatin1(c.expect)) << c.what;
    }
}

} // namespace
