// The jobs of the program on a private print server: a release whose answer
// never arrives is settled by asking the server, so a card prints exactly
// once and never with a failure besides; a cancel that could not reach the
// server is delivered once it answers; the held jobs of a run that ended are
// cancelled, and no job of anyone else; and a server that pauses within the
// bound, anywhere in an answer, is waited for.
#include "BoxWatcher.h"
#include "CardReportFixture.h"
#include "CupsServer.h"
#include "Exceptions.h"
#include "PrintJobs.h"
#include "PrintSteps.h"
#include "Printers.h"
#include "StartedForm.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// The bound of the prints here: the program's 30 s would only make the
// tests slower.
constexpr int kTestWaitMs = 2000;
// A unix socket between libcups and the print server that passes
// everything on, except that, once armed, it does something to the next
// answer the server sends: throws it away and closes that connection (the
// client sees a reset), or throws it and the rest of that connection away
// after running an action (the client sees silence).
class TRelay {
public:
    enum class Mode { Pass, CloseAtAnswer, SwallowAnswer };

    explicit TRelay(const QString& server) : server_(QFile::encodeName(server))
    {
        path_ = QFile::encodeName(dir_.path()) + "/relay.sock";
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.constData(), sizeof address.sun_path - 1);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener_, 16) != 0)
            throw std::runtime_error("relay: cannot listen");
        ::pipe2(wake_, O_CLOEXEC);
        thread_ = std::thread([this] { Run(); });
    }
    ~TRelay()
    {
        ::write(wake_[1], "x", 1);
        thread_.join();
        for (const Pair& p : pairs_) {
            ::close(p.client);
            ::close(p.server);
        }
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    QByteArray Path() const { return path_; }

    void Arm(Mode mode, std::function<void()> atAnswer = nullptr)
    {
        const std::lock_guard lock(mutex_);
        mode_ = mode;
        atAnswer_ = std::move(atAnswer);
    }
    bool Fired() const { return fired_; }

private:
    struct Pair {
        int client, server;
        bool swallowing = false;
    };

    static bool Forward(int from, int to, QByteArray* data = nullptr)
    {
        char buffer[65536];
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        if (data) {
            *data = QByteArray(buffer, n);
            return true;
        }
        return ::send(to, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
    }

    void Run()
    {
        for (;;) {
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const Pair& p : pairs_) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents)
                return;
            if (fds[1].revents & POLLIN) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::strncpy(address.sun_path, server_.constData(), sizeof address.sun_path - 1);
                if (client >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                    pairs_.push_back({client, server});
                } else {
                    ::close(client);
                    ::close(server);
                }
                continue; // the list of descriptors changed
            }
            std::vector<size_t> ended;
            for (size_t i = 0; i < pairs_.size(); ++i) {
                Pair& p = pairs_[i];
                const short fromClient = fds[2 + 2 * i].revents;
                const short fromServer = fds[3 + 2 * i].revents;
                bool open = true;
                if (fromClient)
                    open = Forward(p.client, p.server);
                if (open && fromServer)
                    open = FromServer(p);
                if (!open)
                    ended.push_back(i);
            }
            for (auto it = ended.rbegin(); it != ended.rend(); ++it) {
                ::close(pairs_[*it].client);
                ::close(pairs_[*it].server);
                pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(*it));
            }
        }
    }

    // False when the pair is to be closed.
    bool FromServer(Pair& p)
    {
        QByteArray data;
        if (!Forward(p.server, p.client, &data))
            return false;
        if (p.swallowing)
            return true;
        std::unique_lock lock(mutex_);
        if (mode_ != Mode::Pass) {
            // "100 Continue" comes before the request is carried out.
            static const QByteArray kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            if (data.startsWith(kContinue)) {
                ::send(p.client, kContinue.constData(), static_cast<size_t>(kContinue.size()), MSG_NOSIGNAL);
                data = data.mid(kContinue.size());
            }
            if (data.isEmpty())
                return true;
            const Mode mode = mode_;
            const std::function<void()> atAnswer = atAnswer_;
            mode_ = Mode::Pass;
            lock.unlock();
            fired_ = true;
            if (atAnswer)
                atAnswer();
            if (mode == Mode::CloseAtAnswer)
                return false;
            p.swallowing = true;
            return true;
        }
        return ::send(p.client, data.constData(), static_cast<size_t>(data.size()), MSG_NOSIGNAL) == data.size();
    }

    QTemporaryDir dir_{QStringLiteral("/tmp/relay.XXXXXX")};
    QByteArray server_, path_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::vector<Pair> pairs_;
    std::thread thread_;
    std::mutex mutex_;
    Mode mode_ = Mode::Pass;
    std::function<void()> atAnswer_;
    std::atomic<bool> fired_ = false;
};

// Points libcups at `path` while it lives.
class ServerAt {
public:
    explicit ServerAt(const QByteArray& path) : saved_(qgetenv("CUPS_SERVER"))
    {
        qputenv("CUPS_SERVER", path);
        cupsSetServer(nullptr);
    }
    ~ServerAt()
    {
        qputenv("CUPS_SERVER", saved_);
        cupsSetServer(nullptr);
    }

private:
    QByteArray saved_;
};

class PrintJobs : public WithPrintServer {
protected:
    static void SetUpTestSuite() { StartServer({QStringLiteral("Cards")}); }

    void SetUp() override
    {
        spool_ = QDir(tmp_.path()).canonicalPath() + QStringLiteral("/spool");
        QDir().mkpath(spool_);
    }
    void TearDown() override
    {
        SetPrintStepHookForTesting(nullptr);
        server->Thaw();
    }

    std::unique_ptr<TForm1> Start()
    {
        auto form = StartForm(QStringLiteral("PATH=%1\nTIME=100000\n").arg(spool_) + DesignPositions());
        if (form)
            form->rMorvika->SetServerWaitForTesting(kTestWaitMs);
        return form;
    }

    void Drop(const QString& name)
    {
        QFile f(spool_ + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int n = 1; n <= 8; ++n)
            f.write(QStringLiteral("line %1\n").arg(n).toUtf8());
    }

    QStringList Left() const { return QDir(spool_).entryList(QDir::Files, QDir::Name); }

    // The number of documents the queue wrote once it has written all it
    // will: waits for one more than `before`, then a while for any other.
    static int DocumentsAfter(int before)
    {
        server->WaitForDocument(before);
        QThread::msleep(1000);
        return server->DocumentCount();
    }

    BoxWatcher boxes;
    QTemporaryDir tmp_;
    QString spool_;
};

// The server carries the release out and then stops before its answer
// arrives, for longer than the print waits: that print fails (the server
// did not answer within the bound) and keeps the card; the next print of
// that card asks the server, finds the job released and counts the card as
// printed without sending it again.
TEST_F(PrintJobs, ReleaseAnsweredAfterTheBoundPrintsTheCardOnce)
{
    TRelay relay(server->Socket());
    const ServerAt at(relay.Path());
    const auto form = Start();
    ASSERT_NE(form, nullptr);
    Drop(QStringLiteral("once.car"));
    const int documents = server->DocumentCount();

    QString first;
    {
        OnStep release(TPrintStep::JobRelease,
                       [&] { relay.Arm(TRelay::Mode::SwallowAnswer, [] { server->Freeze(); }); });
        first = Tick(*form);
    }
    ASSERT_TRUE(relay.Fired());
    EXPECT_EQ(first.toStdString(),
              QStringLiteral("The print server %1 did not answer within 2 s.")
                  .arg(QString::fromLatin1(relay.Path()))
                  .toStdString());
    EXPECT_EQ(Left(), QStringList{QStringLiteral("once.car")});
    server->Thaw();

    const QString second = Tick(*form);
    EXPECT_TRUE(second.isEmpty()) << second.toStdString();
    EXPECT_TRUE(Left().isEmpty()) << Left().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(DocumentsAfter(documents), documents + 1) << "the card printed more than once";
}

// The answer to the release is lost after the server carried it out (the
// connection breaks): the print asks the server at once, the card counts as
// printed and leaves the folder, no error, and it prints once.
TEST_F(PrintJobs, ReleaseWhoseAnswerIsLostPrintsTheCardOnce)
{
    TRelay relay(server->Socket());
    const ServerAt at(relay.Path());
    const auto form = Start();
    ASSERT_NE(form, nullptr);
    Drop(QStringLiteral("lost.car"));
    const int documents = server->DocumentCount();

    QString first;
    {
        OnStep release(TPrintStep::JobRelease, [&] { relay.Arm(TRelay::Mode::CloseAtAnswer); });
        first = Tick(*form);
    }
    ASSERT_TRUE(relay.Fired());
    EXPECT_TRUE(first.isEmpty()) << first.toStdString();
    EXPECT_TRUE(Left().isEmpty()) << Left().join(QLatin1Char(' ')).toStdString();
    const QString second = Tick(*form);
    EXPECT_TRUE(second.isEmpty()) << second.toStdString();
    EXPECT_EQ(DocumentsAfter(documents), documents + 1) << "the card printed more than once";
}

// The server goes away before a job is released: the cancel cannot reach
// it, the job stays held meanwhile, and the next print that reaches the
// server cancels it.
TEST_F(PrintJobs, CancelThatCouldNotBeDeliveredIsDeliveredOnceTheServerIsBack)
{
    TCardReport card;
    card.report->PrinterSetup->SetPrinterName(QStringLiteral("Cards"));
    card.report->SetServerWaitForTesting(kTestWaitMs);
    card.FillWith(kEightLines);
    int job = 0;
    {
        OnStep stop(TPrintStep::JobRelease, [&] {
            job = server->NewestJobId();
            server->Stop();
        });
        EXPECT_TRUE(FailureOf<EPrintError>(card.report).contains(server->Socket()));
    }
    server->Restart();
    ASSERT_GT(job, 0);
    EXPECT_EQ(server->JobState(job), IPP_JSTATE_HELD);

    const int documents = server->DocumentCount();
    EXPECT_EQ(card.report->Print(), TPrintOutcome::Printed);
    EXPECT_EQ(server->JobState(job), IPP_JSTATE_CANCELED);
    EXPECT_EQ(DocumentsAfter(documents), documents + 1);
}

// A held job with this uuid, of this user, holding one small document.
int CreateHeldJob(const QByteArray& uuid)
{
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000,
                                nullptr);
    const char* uri = "ipp://localhost/printers/Cards";
    ipp_t* create = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(create, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(create, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(create, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, "indefinite");
    if (!uuid.isEmpty())
        ippAddString(create, IPP_TAG_JOB, IPP_TAG_URI, "job-uuid", nullptr, uuid.constData());
    ipp_t* created = cupsDoRequest(http, create, "/printers/Cards");
    const int id = ippGetInteger(ippFindAttribute(created, "job-id", IPP_TAG_INTEGER), 0);
    ippDelete(created);
    ipp_t* send = ippNewRequest(IPP_OP_SEND_DOCUMENT);
    ippAddString(send, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddInteger(send, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
    ippAddString(send, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(send, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "application/octet-stream");
    ippAddBoolean(send, IPP_TAG_OPERATION, "last-document", 1);
    QTemporaryFile document;
    document.open();
    document.write("held\n");
    document.flush();
    ippDelete(cupsDoFileRequest(http, send, "/printers/Cards", QFile::encodeName(document.fileName()).constData()));
    httpClose(http);
    return id;
}

QByteArray NewUuid()
{
    return "urn:uuid:" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
}

// A run killed while its job was held left its journal naming that job, no
// longer locked: the next start cancels the job and the journal goes. A job of
// another client, a job of a run that still lives (its journal locked) and
// a job its journal crossed out are left alone, and so is the live journal.
TEST_F(PrintJobs, HeldJobsOfEndedRunsAreCancelledAndNoOthers)
{
    const QByteArray ended = NewUuid(), live = NewUuid(), crossed = NewUuid();
    const int endedJob = CreateHeldJob(ended);
    const int liveJob = CreateHeldJob(live);
    const int crossedJob = CreateHeldJob(crossed);
    const int othersJob = CreateHeldJob(NewUuid());
    const int othersWithoutUuid = CreateHeldJob({});

    QString endedJournal, crossedJournal;
    {
        TJobJournal killed; // ends without crossing its job out
        ASSERT_TRUE(killed.Note(ended));
        endedJournal = killed.Path();
    }
    {
        TJobJournal other; // crossed its job out; another one stays open
        ASSERT_TRUE(other.Note(crossed));
        ASSERT_TRUE(other.Note(NewUuid()));
        other.CrossOut(crossed);
        crossedJournal = other.Path();
    }
    auto running = std::make_unique<TJobJournal>();
    ASSERT_TRUE(running->Note(live));
    ASSERT_TRUE(QFile::exists(endedJournal));

    // The next start: the report reads the printer list and then cleans up.
    const TCardReport restarted(kTestWaitMs);

    EXPECT_EQ(server->JobState(endedJob), IPP_JSTATE_CANCELED);
    EXPECT_EQ(server->JobState(liveJob), IPP_JSTATE_HELD);
    EXPECT_EQ(server->JobState(crossedJob), IPP_JSTATE_HELD);
    EXPECT_EQ(server->JobState(othersJob), IPP_JSTATE_HELD);
    EXPECT_EQ(server->JobState(othersWithoutUuid), IPP_JSTATE_HELD);
    EXPECT_FALSE(QFile::exists(endedJournal));
    EXPECT_FALSE(QFile::exists(crossedJournal)) << "a settled journal stays";
    EXPECT_TRUE(QFile::exists(running->Path()));
    running->CrossOut(live);
    running.reset();
    for (int job : {liveJob, crossedJob, othersJob, othersWithoutUuid})
        RunTool(QStringLiteral("cancel"), {QStringLiteral("-h"), server->Socket(), QString::number(job)});
}

// Makes the print server pause 2 s after one of its next writes: strace
// delays the return of the server's `nth` sendto after it attached. The
// second is the header of the next answer (the first is "100 Continue"), so
// the pause falls between an answer's header and its IPP message, where
// libcups's own reader of answers gives up after one silence.
class TServerStall {
public:
    // False when strace cannot attach here (not installed, not permitted).
    bool Start(qint64 pid, int nth = 2)
    {
        Stop();
        strace_ = std::make_unique<QProcess>();
        strace_->setReadChannel(QProcess::StandardError);
        strace_->start(QStringLiteral("strace"),
                       {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-e"),
                        QStringLiteral("trace=sendto"), QStringLiteral("-e"),
                        QStringLiteral("inject=sendto:delay_exit=2000000:when=%1").arg(nth), QStringLiteral("-o"),
                        QStringLiteral("/dev/null")});
        QByteArray said;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000 && !said.contains("attached")) {
            if (!strace_->waitForReadyRead(100) && strace_->state() == QProcess::NotRunning)
                break;
            said += strace_->readAllStandardError();
        }
        return said.contains("attached");
    }
    void Stop()
    {
        if (!strace_)
            return;
        strace_->terminate();
        if (!strace_->waitForFinished(5000))
            strace_->kill();
        strace_->waitForFinished(5000);
        strace_.reset();
    }
    ~TServerStall() { Stop(); }

private:
    std::unique_ptr<QProcess> strace_;
};

// The server pauses 2 s inside its answer at every step of a print: the
// print waits each pause out and prints, once, with no error and no job
// left held.
TEST_F(PrintJobs, StallsWithinTheBoundAtEveryStepDoNotFailThePrint)
{
    {
        TServerStall probe;
        if (!probe.Start(server->Pid()))
            GTEST_SKIP() << "strace cannot attach to the print server here";
    }
    TCardReport card; // "Default": every step of a print asks the server
    card.FillWith(kEightLines);
    const int documents = server->DocumentCount();
    TServerStall stall;
    std::vector<TPrintStep> stalled;
    bool attached = true;
    SetPrintStepHookForTesting([&](TPrintStep step) {
        attached = attached && stall.Start(server->Pid());
        stalled.push_back(step);
    });
    QString failure;
    try {
        EXPECT_EQ(card.report->Print(), TPrintOutcome::Printed);
    } catch (const Exception& e) {
        failure = e.Message();
    }
    SetPrintStepHookForTesting(nullptr);
    stall.Stop();

    EXPECT_TRUE(attached);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(stalled.size(), 6u) << "not every step of the print was stalled";
    EXPECT_EQ(DocumentsAfter(documents), documents + 1);
    EXPECT_NE(server->JobState(server->NewestJobId()), IPP_JSTATE_HELD);
}

// libcups's own requests for information give up on a pause inside the
// answer ("Invalid argument"); run through the connection they are sent
// again and wait the pause out, here the list of destinations.
TEST_F(PrintJobs, ListOfDestinationsWaitsOutAPauseInsideTheAnswer)
{
    // The ninth write is the header of the answer to the second of the
    // list's requests.
    constexpr int kSecondAnswersHeader = 9;
    TServerWait wait(nullptr, 10000);
    TCupsConnection connection(wait);
    TServerStall stall;
    if (!stall.Start(server->Pid(), kSecondAnswersHeader))
        GTEST_SKIP() << "strace cannot attach to the print server here";
    cups_dest_t* dests = nullptr;
    int count = cupsGetDests2(connection.Http(), &dests);
    cupsFreeDests(count, dests);
    if (count != 0 || httpError(connection.Http()) != EINVAL)
        GTEST_SKIP() << "this libcups waits out that pause by itself";

    ASSERT_TRUE(stall.Start(server->Pid(), kSecondAnswersHeader));
    count = 0;
    dests = nullptr;
    const bool read = connection.RetryInformation([&] {
        cupsFreeDests(count, dests);
        dests = nullptr;
        count = cupsGetDests2(connection.Http(), &dests);
        return count > 0 || httpGetStatus(connection.Http()) != HTTP_STATUS_ERROR;
    });
    stall.Stop();
    EXPECT_TRUE(read);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(dests[0].name, "Cards");
    cupsFreeDests(count, dests);
}

} // namespace
