/*
 * Prints a card as a print-server job that is created held, given its whole document and only then
 * released, so that the release alone decides whether a card prints. A journal file gets each
 * job's uuid, synced to disk, before the job is created, and the uuid is crossed out once the
 * job's fate is known. The ledger keeps cancels the server could not yet take, by uuid, and jobs
 * whose release is in doubt, by card key. Prepare is meant to run before each Submit: it first
 * cancels held jobs left by ended runs, then delivers pending cancels and settles that card's
 * doubtful job.
 */
#include "PrintJobs.h"

#include "CardIdentity.h"
#include "Exceptions.h"
#include "FileUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A file descriptor owned by its holder.
class TFd {
public:
    // Takes ownership of fd; a negative value, as from a failed open, is held but never closed.
    explicit TFd(int fd) : fd_(fd) {}
    ~TFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Copying is deleted so the descriptor is closed exactly once.
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Loops until every byte is written: a write interrupted by a signal (EINTR) is retried, while any
// other error or a write of zero bytes returns false.
bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Reads to end of file in 4096-byte chunks; a read error ends the loop just as end of file does,
// returning what was read so far.
QByteArray ReadAll(int fd)
{
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return bytes;
        bytes.append(buffer, n);
    }
}

// The uuids a journal names and has not crossed out, in the order noted.
std::vector<QByteArray> OpenUuids(const QByteArray& journal)
{
    // For the journal "+a\n+b\n-a\n" noted is {a, b} and crossed is {a}, so the result is {b};
    // lines starting with neither sign, such as the empty piece after the last newline, are
    // ignored.
    std::vector<QByteArray> noted;
    std::set<QByteArray> crossed;
    for (const QByteArray& line : journal.split('\n')) {
        if (line.startsWith('+'))
            noted.push_back(line.mid(1));
        else if (line.startsWith('-'))
            crossed.insert(line.mid(1));
    }
    std::vector<QByteArray> open;
    for (const QByteArray& uuid : noted)
        if (!crossed.count(uuid))
            open.push_back(uuid);
    return open;
}

QByteArray NewJobUuid()
{
    // This "urn:uuid:" form is sent as the job's job-uuid and compared with the job-uuid values
    // that Get-Jobs returns.
    return "urn:uuid:" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
}

QByteArray JobUri(int id)
{
    return "ipp://localhost/jobs/" + QByteArray::number(id);
}

// Addresses the job by printer-uri and job-id; Send-Document and Release-Job use this form.
ipp_t* JobRequest(ipp_op_t op, const QByteArray& printerUri, int id)
{
    ipp_t* request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri.constData());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// Addresses the job by its job-uri alone; cancel and status queries use this form.
ipp_t* JobUriRequest(ipp_op_t op, int id)
{
    ipp_t* request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, JobUri(id).constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// Cancels job `id`. True when the server answered: a job it says it cannot
// cancel (already cancelled, or gone) needs no further cancel either.
bool CancelJob(TCupsConnection& connection, int id, QString* failure = nullptr)
{
    const TIppAnswer answer = connection.Ask(JobUriRequest(IPP_OP_CANCEL_JOB, id), "/jobs/");
    if (failure)
        *failure = answer.failure;
    return answer.answered;
}

// Runs `ask` over a connection of its own that waits at most `boundMs` and
// handles no events; false when no connection can be made.
template <class F>
bool OnOwnConnection(int boundMs, F ask)
{
    TServerWait wait(nullptr, boundMs);
    // An EPrintError from making the connection or from ask becomes false; any other exception
    // passes through.
    try {
        TCupsConnection connection(wait);
        return ask(connection);
    } catch (const EPrintError&) {
        return false;
    }
}

// Cancels those of the held jobs of this user whose uuid is in `uuids`;
// the others (released, finished, gone) need nothing. True when the server
// answered for all of them.
bool CancelHeldJobsNamed(TCupsConnection& connection, const std::vector<QByteArray>& uuids)
{
    // An empty list needs no query at all.
    if (uuids.empty())
        return true;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
    // not-completed includes held jobs and my-jobs keeps only this user's; the attribute list
    // keeps the answer to the three values read below.
    ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
    static const char* const wanted[] = {"job-id", "job-uuid", "job-state"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(wanted)), nullptr, wanted);
    const TIppAnswer answer = connection.Ask(request, "/");
    connection.CheckWait();
    if (!answer.Ok())
        return false;

    const std::set<QByteArray> named(uuids.begin(), uuids.end());
    std::vector<int> held;
    int id = 0, state = 0;
    QByteArray uuid;
    // The answer holds one group of attributes per job, with a nameless attribute between groups.
    // take closes a group, keeping its id when it is held and named, then resets, so a group
    // lacking any of the three values is skipped.
    const auto take = [&] {
        if (id > 0 && state == IPP_JSTATE_HELD && named.count(uuid))
            held.push_back(id);
        id = state = 0;
        uuid.clear();
    };
    for (ipp_attribute_t* attr = ippFirstAttribute(answer.response.get()); attr;
         attr = ippNextAttribute(answer.response.get())) {
        const char* name = ippGetName(attr);
        if (!name) {
            take(); // the separator between two jobs
            continue;
        }
        if (!strcmp(name, "job-id"))
            id = ippGetInteger(attr, 0);
        else if (!strcmp(name, "job-state"))
            state = ippGetInteger(attr, 0);
        else if (!strcmp(name, "job-uuid"))
            uuid = ippGetString(attr, 0, nullptr);
    }
    // The last group has no separator after it, so it is closed here.
    take();

    // Cancels one by one and stops at the first unanswered; cancels already delivered stand, and a
    // retry finds those jobs no longer held and skips them.
    for (int job : held) {
        const bool answered = CancelJob(connection, job);
        connection.CheckWait();
        if (!answered)
            return false;
    }
    return true;
}

} // namespace

QString JobKeyOf(const TFileName& name)
{
    // With no load known the key is empty, which Prepare treats as no card.
    const std::optional<TFileIdentity> identity = LoadedIdentity(name);
    if (!identity)
        return {};
    // The path goes in as hex so a space in it cannot be taken for the separator; "/a" with device
    // 2049, inode 77, size 512 and mtime 100.5 gives "2f61 2049:77:512:100.5".
    return QStringLiteral("%1 %2:%3:%4:%5.%6")
        .arg(QString::fromLatin1(FullPath(name).toHex()))
        .arg(identity->dev)
        .arg(identity->ino)
        .arg(identity->size)
        .arg(identity->mtime.tv_sec)
        .arg(identity->mtime.tv_nsec);
}

QString HeldJobsFolder()
{
    QString app = QCoreApplication::applicationName();
    // A '/' in the name would add a folder level; an empty name falls back to a fixed one.
    app.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (app.isEmpty())
        app = QStringLiteral("morvika");
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') + app
         + QStringLiteral("/held-jobs");
}

// ---------------------------------------------------------------------------
// Journal

TJobJournal::~TJobJournal()
{
    // With no file made there is nothing to do; the file is removed only when every noted uuid was
    // crossed out, else it stays for a later run, and closing the descriptor drops the lock.
    if (fd_ < 0)
        return;
    if (open_ == 0)
        ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);
}

bool TJobJournal::Note(const QByteArray& uuid)
{
    if (fd_ < 0) {
        // Made under a name no takeover looks at, locked, then given its
        // name: a journal is never seen unlocked while its run lives.
        const QString folder = HeldJobsFolder();
        if (!QDir().mkpath(folder))
            return false;
        // The process id plus 12 characters of a fresh uuid, so a later run with a reused process
        // id still gets a new name.
        const QString run = QStringLiteral("%1-%2").arg(::getpid()).arg(
            QString::fromLatin1(QUuid::createUuid().toByteArray(QUuid::Id128).left(12)));
        const QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.") + run + QStringLiteral(".new"));
        const QString path = folder + QLatin1Char('/') + run + QStringLiteral(".jobs");
        // O_EXCL refuses a file already there; O_APPEND sends each line to the end.
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        // The lock is taken before the rename, so a scan for *.jobs finds the file only once it is
        // locked; on failure the temporary name is removed.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0
            || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
            ::unlink(temporary.constData());
            ::close(fd);
            return false;
        }
        fd_ = fd;
        path_ = path;
    }
    // fdatasync puts "+uuid" on disk before the job is created, so a crash after creation still
    // leaves the uuid for the takeover; open_ grows only on success.
    if (!WriteAll(fd_, '+' + uuid + '\n') || ::fdatasync(fd_) != 0)
        return false;
    ++open_;
    return true;
}

void TJobJournal::CrossOut(const QByteArray& uuid)
{
    // Not made durable: a job whose crossing out is lost is released or
    // cancelled, and the takeover leaves such a job alone.
    if (fd_ >= 0 && WriteAll(fd_, '-' + uuid + '\n'))
        open_ = std::max(open_ - 1, 0);
}

// ---------------------------------------------------------------------------
// Ledger

TJobLedger& TJobLedger::OfThisRun()
{
    // A function-local static: one ledger per process, made on first use.
    static TJobLedger ledger;
    return ledger;
}

bool CancelHeldJobsOfEndedRuns(TCupsConnection& connection)
{
    return TJobLedger::OfThisRun().CancelHeldJobsOfEndedRuns(connection);
}

bool TJobLedger::CancelHeldJobsOfEndedRuns(TCupsConnection& connection)
{
    const QDir folder(HeldJobsFolder());
    bool all = true;
    for (const QString& name : folder.entryList({QStringLiteral("*.jobs")}, QDir::Files)) {
        const QString path = folder.filePath(name);
        // Skips this run's own journal.
        if (path == journal_.Path())
            continue;
        const QByteArray bytes = QFile::encodeName(path);
        const TFd fd(::open(bytes.constData(), O_RDONLY | O_CLOEXEC));
        if (fd.Get() < 0)
            continue;
        // The lock succeeds only when no live run holds the file, and it is held until TFd closes
        // the file at the end of this iteration, so a run scanning at the same moment skips this
        // journal meanwhile.
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
            continue; // its run lives
        // The journal is removed only when the server answered for all its held jobs; otherwise it
        // stays and all becomes false, so endedRunsSettled_ stays false and the next Prepare scans
        // again. A journal that cannot be opened leaves all unchanged.
        if (CancelHeldJobsNamed(connection, OpenUuids(ReadAll(fd.Get()))))
            ::unlink(bytes.constData());
        else
            all = false;
    }
    if (all)
        endedRunsSettled_ = true;
    return all;
}

bool TJobLedger::Prepare(TCupsConnection& connection, const QString& card)
{
    // The result is ignored here: a failed scan is retried at the next Prepare.
    if (!endedRunsSettled_)
        CancelHeldJobsOfEndedRuns(connection);
    DeliverCancels(connection);

    // An empty card never matches, so no lookup is made.
    const auto doubt = card.isEmpty() ? inDoubt_.end() : inDoubt_.find(card);
    if (doubt == inDoubt_.end())
        return false;
    const TJob job = doubt->second;
    QString failure;
    // Released means the earlier job printed the card, so the caller sends nothing; NotReleased
    // means it is held or cancelled and must stay that way.
    switch (Settle(connection, job, &failure)) {
    case TFate::Released:
        inDoubt_.erase(doubt);
        Settled(job);
        return true;
    case TFate::NotReleased:
        // Only a delivered cancel ends the doubt: a release still on its
        // way would otherwise print the card besides this print.
        if (CancelJob(connection, job.id, &failure)) {
            inDoubt_.erase(doubt);
            Settled(job);
            connection.CheckWait();
            return false;
        }
        break;
    case TFate::Unknown:
        break;
    }
    // Unknown, or a cancel that was not delivered: the job stays in doubt under the card and this
    // print is refused with the server's failure, or a fallback text.
    connection.CheckWait();
    if (failure.isEmpty())
        failure = QStringLiteral("The print server did not tell the state of job %1.").arg(job.id);
    throw EPrintError(failure);
}

bool TJobLedger::DeliverCancels(TCupsConnection& connection)
{
    if (toCancel_.empty())
        return true;
    // All or nothing: the uuids are crossed out and the list cleared only when the server answered
    // for every held job among them.
    if (!CancelHeldJobsNamed(connection, toCancel_))
        return false;
    for (const QByteArray& uuid : toCancel_)
        journal_.CrossOut(uuid);
    toCancel_.clear();
    return true;
}

TJobLedger::TFate TJobLedger::Settle(TCupsConnection& connection, const TJob& job, QString* failure)
{
    ipp_t* request = JobUriRequest(IPP_OP_GET_JOB_ATTRIBUTES, job.id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-state");
    const TIppAnswer answer = connection.Ask(request, "/jobs/");
    if (failure)
        *failure = answer.failure;
    if (!answer.answered)
        return TFate::Unknown;
    // Not-found counts as released, since the server no longer has the job.
    if (answer.Status() == IPP_STATUS_ERROR_NOT_FOUND)
        return TFate::Released; // a finished job whose history is gone
    if (!answer.Ok())
        return TFate::Unknown;
    ipp_attribute_t* state = ippFindAttribute(answer.response.get(), "job-state", IPP_TAG_ENUM);
    if (!state)
        return TFate::Unknown;
    // Only held or cancelled counts as not released; every other state means the job has left the
    // held state, so the release took effect.
    switch (ippGetInteger(state, 0)) {
    case IPP_JSTATE_HELD:
    case IPP_JSTATE_CANCELED:
        return TFate::NotReleased;
    default:
        return TFate::Released;
    }
}

// Right away over a connection of its own, bounded; when the server cannot
// be reached the cancel waits for the next print.
void TJobLedger::CancelSoon(const TJob& job)
{
    // A job with no id cannot be cancelled by id; like an undelivered cancel, its uuid waits for
    // the next print's DeliverCancels.
    const bool delivered = job.id > 0 && OnOwnConnection(kCancelWaitMs, [&](TCupsConnection& connection) {
        return CancelJob(connection, job.id);
    });
    if (delivered)
        Settled(job);
    else
        toCancel_.push_back(job.uuid);
}

int TJobLedger::Submit(TCupsConnection& connection, const QByteArray& printerUri, const QString& title,
                       const QString& media, const QByteArray& pdf, const QString& card)
{
    const QByteArray resource = ResourceOf(printerUri.constData());
    const QByteArray name = title.toUtf8();
    TJob job{NewJobUuid(), 0};
    // Note's result is ignored: the print goes on without the journal entry.
    journal_.Note(job.uuid);

    PrintStepStarts(TPrintStep::JobCreation);
    ipp_t* create = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(create, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri.constData());
    ippAddString(create, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(create, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, name.constData());
    cups_option_t* options = nullptr;
    int count = 0;
    count = cupsAddOption("copies", "1", count, &options);
    count = cupsAddOption("sides", "one-sided", count, &options);
    count = cupsAddOption("media", media.toUtf8().constData(), count, &options);
    // job-hold-until indefinite makes the job wait for the release; the options are encoded into
    // both the operation and the job groups.
    count = cupsAddOption("job-hold-until", "indefinite", count, &options);
    cupsEncodeOptions2(create, count, options, IPP_TAG_OPERATION);
    cupsEncodeOptions2(create, count, options, IPP_TAG_JOB);
    cupsFreeOptions(count, options);
    ippAddString(create, IPP_TAG_JOB, IPP_TAG_URI, "job-uuid", nullptr, job.uuid.constData());
    const TIppAnswer created = connection.Ask(create, resource.constData());
    // A given-up wait counts as no answer even if a reply came; the uuid is queued because the job
    // may exist, and CheckWait runs before the throw so that a given-up wait is what gets raised.
    if (!created.answered || connection.WaitGaveUp()) {
        // The server may have created the job: it is found by its uuid.
        toCancel_.push_back(job.uuid);
        connection.CheckWait();
        throw EPrintError(created.failure);
    }
    if (ipp_attribute_t* id = ippFindAttribute(created.response.get(), "job-id", IPP_TAG_INTEGER))
        job.id = ippGetInteger(id, 0);
    // Answered but refused, or no job id: the job is crossed out at once, since nothing was
    // created to cancel; the failure text falls back to the IPP status string.
    if (!created.Ok() || job.id <= 0) {
        Settled(job);
        throw EPrintError(created.failure.isEmpty() ? QString::fromUtf8(ippErrorString(created.Status()))
                                                    : created.failure);
    }

    try {
        PrintStepStarts(TPrintStep::DocumentTransfer);
        ipp_t* send = JobRequest(IPP_OP_SEND_DOCUMENT, printerUri, job.id);
        ippAddString(send, IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr, name.constData());
        ippAddString(send, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, CUPS_FORMAT_PDF);
        ippAddBoolean(send, IPP_TAG_OPERATION, "last-document", 1);
        // The document goes with its length: a part of it never reaches
        // the server as a whole document.
        const TIppAnswer sent = connection.Ask(send, resource.constData(), pdf);
        connection.CheckWait();
        if (!sent.Ok())
            throw EPrintError(sent.failure);
    } catch (...) {
        CancelSoon(job);
        throw;
    }

    PrintStepStarts(TPrintStep::JobRelease);
    const TIppAnswer released
        = connection.Ask(JobRequest(IPP_OP_RELEASE_JOB, printerUri, job.id), resource.constData());
    // An answered but refused release leaves the job held, so it is cancelled before the throw.
    if (released.answered && !connection.WaitGaveUp()) {
        if (!released.Ok()) {
            CancelSoon(job);
            throw EPrintError(released.failure);
        }
        Settled(job);
        return job.id;
    }

    // No answer: the server may have carried the release out. It is asked.
    TFate fate = TFate::Unknown;
    bool cancelled = false;
    // A connection of its own, as the print's wait may be used up; if it cannot be made, fate
    // stays Unknown and the lambda's true is unused.
    OnOwnConnection(kSettleWaitMs, [&](TCupsConnection& own) {
        fate = Settle(own, job, nullptr);
        cancelled = fate == TFate::NotReleased && CancelJob(own, job.id);
        return true;
    });
    // A delivered cancel settles the job, but nothing printed, so the code still falls through to
    // the throw.
    if (fate == TFate::Released || cancelled) {
        Settled(job);
        if (fate == TFate::Released)
            return job.id;
    } else {
        // Unknown, or held with its cancel undelivered: settled again
        // before this card prints again (without a card: cancelled while
        // held at the next print).
        if (card.isEmpty())
            toCancel_.push_back(job.uuid);
        else
            inDoubt_[card] = job;
    }
    // Raises for a given-up wait before the release's own failure is thrown.
    connection.CheckWait();
    throw EPrintError(released.failure);
}
