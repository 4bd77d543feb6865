// The printer list when the print server gives no answer at start-up: the
// list is not read, start-up waits for it no longer than its bound, the first
// print that reaches the server reads it, and a printer name given meanwhile
// is selected when it is read.
#include "CardReportFixture.h"
#include "CupsServer.h"
#include "Exceptions.h"
#include "Printers.h"

#include <QElapsedTimer>
#include <QTimer>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

constexpr int kTestWaitMs = 3000;

class PrinterListRead : public WithPrintServer {
protected:
    static void SetUpTestSuite() { StartServer({QStringLiteral("CardA"), QStringLiteral("CardB")}); }
    void TearDown() override
    {
        server->Thaw();
        server->SetDefault(QStringLiteral("CardA"));
    }
    // The card prints, and its job went to `queue`.
    static void ExpectPrintedOn(TCardReport& card, const QString& queue)
    {
        const int documents = server->DocumentCount();
        EXPECT_EQ(card.report->Print(), TPrintOutcome::Printed);
        EXPECT_FALSE(server->WaitForDocument(documents).isEmpty());
        EXPECT_EQ(server->NewestJobQueue(), queue);
    }
};

// The server is down when the report is built, and the printer name is given
// then (as start-up does). The first print after the server is back reads
// the list and selects the name by the usual rules, with the server's
// default at that moment; the selection stays for later prints. "Screen"
// and "Default" in any letter case come first in the list: they are
// selected at once.
TEST_F(PrinterListRead, ANameGivenBeforeTheListIsSelectedWhenThePrintReadsIt)
{
    struct {
        const char* name;          // given while the server is down ("" gives none)
        const char* before;        // PrinterName until the list is read
        const char* defaultAtRead; // the server's default when the first print reads the list
        const char* after;         // PrinterName once it has been read
        const char* firstQueue;    // where the first and the second print go ("": "Screen" fails)
        const char* secondQueue;   // after the default was changed to CardA
    } cases[] = {
        {"", "Default", "CardB", "Default", "CardB", "CardA"},
        {"Current", "Default", "CardB", "Default", "CardB", "CardA"},
        {"cardb", "Default", "CardA", "CardB", "CardB", "CardB"},
        {"Nowhere", "Default", "CardB", "CardB", "CardB", "CardB"}, // the default when read, kept
        {"DEFAULT", "Default", "CardB", "Default", "CardB", "CardA"},
        {"screen", "Screen", "CardA", "Screen", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->Stop();
        TCardReport card;
        if (*c.name)
            card.report->PrinterSetup->SetPrinterName(QString::fromLatin1(c.name));
        EXPECT_EQ(card.report->PrinterSetup->PrinterName(), QString::fromLatin1(c.before));
        card.FillWith(kEightLines);
        if (*c.firstQueue) {
            // Still down: the print fails with the server's text, not as a
            // printer that does not exist.
            const QString failure = FailureOf<EPrintError>(card.report);
            EXPECT_TRUE(failure.contains(server->Socket())) << failure.toStdString();
        }

        server->Restart();
        server->SetDefault(QString::fromLatin1(c.defaultAtRead));
        for (const char* queue : {c.firstQueue, c.secondQueue}) {
            if (*queue)
                ExpectPrintedOn(card, QString::fromLatin1(queue));
            else
                EXPECT_EQ(FailureOf<EPrintError>(card.report), ScreenMessage());
            EXPECT_EQ(card.report->PrinterSetup->PrinterName(), QString::fromLatin1(c.after));
            server->SetDefault(QStringLiteral("CardA"));
        }
    }
}

// A server that is silent at start-up: reading the list waits no longer
// than the bound while events go on, the selection that follows does not
// wait again, and the name is selected by the print that reads the list
// once the server answers.
TEST_F(PrinterListRead, StartUpWaitsOnceWithinTheBoundWhileEventsGoOn)
{
    // Continues the server after 10 s in any case, so that a start-up that
    // does not give up ends as well (and fails).
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::thread rescue([&] {
        std::unique_lock lock(mutex);
        if (!wake.wait_for(lock, std::chrono::seconds(10), [&] { return done; }))
            server->Thaw();
    });
    const struct Join {
        std::function<void()> end;
        ~Join() { end(); }
    } join{[&] {
        {
            const std::lock_guard lock(mutex);
            done = true;
        }
        wake.notify_one();
        rescue.join();
    }};

    server->Freeze();
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(100);
    QElapsedTimer clock;
    clock.start();
    TCardReport card(kTestWaitMs);
    const qint64 loaded = clock.elapsed();
    card.report->PrinterSetup->SetPrinterName(QStringLiteral("cardb"));
    const qint64 selected = clock.elapsed() - loaded;
    ticker.stop();

    EXPECT_GE(loaded, kTestWaitMs - 100);
    EXPECT_LE(loaded, kTestWaitMs + 2000);
    EXPECT_GE(ticks, 10) << "events were not handled while start-up waited";
    EXPECT_LE(selected, 500) << "the selection waited on the server again";
    EXPECT_FALSE(card.report->Printers().WasRead());
    EXPECT_EQ(card.report->PrinterSetup->PrinterName(), QStringLiteral("Default"));

    server->Thaw();
    card.FillWith(kEightLines);
    ExpectPrintedOn(card, QStringLiteral("CardB"));
    EXPECT_EQ(card.report->PrinterSetup->PrinterName(), QStringLiteral("CardB"));
}

// A server that answers with no destinations has given its list: it is not
// read again, so a queue added later is not in it (the read-once
// rule), and a name given then selects nothing.
TEST(PrinterListEmpty, AnAnswerWithNoDestinationsIsAListThatWasRead)
{
    TCupsServer empty({});
    empty.Stop();
    TCardReport card;
    card.report->PrinterSetup->SetPrinterName(QStringLiteral("Late"));
    card.FillWith(kEightLines);
    empty.Restart();
    EXPECT_EQ(FailureOf<EPrintError>(card.report), ScreenMessage());
    EXPECT_TRUE(card.report->Printers().WasRead());

    empty.AddQueue(QStringLiteral("Late"));
    empty.SetDefault(QStringLiteral("Late"));
    EXPECT_EQ(FailureOf<EPrintError>(card.report), ScreenMessage());
    EXPECT_EQ(card.report->Printers().Entries().size(), 2u);
    EXPECT_EQ(empty.DocumentCount(), 0);
}

} // namespace
