// A print server that restarts or stops answering in the middle of a print:
// the print fails in bounded time with a clear text (or, on a quit, is given
// up), window events go on meanwhile, no job of a failed print can print
// later, and the printer is used again once the server answers.
#include "CardReportFixture.h"
#include "CupsServer.h"
#include "Exceptions.h"
#include "PrintSteps.h"
#include "Printers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The bound of the prints that wait it out: the program's 30 s would only
// make the tests slower.
constexpr int kTestWaitMs = 3000;

class ServerWaits : public WithPrintServer {
protected:
    static void SetUpTestSuite() { StartServer({QStringLiteral("Cards")}); }
    // The card prints, and its document reaches the queue.
    static void ExpectPrinted(TCardReport& card)
    {
        const int documents = server->DocumentCount();
        EXPECT_EQ(card.report->Print(), TPrintOutcome::Printed);
        EXPECT_FALSE(server->WaitForDocument(documents).isEmpty());
    }
    void TearDown() override
    {
        SetPrintStepHookForTesting(nullptr);
        server->Thaw();
    }
};

// The server goes away and comes back at each step of a print: that print
// fails with CUPS's text, never with the text of an unknown printer, and the
// next print prints. A job created before the server went never prints.
TEST_F(ServerWaits, ServerRestartedAtAnyStepFailsThatPrintOnly)
{
    for (TPrintStep step : {TPrintStep::DefaultLookup, TPrintStep::DestinationLookup,
                            TPrintStep::DestinationDetails, TPrintStep::JobCreation,
                            TPrintStep::DocumentTransfer}) {
        SCOPED_TRACE(static_cast<int>(step));
        for (const QString& printer : {QStringLiteral("Default"), QStringLiteral("Cards")}) {
            if (step == TPrintStep::DefaultLookup && printer != QLatin1String("Default"))
                continue; // a printer chosen by name needs no default
            SCOPED_TRACE(printer.toStdString());
            TCardReport card;
            card.report->PrinterSetup->SetPrinterName(printer);
            card.FillWith(kEightLines);
            const int documents = server->DocumentCount();
            QString failure;
            {
                OnStep restart(step, [] { server->Stop(); });
                failure = FailureOf<EPrintError>(card.report);
            }
            server->Restart();
            EXPECT_TRUE(failure.contains(server->Socket())) << failure.toStdString();
            EXPECT_NE(failure, ScreenMessage());
            ExpectPrinted(card);
            QThread::msleep(500);
            EXPECT_EQ(server->DocumentCount(), documents + 1) << "the failed print's job printed as well";
        }
    }
}

// A server that stops answering after the connection was made: the print
// waits no longer than the bound, handles events meanwhile, fails with a
// text naming the server, and the printer prints once the server answers.
TEST_F(ServerWaits, SilentServerFailsAtTheBoundWhileEventsGoOn)
{
    TCardReport card;
    card.report->PrinterSetup->SetPrinterName(QStringLiteral("Cards"));
    card.report->SetServerWaitForTesting(kTestWaitMs);
    card.FillWith(kEightLines);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(100);
    QElapsedTimer clock;
    QString failure;
    {
        OnStep freeze(TPrintStep::DestinationDetails, [] { server->Freeze(); });
        clock.start();
        failure = FailureOf<EPrintError>(card.report);
    }
    const qint64 waited = clock.elapsed();
    ticker.stop();
    server->Thaw();

    EXPECT_EQ(failure, QStringLiteral("The print server %1 did not answer within 3 s.").arg(server->Socket()));
    EXPECT_GE(waited, kTestWaitMs - 100);
    EXPECT_LE(waited, kTestWaitMs + 5000);
    EXPECT_GE(ticks, 10) << "window events were not handled while the print waited";
    ExpectPrinted(card);
}

// A server that takes no connection (its listening queue is full, so the
// kernel drops further attempts): connecting counts against the bound, and
// events go on meanwhile.
TEST_F(ServerWaits, ServerThatTakesNoConnectionFailsAtTheBoundWhileEventsGoOn)
{
    TCardReport card; // its printer list comes from the real server
    card.report->SetServerWaitForTesting(kTestWaitMs);
    card.FillWith(kEightLines);

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<int> queued;
    for (int i = 0; i < 4; ++i) {
        queued.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::connect(queued.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    const int savedPort = ippPort();
    const QByteArray blocked = QByteArrayLiteral("127.0.0.1:") + QByteArray::number(ntohs(address.sin_port));
    cupsSetServer(blocked.constData());

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(100);
    QElapsedTimer clock;
    clock.start();
    const QString failure = FailureOf<EPrintError>(card.report);
    const qint64 waited = clock.elapsed();
    ticker.stop();

    cupsSetServer(nullptr);
    ippSetPort(savedPort);
    for (int fd : queued)
        ::close(fd);
    ::close(listener);

    EXPECT_EQ(failure,
              QStringLiteral("The print server %1 did not answer within 3 s.").arg(QString::fromLatin1(blocked)));
    EXPECT_GE(waited, kTestWaitMs - 100);
    EXPECT_LE(waited, kTestWaitMs + 5000);
    EXPECT_GE(ticks, 10) << "window events were not handled while the print connected";
    ExpectPrinted(card);
}

// A server that pauses within the bound is waited for.
TEST_F(ServerWaits, ServerThatAnswersWithinTheBoundIsWaitedFor)
{
    TCardReport card;
    card.FillWith(kEightLines);
    OnStep freeze(TPrintStep::JobCreation, [] {
        server->Freeze();
        QTimer::singleShot(2000, [] { server->Thaw(); });
    });
    ExpectPrinted(card);
}

// A quit while the server holds the document: the print is given up at
// once, and the job never prints, although the whole document reaches the
// server once it runs again.
TEST_F(ServerWaits, QuitDuringTheDocumentLeavesNoJobToPrint)
{
    bool quit = false;
    TServerWait wait([&] {
        QCoreApplication::processEvents();
        return !quit;
    });
    TCupsConnection connection(wait);
    const std::unique_ptr<TDestination> dest = TDestination::Find(connection, QStringLiteral("Cards"));
    ASSERT_NE(dest, nullptr);
    const int documents = server->DocumentCount();

    QElapsedTimer sinceQuit; // started by the quit request
    bool abandoned = false;
    qint64 givenUpAfterMs = -1;
    {
        OnStep freeze(TPrintStep::DocumentTransfer, [&] {
            server->Freeze();
            QTimer::singleShot(1000, [&] {
                quit = true;
                sinceQuit.start();
            });
        });
        try {
            dest->SubmitPdf(QStringLiteral("Report"), QString::fromLatin1(kCustomMedia), QByteArray(20000, 'x'));
        } catch (const TPrintAbandoned&) {
            abandoned = true;
            if (sinceQuit.isValid())
                givenUpAfterMs = sinceQuit.elapsed();
        }
    }
    EXPECT_TRUE(abandoned);
    ASSERT_GE(givenUpAfterMs, 0) << "the print was given up before the quit request";
    // At once: within the short, bounded try to cancel its job (the server
    // is stopped, so that try waits its whole bound), not the print's 30 s.
    EXPECT_LE(givenUpAfterMs, 2000) << "the print was not given up at once";
    server->Thaw();

    // The server takes the rest of the request once it runs again; the job,
    // held until released, stays held or cancelled and never prints.
    const int job = server->NewestJobId();
    const auto heldOrCancelled = [&] {
        const int state = server->JobState(job);
        return state == IPP_JSTATE_HELD || state == IPP_JSTATE_CANCELED;
    };
    QElapsedTimer watch;
    watch.start();
    while (watch.elapsed() < 3000) {
        ASSERT_TRUE(heldOrCancelled()) << "job " << job << " is in state " << server->JobState(job);
        QThread::msleep(100);
    }
    EXPECT_EQ(server->DocumentCount(), documents);
}

} // namespace
