/*
 * Drives a private CUPS server through the private-cups script: the constructor starts it and
 * repoints HOME and CUPS_SERVER so this process's libcups talks only to it, and the destructor
 * stops it and restores both. Admin tools run with CUPS_SERVER set for the child, job queries go
 * through libcups, and documents are read from the backend's output folder.
 */
#include "CupsServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <cstdlib>
#include <csignal>
#include <cups/cups.h>
#include <stdexcept>

namespace {

QString Script()
{
    return QStringLiteral(TEST_SOURCE_DIR "/../scripts/private-cups");
}

QStringList Documents(const QString& dir)
{
    QStringList names = QDir(dir).entryList({QStringLiteral("job-*.pdf")}, QDir::Files);
    // Sorts by the number between "job-" and ".pdf", so job-10.pdf follows job-9.pdf where a plain
    // name sort would reverse them; a name without a number reads as 0.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.mid(4).chopped(4).toInt() < b.mid(4).chopped(4).toInt();
    });
    return names;
}

} // namespace

QByteArray RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // Fails on a 30 s timeout, a crash or a nonzero exit, carrying the command line and its error
    // output.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error((program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ")
                                  + QString::fromLocal8Bit(p.readAllStandardError()))
                                     .toStdString());
    return p.readAllStandardOutput();
}

TCupsServer::TCupsServer(const QStringList& queues)
{
    // The socket path must stay short: a folder directly under /tmp.
    QByteArray pattern("/tmp/cups.XXXXXX");
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    dir_ = QString::fromLocal8Bit(pattern);
    // The script's standard output, trimmed of its line end, is kept as the socket path.
    socket_ = QString::fromLocal8Bit(RunTool(Script(), QStringList{QStringLiteral("start"), dir_, out_.path()} + queues))
                  .trimmed();

    // Every libcups call of this process now goes to this server, with no
    // user defaults from the real home folder or the environment.
    static QTemporaryDir home;
    // The previous values are saved before being replaced so the destructor can put them back.
    savedHome_ = qgetenv("HOME");
    savedServer_ = qgetenv("CUPS_SERVER");
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("CUPS_SERVER", socket_.toLocal8Bit());
    // Unset so no destination named in the environment overrides the server's default.
    qunsetenv("LPDEST");
    qunsetenv("PRINTER");
    // Passing null makes libcups read the server from CUPS_SERVER again.
    cupsSetServer(nullptr);
}

TCupsServer::~TCupsServer()
{
    try {
        // Errors are swallowed since a destructor must not throw; the folder is removed either
        // way.
        Stop();
    } catch (...) {
    }
    QDir(dir_).removeRecursively();
    qputenv("HOME", savedHome_);
    if (savedServer_.isEmpty())
        qunsetenv("CUPS_SERVER");
    else
        qputenv("CUPS_SERVER", savedServer_);
    cupsSetServer(nullptr);
}

QString TCupsServer::OutDir() const
{
    return out_.path();
}

void TCupsServer::Admin(const QString& program, const QStringList& args) const
{
    QProcess p;
    // The admin tools run with the system environment plus CUPS_SERVER set to this server's
    // socket.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), socket_);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        throw std::runtime_error((program + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAllStandardError()))
                                     .toStdString());
}

void TCupsServer::AddQueue(const QString& queue)
{
    RunTool(Script(), {QStringLiteral("add"), dir_, out_.path(), queue});
}

void TCupsServer::DeleteQueue(const QString& queue)
{
    Admin(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
}

void TCupsServer::SetDefault(const QString& queue)
{
    Admin(QStringLiteral("lpadmin"), {QStringLiteral("-d"), queue});
}

void TCupsServer::Reject(const QString& queue)
{
    Admin(QStringLiteral("cupsreject"), {queue});
}

void TCupsServer::Accept(const QString& queue)
{
    Admin(QStringLiteral("cupsaccept"), {queue});
}

qint64 TCupsServer::Pid() const
{
    QFile pidFile(dir_ + QStringLiteral("/cupsd.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        throw std::runtime_error("the print server has no pid file");
    return pidFile.readAll().trimmed().toLongLong();
}

void TCupsServer::Signal(int signal) const
{
    // Pid raises when the pid file is missing; a pid of 0 or less is refused because kill would
    // then signal a process group.
    const pid_t pid = static_cast<pid_t>(Pid());
    if (pid <= 0 || ::kill(pid, signal) != 0)
        throw std::runtime_error("cannot signal the print server");
}

void TCupsServer::Freeze()
{
    Signal(SIGSTOP);
}

void TCupsServer::Thaw()
{
    Signal(SIGCONT);
}

void TCupsServer::Stop()
{
    RunTool(Script(), {QStringLiteral("stop"), dir_});
}

void TCupsServer::Restart()
{
    RunTool(Script(), {QStringLiteral("start"), dir_, out_.path()});
}

int TCupsServer::JobCount() const
{
    cups_job_t* jobs = nullptr;
    // CUPS_WHICHJOBS_ALL counts finished jobs too; a negative count from an error becomes 0.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(count, jobs);
    return count < 0 ? 0 : count;
}

QString TCupsServer::NewestJobQueue() const
{
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    QString queue;
    int newest = -1;
    // The job with the highest id counts as newest; with no jobs the queue stays empty.
    for (int i = 0; i < count; ++i)
        if (jobs[i].id > newest) {
            newest = jobs[i].id;
            queue = QString::fromUtf8(jobs[i].dest);
        }
    cupsFreeJobs(count, jobs);
    return queue;
}

int TCupsServer::JobState(int id) const
{
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    int state = 0;
    for (int i = 0; i < count; ++i)
        if (jobs[i].id == id)
            state = jobs[i].state;
    cupsFreeJobs(count, jobs);
    return state;
}

int TCupsServer::NewestJobId() const
{
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    int newest = 0;
    for (int i = 0; i < count; ++i)
        newest = std::max(newest, jobs[i].id);
    cupsFreeJobs(count, jobs);
    return newest;
}

int TCupsServer::DocumentCount() const
{
    return static_cast<int>(Documents(out_.path()).size());
}

QByteArray TCupsServer::WaitForDocument(int before) const
{
    QElapsedTimer clock;
    clock.start();
    // Polls every 10 ms for up to 10 s; after the numeric sort, names.last() is the highest job
    // number, and a file not yet openable is retried next pass.
    while (clock.elapsed() < 10000) {
        const QStringList names = Documents(out_.path());
        if (names.size() > before) {
            QFile f(out_.path() + QLatin1Char('/') + names.last());
            if (f.open(QIODevice::ReadOnly))
                return f.readAll();
        }
        QThread::msleep(10);
    }
    return {};
}
